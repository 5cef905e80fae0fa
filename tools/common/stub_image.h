// Reading a stub's executable headers and finding its configuration record,
// shared by stampstub and mksfx. Two kinds of image are understood: a PE32 for
// x86 and a PE32+ for x86-64, both programs rather than DLLs; anything else is
// reported, never guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "startup/pe_format.h"

using Bytes = std::vector<uint8_t>;

inline uint16_t get16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
inline uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
inline void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> 8 * i);
}
inline void append16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void append32(Bytes& b, uint32_t v) {
    append16(b, uint16_t(v));
    append16(b, uint16_t(v >> 16));
}

// File offsets of the header fields the tools read or change.
struct PeLayout {
    uint32_t peOffset;       // e_lfanew: the "PE\0\0" signature
    uint32_t fileHeader;     // COFF file header (NumberOfSections at +2)
    uint32_t optionalHeader; // PE32 or PE32+ optional header
    uint32_t sectionTable;   // first 40-byte section header
    uint16_t numberOfSections;
    uint32_t numberOfRvaAndSizes;
    uint32_t dataDirectories; // offset of the data directories in the optional header
    bool pe32Plus;            // the 64-bit format
};

// Optional header field offsets, the same in both formats up to the checksum.
const uint32_t OPT_SIZE_OF_INITIALIZED_DATA = 8;
const uint32_t OPT_ADDRESS_OF_ENTRY_POINT = 16;
const uint32_t OPT_SECTION_ALIGNMENT = 32;
const uint32_t OPT_FILE_ALIGNMENT = 36;
const uint32_t OPT_SIZE_OF_IMAGE = 56;
const uint32_t OPT_SIZE_OF_HEADERS = 60;
const uint32_t OPT_CHECKSUM = 64;
const uint32_t DIRECTORY_SECURITY = 4;
const uint32_t SECTION_HEADER_SIZE = 40;

// Parses the headers; on failure returns false and says why in *why.
bool readPeLayout(const Bytes& image, PeLayout* layout, std::string* why);

// The offset of the first occurrence of the record signature whose whole
// record fits in the image, or SIZE_MAX.
size_t findConfigRecord(const Bytes& image);

bool readWholeFile(const std::string& path, Bytes* bytes);
