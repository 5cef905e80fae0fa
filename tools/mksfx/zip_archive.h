// Reading the ZIP archive that goes into a self-extractor. The archive is read
// through its end record and central directory, then every local header is
// cross-checked along the path the stub itself takes: local headers in file
// order (each followed by its data and, with flag bit 3, a 16-byte data
// descriptor), then the central directory, then the end record. Anything the
// stub could not walk, or a ZIP reader could not open once rebased, is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/stub_image.h"

struct ZipEntry {
    std::string name;
    uint32_t centralHeader; // offset of its central directory header in the archive
    uint32_t localHeader;   // offset of its local header, as the central header says
    uint16_t flags, method;
    uint32_t crc, compressedSize, uncompressedSize;
};

struct ZipArchive {
    Bytes bytes;                   // the archive; rebaseZip patches it in place
    std::vector<ZipEntry> entries; // in file order
    uint32_t centralOffset = 0, centralSize = 0;
    uint32_t endRecord = 0; // offset of the end of central directory record
    uint64_t totalUncompressed = 0;
    bool anyEncrypted = false;
    uint64_t droppedFront = 0, droppedBack = 0; // bytes outside the archive, not kept
};

// Checks the archive and returns it with its local headers completed, and
// without what lies in front of its first entry or behind its end record (the
// counts are noted in the result, the offsets corrected). An entry
// written with a data descriptor (flag bit 3) often carries zero CRC and sizes
// in its local header, but the stub uses the local header's values, so they are
// filled in from the central directory.
ZipArchive readZip(Bytes bytes);

// The offset of the archive's end record: the last whose comment fits in the
// file and whose central directory lies in front of it, else the last whose
// comment fits; refuses a file without one.
uint32_t findEndRecord(const Bytes& b);

// Adds base to every offset the archive holds (each central header's local
// header offset, the end record's central directory offset), so that offsets
// count from the start of the file the archive is placed into at base.
void rebaseZip(ZipArchive& zip, uint32_t base);

// The first volume of a spanned set is not a whole archive: this sums the
// uncompressed sizes of the local headers found on it, checking the same limits
// of the stub (method, name length) for each.
uint64_t firstVolumeTotal(const Bytes& volume);
