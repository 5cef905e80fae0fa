// The branch filters on any data, not only what an encoder made: hand-made .xz
// streams whose LZMA2 data are uncompressed chunks of crafted bytes, decoded by
// ours and by liblzma (the control), must agree; and the filter stage must give
// the same bytes however its input is split.
#include <gtest/gtest.h>

#include <string>

#include "lzma/branch_filters.h"
#include "lzma/lzma_decoder.h"
#include "lzma_peers.h"
#include "lzma_support.h"

namespace {

// Bytes thick with CALL/JMP opcodes and operands ending in 00 or FF, next to each
// other in every spacing.
Bytes x86Like(size_t size, uint64_t seed) {
    const uint8_t common[] = {0xE8, 0xE9, 0x00, 0xFF, 0xE8, 0x00, 0xFF, 0x12};
    Bytes out(size);
    for (uint8_t& b : out) {
        uint64_t r = nextRandom(seed);
        b = r % 3 ? common[(r >> 8) % sizeof common] : uint8_t(r >> 16);
    }
    return out;
}

// Words thick with BL and ADRP, ADRP immediates near and far.
Bytes arm64Like(size_t size, uint64_t seed) {
    Bytes out(size);
    for (size_t at = 0; at < size; at += 4) {
        uint64_t r = nextRandom(seed);
        uint32_t word = uint32_t(r >> 20);
        switch (r % 4) {
        case 0:
            word = 0x94000000 | (word & 0x03FFFFFF);
            break;
        case 1:
            word = 0x90000000 | (word & 0x60FFFFFF);
            break;
        case 2:
            word = 0x90000000 | (word & 0x6003FFFF) | (r & 0x100 ? 0x00E00000 : 0);
            break;
        }
        for (int k = 0; k < 4 && at + size_t(k) < size; k++)
            out[at + size_t(k)] = uint8_t(word >> 8 * k);
    }
    return out;
}

Bytes xzThroughFilter(const Bytes& filtered, uint32_t filter, const Bytes& properties) {
    Bytes chunks = uncompressedChunks(filtered, true);
    chunks.push_back(0);
    XzBlock block{chunks, Bytes(), {{filter, properties}, {0x21, {0x16}}}, false};
    block.output = filtered; // the index counts sizes only; the check is none
    return buildXz({block}, 0);
}

Bytes offsetBytes(uint32_t offset) {
    return {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24)};
}

TEST(BranchFilters, AgreeWithLiblzmaOnAnyData) {
    struct Case {
        const char* name;
        uint32_t filter;
        Bytes properties;
        Bytes data;
    };
    const Case cases[] = {
        {"x86", 0x04, {}, x86Like(200000, 1)},
        {"x86 from 0xFFFFFF00", 0x04, offsetBytes(0xFFFFFF00), x86Like(100000, 2)},
        {"x86, 7 bytes", 0x04, {}, {0xE8, 0x10, 0x20, 0x30, 0x00, 0xE8, 0xE9}},
        {"x86 on programs", 0x04, offsetBytes(4096), makeData(DataKind::binaries, 300000)},
        {"ARM64", 0x0A, {}, arm64Like(200000, 4)},
        {"ARM64 from 0x1000", 0x0A, offsetBytes(0x1000), arm64Like(100002, 5)},
        {"ARM64 from 0xFFFF0000", 0x0A, offsetBytes(0xFFFF0000), arm64Like(100000, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes xz = xzThroughFilter(c.data, c.filter, c.properties);
        Bytes control;
        ASSERT_TRUE(liblzmaDecodeXz(xz, &control));
        for (Source source : {Source::memory, Source::file}) {
            DecodeRun run = runDecoder([&] { return xzDecode(c.data.size()); }, xz, source);
            EXPECT_EQ(run.result, LZMA_DECODE_OK);
            EXPECT_TRUE(run.output == control);
        }
        EXPECT_NE(control, c.data) << "the filter changed nothing: a weak case";
    }
}

Bytes collected;
void collect(const uint8_t* bytes, uint32_t count) {
    collected.insert(collected.end(), bytes, bytes + count);
}

// The stage keeps what it can't decide yet; splitting the input anywhere, in
// pieces from one byte to more than its buffer, changes nothing.
TEST(BranchFilters, SplitsChangeNothing) {
    for (uint32_t filter : {FILTER_X86, FILTER_ARM64}) {
        Bytes data = filter == FILTER_X86 ? x86Like(30000, 7) : arm64Like(30000, 8);
        Bytes whole;
        for (size_t piece :
             {size_t(30000), size_t(1), size_t(3), size_t(5), size_t(4097), size_t(777)}) {
            SCOPED_TRACE("filter " + std::to_string(filter) + ", pieces of " +
                         std::to_string(piece));
            collected.clear();
            startBranchFilter(filter, 100, collect);
            for (size_t at = 0; at < data.size(); at += piece)
                branchFilterBytes(data.data() + at, uint32_t(std::min(piece, data.size() - at)));
            finishBranchFilter();
            if (whole.empty()) whole = collected;
            EXPECT_EQ(collected.size(), data.size());
            EXPECT_TRUE(collected == whole);
        }
    }
}

} // namespace
