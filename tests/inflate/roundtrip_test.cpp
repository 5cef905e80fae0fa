// Round trips: streams made by zlib (every level and strategy, window sizes 512 to
// 32 KiB), libdeflate (levels 1 to 12) and 7z, of four kinds of data and sizes
// around the window's, inflated from memory and from a file through the pump;
// compared byte for byte and by CRC-32, with the hand-overs the sink saw.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include "inflate/inflater.h"
#include "inflate_support.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/output_sink.h"
#include "posix_platform.h"

namespace {

struct Compressor {
    std::string name;
    std::function<Bytes(const Bytes&)> compress;
};

std::vector<Compressor> allCompressors() {
    std::vector<Compressor> list;
    for (int level = 0; level <= 9; level++)
        list.push_back({"zlib" + std::to_string(level),
                        [level](const Bytes& d) { return zlibDeflate(d, level, Z_DEFAULT_STRATEGY); }});
    const std::pair<const char*, int> strategies[] = {
        {"Filtered", Z_FILTERED}, {"HuffmanOnly", Z_HUFFMAN_ONLY}, {"Rle", Z_RLE}, {"Fixed", Z_FIXED}};
    for (auto s : strategies)
        list.push_back({std::string("zlib6") + s.first,
                        [s](const Bytes& d) { return zlibDeflate(d, 6, s.second); }});
    for (int bits = 9; bits <= 14; bits++)
        list.push_back({"zlib9Window" + std::to_string(bits),
                        [bits](const Bytes& d) { return zlibDeflate(d, 9, Z_DEFAULT_STRATEGY, bits); }});
    for (int level = 1; level <= 12; level++)
        list.push_back({"libdeflate" + std::to_string(level),
                        [level](const Bytes& d) { return libdeflateCompress(d, level); }});
    list.push_back({"sevenZip", sevenZipDeflate});
    return list;
}

const Compressor& compressorNamed(const std::string& name) {
    static const std::vector<Compressor> list = allCompressors();
    for (const Compressor& c : list)
        if (c.name == name) return c;
    throw std::runtime_error("no compressor " + name);
}

std::vector<std::string> names(std::initializer_list<const char*> only = {}) {
    std::vector<std::string> out;
    if (only.size()) {
        for (const char* n : only) out.push_back(n);
        return out;
    }
    for (const Compressor& c : allCompressors()) out.push_back(c.name);
    return out;
}

const DataKind allKinds[] = {DataKind::random, DataKind::text, DataKind::zeros, DataKind::binaries};

typedef std::tuple<std::string, DataKind, size_t> RoundTrip;

void expectRoundTrip(const Bytes& data, const Bytes& stream, Source source) {
    InflateRun run = runInflate(stream, source);
    ASSERT_EQ(run.result, INFLATE_OK);
    ASSERT_EQ(run.handedOn.size(), data.size());
    ASSERT_TRUE(run.handedOn == data) << "output differs";
    EXPECT_EQ(crcOf(run.handedOn), uint32_t(crc32(0, data.data(), uInt(data.size()))));
    // The window leaves in full 32768-byte pieces, the rest once at the end.
    std::vector<uint32_t> expected(data.size() / WINDOW_SIZE, WINDOW_SIZE);
    if (data.size() % WINDOW_SIZE) expected.push_back(uint32_t(data.size() % WINDOW_SIZE));
    EXPECT_EQ(run.handOvers, expected);
    // At most the last code's lookahead is asked for past the stream, and the
    // stream is used to its last byte.
    EXPECT_LE(run.missingBytes, 1u);
    EXPECT_EQ(run.inputLeft, 0);
}

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, MemoryAndFile) {
    const Compressor& c = compressorNamed(std::get<0>(GetParam()));
    Bytes data = makeData(std::get<1>(GetParam()), std::get<2>(GetParam()));
    Bytes stream = c.compress(data);
    if (stream.empty() && c.name == "sevenZip") GTEST_SKIP() << "7z stored the data (or is missing)";
    expectRoundTrip(data, stream, Source::memory);
    expectRoundTrip(data, stream, Source::file);
}

std::string roundTripName(const ::testing::TestParamInfo<RoundTrip>& info) {
    return std::get<0>(info.param) + "_" + kindName(std::get<1>(info.param)) + "_" +
           std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Small, RoundTrips,
                         ::testing::Combine(::testing::ValuesIn(names()), ::testing::ValuesIn(allKinds),
                                            ::testing::Values(0, 1, 32767, 32768, 32769, 65536, 70001)),
                         roundTripName);

INSTANTIATE_TEST_SUITE_P(Large, RoundTrips,
                         ::testing::Combine(::testing::ValuesIn(names({"zlib1", "zlib9", "zlib6HuffmanOnly",
                                                                        "zlib6Rle", "zlib6Fixed", "zlib9Window9",
                                                                        "libdeflate6", "libdeflate12",
                                                                        "sevenZip"})),
                                            ::testing::ValuesIn(allKinds),
                                            ::testing::Values(size_t(3) << 20)),
                         roundTripName);

// The whole way through the sink's file mode: the file written and the running
// CRC are those of the data.
TEST(RoundTrip, FileModeSinkWritesTheDataAndItsCrc) {
    setUpEngine();
    Bytes data = makeData(DataKind::text, 200000);
    Bytes stream = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    char name[] = "/tmp/inflate_out_XXXXXX";
    close(mkstemp(name));
    outputFile = createFile(windowsPathOf(name).c_str());
    ASSERT_NE(outputFile, FILE_ERROR);
    outputCursor = outputBuffer;
    outputFill = 0;
    bytesWritten = progressMark = 0;
    crcValue = 0xFFFFFFFF;
    GuardedBlock block(stream.size());
    memcpy(block.data(), stream.data(), stream.size());
    startMemoryInput(block.data(), uint32_t(stream.size()));
    ASSERT_EQ(inflate(), INFLATE_OK);
    endMemoryInput();
    // What extraction does with the sink's rest.
    crcUpdate(outputBuffer, uint32_t(outputFill));
    writeFile(outputFile, outputBuffer, uint32_t(outputFill));
    closeFile(outputFile);
    outputFile = 0;
    EXPECT_EQ(~crcValue, uint32_t(crc32(0, data.data(), uInt(data.size()))));
    EXPECT_EQ(bytesWritten, data.size() / 2048 * 2048);
    std::ifstream in(name, std::ios::binary);
    Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(name);
    EXPECT_TRUE(written == data);
}

} // namespace
