// The process's exit code. What happened is noted here as it happens (a run's
// result, a user's refusal, the start-up checks passed, an installer program's
// own code), and the code is decided here only, so that every way out of the
// program, on Windows and in sfxrun, ends with the same code for the same event.
// 3 is left out: sfxrun ends with it when nobody answers its boxes.
#pragma once

#include <stdint.h>

enum ExitCode : uint32_t {
    EXIT_DONE = 0,        // everything asked for was done
    EXIT_CANCELLED = 1,   // the user cancelled or declined; silent mode could not ask
    EXIT_FAILED = 2,      // the extraction failed (or anything after the start-up checks)
    EXIT_DAMAGED = 4,     // the self-extractor itself failed its start-up checks
    EXIT_NOT_STARTED = 5, // the installer command could not be started
};

// The user's answer ends the operation; the unwind that follows keeps its code.
void noteDeclined();
// The start-up checks have passed: later failures are the run's, not the file's.
void noteStartupPassed();
// An extraction run returned this unwind code (0: completed).
void noteRunResult(int unwindCode);
// The code is this one, whatever was noted before (the archiver was handed the
// file, or the installer program ended with its own code).
void noteExitCode(uint32_t code);
// The code after the start-up checkpoint was left with unwindCode.
uint32_t exitCodeOfUnwind(int unwindCode);
// The code after a normal end: the last run's outcome; cancelled when none completed.
uint32_t finalExitCode();
// True when the last run completed (the installer command may follow).
bool runCompleted();
// A new process's state, for harnesses that run the program again in one process.
void resetExitCode();
