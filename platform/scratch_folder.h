// The installer's temporary folder: made new for one run under a name nobody can
// guess in advance, and removed afterwards without following any link out of it.
#pragma once

#include <stdint.h>

// Makes a new folder in parent (a path that ends in a backslash) under a random
// name from the system, and writes its path into folder (PATH_SIZE
// bytes). The folder must be new: an existing one is never taken. False when none
// could be made.
bool createScratchFolder(const char* parent, char* folder);
// Removes folder and everything in it. A symbolic link or junction inside is
// removed itself, never entered; what cannot be removed (in use) is left.
void removeFolderTree(const char* folder);

// Shared by both implementations: "sfx" and the bytes of random in hexadecimal,
// appended to path (size bytes); false when it does not fit.
const uint32_t SCRATCH_RANDOM_BYTES = 8;
bool appendScratchName(char* path, uint32_t size, const uint8_t* random);
