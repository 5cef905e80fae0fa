// Run Tarvix: hand the self-extractor to the full archiver through its registered
// open command. The registered value is cut after its first blank (quotes are not
// interpreted) and the quoted path of this file, or of the .zip volume of a spanned
// set, is put in place of the document placeholder.
#include <string.h>

#include "pipeline/abort.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/config_record.h"
#include "startup/process_state.h"
#include "ui.h"
#include "win32_state.h"

const LONG REGISTRY_VALUE_SIZE = 261;
// The kept part of the value (260 characters), the quoted path (262) and a blank
// that a value without any blank receives.
const uint32_t COMMAND_SIZE = 260 + 1 + 262 + 1;
const UINT FIRST_GOOD_WINEXEC = 32; // WinExec's values below this are errors

static bool archiverNotFound() {
    showMessageBox(catalogueText(CAT_ARCHIVER_NOT_FOUND), SFX_CAPTION, BOX_OK);
    return false;
}

bool runArchiver() {
    if (GetKeyState(VK_SHIFT) & 0x8000) return archiverNotFound();
    char command[COMMAND_SIZE] = {};
    LONG size = REGISTRY_VALUE_SIZE;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, "tarvix\\shell\\open\\command", command, &size) !=
        ERROR_SUCCESS)
        return archiverNotFound();
    command[REGISTRY_VALUE_SIZE - 1] = 0;

    // A value without a blank has no placeholder to replace; the path then follows
    // it after a blank of our own, so the archiver still gets the file.
    char* blank = command;
    while (*blank && *blank != ' ') blank++;
    if (!*blank) *blank = ' ';
    blank[1] = 0;

    char quoted[264];
    formatText(quoted, sizeof quoted, "\"%s\"", archivePath);
    uint32_t kept = textLength(command);
    uint32_t length = kept + textLength(quoted);
    if (length >= COMMAND_SIZE) return false;
    textAppend(command, quoted, COMMAND_SIZE);
    // By position, whatever the three characters before the closing quote are.
    if ((configRecord.flags & SFXF_SPANNED) && !(configRecord.flags & SFXF_EXE_VOLUMES) &&
        length >= 4)
        memcpy(command + length - 4, "zip", 3);
    return WinExec(command, SW_SHOWNORMAL) >= FIRST_GOOD_WINEXEC;
}
