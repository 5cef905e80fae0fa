/*
 * Ends an operation on error with at most one message box and a non-local exit: the fatal helpers
 * show their text under SFX_CAPTION, then leaveToCheckpoint stores the unwind code and jumps to
 * the armed owner's resumption point. checkWrite runs after each output write; it fails on a short
 * or failed write and, when abortCheckDue allows, leaves silently if pollAbort returns true.
 */
#include "abort.h"

#include "abort_rate.h"
#include "exit_code.h"
#include "output_sink.h"
#include "platform/dialog.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/process_state.h"

AbortCheckpoint abortCheckpoint;

const char SFX_CAPTION[] = "Tarvix Self-Extractor";
const char HEADER_CORRUPT_TEXT[] =
    "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

void leaveToCheckpoint(int code) {
    // Stored first, because the owner's ARM_ABORT_CHECKPOINT reads it once the jump lands.
    abortCheckpoint.code = code;
    JUMP_LEAVE(abortCheckpoint.resume);
}

void abortSilently() {
    noteDeclined();
    leaveToCheckpoint(ABORT_FAILED);
}

void showFatal(const char* text) {
    showMessageBox(text, SFX_CAPTION, BOX_OK | BOX_ICONERROR);
    leaveToCheckpoint(ABORT_FAILED);
}

void showHeaderCorrupt() { showFatal(HEADER_CORRUPT_TEXT); }

void showReadError(int readErrorCode) {
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_READ_ERROR), archivePath);
    char code[16];
    formatText(code, sizeof code, " <%d>", readErrorCode);
    textAppend(messageBuffer, code, MESSAGE_BUFFER_SIZE);
    showFatal(messageBuffer);
}

bool askOkCancel(const char* text) {
    return showMessageBox(text, SFX_CAPTION, BOX_OKCANCEL) == ANSWER_OK;
}

void showWriteError() {
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_WRITE_ERROR), outputName);
    showFatal(messageBuffer);
}

void checkWrite(int32_t result, int32_t count) {
    if (result == -1 || result != count) showWriteError();
    if (abortCheckDue() && pollAbort()) abortSilently();
}
