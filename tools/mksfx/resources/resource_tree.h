// A PE resource section as a flat list of resources, and back. Reading accepts
// the three levels Windows uses (type, name, language) and nothing deeper;
// writing lays the tree out in the order the PE format describes (directory
// tables, name strings, data entries, data), each directory's entries sorted
// names first, then ids, both ascending, so that a binary search finds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/stub_image.h"

const uint16_t RT_ICON_TYPE = 3;
const uint16_t RT_GROUP_ICON_TYPE = 14;
const uint16_t RT_VERSION_TYPE = 16;
const uint16_t RT_MANIFEST_TYPE = 24;
const uint16_t LANGUAGE_US_ENGLISH = 0x0409;

// A type or a name: a number, or (when text is not empty) a UTF-16 string.
struct ResourceKey {
    uint16_t id = 0;
    std::u16string text;
    bool operator<(const ResourceKey& other) const;
    bool operator==(const ResourceKey& other) const;
};

struct Resource {
    ResourceKey type, name;
    uint16_t language = 0;
    uint32_t codepage = 0;
    Bytes data;
};

// Reads the tree of a section whose bytes are given and that is mapped at
// sectionRva; refuses a damaged tree with the reason.
std::vector<Resource> readResourceTree(const Bytes& section, uint32_t sectionRva);

// The section's bytes for these resources, mapped at sectionRva.
Bytes writeResourceTree(const std::vector<Resource>& resources, uint32_t sectionRva);
