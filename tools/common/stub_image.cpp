/*
 * Parses a stub executable's headers into a PeLayout of file offsets. It checks in turn the MZ
 * header, the PE signature, the optional header magic, a machine type matching that magic, that
 * the image is not a DLL, and that the counts fit their headers and the file. Each refusal leaves
 * its reason in *why and *layout untouched. The magic picks one of two shapes that say where the
 * directory count and the directories lie. Apart from that, it scans for the configuration
 * record's signature and reads whole files into Bytes.
 */
#include "stub_image.h"

#include <cstdio>
#include <cstring>

#include "startup/config_record.h"

namespace {

const uint16_t MACHINE_I386 = 0x14C;
const uint16_t MACHINE_AMD64 = 0x8664;
const uint16_t FILE_IS_DLL = 0x2000;

// Where NumberOfRvaAndSizes and the data directories stand in each format.
struct OptionalHeaderShape {
    uint16_t magic;
    uint16_t machine;
    uint32_t rvaCountField;
    uint32_t dataDirectories;
};
const OptionalHeaderShape PE32_SHAPE = {PE32_MAGIC, MACHINE_I386, 92, 96};
const OptionalHeaderShape PE32_PLUS_SHAPE = {PE32_PLUS_MAGIC, MACHINE_AMD64, 108, 112};

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

bool readPeLayout(const Bytes& image, PeLayout* layout, std::string* why) {
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') {
        *why = "not an executable (no MZ header)";
        return false;
    }
    PeLayout l;
    l.peOffset = get32(image, PE_OFFSET_FIELD);
    l.fileHeader = l.peOffset + 4;
    l.optionalHeader = l.peOffset + PE_OPTIONAL_HEADER;
    // Bounding by the PE32+ directory offset, the larger of the two, keeps every fixed optional
    // header read below inside the image whichever format follows. The widening stops a huge
    // e_lfanew from wrapping, and the || runs memcmp only once the bound holds.
    if (uint64_t(l.optionalHeader) + PE32_PLUS_SHAPE.dataDirectories > image.size() ||
        std::memcmp(&image[l.peOffset], "PE\0\0", 4) != 0) {
        *why = "not a PE executable (no PE header)";
        return false;
    }
    uint16_t magic = get16(image, l.optionalHeader);
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) {
        *why = "not a PE32 or PE32+ executable (optional header magic " + hex(magic) + ")";
        return false;
    }
    const OptionalHeaderShape& shape = magic == PE32_MAGIC ? PE32_SHAPE : PE32_PLUS_SHAPE;
    uint16_t machine = get16(image, l.fileHeader);
    if (machine != shape.machine) {
        *why = std::string(magic == PE32_MAGIC ? "a PE32" : "a PE32+") +
               " executable for another machine (type " + hex(machine) +
               "); the stubs are for x86 and x86-64";
        return false;
    }
    // Bit FILE_IS_DLL of the Characteristics field at file header +18 marks a library.
    if (get16(image, l.fileHeader + 18) & FILE_IS_DLL) {
        *why = "a DLL, not a program";
        return false;
    }
    l.pe32Plus = magic == PE32_PLUS_MAGIC;
    l.dataDirectories = shape.dataDirectories;
    l.numberOfSections = get16(image, l.fileHeader + 2);
    uint16_t optionalSize = get16(image, l.fileHeader + 16);
    l.sectionTable = l.optionalHeader + optionalSize;
    l.numberOfRvaAndSizes = get32(image, l.optionalHeader + shape.rvaCountField);
    // The optional header must reach the directories, its declared size must hold every 8-byte
    // directory entry, and the table of 40-byte section headers must end within the file; e.g. a
    // PE32+ with 16 directories needs optionalSize of at least 112 + 16 * 8 = 240.
    if (optionalSize < shape.dataDirectories ||
        uint64_t(shape.dataDirectories) + 8ull * l.numberOfRvaAndSizes > optionalSize ||
        uint64_t(l.sectionTable) + uint64_t(SECTION_HEADER_SIZE) * l.numberOfSections >
            image.size()) {
        *why = "damaged PE headers";
        return false;
    }
    *layout = l;
    return true;
}

// Stopping once less than a whole record remains means a signature too near the end is never
// reported, so any returned offset leaves room to read the full record.
size_t findConfigRecord(const Bytes& image) {
    for (size_t p = 0; p + sizeof(SfxConfigRecord) <= image.size(); p++)
        if (std::memcmp(&image[p], SFX_RECORD_SIGNATURE, 8) == 0) return p;
    return SIZE_MAX;
}

// *bytes is cleared only once the file opens; a read error returns false with the bytes read so
// far left in *bytes.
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
