#include "exit_code.h"

#include "abort.h"

static uint32_t outcome = EXIT_CANCELLED; // nothing done yet: closing now declines
static bool declined;         // noteDeclined since the last run's result; the run's owner reads it
static bool startupPassed;    // noteStartupPassed was called
static bool lastRunCompleted; // the last extraction run returned 0

void noteDeclined() {
    declined = true;
}
void noteStartupPassed() {
    startupPassed = true;
}
void noteExitCode(uint32_t code) {
    outcome = code;
}

static uint32_t failureClass(int unwindCode, uint32_t failed) {
    return unwindCode == ABORT_CANCELLED || declined ? EXIT_CANCELLED : failed;
}

void noteRunResult(int unwindCode) {
    outcome = unwindCode == 0 ? EXIT_DONE : failureClass(unwindCode, EXIT_FAILED);
    declined = false;
    lastRunCompleted = unwindCode == 0;
}

uint32_t exitCodeOfUnwind(int unwindCode) {
    return failureClass(unwindCode, startupPassed ? EXIT_FAILED : EXIT_DAMAGED);
}

uint32_t finalExitCode() {
    return outcome;
}
bool runCompleted() {
    return lastRunCompleted;
}

void resetExitCode() {
    outcome = EXIT_CANCELLED;
    declined = startupPassed = lastRunCompleted = false;
}
