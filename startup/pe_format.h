// The few places where the executable format shows: the stub runs as a PE32
// (32-bit) or a PE32+ (64-bit) image, and start-up and the tools find the section
// table and the entry point by these sizes. Both formats share everything else
// the stub reads.
#pragma once

#include <stdint.h>

const uint32_t PE_OFFSET_FIELD = 60;      // e_lfanew in the MS-DOS header
const uint32_t PE_OPTIONAL_HEADER = 24;   // after "PE\0\0" and the file header
const uint32_t PE_ENTRY_POINT_FIELD = 40; // AddressOfEntryPoint, from "PE\0\0", in both formats
const uint16_t PE32_MAGIC = 0x10B;
const uint16_t PE32_PLUS_MAGIC = 0x20B;
const uint32_t PE32_HEADERS_SIZE = 248;      // signature, file header, PE32 optional header
const uint32_t PE32_PLUS_HEADERS_SIZE = 264; // the same with the PE32+ optional header

// The headers before the section table, for the optional header's magic.
inline uint32_t peHeadersSize(uint16_t magic) {
    return magic == PE32_PLUS_MAGIC ? PE32_PLUS_HEADERS_SIZE : PE32_HEADERS_SIZE;
}
