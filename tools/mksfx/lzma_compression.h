// Encoding an entry's data as ZIP method 14 (LZMA) or 95 (XZ) with liblzma, at
// preset 9 extreme with the dictionary no larger than the file, so that the
// extractor never needs more memory than the entry's size asks for. An entry is
// encoded on one thread, the builder's own threads giving the parallelism; the
// solid stream, one entry for the whole tree, is cut into blocks that liblzma
// encodes on as many threads, at places that depend on the data and the
// dictionary limit alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/common/stub_image.h"

// Machine code that a branch filter makes more compressible, as the PE or ELF
// header names it.
enum class MachineCode { none, x86, arm64 };
MachineCode machineCodeOf(const Bytes& data);

// The dictionary at most (--dictionary): preset 9's, 64 MiB.
const uint32_t DICTIONARY_LIMIT_MAX = 64u << 20;

// The smallest dictionary size that liblzma's formats store exactly (2^n or
// 3 * 2^(n-1) bytes, at least 4 KiB) and that holds size bytes; the largest such
// size up to limit when none up to limit does.
uint32_t dictionarySizeFor(uint64_t size, uint32_t limit);

// Method 14: the entry's data (version, properties, raw stream); *flags gets the
// general purpose bits the stream needs (the end-marker bit when it has one).
Bytes encodeLzmaEntry(const Bytes& data, uint32_t dictionaryLimit, uint16_t* flags);

// Method 95: a complete .xz stream, with a branch filter in front of LZMA2 for
// machine code.
Bytes encodeXzEntry(const Bytes& data, uint32_t dictionaryLimit);

// A solid archive's stream: one .xz stream with a block for each part, from its
// start to the next part's, with the branch filter its machine code asks for.
// Parts are in order, the first at 0.
struct StreamPart {
    size_t start;
    MachineCode code;
};
Bytes encodeXzParts(const Bytes& data, const std::vector<StreamPart>& parts,
                    uint32_t dictionaryLimit);

// Where the solid stream's blocks start: each part cut into equal blocks of at
// least SOLID_BLOCK_DICTIONARIES times the dictionary limit (a smaller part
// whole). Blocks can be encoded at once, but each starts with an empty
// dictionary. Measured on Debian's documentation and Wine's DLLs (with a 1 MiB
// dictionary) against one block: blocks of 4 dictionaries cost 1.3 and 2.8
// percent, of 8 dictionaries 0.7 and 1.8; of 16 MiB with the 64 MiB limit, 16
// percent on the documentation. So with the default limit only a part of 2 GiB
// would be cut: the stream's parts (one for each kind of machine code) are
// what the threads share.
const size_t SOLID_BLOCK_DICTIONARIES = 16;
std::vector<StreamPart> solidBlocks(const std::vector<StreamPart>& parts, size_t size,
                                    uint32_t dictionaryLimit);

// encodeXzParts' stream with the parts cut by solidBlocks and the blocks encoded
// on threads (0: one per processor, fewer when memory is short), the same bytes
// whatever their number. progress(bytes of data encoded) is called on the
// calling thread about ten times a second.
Bytes encodeSolidStream(const Bytes& data, const std::vector<StreamPart>& parts,
                        uint32_t dictionaryLimit, unsigned threads,
                        const std::function<void(uint64_t)>& progress);
