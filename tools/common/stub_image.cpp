#include "stub_image.h"

#include <cstdio>
#include <cstring>

#include "startup/config_record.h"

bool readPeLayout(const Bytes& image, PeLayout* layout, std::string* why) {
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') {
        *why = "not an executable (no MZ header)";
        return false;
    }
    PeLayout l;
    l.peOffset = get32(image, 60);
    l.fileHeader = l.peOffset + 4;
    l.optionalHeader = l.fileHeader + 20;
    if (uint64_t(l.optionalHeader) + OPT_DATA_DIRECTORIES > image.size() ||
        std::memcmp(&image[l.peOffset], "PE\0\0", 4) != 0) {
        *why = "not a PE executable (no PE header)";
        return false;
    }
    if (get16(image, l.optionalHeader) != 0x10B) {
        *why = "not a 32-bit PE executable";
        return false;
    }
    l.numberOfSections = get16(image, l.fileHeader + 2);
    uint16_t optionalSize = get16(image, l.fileHeader + 16);
    l.sectionTable = l.optionalHeader + optionalSize;
    l.numberOfRvaAndSizes = get32(image, l.optionalHeader + 92);
    if (optionalSize < OPT_DATA_DIRECTORIES ||
        uint64_t(OPT_DATA_DIRECTORIES) + 8ull * l.numberOfRvaAndSizes > optionalSize ||
        uint64_t(l.sectionTable) + uint64_t(SECTION_HEADER_SIZE) * l.numberOfSections >
            image.size()) {
        *why = "damaged PE headers";
        return false;
    }
    *layout = l;
    return true;
}

size_t findConfigRecord(const Bytes& image) {
    for (size_t p = 0; p + sizeof(SfxConfigRecord) <= image.size(); p++)
        if (std::memcmp(&image[p], SFX_RECORD_SIGNATURE, 8) == 0) return p;
    return SIZE_MAX;
}

bool readWholeFile(const std::string& path, Bytes* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
