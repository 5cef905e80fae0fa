// Every error ends the operation in progress the same way: one message box, then
// a non-local exit to the AbortCheckpoint. Two owners arm it: start-up, and one
// extraction run for its duration; a solid archive's decoder, which runs in turns
// with the run, arms one of its own for its turns. Callers between the owner and
// the failure hold nothing that needs releasing; the owner does all the clean-up
// there is.
#pragma once

#include <stdint.h>

#include "jump.h"

enum { ABORT_CANCELLED = 1, ABORT_FAILED = 2 };

struct AbortCheckpoint {
    JumpBuffer resume; // the current owner's resumption point
    int code;          // the unwind code handed to the owner
};
extern AbortCheckpoint abortCheckpoint;

// Arms the checkpoint in the calling frame: 0 now, the unwind code when left.
// Only its owners use it.
#define ARM_ABORT_CHECKPOINT() (JUMP_ARM(abortCheckpoint.resume) ? abortCheckpoint.code : 0)

[[noreturn]] void leaveToCheckpoint(int code);
// The user's refusal (a disk prompt, a confirmed abort): no box, ABORT_FAILED.
[[noreturn]] void abortSilently();
// Error box (owner mainWindow when it exists), then ABORT_FAILED.
[[noreturn]] void showFatal(const char* text);
[[noreturn]] void showHeaderCorrupt();
// "Error reading <archivePath>. ..." with " <code>" appended.
[[noreturn]] void showReadError(int readErrorCode);
bool askOkCancel(const char* text);
// "Can't write" for outputName (catalogue entry 35).
[[noreturn]] void showWriteError();
// After every write of output data: a short or failed write is fatal; otherwise,
// when a check is due, an abort the user confirms leaves the run.
void checkWrite(int32_t result, int32_t count);

extern const char HEADER_CORRUPT_TEXT[];
extern const char SFX_CAPTION[];
