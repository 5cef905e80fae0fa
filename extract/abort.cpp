/*
 * Fatal errors and user aborts all leave through one checkpoint. Each reporter shows its message
 * box, if it has one, stores a code in abortCheckpoint and jumps to abortCheckpoint.resume.
 * runExtraction arms that checkpoint for the span of walkArchive and keeps start-up's resumption
 * point aside, restoring it afterward. An unwind during the walk therefore lands in runExtraction,
 * which closes any open output file and returns the code.
 */
#include "abort.h"

#include <string.h>

#include "archive_input.h"
#include "archive_walk.h"
#include "output_sink.h"
#include "platform/dialog.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/config_record.h"
#include "startup/process_state.h"

AbortCheckpoint abortCheckpoint;
int extractionRunning;

const char SFX_CAPTION[] = "Tarvix Self-Extractor";
const char HEADER_CORRUPT_TEXT[] =
    "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// The code is stored before the jump so the armed checkpoint can return it; this call never
// returns.
void leaveToCheckpoint(int code) {
    abortCheckpoint.code = code;
    JUMP_LEAVE(abortCheckpoint.resume);
}

void abortSilently() { leaveToCheckpoint(ABORT_FAILED); }

void showFatal(const char* text) {
    showMessageBox(text, SFX_CAPTION, BOX_OK | BOX_ICONERROR);
    leaveToCheckpoint(ABORT_FAILED);
}

void showHeaderCorrupt() { showFatal(HEADER_CORRUPT_TEXT); }

void showReadError(int readErrorCode) {
    // The read-error text with the archive path, then " <code>" appended; for example, code 4 adds
    // " <4>".
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_READ_ERROR), archivePath);
    char code[16];
    formatText(code, sizeof code, " <%d>", readErrorCode);
    textAppend(messageBuffer, code, MESSAGE_BUFFER_SIZE);
    showFatal(messageBuffer);
}

bool askOkCancel(const char* text) {
    return showMessageBox(text, SFX_CAPTION, BOX_OKCANCEL) == ANSWER_OK;
}

void checkWrite(int32_t result, int32_t count) {
    // A short write is treated the same as a failed one (-1).
    if (result == -1 || result != count) {
        formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_WRITE_ERROR), outputName);
        showFatal(messageBuffer);
    }
    // Polled after every successful write, so a cancel takes effect between writes.
    if (pollAbort()) leaveToCheckpoint(ABORT_FAILED);
}

// The run owns the checkpoint while it lasts; start-up's resumption point is kept
// aside and put back on either way out.
int runExtraction() {
    JumpBuffer startupResume;
    memcpy(&startupResume, &abortCheckpoint.resume, sizeof(JumpBuffer));
    extractionRunning = 1;
    // A nonzero code means the walk was left by a jump. The open output file is then closed, so
    // the next run starts without one.
    int code = ARM_ABORT_CHECKPOINT();
    if (code == 0) {
        setWaitCursor();
        if (spannedArchive) changeDisk(1, exeVolumes);
        if (!spannedArchive || exeVolumes) {
            if (!seekExactly(archiveFile, configRecord.archiveOffset))
                showFatal(catalogueText(CAT_IO_ERROR));
        }
        walkArchive();
    } else if (outputFile) {
        closeFile(outputFile);
        outputFile = 0;
    }
    setArrowCursor();
    extractionRunning = 0;
    memcpy(&abortCheckpoint.resume, &startupResume, sizeof(JumpBuffer));
    return code;
}
