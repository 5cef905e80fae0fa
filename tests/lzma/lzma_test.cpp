// Round trips: streams that liblzma (and 7z) write, decoded by ours from memory
// and from a file through the pump, must give the data back byte for byte, end
// properly, and leave the pump right after the stream.
#include <gtest/gtest.h>
#include <lzma.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzma/crc64.h"
#include "lzma/lzma_decoder.h"
#include "lzma_peers.h"
#include "lzma_support.h"
#include "platform/posix/faults.h"

namespace {

// One generated input: the kind passed to makeData and its length in bytes. nameOf labels it in
// traces as the kind's name, a space and the size.
struct Sample {
    DataKind kind;
    size_t size;
};

std::string nameOf(const Sample& s) {
    return std::string(kindName(s.kind)) + " " + std::to_string(s.size);
}

// Decodes from memory and from a file; each must give data and use all of stream.
void expectRoundTrip(const std::function<int()>& decode, const Bytes& stream, const Bytes& data) {
    // An ASSERT failing in the memory run ends the whole call, so the file run is then skipped. An
    // inputLeft of 0 shows the decoder took exactly the stream's bytes, with nothing left in the
    // pump or unread.
    for (Source source : {Source::memory, Source::file}) {
        SCOPED_TRACE(source == Source::memory ? "from memory" : "from a file");
        DecodeRun run = runDecoder(decode, stream, source);
        ASSERT_EQ(run.result, LZMA_DECODE_OK);
        ASSERT_EQ(run.output.size(), data.size());
        EXPECT_TRUE(run.output == data);
        // The decoder's own count must agree with what the sink received.
        EXPECT_EQ(run.produced, data.size());
        EXPECT_EQ(run.inputLeft, 0);
    }
}

struct LzmaCase {
    const char* name;
    LzmaSettings settings;
};

// The arguments after the preset and extreme flag give the dictionary and then lc, lp and pb, as
// the case names show. lc 4 and lp 4 each reach liblzma's lc + lp <= 4 limit on their own.
const LzmaCase RAW_CASES[] = {
    {"preset 0", lzmaSettings(0, false)},
    {"preset 6", lzmaSettings(6, false)},
    {"preset 9e", lzmaSettings(9, true)},
    {"dictionary 4 KiB", lzmaSettings(6, false, 4096)},
    {"lc 0 lp 0 pb 0", lzmaSettings(6, false, 65536, 0, 0, 0)},
    {"lc 4 lp 0 pb 4", lzmaSettings(6, false, 65536, 4, 0, 4)},
    {"lc 0 lp 4 pb 1", lzmaSettings(6, false, 65536, 0, 4, 1)},
    {"lc 1 lp 3 pb 3", lzmaSettings(1, false, 8192, 1, 3, 3)},
};

// Empty and one-byte inputs test the edges. 70000, 100000 and 120000 bytes exceed the 65536-byte
// dictionary of several cases.
const Sample RAW_SAMPLES[] = {
    {DataKind::text, 0},         {DataKind::text, 1},       {DataKind::text, 1000},
    {DataKind::binaries, 70000}, {DataKind::zeros, 100000}, {DataKind::random, 5000},
    {DataKind::text, 120000},
};

TEST(Lzma, RawStreamsWithAndWithoutEndMarker) {
    for (const Sample& sample : RAW_SAMPLES) {
        Bytes data = makeData(sample.kind, sample.size);
        for (const LzmaCase& c : RAW_CASES) {
            int lc, lp, pb;
            uint32_t dictionary;
            // A raw stream carries no header, so lc, lp, pb and the dictionary are taken from the
            // settings the encoder used and passed to the decoder.
            resolveSettings(c.settings, &lc, &lp, &pb, &dictionary);
            uint8_t properties = propertiesByte(lc, lp, pb);
            for (bool marker : {false, true}) {
                SCOPED_TRACE(nameOf(sample) + ", " + c.name + (marker ? ", end marker" : ""));
                Bytes stream = encodeLzma(data, c.settings, marker);
                uint64_t size = data.size();
                // Each stream is decoded with the ending it was written for, and again with
                // LZMA_ENDS_AT_SIZE_OR_MARKER, which must take either. Over 7 samples, 8 cases, 2
                // markers, 2 endings and 2 sources, that makes 448 decodes.
                const LzmaEnding endings[2] = {marker ? LZMA_ENDS_WITH_MARKER : LZMA_ENDS_AT_SIZE,
                                               LZMA_ENDS_AT_SIZE_OR_MARKER};
                for (LzmaEnding ending : endings)
                    expectRoundTrip(
                        [&] { return lzmaDecode(properties, dictionary, size, ending); }, stream,
                        data);
            }
        }
    }
}

// A marker stream decoded with a bound larger than its output.
TEST(Lzma, EndMarkerBeforeTheBound) {
    Bytes data = makeData(DataKind::text, 20000);
    Bytes stream = encodeLzma(data, LzmaSettings(), true);
    // The bound of 1 << 30 is far above the 20000 bytes, so only the marker can end the stream.
    // The properties byte and 1 MiB window must match what LzmaSettings() encodes with.
    DecodeRun run = runDecoder(
        [] { return lzmaDecode(propertiesByte(3, 0, 2), 1 << 20, 1 << 30, LZMA_ENDS_WITH_MARKER); },
        stream);
    EXPECT_EQ(run.result, LZMA_DECODE_OK);
    EXPECT_TRUE(run.output == data);
}

// A stream that goes on past the size it is told, or whose marker comes where none
// may: refused, as liblzma refuses them.
TEST(Lzma, SizeAndMarkerDisagree) {
    Bytes data = makeData(DataKind::text, 20000);
    Bytes marked = encodeLzma(data, LzmaSettings(), true);
    Bytes plain = encodeLzma(data, LzmaSettings(), false);
    const uint8_t properties = propertiesByte(3, 0, 2);
    struct Case {
        const char* name;
        const Bytes& stream;
        uint64_t size;
        LzmaEnding ending;
    };
    // Here data.size() is 20000. In "marker one byte early" the marker comes after 20000 bytes
    // while 20001 are told, and a marker is taken only once the told size is reached. In the "told
    // one byte less" cases the data runs on past 19999.
    const Case cases[] = {
        {"marker where none may come", marked, data.size(), LZMA_ENDS_AT_SIZE},
        {"marker one byte early", marked, data.size() + 1, LZMA_ENDS_AT_SIZE_OR_MARKER},
        {"told one byte less", plain, data.size() - 1, LZMA_ENDS_AT_SIZE},
        {"told one byte less, marker allowed", plain, data.size() - 1, LZMA_ENDS_AT_SIZE_OR_MARKER},
        {"marker stream told one byte less", marked, data.size() - 1, LZMA_ENDS_AT_SIZE_OR_MARKER},
        {"no marker where one must come", plain, data.size(), LZMA_ENDS_WITH_MARKER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A required marker is given to liblzma as an unknown size, UINT64_MAX. Otherwise liblzma
        // is told the size and whether a marker may also end the stream. Each case must be refused
        // by liblzma before ours is held to the same.
        bool markerRequired = c.ending == LZMA_ENDS_WITH_MARKER;
        EXPECT_FALSE(liblzmaDecodeLzma(c.stream, properties, 1 << 20,
                                       markerRequired ? UINT64_MAX : c.size,
                                       c.ending == LZMA_ENDS_AT_SIZE_OR_MARKER));
        DecodeRun run =
            runDecoder([&] { return lzmaDecode(properties, 1 << 20, c.size, c.ending); }, c.stream);
        EXPECT_EQ(run.result, LZMA_DECODE_DATA_ERROR);
    }
}

// 7z writes ZIP entries of method 14 with any lc/lp/pb, beyond liblzma's lc + lp <= 4.
TEST(Lzma, ZipEntriesBySevenZip) {
    // Each string is appended to 7z's -mm=LZMA, and the empty one keeps 7z's defaults. lc=8, or
    // lc=5 with lp=2, breaks liblzma's lc + lp <= 4.
    const char* parameters[] = {"", ":lc=8:lp=4:pb=4", ":lc=8:lp=0:pb=0", ":lc=5:lp=2:pb=1:d=64k",
                                ":lc=0:lp=4:pb=2:d=4k"};
    for (const Sample& sample :
         {Sample{DataKind::text, 200000}, Sample{DataKind::binaries, 300000}}) {
        Bytes data = makeData(sample.kind, sample.size);
        for (const char* p : parameters) {
            SCOPED_TRACE(nameOf(sample) + ", 7z -mm=LZMA" + p);
            SevenZipLzma entry = sevenZipLzmaEntry(data, p);
            ASSERT_FALSE(entry.entryData.empty()) << "7z made no LZMA entry";
            // Bit 1 of the entry's general-purpose flags says the LZMA data ends with a marker.
            // The decoder is told this along with the exact size.
            bool marker = entry.flags & 2;
            expectRoundTrip([&] { return lzmaDecodeZipEntry(data.size(), marker); },
                            entry.entryData, data);
        }
    }
}

TEST(Lzma, ZipEntryHeaderIsChecked) {
    Bytes data = makeData(DataKind::text, 3000);
    Bytes stream = encodeLzma(data, LzmaSettings(), false);
    // The ZIP LZMA header, built by hand, holds two version bytes, then the properties size 5 as a
    // little-endian 16-bit number, then the properties byte. Next comes the dictionary: 00 00 80
    // 00 read little-endian is 0x800000, or 8 MiB. The raw stream follows at offset 9.
    Bytes entry = {9, 4, 5, 0, propertiesByte(3, 0, 2), 0, 0, 0x80, 0};
    entry.resize(9 + stream.size());
    std::copy(stream.begin(), stream.end(), entry.begin() + 9);
    expectRoundTrip([&] { return lzmaDecodeZipEntry(data.size(), false); }, entry, data);
    entry[2] = 6; // properties of 6 bytes: not ours to read
    DecodeRun run = runDecoder([&] { return lzmaDecodeZipEntry(data.size(), false); }, entry);
    EXPECT_EQ(run.result, LZMA_DECODE_DATA_ERROR);
}

TEST(Lzma2, PresetsZeroToNineAndExtreme) {
    Bytes data = makeData(DataKind::text, 100000);
    // Presets 0 to 9 run, plus a pass with preset 10 that stands for 9 extreme: 11 streams in all.
    // resolveSettings gives the dictionary each preset uses, so the decoder's window matches the
    // encoder's.
    for (uint32_t preset = 0; preset <= 10; preset++) {
        LzmaSettings s = lzmaSettings(preset > 9 ? 9 : preset, preset > 9);
        SCOPED_TRACE("preset " + std::to_string(s.preset) + (s.extreme ? "e" : ""));
        uint32_t dictionary;
        int lc, lp, pb;
        resolveSettings(s, &lc, &lp, &pb, &dictionary);
        expectRoundTrip([&] { return lzma2Decode(dictionary, data.size()); }, encodeLzma2(data, s),
                        data);
    }
}

// Data larger than the dictionary: the window wraps many times.
TEST(Lzma2, DictionariesFromFourKiB) {
    for (DataKind kind : {DataKind::binaries, DataKind::text, DataKind::random}) {
        Bytes data = makeData(kind, 150000);
        for (uint32_t dictionary : {4096u, 12288u, 65536u, 1u << 20}) {
            for (int pb : {0, 4}) {
                SCOPED_TRACE(std::string(kindName(kind)) + ", dictionary " +
                             std::to_string(dictionary) + ", pb " + std::to_string(pb));
                // lc is 3 - pb / 2 and lp is pb / 2. So pb 0 gives lc 3, lp 0, and pb 4 gives lc
                // 1, lp 2, keeping lc + lp at 3. 150000 bytes wrap the 4096-byte window about 36
                // times.
                LzmaSettings s = lzmaSettings(6, false, dictionary, 3 - pb / 2, pb / 2, pb);
                expectRoundTrip([&] { return lzma2Decode(dictionary, data.size()); },
                                encodeLzma2(data, s), data);
            }
        }
    }
}

// Dictionary resets amid a stream, by LZMA chunks and by an uncompressed one; the
// parts' lengths are odd, so that the position bits after a reset count from the
// reset (as liblzma counts them).
TEST(Lzma2, DictionaryResetsAmidAStream) {
    Bytes a = makeData(DataKind::text, 1001), b = makeData(DataKind::binaries, 30001);
    Bytes c = makeData(DataKind::text, 20003);
    LzmaSettings s = lzmaSettings(6, false, 65536, 3, 0, 4);
    Bytes data, stream;
    // The output is 1001 + 30001 + 1001 + 20003 = 52006 bytes. Part a comes twice, the second time
    // as uncompressed chunks.
    for (const Bytes* part : {&a, &b, &a, &c})
        data.insert(data.end(), part->begin(), part->end());
    Bytes pieces[] = {encodeLzma2(a, s), encodeLzma2(b, s), uncompressedChunks(a, true),
                      encodeLzma2(c, s)};
    for (Bytes& piece : pieces) {
        // The uncompressed piece starts with control byte 1 and has no end chunk. Each encodeLzma2
        // piece ends with its 0 end chunk, which is dropped so the pieces join into one stream.
        if (piece[0] != 1) piece.pop_back(); // each LZMA2 stream's end chunk
        stream.insert(stream.end(), piece.begin(), piece.end());
    }
    // A single end chunk closes the joined stream. liblzma decodes it first, which shows the
    // stream is valid before ours is checked against it.
    stream.push_back(0);
    Bytes control;
    ASSERT_TRUE(liblzmaDecodeLzma2(stream, 65536, &control));
    ASSERT_TRUE(control == data);
    expectRoundTrip([&] { return lzma2Decode(65536, data.size()); }, stream, data);
}

// A dictionary far larger than the output takes no more memory than the output.
TEST(Lzma2, WindowIsBoundedByTheOutput) {
    Bytes data = makeData(DataKind::text, 10000);
    Bytes stream = encodeLzma2(data, lzmaSettings(9, false)); // 64 MiB dictionary
    uint32_t largest = 0;
    // The observer keeps the largest allocation it is told of. The decoder is told of a 64 MiB
    // window, but the output is only 10000 bytes. A largest allocation of at most 40000 therefore
    // shows the window was sized by the output bound.
    setCallObserver([&](FaultKind kind, uint32_t size) {
        if (kind == FAULT_ALLOC && size > largest) largest = size;
    });
    DecodeRun run = runDecoder([&] { return lzma2Decode(64u << 20, data.size()); }, stream);
    // The observer holds the local largest by reference, so it is removed right after the run.
    clearFaults();
    EXPECT_EQ(run.result, LZMA_DECODE_OK);
    EXPECT_TRUE(run.output == data);
    EXPECT_LE(largest, 40000u);
}

// A window the machine can't give is a result, not a crash.
TEST(Lzma2, NoMemoryForTheWindow) {
    Bytes data = makeData(DataKind::text, 100000);
    Bytes stream = encodeLzma2(data, LzmaSettings());
    // A window bounded by the 100000-byte output still needs more than 50000 bytes. So all three
    // decoders are expected to report LZMA_DECODE_NO_MEMORY.
    setAllocationCeiling(50000);
    DecodeRun lzma2 = runDecoder([&] { return lzma2Decode(8u << 20, data.size()); }, stream);
    XzSettings xz;
    DecodeRun container = runDecoder([&] { return xzDecode(data.size()); }, encodeXz(data, xz));
    DecodeRun raw = runDecoder(
        [&] {
            return lzmaDecode(propertiesByte(3, 0, 2), 8u << 20, data.size(),
                              LZMA_ENDS_WITH_MARKER);
        },
        encodeLzma(data, LzmaSettings(), true));
    clearFaults();
    EXPECT_EQ(lzma2.result, LZMA_DECODE_NO_MEMORY);
    EXPECT_EQ(container.result, LZMA_DECODE_NO_MEMORY);
    EXPECT_EQ(raw.result, LZMA_DECODE_NO_MEMORY);
    // A sum of 0 shows that none of the three wrote any output before failing.
    EXPECT_EQ(lzma2.produced + container.produced + raw.produced, 0u);
}

// The bound is a promise about the output: a stream that gives more is damaged,
// and nothing past the bound is written.
TEST(Lzma2, OutputBeyondTheBound) {
    Bytes data = makeData(DataKind::text, 100000);
    // Every bound is below the 100000 bytes the streams hold, down to 0 and up to 99999, one byte
    // short.
    for (uint64_t bound : {0ull, 1ull, 4095ull, 65536ull, 99999ull}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        // The destination holds bound + 1 bytes. An overrun would mean output at least two bytes
        // past the bound, and produced <= bound catches a single extra byte.
        DecodeRun lzma2 = runDecoder([&] { return lzma2Decode(1 << 20, bound); },
                                     encodeLzma2(data, LzmaSettings()), Source::memory, bound + 1);
        DecodeRun xz = runDecoder([&] { return xzDecode(bound); }, encodeXz(data, XzSettings()),
                                  Source::memory, bound + 1);
        DecodeRun raw = runDecoder(
            [&] {
                return lzmaDecode(propertiesByte(3, 0, 2), 1 << 20, bound, LZMA_ENDS_WITH_MARKER);
            },
            encodeLzma(data, LzmaSettings(), true), Source::memory, bound + 1);
        for (const DecodeRun* run : {&lzma2, &xz, &raw}) {
            EXPECT_EQ(run->result, LZMA_DECODE_DATA_ERROR);
            EXPECT_LE(run->produced, bound);
            EXPECT_FALSE(run->overrun);
        }
    }
}

struct XzCase {
    const char* name;
    XzSettings settings;
};

// The first xzSettings argument is the check id: 0 none, 1 CRC32, 4 CRC64, 10 SHA-256. The second
// is the filter before LZMA2: 4 for x86, 10 for ARM64. These are followed by the filter's start
// offset, a block size and whether headers give sizes, as the names show.
const XzCase XZ_CASES[] = {
    {"check none", xzSettings(0)},
    {"CRC32", xzSettings(1)},
    {"CRC64", xzSettings(4)},
    {"SHA-256", xzSettings(10)},
    {"preset 0", xzSettings(4, 0, 0, 0, false, lzmaSettings(0, false))},
    {"x86", xzSettings(4, 4, 0, 0, false)},
    {"x86 from 0x1000", xzSettings(1, 4, 0x1000, 0, false)},
    {"ARM64", xzSettings(4, 10, 0, 0, false)},
    {"ARM64 from 0x40000", xzSettings(10, 10, 0x40000, 0, false)},
    {"blocks of 50000", xzSettings(4, 0, 0, 50000, false)},
    {"blocks of 30000 with sizes", xzSettings(1, 0, 0, 30000, true)},
    {"x86 blocks of 40000 with sizes", xzSettings(10, 4, 0, 40000, true)},
};

TEST(Xz, ChecksFiltersAndBlocks) {
    // Sizes 0 and 1 give an empty stream and a one-byte block. With blocks of 50000, the 150000
    // bytes fill three blocks.
    for (const Sample& sample : {Sample{DataKind::binaries, 150000}, Sample{DataKind::text, 0},
                                 Sample{DataKind::text, 1}, Sample{DataKind::random, 3000}}) {
        Bytes data = makeData(sample.kind, sample.size);
        for (const XzCase& c : XZ_CASES) {
            SCOPED_TRACE(nameOf(sample) + ", " + c.name);
            expectRoundTrip([&] { return xzDecode(data.size()); }, encodeXz(data, c.settings),
                            data);
        }
    }
}

// Streams one after another, with stream padding between them and after the last.
TEST(Xz, StreamsAndPadding) {
    Bytes first = makeData(DataKind::text, 40000), second = makeData(DataKind::binaries, 60000);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    Bytes a = encodeXz(first, xzSettings(1)), b = encodeXz(second, xzSettings(10, 4, 0, 0, false));
    // Stream padding must be a multiple of four bytes. resize appends zeros, and the same padding
    // trails the last stream too.
    for (size_t padding : {0, 4, 8, 4096}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        Bytes stream = a;
        stream.resize(stream.size() + padding);
        stream.insert(stream.end(), b.begin(), b.end());
        stream.resize(stream.size() + padding);
        expectRoundTrip([&] { return xzDecode(both.size()); }, stream, both);
    }
    // Two empty streams back to back must decode to nothing under a bound of 0.
    Bytes empty = encodeXz(Bytes(), XzSettings());
    Bytes twoEmpty = empty;
    twoEmpty.insert(twoEmpty.end(), empty.begin(), empty.end());
    expectRoundTrip([&] { return xzDecode(0); }, twoEmpty, Bytes());
}

// Uncompressed chunks amid LZMA chunks, and a block header that gives the sizes.
TEST(Xz, HandMadeBlocks) {
    Bytes text = makeData(DataKind::text, 70000), noise = makeData(DataKind::random, 70000);
    Bytes lzma2 = encodeLzma2(text, LzmaSettings());
    // Dropping the end chunk lets the uncompressed chunks continue the same LZMA2 data without a
    // dictionary reset.
    lzma2.pop_back(); // the end chunk
    Bytes chunks = lzma2;
    // 70000 bytes exceed one chunk's 64 KiB, so the noise takes two chunks of 65536 and 4464
    // bytes.
    Bytes raw = uncompressedChunks(noise, false);
    chunks.insert(chunks.end(), raw.begin(), raw.end());
    chunks.push_back(0);
    Bytes output = text;
    output.insert(output.end(), noise.begin(), noise.end());
    for (bool sizes : {false, true}) {
        XzBlock block{chunks, output, {}, sizes};
        // A new block starts new LZMA2 data, so its first chunk resets the dictionary. The two
        // blocks give 140000 + 70000 = 210000 bytes.
        Bytes only = uncompressedChunks(noise, true);
        only.push_back(0);
        XzBlock second{only, noise, {}, sizes};
        Bytes both = output;
        both.insert(both.end(), noise.begin(), noise.end());
        // Four checks, with and without sizes, make 8 streams, each decoded from memory and from a
        // file.
        for (uint32_t check : {0u, 1u, 4u, 10u}) {
            SCOPED_TRACE(std::string(sizes ? "sizes, " : "") + "check " + std::to_string(check));
            expectRoundTrip([&] { return xzDecode(both.size()); }, buildXz({block, second}, check),
                            both);
        }
    }
}

TEST(Crc64, CheckValue) {
    const char* digits = "123456789";
    // crc64Run works on the register before the final inversion, so the run starts from all ones
    // and its result is inverted. 0x995DC9BBDF1939FA is the standard CRC-64 check value that .xz
    // uses for "123456789".
    uint64_t crc = ~crc64Run(~uint64_t(0), reinterpret_cast<const uint8_t*>(digits), 9);
    EXPECT_EQ(crc, 0x995DC9BBDF1939FAull);
}

// Every length around the folding's steps, from every alignment, in one part or
// two, as liblzma computes it.
TEST(Crc64, AgreesWithLiblzma) {
    Bytes data = makeData(DataKind::random, 600);
    // Starts of 0, 5, 10 and 15 shift the alignment. Lengths step by one up to 200, then by 37
    // (200, 237, 274 and so on) up to the data's end.
    for (size_t start = 0; start < 16; start += 5) {
        for (size_t length = 0; start + length <= data.size(); length += length < 200 ? 1 : 37) {
            const uint8_t* bytes = data.data() + start;
            uint64_t whole = ~crc64Run(~uint64_t(0), bytes, uint32_t(length));
            uint32_t half = uint32_t(length / 2);
            // The first half's register is fed into the second call, so a correct carry-over gives
            // the whole run's value. lzma_crc64 with 0 gives liblzma's CRC of the bytes alone.
            uint64_t parts = ~crc64Run(crc64Run(~uint64_t(0), bytes, half), bytes + half,
                                       uint32_t(length) - half);
            uint64_t control = lzma_crc64(bytes, length, 0);
            ASSERT_EQ(whole, control) << "start " << start << ", length " << length;
            ASSERT_EQ(parts, control) << "start " << start << ", length " << length;
        }
    }
}

// Tens of megabytes through a file: many window wraps, many pump refills.
TEST(LargeData, TextAndProgramsThroughAFile) {
    // 12 MiB of program data then 4 MiB of text make 16 MiB in all, encoded through the x86 filter
    // with CRC64 and LZMA preset 1.
    Bytes data = makeData(DataKind::binaries, size_t(12) << 20);
    Bytes text = makeData(DataKind::text, size_t(4) << 20);
    data.insert(data.end(), text.begin(), text.end());
    expectRoundTrip([&] { return xzDecode(data.size()); },
                    encodeXz(data, xzSettings(4, 4, 0, 0, false, lzmaSettings(1, false))), data);
    expectRoundTrip(
        [&] {
            // The raw stream uses a 1 MiB window, so 16 MiB of output wraps it 16 times. It
            // carries no marker, so the decoder is told the window and the exact size.
            return lzmaDecode(propertiesByte(3, 0, 2), 1 << 20, data.size(), LZMA_ENDS_AT_SIZE);
        },
        encodeLzma(data, lzmaSettings(1, false, 1 << 20), false), data);
}

} // namespace
