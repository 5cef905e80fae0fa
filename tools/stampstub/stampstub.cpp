// Writes the stub's own AddressOfEntryPoint into its configuration record, so
// that the stub as built passes the entry-point check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "startup/config_record.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stampstub STUB.EXE\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "r+b");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> image;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) image.insert(image.end(), chunk, chunk + n);
    uint32_t peOffset = 0, entryPoint = 0;
    if (image.size() < 64) goto bad;
    std::memcpy(&peOffset, &image[60], 4);
    if (uint64_t(peOffset) + 44 > image.size()) goto bad;
    std::memcpy(&entryPoint, &image[peOffset + 40], 4);
    for (size_t p = 0; p + sizeof(SfxConfigRecord) <= image.size(); p++) {
        if (std::memcmp(&image[p], SFX_RECORD_SIGNATURE, 8) != 0) continue;
        size_t field = p + offsetof(SfxConfigRecord, expectedEntryPoint);
        std::fseek(f, long(field), SEEK_SET);
        std::fwrite(&entryPoint, 4, 1, f);
        std::fclose(f);
        return 0;
    }
bad:
    std::fprintf(stderr, "stampstub: %s is not a stub with a configuration record\n", argv[1]);
    std::fclose(f);
    return 1;
}
