// Slicing: crcUpdate takes CRC_SLICE_BYTES bytes per step through as many tables,
// table k advancing a byte by k more zero bytes (crcTable is table 0), so the
// lookups of one step are independent of each other. The tables are computed at
// start-up into zero-filled data: the program file does not grow by them.
//
// Where the processor multiplies without carries (x86-64 with PCLMULQDQ, and a
// build that has room for it: not the PE32 stub), runs of 64 bytes and more are
// folded 16 bytes at a time instead (the method Intel published for generic
// polynomials), several times faster than the tables; the rest goes through them.
#include "crc32.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "crcUpdate loads little-endian words"
#endif

#if defined(__x86_64__) && !defined(__OPTIMIZE_SIZE__)
#define CRC_CARRYLESS 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define CRC_CARRYLESS 0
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

static bool processorMultipliesWithoutCarries() {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL);
}

#define CARRYLESS __attribute__((target("pclmul")))

CARRYLESS static inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x carried forward over the distance whose constants are k, onto next.
CARRYLESS static inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// value over bytes[0, count), count a multiple of 16 and at least 64. The
// constants are x^k mod P for the distances folded (bit-reflected, as the
// polynomial is), then P and the Barrett quotient of the final reduction.
CARRYLESS static uint32_t foldWithoutCarries(uint32_t value, const uint8_t* bytes, uint32_t count) {
    const __m128i by64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i by16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i to32 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x0 = _mm_xor_si128(load16(bytes), _mm_cvtsi32_si128(int(value)));
    __m128i x1 = load16(bytes + 16), x2 = load16(bytes + 32), x3 = load16(bytes + 48);
    bytes += 64;
    count -= 64;
    for (; count >= 64; count -= 64, bytes += 64) {
        x0 = fold(x0, by64, load16(bytes));
        x1 = fold(x1, by64, load16(bytes + 16));
        x2 = fold(x2, by64, load16(bytes + 32));
        x3 = fold(x3, by64, load16(bytes + 48));
    }
    __m128i x = fold(fold(fold(x0, by16, x1), by16, x2), by16, x3);
    for (; count >= 16; count -= 16, bytes += 16) x = fold(x, by16, load16(bytes));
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

void crcUpdate(const uint8_t* bytes, uint32_t count) {
    uint32_t value = crcValue;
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
    crcValue = value;
}
