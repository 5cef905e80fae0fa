// The language block mksfx puts into a self-extractor (languages/language_block.h).
#pragma once

#include <string>
#include <vector>

#include "settings.h"
#include "tools/common/stub_image.h"

// The block for --languages and --language; empty when the file runs in English
// only. Refuses a code that is not among the catalogues mksfx carries.
Bytes buildLanguageBlock(const BuildSettings& s);
// The codes a block holds, "code (name)" each, and the fixed one marked; an empty
// list when there is no block or it is damaged.
std::vector<std::string> languagesCarried(const Bytes& image, uint32_t blockOffset,
                                          uint32_t blockEnd);
