/*
 * Reads and checks the ZIP for a self-extractor along the path its stub walks. readZip strips
 * Zip64 records that fit, finds the end record, trims what follows it, reads every central record
 * against the stub's limits, then sorts entries by local header offset, drops leading bytes and
 * walks the local headers in file order with checkLocalHeader and afterEntry until the walk lands
 * exactly on the central directory. dropFront and rebaseZip keep the noted offsets (centralHeader,
 * localHeader, centralOffset, endRecord) in step with the bytes, so they only work on an archive
 * readZip has indexed. firstVolumeTotal is separate: it walks only the local headers of a spanned
 * set's first volume.
 */
#include "zip_archive.h"

#include <algorithm>

#include "lzma/zip_methods.h"
#include "refusal.h"
#include "zip64_fit.h"

namespace {

const uint32_t LOCAL_HEADER_SIG = 0x04034B50;
const uint32_t CENTRAL_HEADER_SIG = 0x02014B50;
const uint32_t END_RECORD_SIG = 0x06054B50;
const uint32_t DESCRIPTOR_SIG = 0x08074B50; // also the spanning marker
const uint32_t TEMP_SPAN_MARKER_SIG = 0x30304B50;
const uint32_t ZIP64_LOCATOR_SIG = 0x07064B50;
const uint16_t ZIP64_EXTRA_ID = 0x0001;
const uint16_t AES_EXTRA_ID = 0x9901, AES_METHOD = 99;
const uint32_t LOCAL_HEADER_SIZE = 30, CENTRAL_HEADER_SIZE = 46, END_RECORD_SIZE = 22;
const uint32_t DESCRIPTOR_SIZE = 16;
const uint32_t NAME_LIMIT = 200; // the stub's limit for local and central names
const uint16_t FLAG_ENCRYPTED = 0x1, FLAG_DESCRIPTOR = 0x8, FLAG_STRONG_ENCRYPTION = 0x40;

// Names longer than 60 bytes are cut to 57 plus "...", so a 100-byte name shows as 60 characters
// between the quotes.
std::string quoted(const std::string& name) {
    return "\"" + (name.size() > 60 ? name.substr(0, 57) + "..." : name) + "\"";
}

[[noreturn]] void damaged(const std::string& what) {
    refuse("damaged ZIP: " + what);
}

[[noreturn]] void zip64(const std::string& where) {
    refuse("Zip64 archives are not supported (" + where + ")");
}

void need(const Bytes& b, uint64_t at, uint64_t count, const std::string& what) {
    // The sum is taken in 64 bits, so a 32-bit offset near its limit plus a count cannot wrap to a
    // small value and pass.
    if (at + count > b.size()) damaged(what + " is cut off");
}

bool hasZip64Extra(const Bytes& b, uint32_t at, uint32_t length) {
    // An extra field is a run of blocks, each a 2-byte id, a 2-byte data size and that data; the
    // walk steps by 4 plus the size and stops once fewer than 4 bytes of the field remain.
    for (uint64_t p = at; p + 4 <= uint64_t(at) + length; p += 4 + get16(b, p + 2))
        if (get16(b, p) == ZIP64_EXTRA_ID) return true;
    return false;
}

// An AES entry (method 99) is taken when its extra field 0x9901 is one the stub
// reads; the field's own method is then the one that counts.
uint16_t methodOfAesEntry(const std::string& name, uint16_t flags, const Bytes& b, uint64_t at,
                          uint32_t length) {
    // A first volume's last header may be cut short: the field ends where the file does.
    uint64_t end = std::min<uint64_t>(at + length, b.size());
    // The same block walk, bounded by the end of the file as well as by the field length.
    for (uint64_t p = at; p + 4 <= end; p += 4 + get16(b, p + 2)) {
        if (get16(b, p) != AES_EXTRA_ID) continue;
        uint16_t size = get16(b, p + 2);
        // The AES data is version (2), "AE" (2), strength (1) and method (2), 7 bytes; a shorter
        // or overrunning block ends the walk, and the entry is refused as having no AES field.
        if (size < 7 || p + 4 + size > end) break;
        uint16_t version = get16(b, p + 4), strength = b[p + 8];
        if (!(flags & FLAG_ENCRYPTED))
            refuse("entry " + quoted(name) + " is AES but not encrypted");
        if ((version != 1 && version != 2) || b[p + 6] != 'A' || b[p + 7] != 'E' || strength < 1 ||
            strength > 3)
            refuse("entry " + quoted(name) + " uses an AES version (" + std::to_string(version) +
                   ") or strength (" + std::to_string(strength) + ") that cannot be extracted");
        // The real method sits at p + 9, after the version at p + 4, the two letters at p + 6 and
        // the strength at p + 8.
        return get16(b, p + 9);
    }
    refuse("entry " + quoted(name) + " uses compression method 99 without its AES field");
}

// The limits of the stub that apply to every record naming an entry; the extra
// field of the record is at extraAt.
void checkEntryLimits(const std::string& name, uint32_t nameLength, uint16_t method, uint16_t flags,
                      const char* record, const Bytes& b, uint64_t extraAt, uint32_t extraLength) {
    if (nameLength > NAME_LIMIT)
        refuse(std::string("the ") + record + " name of entry " + quoted(name) + " is " +
               std::to_string(nameLength) + " bytes long; the limit is " +
               std::to_string(NAME_LIMIT));
    // Method 99 is replaced by the method inside the AES field, so the check below judges the real
    // compression; AES over deflate yields 8 and passes.
    if (method == AES_METHOD) method = methodOfAesEntry(name, flags, b, extraAt, extraLength);
    if (method != 0 && method != 8 && method != LZMA_METHOD && method != XZ_METHOD)
        refuse("entry " + quoted(name) + " uses compression method " + std::to_string(method) +
               "; only stored (0), deflated (8), LZMA (14) and XZ (95) entries can be "
               "extracted");
    if (flags & FLAG_STRONG_ENCRYPTION)
        refuse("entry " + quoted(name) + " uses strong encryption, which cannot be extracted");
}

} // namespace

// The last end record whose comment fits in the file and whose central
// directory lies in front of it, else the last whose comment fits (its fields
// are checked later); what follows it is not part of the archive.
uint32_t findEndRecord(const Bytes& b) {
    if (b.size() < END_RECORD_SIZE) refuse("not a ZIP file (too short for an end record)");
    // The comment is at most 0xFFFF bytes, so no end record can start before size - 22 - 0xFFFF;
    // for a 100-byte file the scan goes down to 0.
    size_t lowest = b.size() > END_RECORD_SIZE + 0xFFFF ? b.size() - END_RECORD_SIZE - 0xFFFF : 0;
    size_t fitting = SIZE_MAX;
    // Scans backwards from size - 22, the last place a whole record fits, down to lowest
    // inclusive, so the first match found is the last in the file.
    for (size_t p = b.size() - END_RECORD_SIZE + 1; p-- > lowest;) {
        if (get32(b, p) != END_RECORD_SIG) continue;
        if (p + END_RECORD_SIZE + get16(b, p + 20) > b.size()) continue;
        uint32_t centralSize = get32(b, p + 12);
        // The central directory is looked for directly in front of the record, by its size rather
        // than its stated offset, so a record still matches when bytes were prepended without
        // adjusting the offsets.
        if (centralSize <= p &&
            (centralSize == 0 || get32(b, p - centralSize) == CENTRAL_HEADER_SIG))
            return uint32_t(p);
        // Only the first fallback found, the one latest in the file, is kept.
        if (fitting == SIZE_MAX) fitting = p;
    }
    if (fitting != SIZE_MAX) return uint32_t(fitting);
    refuse("not a ZIP file (no end of central directory record)");
}

namespace {

// Drops count bytes from the front of the archive and moves the positions
// readZip has noted; when the archive's offsets count the dropped bytes, they
// are corrected too.
void dropFront(ZipArchive& zip, uint32_t count, bool offsetsCountThem) {
    zip.bytes.erase(zip.bytes.begin(), zip.bytes.begin() + count);
    zip.droppedFront += count;
    zip.endRecord -= count;
    for (ZipEntry& e : zip.entries)
        e.centralHeader -= count;
    // Subtracting through uint32_t(0) - count wraps: dropping 0x1000 bytes passes base 0xFFFFF000,
    // and a local header at 0x1000 becomes 0. This runs after centralHeader was moved, because
    // rebaseZip writes through it.
    if (offsetsCountThem) rebaseZip(zip, uint32_t(0) - count); // modulo 2^32
}

// Where the stub's walk goes after the entry whose local header is at `at`.
uint32_t afterEntry(const ZipArchive& zip, const ZipEntry& e, uint32_t at) {
    const Bytes& b = zip.bytes;
    // Data starts after the local header's own name and extra lengths, which may differ from the
    // central record's.
    uint64_t data = at + LOCAL_HEADER_SIZE + get16(b, at + 26) + get16(b, at + 28);
    bool directory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    // The stub steps over a directory's data only when its uncompressed size is 0.
    if (directory && e.uncompressedSize != 0 && e.compressedSize != 0)
        refuse("directory entry " + quoted(e.name) + " carries data");
    uint64_t next = data + e.compressedSize;
    // The only descriptor form accepted is 16 bytes: signature, CRC, compressed size, uncompressed
    // size, each compared with the central record.
    if (get16(b, at + 6) & FLAG_DESCRIPTOR) {
        need(b, next, DESCRIPTOR_SIZE, "the data descriptor of " + quoted(e.name));
        if (get32(b, next) != DESCRIPTOR_SIG)
            refuse("entry " + quoted(e.name) +
                   " has a data descriptor without signature; only the 16-byte form "
                   "can be extracted");
        if (get32(b, next + 4) != e.crc || get32(b, next + 8) != e.compressedSize ||
            get32(b, next + 12) != e.uncompressedSize)
            damaged("the data descriptor of " + quoted(e.name) +
                    " disagrees with the central directory");
        next += DESCRIPTOR_SIZE;
    }
    if (next > zip.centralOffset)
        damaged("the data of " + quoted(e.name) + " runs into the central directory");
    // The cast keeps the value, as next is at most centralOffset.
    return uint32_t(next);
}

// Checks one local header against its central record and completes it.
void checkLocalHeader(ZipArchive& zip, const ZipEntry& e) {
    Bytes& b = zip.bytes;
    uint32_t at = e.localHeader;
    need(b, at, LOCAL_HEADER_SIZE, "the local header of " + quoted(e.name));
    if (get32(b, at) != LOCAL_HEADER_SIG)
        damaged("no local header where the central directory puts " + quoted(e.name));
    uint16_t flags = get16(b, at + 6), method = get16(b, at + 8);
    uint32_t nameLength = get16(b, at + 26), extraLength = get16(b, at + 28);
    need(b, at + LOCAL_HEADER_SIZE, nameLength + extraLength,
         "the local header of " + quoted(e.name));
    std::string name(b.begin() + at + LOCAL_HEADER_SIZE,
                     b.begin() + at + LOCAL_HEADER_SIZE + nameLength);
    checkEntryLimits(name, nameLength, method, flags, "local", b,
                     at + LOCAL_HEADER_SIZE + nameLength, extraLength);
    // Local CRC is at +14, compressed size at +18 and uncompressed size at +22; 0xFFFFFFFF in
    // either size, or a 0x0001 block, marks Zip64.
    if (get32(b, at + 18) == 0xFFFFFFFF || get32(b, at + 22) == 0xFFFFFFFF ||
        hasZip64Extra(b, at + LOCAL_HEADER_SIZE + nameLength, extraLength))
        zip64("the local header of " + quoted(e.name));
    // Only the encryption and descriptor flag bits must agree; other flag bits may differ between
    // the two records.
    if (name != e.name || method != e.method ||
        (flags & (FLAG_ENCRYPTED | FLAG_DESCRIPTOR)) !=
            (e.flags & (FLAG_ENCRYPTED | FLAG_DESCRIPTOR)))
        damaged("the local header of " + quoted(e.name) + " disagrees with the central directory");
    const uint32_t central[3] = {e.crc, e.compressedSize, e.uncompressedSize};
    for (int i = 0; i < 3; i++) {
        uint32_t local = get32(b, at + 14 + 4 * i);
        if (local == central[i]) continue;
        // A mismatch is only tolerated as a zero under the descriptor flag; the central value is
        // then written into zip.bytes, which is why the archive is taken non-const.
        if (!(flags & FLAG_DESCRIPTOR) || local != 0)
            damaged("the local header of " + quoted(e.name) +
                    " disagrees with the central directory (CRC or sizes)");
        put32(b, at + 14 + 4 * i, central[i]);
    }
}

} // namespace

ZipArchive readZip(Bytes bytes) {
    ZipArchive zip;
    // Zip64 records that fit the plain format are already gone here, so any Zip64 marker found
    // below is refused.
    zip.bytes = withoutZip64(std::move(bytes));
    const Bytes& b = zip.bytes;
    // Offsets are 32-bit, and the stub seeks with signed 32-bit offsets.
    if (b.size() > 0x7FFFFFFF) refuse("the ZIP is larger than 2 GiB");
    uint32_t end = zip.endRecord = findEndRecord(b);
    size_t archiveEnd = size_t(end) + END_RECORD_SIZE + get16(b, end + 20);
    // b refers to zip.bytes, so the size is read before the resize shrinks it to archiveEnd.
    zip.droppedBack = b.size() - archiveEnd;
    zip.bytes.resize(archiveEnd);
    // A Zip64 locator is 20 bytes long and sits directly in front of the end record.
    if (end >= 20 && get32(b, end - 20) == ZIP64_LOCATOR_SIG) zip64("Zip64 end record locator");
    uint16_t disk = get16(b, end + 4), centralDisk = get16(b, end + 6);
    uint16_t onDisk = get16(b, end + 8), total = get16(b, end + 10);
    zip.centralSize = get32(b, end + 12);
    zip.centralOffset = get32(b, end + 16);
    if (disk == 0xFFFF || centralDisk == 0xFFFF || onDisk == 0xFFFF || total == 0xFFFF ||
        zip.centralSize == 0xFFFFFFFF || zip.centralOffset == 0xFFFFFFFF)
        zip64("markers in the end record");
    // Only a single-disk archive passes: both disk numbers 0 and as many records on this disk as
    // in total.
    if (disk != 0 || centralDisk != 0 || onDisk != total)
        refuse("the ZIP is one part of a multi-disk (split or spanned) archive");
    // Bytes put in front of an archive without changing its offsets (a ZIP
    // appended to another file) move the central directory behind where the end
    // record says it is; they are dropped, and the offsets fit again.
    if (zip.centralSize > end) damaged("the central directory is larger than what lies before it");
    uint32_t centralStart = end - zip.centralSize;
    if (centralStart < zip.centralOffset) damaged("the central directory overlaps the end record");
    // With the end record at 5000, a 1000-byte central directory starts at 4000; if the record
    // says 3000, the first 1000 bytes were prepended unaccounted and are dropped without touching
    // the offsets.
    if (centralStart > zip.centralOffset) {
        dropFront(zip, centralStart - zip.centralOffset, false);
        end = zip.endRecord;
    }
    uint64_t centralEnd = end;

    uint32_t at = zip.centralOffset;
    // Records are read one after another from centralOffset; each is 46 bytes plus its name, extra
    // field and comment, whose lengths are at +28, +30 and +32.
    for (uint32_t i = 0; i < total; i++) {
        if (uint64_t(at) + CENTRAL_HEADER_SIZE > centralEnd || get32(b, at) != CENTRAL_HEADER_SIG)
            damaged("central directory record " + std::to_string(i + 1) + " is missing");
        ZipEntry e;
        e.centralHeader = at;
        e.flags = get16(b, at + 8);
        e.method = get16(b, at + 10);
        e.crc = get32(b, at + 16);
        e.compressedSize = get32(b, at + 20);
        e.uncompressedSize = get32(b, at + 24);
        uint32_t nameLength = get16(b, at + 28), extraLength = get16(b, at + 30);
        uint32_t recordSize = CENTRAL_HEADER_SIZE + nameLength + extraLength + get16(b, at + 32);
        if (uint64_t(at) + recordSize > centralEnd)
            damaged("central directory record " + std::to_string(i + 1) + " is cut off");
        e.name.assign(b.begin() + at + CENTRAL_HEADER_SIZE,
                      b.begin() + at + CENTRAL_HEADER_SIZE + nameLength);
        // The local header offset is at +42 and the starting disk at +34.
        e.localHeader = get32(b, at + 42);
        uint16_t startDisk = get16(b, at + 34);
        if (e.compressedSize == 0xFFFFFFFF || e.uncompressedSize == 0xFFFFFFFF ||
            e.localHeader == 0xFFFFFFFF || startDisk == 0xFFFF ||
            hasZip64Extra(b, at + CENTRAL_HEADER_SIZE + nameLength, extraLength))
            zip64("the central record of " + quoted(e.name));
        if (startDisk != 0)
            refuse("the ZIP is one part of a multi-disk (split or spanned) archive");
        checkEntryLimits(e.name, nameLength, e.method, e.flags, "central", b,
                         at + CENTRAL_HEADER_SIZE + nameLength, extraLength);
        zip.totalUncompressed += e.uncompressedSize;
        zip.anyEncrypted |= (e.flags & FLAG_ENCRYPTED) != 0;
        zip.entries.push_back(e);
        at += recordSize;
    }
    // The records must fill the central directory exactly, ending where the end record begins.
    if (at != centralEnd) damaged("the central directory holds more than its records");

    // Sorting by local header offset puts entries in the order the stub meets them; readZip hands
    // them back in that order.
    std::sort(zip.entries.begin(), zip.entries.end(),
              [](const ZipEntry& x, const ZipEntry& y) { return x.localHeader < y.localHeader; });
    // Bytes in front of the first entry that the offsets count (a prefix that
    // zip -A adjusted for, or another self-extractor's stub) are dropped too.
    uint32_t first = zip.entries.empty() ? zip.centralOffset : zip.entries.front().localHeader;
    if (first > zip.centralOffset) damaged("an entry lies behind the central directory");
    if (first) dropFront(zip, first, true);
    // Each entry must begin where the one before it ended, starting at 0 after the drop, so no
    // gaps or overlaps between entries are allowed.
    uint32_t expected = 0;
    for (const ZipEntry& e : zip.entries) {
        if (e.localHeader != expected)
            damaged("entry " + quoted(e.name) + " does not start where the entry before it ends");
        checkLocalHeader(zip, e);
        expected = afterEntry(zip, e, e.localHeader);
    }
    if (expected != zip.centralOffset)
        damaged("there is data between the last entry and the central directory");
    return zip;
}

// The sums wrap modulo 2^32; each new local offset is written at +42 of its central header and the
// central offset at +16 of the end record.
void rebaseZip(ZipArchive& zip, uint32_t base) {
    for (ZipEntry& e : zip.entries) {
        e.localHeader += base;
        put32(zip.bytes, e.centralHeader + 42, e.localHeader);
    }
    zip.centralOffset += base;
    put32(zip.bytes, zip.endRecord + 16, zip.centralOffset);
}

uint64_t firstVolumeTotal(const Bytes& volume) {
    uint64_t total = 0, at = 0;
    // A file under 4 bytes gets 0 as its first word and is refused below.
    uint32_t first = volume.size() >= 4 ? get32(volume, 0) : 0;
    if (first == DESCRIPTOR_SIG || first == TEMP_SPAN_MARKER_SIG)
        at = 4;
    else if (first != LOCAL_HEADER_SIG)
        refuse("not the first volume of a spanned set (it starts with neither a spanning "
               "marker nor a local header)");
    while (at + LOCAL_HEADER_SIZE <= volume.size() && get32(volume, at) == LOCAL_HEADER_SIG) {
        uint16_t flags = get16(volume, at + 6), method = get16(volume, at + 8);
        uint32_t nameLength = get16(volume, at + 26);
        // The name is clipped to the end of the file, since the last header on a first volume may
        // be cut short.
        std::string name(volume.begin() + at + LOCAL_HEADER_SIZE,
                         volume.begin() + std::min<uint64_t>(volume.size(),
                                                             at + LOCAL_HEADER_SIZE + nameLength));
        checkEntryLimits(name, nameLength, method, flags, "local", volume,
                         at + LOCAL_HEADER_SIZE + nameLength, get16(volume, at + 28));
        // Sums the uncompressed size at +22 and steps over header, name, extra, the compressed
        // size at +18, and 16 more bytes when flag bit 3 is set.
        total += get32(volume, at + 22);
        at += LOCAL_HEADER_SIZE + nameLength + get16(volume, at + 28) + get32(volume, at + 18) +
              ((flags & FLAG_DESCRIPTOR) ? DESCRIPTOR_SIZE : 0);
    }
    return total;
}
