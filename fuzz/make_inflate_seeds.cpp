// Writes the inflater's seed corpus into the folder named: small raw deflate
// streams by zlib (every level, each strategy, small windows) and libdeflate, of
// text, program bytes, zeros and random bytes.
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "peer_streams.h"

int main(int argc, char** argv) {
    // Exactly one argument; exit 2 marks misuse, apart from the 1 of a failed write.
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_inflate_seeds FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    // An existing folder is kept, so seeds overwrite same-named files from an earlier run.
    std::filesystem::create_directories(folder);
    int written = 0;
    // Each seed is the raw stream as the compressor gave it, with nothing in front.
    auto write = [&](const std::string& name, const Bytes& stream) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        // Checked after the write, so a failed open is caught too; the program stops at the first
        // failure.
        if (!out) {
            fprintf(stderr, "fuzz_inflate_seeds: can't write %s/%s\n", folder.c_str(), name.c_str());
            exit(1);
        }
        written++;
    };
    const DataKind kinds[] = {DataKind::text, DataKind::binaries, DataKind::zeros, DataKind::random};
    for (DataKind kind : kinds) {
        std::string k = kindName(kind);
        // Size 0 makes each compressor's stream for empty input a seed as well.
        for (size_t size : {size_t(0), size_t(300), size_t(5000)}) {
            Bytes data = makeData(kind, size);
            std::string s = "_" + std::to_string(size);
            // Levels 0, 3, 6 and 9; zlib's level 0 gives stored blocks.
            for (int level = 0; level <= 9; level += 3)
                write("zlib" + std::to_string(level) + "_" + k + s, zlibDeflate(data, level, Z_DEFAULT_STRATEGY));
            write("zlibFixed_" + k + s, zlibDeflate(data, 6, Z_FIXED));
            write("zlibHuffmanOnly_" + k + s, zlibDeflate(data, 6, Z_HUFFMAN_ONLY));
            write("zlibRle_" + k + s, zlibDeflate(data, 6, Z_RLE));
            write("zlibWindow9_" + k + s, zlibDeflate(data, 9, Z_DEFAULT_STRATEGY, 9));
            write("libdeflate12_" + k + s, libdeflateCompress(data, 12));
        }
    }
    // After a full run, written is 4 kinds × 3 sizes × 9 streams = 108.
    printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
