// The password file: named on the command line (/PASSWORDFILE=path, or sfxrun's
// --password-file), read once at start-up, its first line taken as the password,
// so that an unattended run can unzip an encrypted archive without the password
// ever standing on a command line that other users of the machine can read.
// The file's text may be UTF-8 (with or without a byte order mark) or in the ANSI
// code page; the password check turns it into each entry's key bytes.
#pragma once

#include <stdint.h>

#include "pipeline/decryption.h"

// The first line with its end (a byte order mark counted) must lie in this many
// bytes at the file's start; only these are ever read.
const uint32_t PASSWORD_FILE_LIMIT = LONGEST_PASSWORD + 1;

extern int passwordFileNamed;   // 1 once a file is named; written by namePasswordFile
extern char passwordFilePath[]; // the named file (PATH_SIZE bytes); written with it

// Names the file (length bytes of path); the last one named counts. A path too
// long for a path buffer is kept cut, for the message, and never opened.
void namePasswordFile(const char* path, uint32_t length);
// When a file is named: its first line becomes password, or the program ends with
// the file's error (exit code 2; in silent mode without a box).
void takePasswordFile();
// True when the Unzip command is to ask for the password: one is needed and no
// file gave it.
bool passwordToAsk();
