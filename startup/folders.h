// The default target folder (TMP, TEMP, or TEMP under the Windows folder), the
// "." rule, the check for folder names that a double-byte code page would split
// at a separator, and the two trailing-backslash helpers. Every buffer given here
// holds PATH_SIZE (261) bytes.
#pragma once

#include <stdint.h>

// True when a double-byte character of path has "/" or "\" as one of its bytes.
bool hasUnsupportedChars(const char* path);
// Writes a usable temporary folder into target (PATH_SIZE bytes) and returns true;
// otherwise leaves target alone and returns false.
bool defaultTempFolder(char* target);
bool tempFromEnvironment(const char* name, char* buffer);
bool ensureTempFolder(char* buffer);
bool tempUnderWindows(char* buffer);
// Appends "\" when path is empty or ends in neither "\" nor "/"; never past size.
void appendBackslash(char* path, uint32_t size);
// Removes one trailing "\" unless that would leave a root ("C:\", "\\").
void stripTrailingBackslash(char* path);
// The dialog's start value of unzipFolder: the default temporary folder when it
// is empty, the current folder when it is ".", else its environment variables
// filled in (left for the Unzip command to refuse when that fails).
void resolveUnzipFolder();
