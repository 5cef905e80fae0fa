// Writing a ZIP archive in memory: local header and data for each entry in
// the order given, then the central directory and the end record. No data
// descriptors: the local headers carry the CRC and sizes,
// which is what the stub reads. Offsets count from the archive's first byte.
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/stub_image.h"

const uint16_t ZIP_VERSION_DEFAULT = 20; // 2.0: deflate, folders, encryption

struct ZipEntryInfo {
    std::string name; // a folder's ends in "/"
    uint16_t flags;   // bit 0 encrypted, bit 1 LZMA end marker, bit 11 UTF-8 name
    uint16_t method;  // 0 stored, 8 deflated, 14 LZMA, 95 XZ, 99 AES
    uint16_t dosTime, dosDate;
    uint32_t crc;
    uint32_t uncompressedSize;
    uint32_t externalAttributes; // Unix mode in the high half, MS-DOS attributes below
    Bytes extra = {};            // extra fields, the same in the local and central header
    uint16_t versionNeeded = ZIP_VERSION_DEFAULT;
};

// The version needed to extract an entry compressed by method (its real one, under AES too).
uint16_t versionNeededFor(uint16_t method);

const uint16_t ZIP_FLAG_ENCRYPTED = 0x1, ZIP_FLAG_UTF8 = 0x800;

class ZipWriter {
  public:
    // data: the entry's bytes as stored (with the encryption header, if any).
    // Refuses an archive that would pass limit bytes.
    void add(const ZipEntryInfo& info, const Bytes& data);
    Bytes finish();
    explicit ZipWriter(uint64_t limit) : limit(limit) {}

  private:
    void checkLimit(const std::string& name, uint64_t adding);
    uint64_t limit;
    Bytes archive, central;
    uint32_t entries = 0;
};
