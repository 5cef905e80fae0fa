// How often the run looks for the user's abort: output comes in 2048-byte writes,
// thousands a second, and draining the message queue after each would cost more
// than the writing. The queue is drained at most once per interval, which still
// answers a click well within a tenth of a second.
#pragma once

#include <stdint.h>

const uint32_t ABORT_CHECK_INTERVAL_MS = 10;

// At a run's start: its first write looks at once.
void restartAbortChecks();
// True when the interval has passed since the last check that was due.
bool abortCheckDue();
