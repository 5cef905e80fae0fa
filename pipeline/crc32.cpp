// Slicing: crcUpdate takes CRC_SLICE_BYTES bytes per step through as many tables,
// table k advancing a byte by k more zero bytes (crcTable is table 0), so the
// lookups of one step are independent of each other. The tables are computed at
// start-up into zero-filled data: the program file does not grow by them.
//
// Where the processor multiplies without carries (carryless.h), runs of 64 bytes
// and more are folded 16 bytes at a time instead, several times faster than the
// tables; the rest goes through them.
#include "crc32.h"

#include "carryless.h"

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

#if CRC_CARRYLESS
static bool carrylessFolding; // set by buildCrcTable when the processor has it

// value over bytes[0, count), count a multiple of 16 and at least 64. The
// constants are x^k mod P for the distances folded (bit-reflected, as the
// polynomial is), then P and the Barrett quotient of the final reduction.
CARRYLESS static uint32_t foldWithoutCarries(uint32_t value, const uint8_t* bytes, uint32_t count) {
    const __m128i by64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i by16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i to32 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x = foldBytes(bytes, count, _mm_cvtsi32_si128(int(value)), by64, by16);
    // 128 bits to 64, 64 to 32, then the remainder by Barrett's method.
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, by16, 0x10), _mm_srli_si128(x, 8));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), to32, 0x00),
                      _mm_srli_si128(x, 4));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10), low32);
    x = _mm_xor_si128(x, _mm_clmulepi64_si128(t, barrett, 0x00));
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}
#endif

void buildCrcTable() {
#if CRC_CARRYLESS
    carrylessFolding = processorMultipliesWithoutCarries();
#endif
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

uint32_t crcRun(uint32_t value, const uint8_t* bytes, uint32_t count) {
#if CRC_CARRYLESS
    if (carrylessFolding && count >= 64) {
        uint32_t folded = count & ~15u;
        value = foldWithoutCarries(value, bytes, folded);
        bytes += folded;
        count -= folded;
    }
#endif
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
    return value;
}

void crcUpdate(const uint8_t* bytes, uint32_t count) { crcValue = crcRun(crcValue, bytes, count); }
