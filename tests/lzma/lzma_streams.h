// Hand-made LZMA2 and .xz streams for the LZMA decoder's tests and fuzz seeds:
// uncompressed chunks, block headers with any filters, any check, the fields a
// test changes mended after it; and the table of damaged streams, each of which
// liblzma refuses as well.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "peer_streams.h"

// LZMA2 chunks that hold data uncompressed (64 KiB each at most); the first resets
// the dictionary when asked to. No end chunk.
Bytes uncompressedChunks(const Bytes& data, bool dictionaryReset);

// A filter of a block header: its id and properties.
struct XzFilter {
    uint64_t id;
    Bytes properties;
};

// One block of a hand-made .xz stream: its compressed data (LZMA2, end chunk
// included) and the output it decodes to (for the check and the index).
struct XzBlock {
    Bytes compressed;
    Bytes output;
    std::vector<XzFilter> filters; // LZMA2 (dictionary 8 MiB) when empty
    bool sizes = false;            // the header gives both sizes
};
// A whole stream: header, blocks with padding and checks, index, footer.
Bytes buildXz(const std::vector<XzBlock>& blocks, uint32_t check);

// The CRC32 the container uses, to mend a field after a test changed it.
uint32_t xzCrc32(const uint8_t* bytes, size_t count);
void putLittleEndian32(Bytes& bytes, size_t at, uint32_t value);
// Where the first block header of a stream starts, and its size.
const size_t FIRST_BLOCK_HEADER = 12;
size_t blockHeaderSize(const Bytes& xz, size_t at);
// Writes the CRC32 of the block header at `at` anew.
void mendBlockHeaderCrc(Bytes& xz, size_t at);

// The multibyte integer of the container.
Bytes xzNumber(uint64_t value);

// A damaged stream and how it is to be decoded: raw LZMA2 or .xz with a
// dictionary of DAMAGED_DICTIONARY, or raw LZMA of DAMAGED_PROPERTIES told its
// size (at which it ends) or ending with its marker.
enum class DamagedForm { lzma2, xz, lzmaAtSize, lzmaMarker };
const uint32_t DAMAGED_DICTIONARY = 1 << 20;
const uint8_t DAMAGED_PROPERTIES = (2 * 5 + 0) * 9 + 3;

struct Damaged {
    std::string name;
    DamagedForm form;
    Bytes stream;
    uint64_t size = 0; // raw LZMA at its size: the size the decoder is told
};
std::vector<Damaged> damagedStreams();
