// The .xz container around LZMA2: stream header and footer, block headers, the
// index (checked against the blocks decoded), stream padding, and each block's
// check over its output: CRC32, CRC64, or SHA-256 from the platform's
// cryptography. Other checks, other filters and chains of more than one branch
// filter before LZMA2 are refused as unsupported, after the header's CRC32 has
// shown that they were meant.
//
// Design choices:
// - Everything outside the compressed data is read through the input pump a byte
//   at a time; a block header (at most 1024 bytes) is read whole before it is
//   parsed, since its CRC32 comes last.
// - The index is checked without keeping a record per block: each block's record
//   is written out as the index writes it (a multibyte integer has one encoding
//   only) into a CRC32, and the index's records go into another as they are read;
//   the two CRCs and the counts must agree.
// - A block's output goes: window -> branch filter (when there is one) -> check
//   -> deliverOutput.
#include <string.h>

#include "branch_filters.h"
#include "crc64.h"
#include "lzma_decoder.h"
#include "lzma_internal.h"
#include "pipeline/crc32.h"
#include "platform/crypto.h"

namespace {

enum { CHECK_NONE = 0, CHECK_CRC32 = 1, CHECK_CRC64 = 4, CHECK_SHA256 = 10 };
const uint8_t HEADER_MAGIC[6] = {0xFD, '7', 'z', 'X', 'Z', 0};
const uint32_t FILTER_LZMA2 = 0x21;
const uint32_t MAX_BLOCK_HEADER = 1024;
const uint32_t MAX_CHECK = 32;

// The container's state; one stream at a time.
uint32_t checkKind;  // from the stream flags
uint32_t crc32Check; // the running checks of the current block
uint64_t crc64Check;
uint32_t streamOutput;                 // bytes of all blocks so far, for the bound
uint32_t blockCount;                   // blocks of the current stream
uint32_t recordsCrc;                   // CRC32 of their records, as the index writes them
uint8_t blockHeader[MAX_BLOCK_HEADER]; // the block header being parsed
uint32_t headerAt, headerEnd;          // its parse position and the start of its CRC32
uint32_t indexCrc;                     // the CRC32 of the index read so far
uint32_t indexSize;                    // its bytes read so far

uint32_t crc32Of(const uint8_t* bytes, uint32_t count) {
    return ~crcRun(0xFFFFFFFF, bytes, count);
}

// The check, then out.
void checkedOutput(const uint8_t* bytes, uint32_t count) {
    if (checkKind == CHECK_CRC32) crc32Check = crcRun(crc32Check, bytes, count);
    if (checkKind == CHECK_CRC64) crc64Check = crc64Run(crc64Check, bytes, count);
    if (checkKind == CHECK_SHA256) sha256Update(bytes, count);
    deliverOutput(bytes, count);
}

uint32_t checkSize(uint32_t kind) {
    return kind == CHECK_NONE ? 0 : kind == CHECK_CRC32 ? 4 : kind == CHECK_CRC64 ? 8 : 32;
}

// The check value of the block just decoded, as the container stores it.
void finishCheck(uint8_t* value) {
    if (checkKind == CHECK_SHA256) {
        sha256Finish(value);
        return;
    }
    uint64_t v = checkKind == CHECK_CRC32 ? ~crc32Check : ~crc64Check;
    for (uint32_t k = 0; k < 8; k++)
        value[k] = uint8_t(v >> 8 * k);
}

// A multibyte integer: 7 bits a byte, least significant first, the top bit set on
// all but the last; at most 9 bytes, and no last byte of zero after the first.
// Values of more than 32 bits are refused here: no size of ours is that large,
// so they could only fail a comparison later.
bool readNumber(bool (*next)(uint8_t*), uint32_t* value) {
    uint8_t byte;
    *value = 0;
    for (uint32_t k = 0; k < 5; k++) {
        if (!next(&byte) || (k && byte == 0) || (k == 4 && byte > 15)) return false;
        *value |= uint32_t(byte & 0x7F) << 7 * k;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// The encoding readNumber reads; returns its length.
uint32_t writeNumber(uint32_t value, uint8_t* bytes) {
    uint32_t n = 0;
    for (; value >= 0x80; value >>= 7)
        bytes[n++] = uint8_t(value) | 0x80;
    bytes[n++] = uint8_t(value);
    return n;
}

bool headerByte(uint8_t* byte) {
    if (headerAt >= headerEnd) return false;
    *byte = blockHeader[headerAt++];
    return true;
}

struct BlockHeader {
    uint32_t compressedSize; // 0: not given
    uint32_t uncompressedSize;
    bool hasUncompressedSize;
    uint32_t dictionarySize;
    uint32_t branchFilter; // 0: none
    uint32_t startOffset;
    uint32_t size;
};

// Reads and parses a block header whose first byte (its size) is first.
int readBlockHeader(uint8_t first, BlockHeader* h) {
    h->size = (uint32_t(first) + 1) * 4;
    blockHeader[0] = first;
    if (!readInput(blockHeader + 1, h->size - 1)) return LZMA_DECODE_DATA_ERROR;
    headerEnd = h->size - 4;
    if (crc32Of(blockHeader, headerEnd) != readLittleEndian32(blockHeader + headerEnd))
        return LZMA_DECODE_DATA_ERROR;
    uint8_t flags = blockHeader[1];
    if (flags & 0x3C) return LZMA_DECODE_UNSUPPORTED;
    headerAt = 2;
    h->compressedSize = h->uncompressedSize = 0;
    h->hasUncompressedSize = flags & 0x80;
    if (flags & 0x40 && (!readNumber(headerByte, &h->compressedSize) || !h->compressedSize))
        return LZMA_DECODE_DATA_ERROR;
    if (h->hasUncompressedSize && !readNumber(headerByte, &h->uncompressedSize))
        return LZMA_DECODE_DATA_ERROR;
    h->branchFilter = 0;
    h->startOffset = 0;
    h->dictionarySize = 0;
    uint32_t filters = (flags & 3) + 1;
    for (uint32_t k = 0; k < filters; k++) {
        uint32_t id, propertiesSize;
        if (!readNumber(headerByte, &id) || !readNumber(headerByte, &propertiesSize) ||
            propertiesSize > headerEnd - headerAt)
            return LZMA_DECODE_DATA_ERROR;
        const uint8_t* properties = blockHeader + headerAt;
        headerAt += propertiesSize;
        if (k == filters - 1) {
            // LZMA2 last; its byte: the dictionary size as a mantissa of 2 or 3
            // and an exponent, 4 KiB to 3 GiB, and 40 for 4 GiB less one.
            if (id != FILTER_LZMA2 || propertiesSize != 1 || properties[0] > 40)
                return LZMA_DECODE_UNSUPPORTED;
            uint32_t bits = properties[0];
            h->dictionarySize = bits == 40 ? 0xFFFFFFFF : (2 | (bits & 1)) << (bits / 2 + 11);
        } else {
            if ((id != FILTER_X86 && id != FILTER_ARM64) || h->branchFilter ||
                (propertiesSize != 0 && propertiesSize != 4))
                return LZMA_DECODE_UNSUPPORTED;
            h->branchFilter = id;
            if (propertiesSize) h->startOffset = readLittleEndian32(properties);
            // ARM64 instructions lie 4 bytes apart; so must their start.
            if (id == FILTER_ARM64 && h->startOffset & 3) return LZMA_DECODE_UNSUPPORTED;
        }
    }
    while (headerAt < headerEnd)
        if (blockHeader[headerAt++]) return LZMA_DECODE_UNSUPPORTED;
    return LZMA_DECODE_OK;
}

// A block after its header's first byte: header, compressed data, padding, check.
int decodeBlock(uint8_t first, uint32_t bound) {
    BlockHeader h;
    int result = readBlockHeader(first, &h);
    if (result) return result;
    uint32_t blockBound = bound - streamOutput;
    if (h.hasUncompressedSize && h.uncompressedSize < blockBound) blockBound = h.uncompressedSize;
    crc32Check = 0xFFFFFFFF;
    crc64Check = ~uint64_t(0);
    if (checkKind == CHECK_SHA256 && !sha256Start()) return LZMA_DECODE_UNSUPPORTED;
    if (h.branchFilter) {
        startBranchFilter(h.branchFilter, h.startOffset, checkedOutput);
        windowSink = branchFilterBytes;
    } else {
        windowSink = checkedOutput;
    }
    uint32_t compressed, uncompressed;
    result = prepareLzma2(h.dictionarySize, blockBound);
    if (!result) result = decodeLzma2(blockBound, &compressed, &uncompressed);
    if (result) return result;
    if (h.branchFilter) finishBranchFilter();
    streamOutput += uncompressed;
    if ((h.compressedSize && h.compressedSize != compressed) ||
        (h.hasUncompressedSize && h.uncompressedSize != uncompressed))
        return LZMA_DECODE_DATA_ERROR;

    // Padding to a multiple of 4, then the check.
    uint32_t padding = -compressed & 3, size = checkSize(checkKind);
    uint8_t stored[3 + MAX_CHECK], computed[MAX_CHECK];
    if (!readInput(stored, padding + size)) return LZMA_DECODE_DATA_ERROR;
    for (uint32_t k = 0; k < padding; k++)
        if (stored[k]) return LZMA_DECODE_DATA_ERROR;
    finishCheck(computed);
    if (memcmp(stored + padding, computed, size) != 0) return LZMA_DECODE_DATA_ERROR;

    uint8_t record[10];
    uint32_t n = writeNumber(h.size + compressed + size, record);
    n += writeNumber(uncompressed, record + n);
    recordsCrc = crcRun(recordsCrc, record, n);
    blockCount++;
    return LZMA_DECODE_OK;
}

bool indexByte(uint8_t* byte) {
    if (!readInput(byte, 1)) return false;
    indexCrc = crcStep(indexCrc, *byte);
    indexSize++;
    return true;
}

// The index after its indicator byte: the number of records, the records (which
// must be those of the blocks decoded), padding, CRC32. *size: the index's size.
int readIndex(uint32_t* size) {
    indexCrc = crcStep(0xFFFFFFFF, 0);
    indexSize = 1;
    uint32_t count;
    if (!readNumber(indexByte, &count) || count != blockCount) return LZMA_DECODE_DATA_ERROR;
    uint32_t readCrc = 0xFFFFFFFF;
    for (uint32_t k = 0; k < 2 * count; k++) {
        uint32_t number;
        uint8_t bytes[5];
        if (!readNumber(indexByte, &number)) return LZMA_DECODE_DATA_ERROR;
        uint32_t n = writeNumber(number, bytes);
        readCrc = crcRun(readCrc, bytes, n);
    }
    if (readCrc != recordsCrc) return LZMA_DECODE_DATA_ERROR;
    uint8_t byte;
    while (indexSize & 3)
        if (!indexByte(&byte) || byte) return LZMA_DECODE_DATA_ERROR;
    uint8_t stored[4];
    if (!readInput(stored, 4) || ~indexCrc != readLittleEndian32(stored))
        return LZMA_DECODE_DATA_ERROR;
    *size = indexSize + 4;
    return LZMA_DECODE_OK;
}

// One stream after its header: blocks, index, footer.
int decodeStream(const uint8_t* streamFlags, uint32_t bound) {
    checkKind = streamFlags[1];
    blockCount = 0;
    recordsCrc = 0xFFFFFFFF;
    for (;;) {
        uint8_t first;
        if (!readInput(&first, 1)) return LZMA_DECODE_DATA_ERROR;
        if (first == 0) break;
        int result = decodeBlock(first, bound);
        if (result) return result;
    }
    uint32_t indexBytes;
    int result = readIndex(&indexBytes);
    if (result) return result;
    // Footer: CRC32 of what follows it, the index size in 4-byte units less one,
    // the stream flags again, "YZ".
    uint8_t footer[12];
    if (!readInput(footer, sizeof footer) || crc32Of(footer + 4, 6) != readLittleEndian32(footer) ||
        readLittleEndian32(footer + 4) != indexBytes / 4 - 1 || footer[8] != streamFlags[0] ||
        footer[9] != streamFlags[1] || footer[10] != 'Y' || footer[11] != 'Z')
        return LZMA_DECODE_DATA_ERROR;
    return LZMA_DECODE_OK;
}

// A stream header: magic, flags (a zero byte, then the check in the low 4 bits),
// CRC32 of the flags.
int checkStreamHeader(const uint8_t* header) {
    if (memcmp(header, HEADER_MAGIC, sizeof HEADER_MAGIC) != 0 ||
        crc32Of(header + 6, 2) != readLittleEndian32(header + 8))
        return LZMA_DECODE_DATA_ERROR;
    uint32_t check = header[7];
    if (header[6] != 0 || (check != CHECK_NONE && check != CHECK_CRC32 && check != CHECK_CRC64 &&
                           check != CHECK_SHA256))
        return LZMA_DECODE_UNSUPPORTED;
    return LZMA_DECODE_OK;
}

} // namespace

// Streams follow each other, with stream padding (zero bytes in groups of 4)
// between them and after the last; the input must end at a group's end.
int xzDecode(uint32_t bound) {
    beginDecode(checkedOutput);
    streamOutput = 0;
    int result = LZMA_DECODE_OK;
    for (bool first = true;; first = false) {
        uint8_t header[12];
        if (!readInput(header, 1)) {
            if (first) result = LZMA_DECODE_DATA_ERROR;
            break;
        }
        if (!readInput(header + 1, 3)) {
            result = LZMA_DECODE_DATA_ERROR;
            break;
        }
        if (!first && readLittleEndian32(header) == 0) continue;
        result = readInput(header + 4, 8) ? checkStreamHeader(header) : LZMA_DECODE_DATA_ERROR;
        if (!result) result = decodeStream(header + 6, bound);
        if (result) break;
    }
    releaseLzmaMemory();
    return result;
}
