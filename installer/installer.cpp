// The command's program is named relative to the unzip folder and started by its
// full path there, never searched for; a name that climbs out of the folder, or
// names a drive, is not started. A program that cannot be started gets its own box
// and exit code; one that ran ends the self-extractor with its own exit code.
#include "installer.h"

#include "extract/name_checks.h"
#include "pipeline/abort.h"
#include "pipeline/exit_code.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/scratch_folder.h"
#include "platform/silent.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/config_record.h"
#include "startup/folders.h"
#include "startup/process_state.h"

static const char* passedArguments = ""; // the tail after "--"; takePassedArguments writes it
static char scratchFolder[PATH_SIZE];    // the temporary mode's folder, empty until made

// The system's own numbers for a program name that can't be used.
const uint32_t PROGRAM_NAME_REFUSED = 123;  // climbs out, names a drive, or is empty
const uint32_t PROGRAM_PATH_TOO_LONG = 206; // the full path exceeds a path's size
const uint32_t NO_MEMORY_FOR_ARGUMENTS = 8;

void takePassedArguments(char* commandTail) {
    passedArguments = "";
    if (!installerCommand[0]) return;
    bool quoted = false;
    for (char* p = commandTail; *p; p++) {
        if (*p == '"') quoted = !quoted;
        if (quoted || p[0] != '-' || p[1] != '-' || (p > commandTail && p[-1] != ' ') ||
            (p[2] && p[2] != ' '))
            continue;
        passedArguments = p + 2;
        while (*passedArguments == ' ')
            passedArguments++;
        while (p > commandTail && p[-1] == ' ')
            p--;
        *p = 0;
        return;
    }
}

void prepareInstallerRun() {
    uint32_t flags = installerFlags();
    scratchFolder[0] = 0;
    if (silentMode) overwriteWithoutPrompt = (flags & SFXF_SILENT_KEEP) ? 0 : 1;
    if (!(flags & SFXF_TEMP_FOLDER)) return;
    char parent[PATH_SIZE] = "";
    if (defaultTempFolder(parent)) appendBackslash(parent, PATH_SIZE);
    if (!parent[0] || !createScratchFolder(parent, scratchFolder)) {
        formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_CANT_CREATE_FOLDER),
                   parent);
        showFatal(messageBuffer);
    }
    textCopy(unzipFolder, scratchFolder, PATH_SIZE);
    unzipFolderExpanded = 1;
    autoMode = 1;
}

bool commandFollows() {
    return installerCommand[0] != 0;
}

// The temporary folder goes only after the wait: with it, "don't wait" (which no
// builder writes) waits for the tree.
static WaitMode waitMode() {
    uint32_t flags = installerFlags();
    if ((flags & SFXF_WAIT_NONE) && !(flags & SFXF_TEMP_FOLDER)) return WAIT_NONE;
    return (flags & SFXF_WAIT_PROGRAM) ? WAIT_PROGRAM : WAIT_TREE;
}

// The program's full path into program; 0, or why it can't be used.
static uint32_t programPath(const char* name, uint32_t length, char* program) {
    char relative[PATH_SIZE];
    if (length == 0 || length >= PATH_SIZE)
        return length ? PROGRAM_PATH_TOO_LONG : PROGRAM_NAME_REFUSED;
    textCopy(relative, name, length + 1);
    if (isUnsafeName(relative) || relative[0] == '\\' || relative[0] == '/')
        return PROGRAM_NAME_REFUSED;
    for (char* p = relative; *p; p++) {
        if (*p == ':') return PROGRAM_NAME_REFUSED;
        if (*p == '/') *p = '\\';
    }
    textCopy(program, unzipFolder, PATH_SIZE);
    appendBackslash(program, PATH_SIZE);
    if (textLength(program) + length >= PATH_SIZE) return PROGRAM_PATH_TOO_LONG;
    textAppend(program, relative, PATH_SIZE);
    return 0;
}

// The builder's arguments, then the passed ones, in one block of their size.
static char* joinArguments(const char* own) {
    uint32_t size = textLength(own) + 1 + textLength(passedArguments) + 1;
    char* arguments = static_cast<char*>(allocZeroed(size));
    if (!arguments) return nullptr;
    textCopy(arguments, own, size);
    if (own[0] && passedArguments[0]) textAppend(arguments, " ", size);
    textAppend(arguments, passedArguments, size);
    return arguments;
}

static void startCommand() {
    const char* name = installerCommand;
    bool quoted = *name == '"';
    if (quoted) name++;
    const char* end = name;
    while (*end && (quoted ? *end != '"' : *end != ' '))
        end++;
    const char* own = end + (quoted && *end ? 1 : 0);
    while (*own == ' ')
        own++;

    char program[PATH_SIZE];
    uint32_t error = programPath(name, uint32_t(end - name), program);
    if (error) textCopy(program, installerCommand, PATH_SIZE);
    uint32_t exitCode = 0;
    if (!error) {
        char* arguments = joinArguments(own);
        error = arguments ? runProgram(program, arguments, unzipFolder, waitMode(), &exitCode)
                          : NO_MEMORY_FOR_ARGUMENTS;
        freeBlock(arguments);
    }
    if (!error) {
        noteExitCode(exitCode);
        return;
    }
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_CANT_START), program, error);
    showMessageBox(messageBuffer, SFX_CAPTION, BOX_OK | BOX_ICONERROR);
    noteExitCode(EXIT_NOT_STARTED);
}

void finishInstallerRun() {
    if (runCompleted() && installerCommand[0]) startCommand();
    if (scratchFolder[0]) removeFolderTree(scratchFolder);
}
