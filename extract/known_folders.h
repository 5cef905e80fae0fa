// What a run has already made sure of on the target: the drive it checked, and the
// folder of the last entry whose folders were made or found. The walk mostly stays
// in one folder, so a file's folders are looked up only where its path leaves the
// one before; on a slow disk or a network drive these lookups are what users wait for.
#pragma once

#include <stdint.h>

// At a run's start: nothing is known.
void forgetKnownFolders();
// True when the drive letter's type was already found good in this run.
bool driveKnown(char letter);
void rememberDrive(char letter);
// True when the first length bytes of path name the known folder or one of its
// parents, in the current entry's encoding.
bool folderKnown(const char* path, uint32_t length);
// The first length bytes of path are a folder that exists now.
void rememberFolder(const char* path, uint32_t length);
