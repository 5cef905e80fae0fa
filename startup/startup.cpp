// The stub's life outside the main dialog: prepare the process, check the file,
// read the configuration, the optional start-up prompt, the dialog, release.
// Every way out returns the exit code that pipeline/exit_code decides; an unwind to
// the start-up checkpoint ends the program without releasing anything (the system
// reclaims it).
#include <string.h>

#include "command_line.h"
#include "config_record.h"
#include "extract/unzip_command.h"
#include "inflate/inflater.h"
#include "installer/installer.h"
#include "languages/language_choice.h"
#include "lzma/lzma_decoder.h"
#include "password_file.h"
#include "pe_format.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/exit_code.h"
#include "pipeline/output_sink.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "platform/silent.h"
#include "platform/text.h"
#include "process_state.h"
#include "resources/catalogue.h"
#include "resources/resource_stream.h"

char archivePath[PATH_SIZE];
char unzipFolder[PATH_SIZE];
int unzipFolderExpanded;
char* customCaption;
char* infoText;
char* messageBuffer;
char* startupPrompt;
char installerCommand[INSTALLER_COMMAND_SIZE];
int spannedArchive;
int exeVolumes;
int overwriteWithoutPrompt;
int passwordNeeded;
int autoMode;
int windows4OrLater;

// Start-up's helpers with buffers on the stack stay out of sfxMain: inlined,
// their buffers would add up in one frame that nears the stack's guard page.
#define OWN_FRAME __attribute__((noinline))

// Reads the stub region into block and compares its CRC; false on any failure.
static bool stubCrcMatches(uint8_t* block, uint32_t regionEnd, uint32_t expectedCrc,
                           const uint8_t* signature) {
    if (seekFile(archiveFile, 0, SEEK_FROM_START) != 0 || regionEnd == 0) return false;
    if (readFile(archiveFile, block, regionEnd) != int32_t(regionEnd)) return false;
    uint32_t p = 0;
    for (;; p++) {
        if (regionEnd < 8 || p > regionEnd - 8) return false;
        if (block[p] == signature[0] && memcmp(block + p, signature, 8) == 0) break;
    }
    memset(block + p + 8, 0, regionEnd - p - 8 < 4 ? regionEnd - p - 8 : 4);
    uint32_t start =
        regionEnd >= 64 ? stubCrcStart(block, regionEnd, configRecord.flags) : regionEnd;
    crcValue = 0xFFFFFFFF;
    if (start < regionEnd) crcUpdate(block + start, regionEnd - start);
    crcValue = ~crcValue;
    return crcValue == expectedCrc;
}

// The block goes before the header error too: it is the one allocation of start-up
// that nothing else holds on to.
static void checkStubCrc(uint32_t regionEnd, uint32_t expectedCrc, const uint8_t* signature) {
    uint8_t* block = static_cast<uint8_t*>(allocZeroed(regionEnd));
    if (!block) showHeaderCorrupt();
    bool matches = stubCrcMatches(block, regionEnd, expectedCrc, signature);
    freeBlock(block);
    if (!matches) showHeaderCorrupt();
}

OWN_FRAME static bool checkEntryPoint() {
    FileHandle file = openFileRead(archivePath, false);
    if (file == FILE_ERROR) return false;
    uint8_t dosHeader[64];
    // PE32's header size; a PE32+ image's headers are longer, and the entry point
    // stands at the same place in both.
    uint8_t peHeaders[PE32_HEADERS_SIZE];
    bool same = false;
    if (readFile(file, dosHeader, 64) == 64) {
        uint32_t peOffset, entryPoint;
        memcpy(&peOffset, dosHeader + PE_OFFSET_FIELD, 4);
        if (seekExactly(file, peOffset) &&
            readFile(file, peHeaders, PE32_HEADERS_SIZE) == int32_t(PE32_HEADERS_SIZE)) {
            memcpy(&entryPoint, peHeaders + PE_ENTRY_POINT_FIELD, 4);
            same = entryPoint == configRecord.expectedEntryPoint;
        }
    }
    closeFile(file);
    return same;
}

OWN_FRAME static void longModuleName(char* path) {
    char longName[PATH_SIZE];
    if (findPath(path, longName) == PATH_NONE) return;
    char* part = const_cast<char*>(fileNamePart(path));
    textCopy(part, longName, PATH_SIZE - uint32_t(part - path));
}

static void releaseWorkBuffers() {
    freeBlock(window);
    freeBlock(inputBuffer);
    freeBlock(outputBuffer);
    window = nullptr;
    inputBuffer = outputBuffer = nullptr;
    if (archiveFile) closeFile(archiveFile);
    if (outputFile) closeFile(outputFile);
    archiveFile = outputFile = 0;
}

static void startupChecks() {
    assembleSignatures();
    buildCrcTable();
    openArchive();
    if (configRecord.stubCrc)
        checkStubCrc(configRecord.archiveOffset, configRecord.stubCrc, configRecord.signature);
    spannedArchive = (configRecord.flags & SFXF_SPANNED) ? 1 : 0;
    exeVolumes = (configRecord.flags & SFXF_EXE_VOLUMES) ? 1 : 0;
    window = static_cast<uint8_t*>(allocZeroed(WINDOW_BLOCK_SIZE));
    inputBuffer = static_cast<uint8_t*>(allocZeroed(IO_BLOCK_SIZE));
    outputBuffer = static_cast<uint8_t*>(allocZeroed(IO_BLOCK_SIZE));
    if (!window || !inputBuffer || !outputBuffer) showHeaderCorrupt();
    loadCatalogue();
    if (spannedArchive) changeDisk(1, 1);
    readTextBlock();
    if (spannedArchive || configRecord.endRecordOffset == 0) return;
    uint32_t signature = 0;
    if (!seekExactly(archiveFile, configRecord.endRecordOffset) ||
        readFile(archiveFile, &signature, 4) != 4 || signature != endRecordSig)
        showFatal(catalogueText(CAT_DAMAGED));
}

static bool askStartupPrompt() {
    const char* caption = SFX_CAPTION;
    if ((configRecord.flags & SFXF_CAPTION) && customCaption[0]) caption = customCaption;
    unsigned buttons = BOX_OK;
    if (configRecord.flags & SFXF_PROMPT_ASK)
        buttons = (configRecord.flags & SFXF_PROMPT_OKCANCEL) ? BOX_OKCANCEL : BOX_YESNO;
    int answer = showMessageBox(startupPrompt, caption, buttons | BOX_TASKMODAL);
    return answer != ANSWER_NO && answer != ANSWER_CANCEL;
}

static void runDialogFromCatalogue() {
    uint8_t* block = static_cast<uint8_t*>(allocZeroed(DIALOG_BLOCK_SIZE));
    if (!block) return;
    memcpy(block, catalogueText(CAT_MAIN_DIALOG), DIALOG_BLOCK_SIZE);
    runMainDialog(block);
    freeBlock(block);
}

OWN_FRAME static void enterModuleFolder() {
    char moduleFolder[512];
    if (!moduleFileName(moduleFolder, sizeof moduleFolder)) return;
    char* cut = nullptr;
    for (char* p = moduleFolder; *p; p++)
        if (*p == '\\') cut = p;
    if (cut) *cut = 0;
    setCurrentFolder(moduleFolder);
}

int sfxMain(char* commandTail) {
    if (installerFlags() & SFXF_SILENT) silentMode = 1;
    prepareFarEastFont();
    loadCursors();
    enterModuleFolder();
    setQuietErrorMode();
    uint32_t version = platformVersion();
    loadShellFunctions();
    customCaption = static_cast<char*>(allocZeroed(CAPTION_SIZE));
    infoText = static_cast<char*>(allocZeroed(INFO_TEXT_SIZE));
    messageBuffer = static_cast<char*>(allocZeroed(MESSAGE_BUFFER_SIZE));
    if (!customCaption || !infoText || !messageBuffer) return EXIT_DAMAGED;
    moduleFileName(archivePath, PATH_SIZE);
    longModuleName(archivePath);

    if (int code = ARM_ABORT_CHECKPOINT()) return int(exitCodeOfUnwind(code));
    startupChecks();
    commandTail = chooseLanguage(commandTail, configRecord.languageBlockOffset);
    if (!checkEntryPoint()) {
        showMessageBox(catalogueText(CAT_DAMAGED), SFX_CAPTION, BOX_OK | BOX_ICONERROR);
        return EXIT_DAMAGED;
    }
    takePassedArguments(commandTail);
    if (hasInfoSwitch(commandTail)) {
        showMessageBox(infoText, SFX_CAPTION, BOX_OK);
        return 0;
    }
    windows4OrLater = 0;
    uint32_t major = version & 0xFF;
    bool ntFamily = !(version & 0x80000000u);
    if (!ntFamily && major < 4) {
        showMessageBox(catalogueText(CAT_NEEDS_WIN95), SFX_CAPTION, BOX_OK);
        return EXIT_FAILED;
    }
    if (major >= 4) windows4OrLater = 1;
    if (configRecord.completionMark == 0) {
        showMessageBox(catalogueText(CAT_INCOMPLETE), SFX_CAPTION, BOX_OK | BOX_ICONERROR);
        return EXIT_DAMAGED;
    }
    noteStartupPassed();
    overwriteWithoutPrompt = (configRecord.flags & SFXF_OVERWRITE) ? 1 : 0;
    passwordNeeded = (configRecord.flags & SFXF_PASSWORD) ? 1 : 0;
    registerMeterClass();
    // The command line comes before the prompt (it shows nothing), so that its
    // silent switch can keep the prompt away.
    if (configRecord.flags & SFXF_AUTO) autoMode = 1;
    parseCommandLine(commandTail);
    takePasswordFile();
    if (startupPrompt) {
        if (!silentMode && !askStartupPrompt()) return EXIT_CANCELLED;
        freeBlock(startupPrompt);
        startupPrompt = nullptr;
    }
    prepareInstallerRun();
    if (silentMode)
        unzipSilently();
    else
        runDialogFromCatalogue();
    finishInstallerRun();

    releaseWorkBuffers();
    releaseLzmaMemory();
    freeBlock(customCaption);
    freeBlock(infoText);
    freeBlock(messageBuffer);
    customCaption = infoText = messageBuffer = nullptr;
    releaseCatalogue();
    unloadShellFunctions();
    return int(finalExitCode());
}
