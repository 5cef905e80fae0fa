// Hand-damaged streams: each must be refused, from memory and from a file, and
// liblzma (the control) must refuse it too, so that the damage is real and not a
// quirk of ours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzma/lzma_decoder.h"
#include "lzma_peers.h"
#include "lzma_support.h"

namespace {

// Runs our decoder for the case's form; the at-size form is told the exact size stored in the
// case, and the other forms get bound instead.
int ours(const Damaged& d, uint64_t bound) {
    switch (d.form) {
    case DamagedForm::lzma2:
        return lzma2Decode(DAMAGED_DICTIONARY, bound);
    case DamagedForm::xz:
        return xzDecode(bound);
    case DamagedForm::lzmaAtSize:
        return lzmaDecode(DAMAGED_PROPERTIES, DAMAGED_DICTIONARY, d.size, LZMA_ENDS_AT_SIZE);
    case DamagedForm::lzmaMarker:
        return lzmaDecode(DAMAGED_PROPERTIES, DAMAGED_DICTIONARY, bound, LZMA_ENDS_WITH_MARKER);
    }
    // Reached only for a form outside the switch; -1 then fails the test's range check.
    return -1;
}

bool liblzmaAccepts(const Damaged& d) {
    switch (d.form) {
    case DamagedForm::lzma2:
        return liblzmaDecodeLzma2(d.stream, DAMAGED_DICTIONARY);
    case DamagedForm::xz:
        return liblzmaDecodeXz(d.stream);
    case DamagedForm::lzmaAtSize:
        return liblzmaDecodeLzma(d.stream, DAMAGED_PROPERTIES, DAMAGED_DICTIONARY, d.size, false);
    case DamagedForm::lzmaMarker:
        // UINT64_MAX is an unknown size, so the end marker must end the stream.
        return liblzmaDecodeLzma(d.stream, DAMAGED_PROPERTIES, DAMAGED_DICTIONARY, UINT64_MAX,
                                 false);
    }
    // An unhandled form counts as accepted, so the test's EXPECT_FALSE flags it.
    return true;
}

TEST(Damaged, RefusedLikeLiblzmaRefusesThem) {
    for (const Damaged& d : damagedStreams()) {
        SCOPED_TRACE(d.name);
        EXPECT_FALSE(liblzmaAccepts(d)) << "the control takes it: not damaged";
        for (Source source : {Source::memory, Source::file}) {
            DecodeRun run = runDecoder([&] { return ours(d, 1 << 20); }, d.stream, source);
            // Each run, from memory and from a file, must refuse with a result from 0 to
            // LZMA_DECODE_NO_MEMORY.
            EXPECT_NE(run.result, LZMA_DECODE_OK);
            EXPECT_GE(run.result, 0);
            EXPECT_LE(run.result, LZMA_DECODE_NO_MEMORY);
        }
    }
}

// Well-formed, but what we do not do: a clear refusal, not a data error.
TEST(Damaged, UnsupportedChecksAndFilters) {
    Bytes data = makeData(DataKind::text, 2000);
    Bytes chunk = uncompressedChunks(data, true);
    chunk.push_back(0);
    // A block is its compressed data, the bytes they decode to, a filter chain ending in LZMA2
    // (0x21), and no sizes in its header.
    XzBlock delta{chunk, data, {{0x03, {0}}, {0x21, {0x16}}}, false};
    XzBlock twoX86{chunk, data, {{0x04, {}}, {0x04, {}}, {0x21, {0x16}}}, false};
    // With no filters, buildXz supplies LZMA2 alone, so in the check-2 case only the check id is
    // unusual.
    XzBlock plain{chunk, data, {}, false};
    XzBlock arm64{chunk, data, {{0x0A, {2, 0, 0, 0}}, {0x21, {0x16}}}, false};
    const std::pair<const char*, Bytes> cases[] = {
        {"delta filter", buildXz({delta}, 1)},
        {"two x86 filters", buildXz({twoX86}, 1)},
        {"ARM64 from an odd start", buildXz({arm64}, 1)},
        {"check 2",
         [&] {
             // Built with check 0; the check byte is then set to 2 and the header CRC over bytes 6
             // and 7 is rewritten to match.
             Bytes b = buildXz({plain}, 0);
             b[7] = 2;
             putLittleEndian32(b, 8, xzCrc32(b.data() + 6, 2));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        DecodeRun run = runDecoder([&] { return xzDecode(1 << 20); }, c.second);
        EXPECT_EQ(run.result, LZMA_DECODE_UNSUPPORTED);
    }
}

} // namespace
