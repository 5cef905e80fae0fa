// Writes the LZMA decoder's seed corpus into the folder named: streams liblzma
// writes (raw LZMA with and without the end marker, LZMA2 and .xz at several
// presets and dictionary sizes, .xz with each check, the branch filters and many
// blocks) of text, program bytes, zeros and random bytes, and the damaged streams
// of the tests; each behind the 8-byte header fuzz_lzma.cpp reads.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lzma_peers.h"
#include "lzma_streams.h"

namespace {

// main sets folder before the first write; written counts every seed for the closing line.
std::string folder;
int written = 0;

// The header: form, properties, dictionary as 4 KiB << byte, ending, size.
void write(const std::string& name, int form, uint8_t properties, uint32_t dictionary, int ending,
           uint32_t size, const Bytes& stream) {
    // Smallest shift whose 4096 << shift reaches the dictionary: 4096 gives 0, 8192 gives 1, 65536
    // gives 4, and the xz seeds' 0 gives 0.
    uint8_t shift = 0;
    while ((4096u << shift) < dictionary && shift < 11)
        shift++;
    // Laid out as fuzz_lzma.cpp's paramsOf reads it, with the size little-endian in bytes 4 to 7.
    Bytes seed = {uint8_t(form),       properties,         shift,
                  uint8_t(ending),     uint8_t(size),      uint8_t(size >> 8),
                  uint8_t(size >> 16), uint8_t(size >> 24)};
    seed.insert(seed.end(), stream.begin(), stream.end());
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    if (!out) {
        fprintf(stderr, "fuzz_lzma_seeds: can't write %s/%s\n", folder.c_str(), name.c_str());
        exit(1);
    }
    written++;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_lzma_seeds FOLDER\n");
        return 2;
    }
    folder = argv[1];
    std::filesystem::create_directories(folder);
    const DataKind kinds[] = {DataKind::text, DataKind::binaries, DataKind::zeros,
                              DataKind::random};
    for (DataKind kind : kinds) {
        // 70000 is more than the larger dictionary, 65536 bytes.
        for (size_t size : {size_t(0), size_t(300), size_t(5000), size_t(70000)}) {
            Bytes data = makeData(kind, size);
            std::string s = std::string("_") + kindName(kind) + "_" + std::to_string(size);
            uint32_t n = uint32_t(size);
            for (uint32_t preset : {0u, 6u}) {
                for (uint32_t dictionary : {4096u, 65536u}) {
                    LzmaSettings settings;
                    settings.preset = preset;
                    settings.dictionary = dictionary;
                    std::string p = std::to_string(preset) + "_" + std::to_string(dictionary) + s;
                    // The target decodes raw LZMA with the header's properties byte; the arguments
                    // follow the same lc, lp, pb order as the odd case below.
                    uint8_t properties = propertiesByte(3, 0, 2);
                    // Ending 2 with size 0: paramsOf replaces a marker-ended size with
                    // OUTPUT_LIMIT, so the 0 is never used.
                    write("lzma_marker" + p, 0, properties, dictionary, 2, 0,
                          encodeLzma(data, settings, true));
                    // Ending 1 with the true size, over a stream that also carries the marker.
                    write("lzma_marker_sized" + p, 0, properties, dictionary, 1, n,
                          encodeLzma(data, settings, true));
                    write("lzma_sized" + p, 0, properties, dictionary, 0, n,
                          encodeLzma(data, settings, false));
                    // The target's LZMA2 path reads only the dictionary, so properties and size
                    // stay 0.
                    write("lzma2_" + p, 1, 0, dictionary, 0, 0, encodeLzma2(data, settings));
                }
            }
            // lc 0 with lp 2 keeps lc + lp at 2, within the 4 that liblzma takes, so the target
            // can compare against it; 8192 gives header shift 1.
            LzmaSettings odd;
            odd.dictionary = 8192;
            odd.lc = 0;
            odd.lp = 2;
            odd.pb = 4;
            write("lzma_lc0lp2pb4" + s, 0, propertiesByte(0, 2, 4), 8192, 2, 0,
                  encodeLzma(data, odd, true));
            write("lzma2_lc0lp2pb4" + s, 1, 0, 8192, 0, 0, encodeLzma2(data, odd));
            const std::pair<const char*, XzSettings> xzCases[] = {
                {"xz_none", xzSettings(0, 0, 0, 0, false, lzmaSettings(6, false, 1 << 16))},
                {"xz_crc32_1MiB", xzSettings(1, 0, 0, 0, false, lzmaSettings(6, false, 1 << 20))},
                {"xz_sha256", xzSettings(10, 0, 0, 0, false, lzmaSettings(6, false, 1 << 16))},
                {"xz_x86", xzSettings(4, 4, 16, 0, false, lzmaSettings(6, false, 1 << 16))},
                {"xz_arm64", xzSettings(4, 10, 0, 0, false, lzmaSettings(6, false, 1 << 16))},
                {"xz_blocks", xzSettings(4, 0, 0, 2000, false, lzmaSettings(6, false, 1 << 16))},
                {"xz_sized_blocks",
                 xzSettings(1, 4, 0, 3000, true, lzmaSettings(6, false, 1 << 16))},
            };
            // Form 2; the target's xz path ignores properties, dictionary, ending and size, so all
            // are 0.
            for (const auto& c : xzCases)
                write(c.first + s, 2, 0, 0, 0, 0, encodeXz(data, c.second));
        }
    }
    // The running number keeps names apart when two cleaned names come out the same.
    int count = 0;
    for (const Damaged& d : damagedStreams()) {
        std::string name = "damaged_" + std::to_string(count++) + "_";
        // Any character but a letter or digit becomes '_'; the uint8_t cast keeps negative char
        // values, which isalnum does not accept, away from it.
        for (char c : d.name)
            name += isalnum(uint8_t(c)) ? c : '_';
        // lzma2 maps to form 1, xz to 2, and every other kind to raw LZMA; only lzmaMarker ends at
        // a marker, the rest at their size.
        int form = d.form == DamagedForm::lzma2 ? 1 : d.form == DamagedForm::xz ? 2 : 0;
        int ending = d.form == DamagedForm::lzmaMarker ? 2 : 0;
        write(name, form, DAMAGED_PROPERTIES, DAMAGED_DICTIONARY, ending, uint32_t(d.size),
              d.stream);
    }
    // Before the damaged streams, that is 4 kinds × 4 sizes × 25 seeds = 400.
    printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
