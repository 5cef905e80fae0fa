/*
 * Builds a plain ZIP in memory: add appends a local header and the data to archive and a central
 * header to a separate central buffer, counting entries; finish appends the central directory and
 * the end record and returns the bytes. checkLimit runs before each entry so the finished archive
 * stays within limit. Entries carry no data descriptors and no Zip64 fields.
 */
#include "zip_writer.h"

#include "lzma/zip_methods.h"
#include "refusal.h"

namespace {

const uint16_t VERSION_LZMA = 63;       // 6.3: LZMA (14) and XZ (95)
const uint16_t VERSION_MADE_BY = 0x31E; // Unix (3), 3.0: the high half of the attributes is a mode

void appendText(Bytes& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
}

// The fields local and central headers share, from the version needed on.
void appendCommon(Bytes& b, const ZipEntryInfo& e, uint32_t compressedSize) {
    // The order is the one both header kinds use after their version-needed field, so a single
    // routine serves both.
    append16(b, e.versionNeeded);
    append16(b, e.flags);
    append16(b, e.method);
    append16(b, e.dosTime);
    append16(b, e.dosDate);
    append32(b, e.crc);
    append32(b, compressedSize);
    append32(b, e.uncompressedSize);
    append16(b, uint16_t(e.name.size()));
    append16(b, uint16_t(e.extra.size()));
}

} // namespace

uint16_t versionNeededFor(uint16_t method) {
    return method == LZMA_METHOD || method == XZ_METHOD ? VERSION_LZMA : ZIP_VERSION_DEFAULT;
}

void ZipWriter::checkLimit(const std::string& name, uint64_t adding) {
    // 22 is the end record's size, so the check covers the archive as finish would complete it.
    if (archive.size() + central.size() + adding + 22 > limit)
        refuse(name + ": with it the archive would pass " + std::to_string(limit >> 20) +
               " MiB, more than a self-extractor can hold");
}

void ZipWriter::add(const ZipEntryInfo& e, const Bytes& data) {
    // The growth is 30 bytes of local header, 46 of central header, name and extra written twice,
    // plus the data.
    checkLimit(e.name, 30 + 46 + 2 * (e.name.size() + e.extra.size()) + data.size());
    // The local header's offset, stored later in the central record so readers can find the entry.
    uint64_t offset = archive.size();
    append32(archive, 0x04034B50);
    appendCommon(archive, e, uint32_t(data.size()));
    appendText(archive, e.name);
    archive.insert(archive.end(), e.extra.begin(), e.extra.end());
    archive.insert(archive.end(), data.begin(), data.end());

    append32(central, 0x02014B50);
    append16(central, VERSION_MADE_BY);
    appendCommon(central, e, uint32_t(data.size()));
    append16(central, 0); // comment
    append16(central, 0); // disk
    append16(central, 0); // internal attributes
    append32(central, e.externalAttributes);
    // The local header offset is truncated to 32 bits; checkLimit is what keeps the archive below
    // that size.
    append32(central, uint32_t(offset));
    appendText(central, e.name);
    central.insert(central.end(), e.extra.begin(), e.extra.end());
    entries++;
}

Bytes ZipWriter::finish() {
    uint32_t centralOffset = uint32_t(archive.size());
    archive.insert(archive.end(), central.begin(), central.end());
    append32(archive, 0x06054B50);
    append16(archive, 0);
    append16(archive, 0);
    // Entries on this disk and in total are the same count, truncated to 16 bits.
    append16(archive, uint16_t(entries));
    append16(archive, uint16_t(entries));
    append32(archive, uint32_t(central.size()));
    append32(archive, centralOffset);
    append16(archive, 0); // comment
    return std::move(archive);
}
