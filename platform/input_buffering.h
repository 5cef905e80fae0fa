// Input buffering, shared by both platform layers: the engine reads the archive in
// records of a few bytes and in 2048-byte pieces; here one file's reads are served
// from a piece of INPUT_PIECE_SIZE bytes read ahead, so that an entry's header, name
// and fields, and 64 KiB of its data, cost one system call. One file is buffered at
// a time; its position as the engine sees it is always where the engine's own reads
// and seeks left it. Moving to another file puts the system's position of the one
// before back where the engine left it. Seeks inside the piece cost nothing.
#pragma once

#include "platform.h"

const uint32_t INPUT_PIECE_SIZE = 65536;

// readFile's and seekFile's ways.
int32_t bufferedRead(FileHandle file, void* buffer, uint32_t count);
int32_t bufferedSeek(FileHandle file, int32_t offset, SeekOrigin origin);
// At close: what was read ahead of the file is forgotten.
void forgetBuffered(FileHandle file);

// Each platform's plain read (count read, or -1) and seek (new position, or -1).
int32_t readFromSystem(FileHandle file, void* buffer, uint32_t count);
int32_t seekInSystem(FileHandle file, int32_t offset, SeekOrigin origin);
