// CRC-32 over 64 MiB in 2048-byte calls (the output sink's pattern): our
// crcUpdate and zlib's crc32 from the same run, MB/s and the ratio. Both results
// are checked against each other before anything is timed.
//
// bench_crc32 [rounds, default 9]
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "pipeline/crc32.h"

namespace {

const size_t TOTAL = size_t(64) << 20;
const size_t PIECE = 2048;

uint32_t ours(const std::vector<uint8_t>& data) {
    crcValue = 0xFFFFFFFF;
    for (size_t at = 0; at < data.size(); at += PIECE) crcUpdate(&data[at], uint32_t(PIECE));
    return ~crcValue;
}

uint32_t zlibs(const std::vector<uint8_t>& data) {
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < data.size(); at += PIECE) crc = crc32(crc, &data[at], uInt(PIECE));
    return uint32_t(crc);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    buildCrcTable();
    std::vector<uint8_t> data(TOTAL);
    std::mt19937 random(11);
    for (uint8_t& b : data) b = uint8_t(random());
    if (ours(data) != zlibs(data)) {
        fprintf(stderr, "bench_crc32: our CRC differs from zlib's\n");
        return 1;
    }
    // Turns, best of each: a busy machine disturbs both alike.
    double bestOurs = 1e30, bestZlib = 1e30;
    for (int r = 0; r < rounds; r++) {
        double start = processorSeconds();
        ours(data);
        double middle = processorSeconds();
        zlibs(data);
        double end = processorSeconds();
        bestOurs = std::min(bestOurs, middle - start);
        bestZlib = std::min(bestZlib, end - middle);
    }
    double o = double(TOTAL) / bestOurs / 1e6, z = double(TOTAL) / bestZlib / 1e6;
    printf("crc32 (%s): 64 MiB in %zu-byte calls, MB/s, best processor time of %d runs\n",
           BENCH_VARIANT, PIECE, rounds);
    printf("%-10s %9s %9s %7s\n", "", "ours", "zlib", "/zlib");
    printf("%-10s %9.0f %9.0f %7.2f\n", "crcUpdate", o, z, o / z);
    return 0;
}
