/*
 * Gathers the window-free steps of an unzip: checkUnzipFolder picks the first failing check's text
 * for one error box, and runUnzipRun resets the shared counters around runExtraction.
 * unzipSilently strings resolve, check and run together, and notes a refused folder for the exit
 * code.
 */
#include "unzip_command.h"

#include "archive_walk.h"
#include "pipeline/abort.h"
#include "pipeline/exit_code.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/folder_variables.h"
#include "startup/folders.h"
#include "startup/process_state.h"

const char UNSUPPORTED_FOLDER_TEXT[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

// Longest file name part that the introduction names; longer ones are replaced.
const uint32_t INTRODUCTION_NAME_LIMIT = 24;

bool checkUnzipFolder() {
    const char* refusal = nullptr;
    // The checks run in order, and the first failure chooses the text; an expansion failure shows
    // messageBuffer as it stands.
    if (!expandUnzipFolder()) refusal = messageBuffer;
    else if (!unzipFolder[0]) refusal = catalogueText(CAT_NO_FOLDER);
    else if (hasUnsupportedChars(unzipFolder)) refusal = UNSUPPORTED_FOLDER_TEXT;
    if (!refusal) return true;
    showMessageBox(refusal, SFX_CAPTION, BOX_OK | BOX_ICONERROR);
    return false;
}

int runUnzipRun() {
    // Zeroed first, so filesUnzipped, which formatUnzipResult reports, counts this run only.
    bytesWritten = 0;
    progressMark = 0;
    filesUnzipped = 0;
    int result = runExtraction();
    noteRunResult(result);
    return result;
}

void unzipSilently() {
    resolveUnzipFolder();
    if (checkUnzipFolder())
        runUnzipRun();
    else
        noteRunResult(ABORT_FAILED);
}

void formatUnzipResult(int result, char* text, uint32_t size) {
    // Every non-zero unwind code gives the same aborted text.
    if (result != 0) textCopy(text, catalogueText(CAT_UNZIP_ABORTED), size);
    else formatText(text, size, catalogueText(CAT_UNZIPPED_COUNT), int32_t(filesUnzipped));
}

void formatIntroduction(char* text, uint32_t size) {
    const char* name = fileNamePart(archivePath);
    if (textLength(name) > INTRODUCTION_NAME_LIMIT) name = catalogueText(CAT_THIS_FILE);
    formatText(text, size, catalogueText(CAT_INTRODUCTION), name);
}
