// Process-wide state that start-up sets up; one instance of each.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

const uint32_t MESSAGE_BUFFER_SIZE = 500;
const uint32_t CAPTION_SIZE = 65;
const uint32_t INFO_TEXT_SIZE = 512;
const uint32_t STARTUP_PROMPT_SIZE = 514;
const uint32_t INSTALLER_COMMAND_SIZE = 512;

extern char archivePath[PATH_SIZE]; // full path of the running file, long last component
extern char unzipFolder[PATH_SIZE]; // target folder: text block, command line, dialog
// 1 when unzipFolder is a path to use as it is (its environment variables filled in,
// or found by the stub); 0 while it holds folder text still to be filled in.
extern int unzipFolderExpanded;
extern char* customCaption;         // 65 bytes; text block caption under SFXF_CAPTION
extern char* infoText;              // 512 bytes; shown by "-info"
extern char* messageBuffer;         // 500 bytes; the one buffer messages are formatted into
extern char* startupPrompt;         // 514 bytes or null; the builder's start-up prompt
extern int spannedArchive;          // SFXF_SPANNED
extern int exeVolumes;              // SFXF_EXE_VOLUMES
extern int overwriteWithoutPrompt;  // SFXF_OVERWRITE, then the dialog's check box
extern int passwordNeeded;          // SFXF_PASSWORD, then each local header's bit 0
extern int autoMode;                // SFXF_AUTO, then the command line
extern int windows4OrLater;         // platform major version 4 or more
// The text block's sixth string under SFXF_INSTALLER (the installer command), else empty.
extern char installerCommand[INSTALLER_COMMAND_SIZE];

int sfxMain(char* commandTail);
