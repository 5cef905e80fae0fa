// Format notes: a Zip64 extra field (0x0001) holds, in this order, only those of
// the uncompressed size, compressed size, local header offset (8 bytes each) and
// disk (4 bytes) whose plain field is the marker; a local header's field holds
// both sizes. An entry whose local header has the field ends, with bit 3, in a
// data descriptor of 8-byte sizes. The Zip64 end record's offset is in the
// locator just in front of the plain end record; offsets in an archive with bytes
// in front of it are off by their count, as the end record's position shows.
#include "zip64_fit.h"

#include <algorithm>

#include "refusal.h"
#include "zip_archive.h"

namespace {

const uint32_t LOCAL_SIG = 0x04034B50, CENTRAL_SIG = 0x02014B50, END_SIG = 0x06054B50;
const uint32_t ZIP64_END_SIG = 0x06064B50, ZIP64_LOCATOR_SIG = 0x07064B50;
const uint32_t DESCRIPTOR_SIG = 0x08074B50;
const uint16_t ZIP64_FIELD = 0x0001, ZIP64_VERSION = 45, PLAIN_VERSION = 20;
const uint32_t LOCAL_SIZE = 30, CENTRAL_SIZE = 46, LOCATOR_SIZE = 20, ZIP64_END_SIZE = 56;
const uint32_t MARKER32 = 0xFFFFFFFF;
const uint16_t MARKER16 = 0xFFFF;
const uint16_t FLAG_DESCRIPTOR = 0x8;

uint64_t get64(const Bytes& b, size_t at) {
    return get32(b, at) | uint64_t(get32(b, at + 4)) << 32;
}

void need(const Bytes& b, uint64_t at, uint64_t count, const std::string& what) {
    if (at + count > b.size()) refuse("damaged ZIP: " + what + " is cut off");
}

// The extra fields of a record without its Zip64 field; zip64 receives that
// field's data (empty when there is none).
Bytes withoutZip64Field(const Bytes& b, size_t at, size_t length, Bytes* zip64) {
    Bytes kept;
    zip64->clear();
    size_t limit = std::min(at + length, b.size());
    for (size_t p = at; p + 4 <= limit;) {
        size_t size = get16(b, p + 2), end = std::min(p + 4 + size, limit);
        if (get16(b, p) == ZIP64_FIELD)
            zip64->assign(b.begin() + long(p + 4), b.begin() + long(end));
        else
            kept.insert(kept.end(), b.begin() + long(p), b.begin() + long(end));
        p = end;
    }
    return kept;
}

// The value of a plain field, or, where it holds the marker, the next 8-byte value
// of the Zip64 field; false when the field is too short for it.
bool fromZip64(const Bytes& field, size_t* at, uint32_t plain, uint64_t* value) {
    *value = plain;
    if (plain != MARKER32) return true;
    if (*at + 8 > field.size()) return false;
    *value = get64(field, *at);
    *at += 8;
    return true;
}

bool hasZip64Field(const Bytes& b, size_t at, size_t length) {
    Bytes field;
    withoutZip64Field(b, at, length, &field);
    return !field.empty();
}

struct Entry {
    std::string name;
    uint64_t crc, compressedSize, uncompressedSize, localHeader;
    size_t central; // its record in the input
};

void appendRange(Bytes& out, const Bytes& b, size_t at, size_t count) {
    out.insert(out.end(), b.begin() + long(at), b.begin() + long(at + count));
}

void fits(uint64_t value, uint64_t limit, const std::string& what) {
    if (value >= limit) refuse("the ZIP needs Zip64: " + what);
}

// The central directory's entries, with the values of their Zip64 fields, and
// whether anything in the archive is Zip64; "" or what is wrong with it.
struct Directory {
    uint32_t end = 0; // the plain end record
    bool zip64 = false;
    uint64_t entries = 0;
    std::vector<Entry> list;
};

std::string readDirectory(const Bytes& b, Directory* d) {
    uint32_t end = d->end = findEndRecord(b);
    bool locator = end >= LOCATOR_SIZE && get32(b, end - LOCATOR_SIZE) == ZIP64_LOCATOR_SIG;
    d->zip64 = locator;
    uint64_t entries = get16(b, end + 10), centralSize = get32(b, end + 12);
    uint64_t centralOffset = get32(b, end + 16);
    // Where the central directory really ends, and how far the offsets are off.
    uint64_t centralEnd = end;
    if (locator) {
        centralEnd = end - LOCATOR_SIZE - ZIP64_END_SIZE;
        if (end < LOCATOR_SIZE + ZIP64_END_SIZE || get32(b, centralEnd) != ZIP64_END_SIG)
            return "damaged ZIP: no Zip64 end record in front of its locator";
        if (get32(b, centralEnd + 16) != 0 || get32(b, centralEnd + 20) != 0 ||
            get32(b, end - LOCATOR_SIZE + 4) != 0)
            return "the ZIP is one part of a multi-disk (split or spanned) archive";
        entries = get64(b, centralEnd + 32);
        centralSize = get64(b, centralEnd + 40);
        centralOffset = get64(b, centralEnd + 48);
        if (entries >= MARKER16)
            return "the ZIP needs Zip64: " + std::to_string(entries) +
                   " entries (the plain end record holds 65,534)";
    }
    d->entries = entries;
    if (centralSize > centralEnd || centralEnd - centralSize < centralOffset)
        return "damaged ZIP: the central directory overlaps the end record";
    uint64_t shift = centralEnd - centralSize - centralOffset;
    uint64_t at = centralOffset + shift;
    for (uint64_t i = 0; i < entries; i++) {
        std::string record = "central directory record " + std::to_string(i + 1);
        if (at + CENTRAL_SIZE > centralEnd || get32(b, at) != CENTRAL_SIG)
            return "damaged ZIP: " + record + " is missing";
        Entry e;
        e.central = size_t(at);
        size_t nameLength = get16(b, at + 28), extraLength = get16(b, at + 30);
        size_t size = CENTRAL_SIZE + nameLength + extraLength + get16(b, at + 32);
        if (at + size > centralEnd) return "damaged ZIP: " + record + " is cut off";
        e.name.assign(b.begin() + long(at + CENTRAL_SIZE),
                      b.begin() + long(at + CENTRAL_SIZE + nameLength));
        Bytes field;
        withoutZip64Field(b, size_t(at + CENTRAL_SIZE + nameLength), extraLength, &field);
        size_t read = 0;
        e.crc = get32(b, at + 16);
        bool whole = fromZip64(field, &read, get32(b, at + 24), &e.uncompressedSize) &&
                     fromZip64(field, &read, get32(b, at + 20), &e.compressedSize) &&
                     fromZip64(field, &read, get32(b, at + 42), &e.localHeader);
        if (!whole) return "damaged ZIP: the Zip64 field of \"" + e.name + "\" is short";
        e.localHeader += shift;
        uint64_t disk = get16(b, at + 34) == MARKER16 && read + 4 <= field.size()
                            ? get32(field, read)
                            : get16(b, at + 34);
        if (disk != 0) return "the ZIP is one part of a multi-disk (split or spanned) archive";
        d->zip64 |= !field.empty();
        size_t local = size_t(e.localHeader);
        if (e.localHeader >= b.size() || b.size() - e.localHeader < LOCAL_SIZE)
            return "damaged ZIP: the local header of \"" + e.name + "\" is cut off";
        d->zip64 |=
            get32(b, local + 18) == MARKER32 || get32(b, local + 22) == MARKER32 ||
            hasZip64Field(b, local + LOCAL_SIZE + get16(b, local + 26), get16(b, local + 28));
        d->list.push_back(e);
        at += size;
    }
    return "";
}

} // namespace

Bytes withoutZip64(Bytes b) {
    Directory d;
    std::string problem = readDirectory(b, &d);
    // Whatever is wrong with an archive without Zip64 is for readZip to find.
    if (!d.zip64) return b;
    if (!problem.empty()) refuse(problem);
    uint32_t end = d.end;
    uint64_t entries = d.entries;
    std::vector<Entry>& list = d.list;

    for (const Entry& e : list) {
        fits(e.uncompressedSize, MARKER32, "\"" + e.name + "\" is 4 GiB or larger");
        fits(e.compressedSize, MARKER32, "\"" + e.name + "\" is stored in 4 GiB or more");
    }
    Bytes out, central;
    for (const Entry& e : list) {
        size_t local = size_t(e.localHeader);
        if (get32(b, local) != LOCAL_SIG)
            refuse("damaged ZIP: no local header where the central directory puts \"" + e.name +
                   "\"");
        size_t nameLength = get16(b, local + 26), extraLength = get16(b, local + 28);
        size_t data = local + LOCAL_SIZE + nameLength + extraLength;
        need(b, data, e.compressedSize, "the data of \"" + e.name + "\"");
        Bytes localField;
        Bytes extra =
            withoutZip64Field(b, local + LOCAL_SIZE + nameLength, extraLength, &localField);
        uint16_t flags = get16(b, local + 6);
        fits(out.size(), MARKER32, "\"" + e.name + "\" starts past 4 GiB");
        uint32_t offset = uint32_t(out.size());
        appendRange(out, b, local, LOCAL_SIZE);
        if (get16(out, offset + 4) == ZIP64_VERSION) put16(out, offset + 4, PLAIN_VERSION);
        // Real values, also where a descriptor follows: the stub reads local headers.
        put32(out, offset + 14, uint32_t(e.crc));
        put32(out, offset + 18, uint32_t(e.compressedSize));
        put32(out, offset + 22, uint32_t(e.uncompressedSize));
        put16(out, offset + 28, uint16_t(extra.size()));
        appendRange(out, b, local + LOCAL_SIZE, nameLength);
        out.insert(out.end(), extra.begin(), extra.end());
        appendRange(out, b, data, size_t(e.compressedSize));
        if (flags & FLAG_DESCRIPTOR) {
            size_t descriptor = data + size_t(e.compressedSize);
            size_t length =
                (localField.empty() ? 12 : 20) +
                (descriptor + 4 <= b.size() && get32(b, descriptor) == DESCRIPTOR_SIG ? 4 : 0);
            need(b, descriptor, length, "the data descriptor of \"" + e.name + "\"");
            append32(out, DESCRIPTOR_SIG);
            append32(out, uint32_t(e.crc));
            append32(out, uint32_t(e.compressedSize));
            append32(out, uint32_t(e.uncompressedSize));
        }
        size_t c = e.central, centralName = get16(b, c + 28), centralExtra = get16(b, c + 30);
        Bytes field;
        Bytes kept = withoutZip64Field(b, c + CENTRAL_SIZE + centralName, centralExtra, &field);
        size_t record = central.size();
        appendRange(central, b, c, CENTRAL_SIZE);
        if (get16(central, record + 6) == ZIP64_VERSION) put16(central, record + 6, PLAIN_VERSION);
        put32(central, record + 20, uint32_t(e.compressedSize));
        put32(central, record + 24, uint32_t(e.uncompressedSize));
        put16(central, record + 30, uint16_t(kept.size()));
        put16(central, record + 34, 0);
        put32(central, record + 42, offset);
        appendRange(central, b, c + CENTRAL_SIZE, centralName);
        central.insert(central.end(), kept.begin(), kept.end());
        appendRange(central, b, c + CENTRAL_SIZE + centralName + centralExtra, get16(b, c + 32));
    }
    fits(out.size(), MARKER32, "the central directory starts past 4 GiB");
    uint32_t centralStart = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    append32(out, END_SIG);
    append32(out, 0); // disks
    append16(out, uint16_t(entries));
    append16(out, uint16_t(entries));
    append32(out, uint32_t(central.size()));
    append32(out, centralStart);
    appendRange(out, b, end + 20, 2 + get16(b, end + 20)); // the comment and its length
    return out;
}
