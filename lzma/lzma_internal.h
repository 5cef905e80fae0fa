// What the files of the LZMA decoder share: the way the window's bytes leave, and
// the LZMA2 decoder that the .xz container runs for each of its blocks.
#pragma once

#include <stdint.h>

#include "lzma_decoder.h"

// Where the window's bytes go when they are handed on: deliverOutput for raw
// streams; the .xz container puts its branch filter and its check in between.
extern ByteSink windowSink;
// The last stage: counts the bytes and gives them to decodedOutput.
void deliverOutput(const uint8_t* bytes, uint32_t count);
// Starts a decode whose window goes to sink: nothing produced, no input missing,
// and nothing left of a decode abandoned by an unwind.
void beginDecode(ByteSink sink);

// The window and model for LZMA2 data of the given dictionary size whose output
// is at most bound bytes; an LZMA_DECODE_ result.
int prepareLzma2(uint32_t dictionarySize, uint32_t bound);
// Decodes LZMA2 chunks up to and with the end chunk, at most bound bytes of them,
// and hands on all they decoded. *compressed and *uncompressed: the bytes taken
// from the input and put into the window.
int decodeLzma2(uint32_t bound, uint32_t* compressed, uint32_t* uncompressed);

// Reads count bytes through the input pump; false when the input ends first.
bool readInput(uint8_t* bytes, uint32_t count);

inline uint32_t readLittleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}
