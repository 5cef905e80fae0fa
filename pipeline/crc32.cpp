// Slicing: crcUpdate takes CRC_SLICE_BYTES bytes per step through as many tables,
// table k advancing a byte by k more zero bytes (crcTable is table 0), so the
// lookups of one step are independent of each other. The tables are computed at
// start-up into zero-filled data: the program file does not grow by them.
#include "crc32.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "crcUpdate loads little-endian words"
#endif

// Bytes crcUpdate takes per step; a build for size (the stub's) takes fewer, so
// that its tables and its loop stay small.
#ifndef CRC_SLICE_BYTES
#ifdef __OPTIMIZE_SIZE__
#define CRC_SLICE_BYTES 8
#else
#define CRC_SLICE_BYTES 16
#endif
#endif

uint32_t crcTable[256];
uint32_t crcValue;
// Tables 1 to CRC_SLICE_BYTES - 1; written once by buildCrcTable.
static uint32_t crcSlices[CRC_SLICE_BYTES - 1][256];

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = 0, d = n;
        for (int k = 0; k < 8; k++) {
            c = ((c ^ d) & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            d >>= 1;
        }
        crcTable[n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = crcTable[n];
        for (uint32_t k = 0; k < CRC_SLICE_BYTES - 1; k++) crcSlices[k][n] = c = crcStep(c, 0);
    }
}

void crcUpdate(const uint8_t* bytes, uint32_t count) {
    uint32_t value = crcValue;
    const uint32_t last = CRC_SLICE_BYTES - 2; // the slice table of a step's first byte
    for (; count >= CRC_SLICE_BYTES; count -= CRC_SLICE_BYTES, bytes += CRC_SLICE_BYTES) {
        // The running value meets the step's first four bytes; the rest come as they are.
        uint32_t first;
        __builtin_memcpy(&first, bytes, 4);
        first ^= value;
        value = crcSlices[last][first & 0xFF] ^ crcSlices[last - 1][(first >> 8) & 0xFF] ^
                crcSlices[last - 2][(first >> 16) & 0xFF] ^ crcSlices[last - 3][first >> 24];
        for (uint32_t k = 4; k < CRC_SLICE_BYTES - 1; k++) value ^= crcSlices[last - k][bytes[k]];
        value ^= crcTable[bytes[CRC_SLICE_BYTES - 1]];
    }
    for (uint32_t i = 0; i < count; i++) value = crcStep(value, bytes[i]);
    crcValue = value;
}
