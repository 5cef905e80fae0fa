// LZMA, LZMA2 and .xz decoding (the data of ZIP methods 14 and 95). Like the
// inflater, a decoder pulls its input from the input pump and hands its output to
// the output sink's putOutput; the caller sets up both first. The output window
// is the dictionary: a circular buffer allocated for the stream, as large as the
// stream's dictionary but never larger than the caller's bound on the output (an
// entry's uncompressed size), so that a stream cannot make the program take more
// memory than its output needs. Output beyond the bound is a data error. Sizes
// are 32-bit, as the engine's entries are.
#pragma once

#include <stdint.h>

enum {
    LZMA_DECODE_OK = 0,          // the stream ended properly; all its output was handed on
    LZMA_DECODE_DATA_ERROR = 1,  // damaged or cut short, or more output than the bound
    LZMA_DECODE_UNSUPPORTED = 2, // well-formed, but asks for a check or filter we lack
    LZMA_DECODE_NO_MEMORY = 3,   // the window or the probability model could not be had
};

// A stage that takes output bytes and passes them on.
typedef void (*ByteSink)(const uint8_t* bytes, uint32_t count);
// Where the decoded bytes finally go: the output sink's putOutput, unless a
// caller takes them itself (a solid archive's walk reads them as its archive).
extern ByteSink decodedOutput;

// Where a raw LZMA stream ends.
enum LzmaEnding {
    LZMA_ENDS_AT_SIZE,           // after exactly size bytes, without an end marker
    LZMA_ENDS_AT_SIZE_OR_MARKER, // after exactly size bytes; an end marker may follow
    LZMA_ENDS_WITH_MARKER,       // at its end marker, after at most size bytes
};

// A raw LZMA stream; properties is the byte (pb * 5 + lp) * 9 + lc.
int lzmaDecode(uint8_t properties, uint32_t dictionarySize, uint32_t size, LzmaEnding ending);
// The data of a ZIP entry of method 14: its header (writer's version, size of the
// properties, properties), then the stream, whose output is size bytes; with
// markerFlag (general purpose bit 1) an end marker may follow them.
int lzmaDecodeZipEntry(uint32_t size, bool markerFlag);
// A raw LZMA2 stream, up to and with its end chunk.
int lzma2Decode(uint32_t dictionarySize, uint32_t bound);
// .xz streams and their stream padding, until the input ends.
int xzDecode(uint32_t bound);

// Bytes the last decode handed to putOutput, whatever its result.
uint32_t lzmaProducedBytes();
// Lets go of the window and the model. A decode frees them when it returns; what
// an unwind out of the sink leaves stays until the next decode, or this.
void releaseLzmaMemory();
