// Output gathering, shared by both platform layers: the bytes written to a file
// are held and written out in pieces of OUTPUT_GATHER_SIZE, so that the engine's
// 2048-byte writes cost one system call per 64 KiB. One file's output is held at a
// time. It is written out when the piece is full, before anything else is done
// with that file (a read, a seek, its time, its close), before another file is
// written, and before a message box (so a failure is never shown while output
// handed over earlier still waits). A failed write-out is remembered: the file's
// next write and its close report it, so the engine reports it as a write error
// of the same file. What reaches the disk is always a prefix of what was handed
// over; after a clean close, all of it.
#pragma once

#include "platform.h"

const uint32_t OUTPUT_GATHER_SIZE = 65536;

// writeFile's way: the count taken (all of it), or -1 when this file's output
// could not be written out.
int32_t gatherOutput(FileHandle file, const void* bytes, uint32_t count);
// Writes out what is held for file (any file when file is 0); false when that
// failed, now or earlier.
bool writeOutGathered(FileHandle file);
// At close: writes out what is held for file and forgets it; false when this
// file's output could not all be written.
bool endGathering(FileHandle file);

// Each platform's plain write: count written, or -1.
int32_t writeToSystem(FileHandle file, const void* bytes, uint32_t count);
