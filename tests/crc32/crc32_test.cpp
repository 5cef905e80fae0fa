// CRC-32: the known values, piecewise updates, and a cross-check against zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "pipeline/crc32.h"

namespace {

uint32_t crcOf(const std::string& data) {
    crcValue = 0xFFFFFFFF;
    crcUpdate(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    return ~crcValue;
}

TEST(Crc, TableAndKnownValues) {
    buildCrcTable();
    EXPECT_EQ(crcTable[0], 0u);
    EXPECT_EQ(crcTable[1], 0x77073096u);
    EXPECT_EQ(crcTable[128], 0xEDB88320u);
    EXPECT_EQ(crcTable[255], 0x2D02EF8Du);
    EXPECT_EQ(crcOf("123456789"), 0xCBF43926u);
    EXPECT_EQ(crcOf("abc"), 0x352441C2u);
    EXPECT_EQ(crcOf(""), 0u);
}

TEST(Crc, AnySplitGivesTheSameValueAsZlib) {
    buildCrcTable();
    std::mt19937 random(7);
    std::vector<uint8_t> data(100000);
    for (auto& b : data) b = uint8_t(random());
    uint32_t expected = uint32_t(crc32(0, data.data(), uInt(data.size())));
    // Pieces below 64 bytes take the tables; longer ones are folded where the
    // processor can, with the tables for what is left over.
    for (size_t piece : {1u, 7u, 8u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u,
                         1000u, 2048u, 4099u, 65536u, 100000u}) {
        crcValue = 0xFFFFFFFF;
        for (size_t at = 0; at < data.size(); at += piece)
            crcUpdate(&data[at], uint32_t(std::min(piece, data.size() - at)));
        EXPECT_EQ(~crcValue, expected) << "pieces of " << piece;
    }
}

TEST(Crc, StepLeavesTheRunningValueAlone) {
    buildCrcTable();
    crcValue = 0x12345678;
    uint32_t v = crcStep(0xFFFFFFFF, 'a');
    EXPECT_EQ(crcValue, 0x12345678u);
    EXPECT_EQ(~crcStep(v, 'b'), uint32_t(crc32(0, reinterpret_cast<const Bytef*>("ab"), 2)));
}

} // namespace
