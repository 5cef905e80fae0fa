/*
 * Rations abort polling: after restartAbortChecks the next check is due at once.
 */
#include "abort_rate.h"

#include "platform/platform.h"

static bool checkedOnce; // in this run
static uint32_t lastCheck;

void restartAbortChecks() {
    checkedOnce = false;
}

bool abortCheckDue() {
    uint32_t now = millisecondClock();
    // Unsigned subtraction keeps the interval correct across a wrap of the 32-bit clock.
    if (checkedOnce && now - lastCheck < ABORT_CHECK_INTERVAL_MS) return false;
    checkedOnce = true;
    lastCheck = now;
    return true;
}
