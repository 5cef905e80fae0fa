// Carry-less multiplication (PCLMULQDQ) for the CRCs, on x86 processors that have
// it. The CRC-64 takes it in every x86 build (the .xz check would otherwise cost
// an uncompressed chunk more than its copies); the CRC-32 only where there is
// room for it: x86-64 not built for size (sfxrun, the PE32+ stub).
// A CRC folds its data 16 bytes at a time, each fold carrying a 128-bit remainder
// forward over a distance whose constants are x^k mod P for that distance (the
// method Intel published for generic polynomials); what is left at the end goes
// through the CRC's tables.
#pragma once

#include <stdint.h>

#if defined(__x86_64__) || defined(__i386__)
#define CARRYLESS_AVAILABLE 1
#include <cpuid.h>
#include <immintrin.h>

#define CARRYLESS __attribute__((target("pclmul")))

inline bool processorMultipliesWithoutCarries() {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL);
}

CARRYLESS inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x carried forward over the distance whose constants are k, onto next.
CARRYLESS inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// bytes[0, count) (a multiple of 16, at least 64), the first 16 taken together
// with start (the CRC so far), folded into 128 bits: four lanes 64 bytes apart
// (by64: the constants of that distance), then joined and carried on 16 bytes at
// a time (by16). What is left stands for the message; each CRC reduces it.
// A build for size folds one lane only: about a third of the speed, for half the
// code (240 bytes less in the PE32 stub).
CARRYLESS inline __m128i foldBytes(const uint8_t* bytes, uint32_t count, __m128i start,
                                   __m128i by64, __m128i by16) {
#ifdef __OPTIMIZE_SIZE__
    (void)by64;
    __m128i x = _mm_xor_si128(load16(bytes), start);
    bytes += 16;
    count -= 16;
#else
    __m128i x0 = _mm_xor_si128(load16(bytes), start);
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
#endif
    for (; count >= 16; count -= 16, bytes += 16)
        x = fold(x, by16, load16(bytes));
    return x;
}
#else
#define CARRYLESS_AVAILABLE 0
#endif

#if CARRYLESS_AVAILABLE && defined(__x86_64__) && !defined(__OPTIMIZE_SIZE__)
#define CRC_CARRYLESS 1
#else
#define CRC_CARRYLESS 0
#endif
