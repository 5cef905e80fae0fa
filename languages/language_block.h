// The language block: the catalogues of the languages a self-extractor carries, which
// the builder puts between the stub and the text block and the record's
// languageBlockOffset points to. The stub inflates the one it chooses in place of its
// built-in English catalogue; a file without the block runs in English as before.
#pragma once

#include <stdint.h>

#pragma pack(push, 1)
struct LanguageBlockHeader {
    uint8_t count; // entries that follow, at most LANGUAGE_LIMIT
    uint8_t fixed; // the entry the builder fixed, or LANGUAGE_CHOSEN_AT_RUN_TIME
    uint16_t reserved;
};
struct LanguageBlockEntry {
    char code[8];          // "de", "pt-BR", "zh-TW": ASCII, zero-padded
    uint16_t matches[4];   // Windows language ids; 0 ends the list early. One whose
                           // sublanguage bits are 0 stands for every variant of it
    uint32_t streamOffset; // the raw deflate stream, from the block's start
    uint16_t streamSize;
    uint16_t contentSize; // the inflated catalogue
    uint32_t contentCrc;  // CRC-32 of the inflated catalogue
};
#pragma pack(pop)
static_assert(sizeof(LanguageBlockEntry) == 28, "an entry is 28 packed bytes");

const uint8_t LANGUAGE_CHOSEN_AT_RUN_TIME = 0xFF;
const uint32_t LANGUAGE_LIMIT = 16;
// A language's catalogue is laid out as the built-in one (indexCatalogue), its texts
// in UTF-8, with its password template in PASSWORD_TEMPLATE_BUFFER_SIZE bytes
// between the texts and the main dialog template.
