#include "resource_section.h"

#include <algorithm>

#include "tools/mksfx/pe_edit.h"
#include "tools/mksfx/refusal.h"

namespace {

const uint32_t DIRECTORY_RESOURCE = 2, DIRECTORY_BASE_RELOCATION = 5, DIRECTORY_DEBUG = 6;
const uint32_t RELOCATION_BLOCK_HEADER = 8;

struct SectionHeader {
    uint32_t at; // file offset of the header
    uint32_t virtualSize, rva, rawSize, rawOffset;
};

SectionHeader sectionHeader(const Bytes& image, const PeLayout& pe, uint32_t index) {
    uint32_t at = pe.sectionTable + index * SECTION_HEADER_SIZE;
    return {at, get32(image, at + 8), get32(image, at + 12), get32(image, at + 16),
            get32(image, at + 20)};
}

std::string sectionName(const Bytes& image, const SectionHeader& h) {
    std::string name(image.begin() + h.at, image.begin() + h.at + 8);
    return name.substr(0, name.find('\0'));
}

// File offset of a data directory's RVA and size, or 0 when the image has none.
uint32_t directoryEntry(const PeLayout& pe, uint32_t index) {
    return index < pe.numberOfRvaAndSizes ? pe.optionalHeader + pe.dataDirectories + 8 * index : 0;
}

uint32_t optionalField(const Bytes& image, const PeLayout& pe, uint32_t offset) {
    return get32(image, pe.optionalHeader + offset);
}

// The sections behind the resources move in memory: each must be the one that
// holds the base relocations, no other data directory may point behind the
// resources, and no relocation may patch an address there.
void checkMovable(const Bytes& image, const PeLayout& pe, const ResourceSection& resources) {
    uint32_t relocations = directoryEntry(pe, DIRECTORY_BASE_RELOCATION);
    uint32_t relocationRva = relocations ? get32(image, relocations) : 0;
    uint32_t relocationSize = relocations ? get32(image, relocations + 4) : 0;
    for (uint32_t i = 0; i < pe.numberOfSections; i++) {
        SectionHeader h = sectionHeader(image, pe, i);
        if (h.rva <= resources.rva) continue;
        uint32_t size = std::max(h.virtualSize, h.rawSize);
        if (!relocationSize || relocationRva < h.rva || relocationRva >= uint64_t(h.rva) + size)
            refuse("the stub's section " + sectionName(image, h) +
                   " lies behind its resources and cannot move");
        for (uint32_t at = relocationRva;
             at + RELOCATION_BLOCK_HEADER <= relocationRva + uint64_t(relocationSize);) {
            uint64_t file = uint64_t(h.rawOffset) + (at - h.rva);
            if (at - h.rva + RELOCATION_BLOCK_HEADER > h.rawSize ||
                file + RELOCATION_BLOCK_HEADER > image.size())
                refuse("the stub's base relocations are damaged");
            uint32_t page = get32(image, file), blockSize = get32(image, file + 4);
            if (page >= resources.rva)
                refuse("the stub's relocations patch its resources or what lies behind them");
            if (blockSize < RELOCATION_BLOCK_HEADER) break;
            at += blockSize;
        }
    }
    for (uint32_t d = 0; d < pe.numberOfRvaAndSizes; d++) {
        uint32_t entry = directoryEntry(pe, d);
        if (d == DIRECTORY_RESOURCE || d == DIRECTORY_BASE_RELOCATION || d == DIRECTORY_SECURITY ||
            !get32(image, entry + 4))
            continue;
        if (get32(image, entry) >= resources.rva)
            refuse("the stub's data directory " + std::to_string(d) +
                   " lies behind its resources and cannot move");
    }
}

} // namespace

bool findResourceSection(const Bytes& image, const PeLayout& pe, ResourceSection* section,
                         std::string* why) {
    uint32_t entry = directoryEntry(pe, DIRECTORY_RESOURCE);
    uint32_t rva = entry ? get32(image, entry) : 0;
    if (!rva || !get32(image, entry + 4)) {
        *why = "it has no resources";
        return false;
    }
    for (uint32_t i = 0; i < pe.numberOfSections; i++) {
        SectionHeader h = sectionHeader(image, pe, i);
        uint32_t size = std::max(h.virtualSize, h.rawSize);
        if (rva < h.rva || rva >= uint64_t(h.rva) + size) continue;
        if (rva != h.rva) {
            *why = "its resources share a section with other data";
            return false;
        }
        if (uint64_t(h.rawOffset) + h.rawSize > image.size()) {
            *why = "its resource section runs past the end of the file";
            return false;
        }
        *section = {h.at, h.rva, h.rawOffset, h.rawSize, h.virtualSize ? h.virtualSize : h.rawSize};
        return true;
    }
    *why = "its resource directory lies in no section";
    return false;
}

Bytes resourceSectionBytes(const Bytes& image, const ResourceSection& section) {
    auto begin = image.begin() + section.rawOffset;
    return Bytes(begin, begin + std::min(section.rawSize, section.virtualSize));
}

void replaceResourceSection(Bytes& image, const PeLayout& pe, const ResourceSection& section,
                            const Bytes& content) {
    uint32_t fileAlignment = optionalField(image, pe, OPT_FILE_ALIGNMENT);
    uint32_t sectionAlignment = optionalField(image, pe, OPT_SECTION_ALIGNMENT);
    uint32_t rawSize = alignUp(content.size(), fileAlignment);
    uint32_t oldRawEnd = section.rawOffset + section.rawSize;
    int64_t fileShift = int64_t(rawSize) - section.rawSize;
    int64_t addressShift = int64_t(alignUp(content.size(), sectionAlignment)) -
                           alignUp(section.virtualSize, sectionAlignment);
    if (addressShift) checkMovable(image, pe, section);
    // Debug data and symbols are found by file offset, which would go stale.
    uint32_t debug = directoryEntry(pe, DIRECTORY_DEBUG);
    if (fileShift && ((debug && get32(image, debug + 4)) || get32(image, pe.fileHeader + 8)))
        refuse("the stub carries debug information or symbols; strip it");

    Bytes tail(image.begin() + oldRawEnd, image.end());
    image.resize(section.rawOffset);
    image.insert(image.end(), content.begin(), content.end());
    image.resize(size_t(section.rawOffset) + rawSize, 0);
    image.insert(image.end(), tail.begin(), tail.end());

    for (uint32_t i = 0; i < pe.numberOfSections; i++) {
        SectionHeader h = sectionHeader(image, pe, i);
        if (h.rva > section.rva) put32(image, h.at + 12, uint32_t(h.rva + addressShift));
        if (h.rawSize && h.rawOffset >= oldRawEnd)
            put32(image, h.at + 20, uint32_t(h.rawOffset + fileShift));
    }
    put32(image, section.header + 8, uint32_t(content.size()));
    put32(image, section.header + 16, rawSize);
    put32(image, directoryEntry(pe, DIRECTORY_RESOURCE) + 4, uint32_t(content.size()));
    uint32_t relocations = directoryEntry(pe, DIRECTORY_BASE_RELOCATION);
    if (relocations && get32(image, relocations) > section.rva)
        put32(image, relocations, uint32_t(get32(image, relocations) + addressShift));
    put32(image, pe.optionalHeader + OPT_SIZE_OF_INITIALIZED_DATA,
          uint32_t(optionalField(image, pe, OPT_SIZE_OF_INITIALIZED_DATA) + fileShift));
    put32(image, pe.optionalHeader + OPT_SIZE_OF_IMAGE,
          alignUp(imageEnd(image, pe), sectionAlignment));
}
