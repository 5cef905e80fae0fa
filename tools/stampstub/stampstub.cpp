// Writes the stub's own AddressOfEntryPoint into its configuration record, so
// that the stub as built passes the entry-point check.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "startup/config_record.h"
#include "tools/common/stub_image.h"

// Patches only the record's expected entry point in place, with the bytes read from the PE
// optional header; the rest of the file is left as it is.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stampstub STUB.EXE\n");
        return 2;
    }
    Bytes image;
    if (!readWholeFile(argv[1], &image)) {
        std::perror(argv[1]);
        return 1;
    }
    PeLayout pe;
    std::string why;
    size_t record = findConfigRecord(image);
    if (!readPeLayout(image, &pe, &why) || record == SIZE_MAX) {
        std::fprintf(stderr, "stampstub: %s is not a stub with a configuration record\n", argv[1]);
        return 1;
    }
    // Copied byte for byte, so the record keeps the header's byte order.
    uint8_t entryPoint[4];
    for (int i = 0; i < 4; i++)
        entryPoint[i] = image[pe.optionalHeader + OPT_ADDRESS_OF_ENTRY_POINT + i];
    FILE* f = std::fopen(argv[1], "r+b");
    // The position is the record's offset plus the field's offset; a failing fclose also counts,
    // since buffered bytes may reach the file only then.
    if (!f ||
        std::fseek(f, long(record + offsetof(SfxConfigRecord, expectedEntryPoint)), SEEK_SET) !=
            0 ||
        std::fwrite(entryPoint, 4, 1, f) != 1 || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
