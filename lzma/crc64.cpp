#include "crc64.h"

#include "pipeline/carryless.h"

// Runs of 64 bytes and more are folded where the processor multiplies without
// carries (every x86 processor of the last decade); the table takes the rest and
// serves processors without it. Slicing by 8 would not make that rest faster, and
// costs the stubs 300 bytes.
static uint64_t crc64Table[256]; // written once, by the first crc64Run
static bool crc64Ready;          // the table is written
#if CARRYLESS_AVAILABLE
static bool crc64Folding; // the processor multiplies without carries
#endif

static void prepareCrc64() {
    for (uint32_t n = 0; n < 256; n++) {
        uint64_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ull : c >> 1;
        crc64Table[n] = c;
    }
#if CARRYLESS_AVAILABLE
    crc64Folding = processorMultipliesWithoutCarries();
#endif
    crc64Ready = true;
}

static uint64_t crc64Bytes(uint64_t value, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        value = (value >> 8) ^ crc64Table[(value ^ bytes[i]) & 0xFF];
    return value;
}

#if CARRYLESS_AVAILABLE
// value over bytes[0, count), count a multiple of 16 and at least 64. The
// constants, bit-reflected: x^575 and x^511 mod P for 64 bytes, x^191 and x^127
// for 16. The 128 bits left stand for the message so far; the tables take them
// from a register of zero, which multiplies them by x^64 and reduces.
CARRYLESS static uint64_t foldWithoutCarries(uint64_t value, const uint8_t* bytes, uint32_t count) {
    const __m128i by64 = _mm_set_epi64x(0x081f6054a7842df4, 0x6ae3efbb9dd441f3);
    const __m128i by16 = _mm_set_epi64x(0xdabe95afc7875f40, 0xe05dd497ca393ae4);
    __m128i x = foldBytes(bytes, count, _mm_set_epi64x(0, int64_t(value)), by64, by16);
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    return crc64Bytes(0, rest, sizeof rest);
}
#endif

uint64_t crc64Run(uint64_t value, const uint8_t* bytes, uint32_t count) {
    if (!crc64Ready) prepareCrc64();
#if CARRYLESS_AVAILABLE
    if (crc64Folding && count >= 64) {
        uint32_t folded = count & ~15u;
        return crc64Bytes(foldWithoutCarries(value, bytes, folded), bytes + folded, count - folded);
    }
#endif
    return crc64Bytes(value, bytes, count);
}
