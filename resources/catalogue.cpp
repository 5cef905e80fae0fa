// The catalogue lookup. The block is inflated at start-up (resource_stream.cpp);
// reporting failures needs its texts, loading it needs the decoder, so the two
// live apart.
#include "catalogue.h"

uint8_t* catalogueBlock; // CATALOGUE_BLOCK_SIZE bytes, or a language's catalogue
uint32_t catalogueOffsets[CATALOGUE_ENTRY_COUNT];

// Out of line: inlined, its two loads and their relocations come back at some fifty
// call sites.
__attribute__((noinline)) const char* catalogueText(int index) {
    return reinterpret_cast<const char*>(catalogueBlock) + catalogueOffsets[index];
}

void indexCatalogue(const uint8_t* content, uint32_t size, uint32_t templateGap) {
    uint32_t at = 0;
    for (int index = 0; index < CAT_PASSWORD_DIALOG; index++) {
        if (index == CAT_MAIN_DIALOG) continue;
        catalogueOffsets[index] = at;
        while (at < size && content[at])
            at++;
        if (at < size) at++;
    }
    catalogueOffsets[CAT_PASSWORD_DIALOG] = at;
    catalogueOffsets[CAT_MAIN_DIALOG] = at + templateGap;
}
