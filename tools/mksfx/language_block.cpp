/*
 * Builds the language block a self-extractor carries and reads one back out of an image.
 * buildLanguageBlock picks the catalogues: the one fixed by --language, all of them, or a comma
 * list with repeats dropped. It writes a header, then one entry per catalogue, then the
 * catalogues' streams in the same order; each entry holds its stream's offset counted from the
 * block's start. languagesCarried checks the header and entries against the block's bounds and
 * labels each code with its catalogue's name.
 */
#include "language_block.h"

#include <algorithm>
#include <cstring>

#include "language_catalogues.h"
#include "languages/language_block.h"
#include "refusal.h"

namespace {

std::vector<std::string> splitCodes(const std::string& list) {
    std::vector<std::string> codes;
    size_t start = 0;
    // The <= takes the piece after the last comma, and empty pieces are skipped: "de,fr" gives
    // {"de","fr"}, and "de,," gives {"de"}.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) codes.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return codes;
}

std::string knownCodes() {
    std::string known = "en";
    for (const LanguageCatalogue& c : languageCatalogues)
        known += std::string(" ") + c.code;
    return known;
}

const LanguageCatalogue* catalogueOf(const std::string& code) {
    for (const LanguageCatalogue& c : languageCatalogues)
        if (code == c.code) return &c;
    // "en" has no catalogue: it yields null without a refusal, so English adds nothing to the
    // block.
    if (code != "en") refuse("no language " + code + "; the languages are: " + knownCodes());
    return nullptr;
}

void appendBytes(Bytes& out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

} // namespace

Bytes buildLanguageBlock(const BuildSettings& s) {
    std::vector<const LanguageCatalogue*> carried;
    if (!s.language.empty()) {
        if (const LanguageCatalogue* fixed = catalogueOf(s.language)) carried.push_back(fixed);
    } else if (s.languages == "all") {
        for (const LanguageCatalogue& c : languageCatalogues)
            carried.push_back(&c);
    } else {
        for (const std::string& code : splitCodes(s.languages))
            if (const LanguageCatalogue* c = catalogueOf(code))
                if (std::find(carried.begin(), carried.end(), c) == carried.end())
                    carried.push_back(c);
    }
    // Only English, or an empty list, gives no block; the caller then records offset 0.
    if (carried.empty()) return {};

    LanguageBlockHeader header{};
    header.count = uint8_t(carried.size());
    // fixed is the index of the language every run uses, here entry 0, the only one carried;
    // otherwise it is a marker that is never an index.
    header.fixed = s.language.empty() ? LANGUAGE_CHOSEN_AT_RUN_TIME : 0;
    Bytes block;
    appendBytes(block, &header, sizeof header);
    // Streams follow all entries, so with two catalogues the first stream starts at sizeof header
    // + 2 * sizeof(LanguageBlockEntry).
    uint32_t streamAt = uint32_t(sizeof header + carried.size() * sizeof(LanguageBlockEntry));
    for (const LanguageCatalogue* c : carried) {
        LanguageBlockEntry entry{};
        // A code that fills the field is stored without a terminator, which is why strnlen reads
        // it back.
        std::memcpy(entry.code, c->code, std::min(std::strlen(c->code), sizeof entry.code));
        std::memcpy(entry.matches, c->matches, sizeof entry.matches);
        entry.streamOffset = streamAt;
        entry.streamSize = uint16_t(c->streamSize);
        entry.contentSize = uint16_t(c->contentSize);
        entry.contentCrc = c->contentCrc;
        appendBytes(block, &entry, sizeof entry);
        streamAt += c->streamSize;
    }
    for (const LanguageCatalogue* c : carried)
        appendBytes(block, c->stream, c->streamSize);
    return block;
}

std::vector<std::string> languagesCarried(const Bytes& image, uint32_t blockOffset,
                                          uint32_t blockEnd) {
    LanguageBlockHeader header;
    // An offset of 0 means the file has no block.
    if (!blockOffset || blockEnd > image.size() || blockOffset + sizeof header > blockEnd)
        return {};
    std::memcpy(&header, &image[blockOffset], sizeof header);
    uint64_t entriesEnd = blockOffset + sizeof header + header.count * sizeof(LanguageBlockEntry);
    // A count above LANGUAGE_LIMIT, or entries running past blockEnd, mark the block as damaged.
    if (header.count > LANGUAGE_LIMIT || entriesEnd > blockEnd) return {};
    std::vector<std::string> codes;
    for (uint32_t i = 0; i < header.count; i++) {
        LanguageBlockEntry entry;
        std::memcpy(&entry, &image[blockOffset + sizeof header + i * sizeof entry], sizeof entry);
        std::string code(entry.code, strnlen(entry.code, sizeof entry.code));
        for (const LanguageCatalogue& c : languageCatalogues)
            if (code == c.code) code += std::string(" (") + c.name + ")";
        if (i == header.fixed) code += ", every run";
        codes.push_back(code);
    }
    return codes;
}
