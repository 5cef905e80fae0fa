// CRC-64 of the .xz format: the ECMA-182 polynomial, taken bit-reflected
// (0xC96C5795D7870F42), as the ZIP CRC-32 takes its own. The table is computed at
// first use into zero-filled data; where the processor multiplies without carries
// (pipeline/carryless.h), long runs are folded 16 bytes at a time.
#pragma once

#include <stdint.h>

// Runs value over count bytes and returns it. The caller starts from all ones and
// inverts the result, as with the CRC-32.
uint64_t crc64Run(uint64_t value, const uint8_t* bytes, uint32_t count);
