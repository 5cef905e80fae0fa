// The stub's resource section inside its PE image: found through the resource
// data directory, and replaced by new content of any size. When the section
// grows or shrinks, the sections behind it move in the file and in memory; only
// the base relocation section may lie there (nothing refers to its address but
// its data directory), which is how the stubs are linked.
#pragma once

#include <string>

#include "tools/common/stub_image.h"

struct ResourceSection {
    uint32_t header; // file offset of its section header
    uint32_t rva, rawOffset, rawSize, virtualSize;
};

// The section the resource directory lies at the start of; false with the reason
// when the image has none or shares the section with other data.
bool findResourceSection(const Bytes& image, const PeLayout& pe, ResourceSection* section,
                         std::string* why);

// The section's bytes as the file holds them.
Bytes resourceSectionBytes(const Bytes& image, const ResourceSection& section);

// Replaces the section's content (made for its unchanged address) and moves
// the sections behind it; refuses, changing nothing, when they cannot move.
void replaceResourceSection(Bytes& image, const PeLayout& pe, const ResourceSection& section,
                            const Bytes& content);
