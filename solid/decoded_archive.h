// A solid archive's inner archive, read as it comes out of the .xz decoder: the
// decoder runs as a coroutine that stops whenever it has bytes to hand on, and
// the walk reads them from there as if from the archive file. Each side keeps
// its own input pump (the decoder's reads and decrypts the entry; the walk's
// reads the decoded bytes) and its own abort checkpoint; they change places at
// every turn.
#pragma once

#include <stdint.h>

// Starts the decoder on the current entry's data (the pump set up for it), at
// most bound bytes of output, and makes that output the archive the walk reads.
// False when the system can't run it.
bool openDecodedArchive(uint32_t bound);
// After the walk: lets the decoder finish and gives the pump back to the entry.
// An LZMA_DECODE_ result; output the walk did not read makes it a data error.
int closeDecodedArchive();
// After an unwind out of the walk: stops the decoder where it waits and gives the
// pump back to the entry. Nothing when none is open.
void abandonDecodedArchive();
