// An entry's data ends where its compressed size says, whatever its stream does:
// a deflate, LZMA or XZ stream that ends early, with a local record hidden in the
// rest, right after the stream or where the next 2 KiB read of the entry begins,
// fails as damaged, and the hidden record is never unzipped.
#include <sys/stat.h>

#include "extract_harness.h"
#include "lzma/zip_methods.h"
#include "lzma_peers.h"
#include "pipeline/exit_code.h"

namespace {

enum Method { DEFLATE, LZMA_WITH_MARKER, LZMA_AT_SIZE, XZ };
const char* METHOD_NAMES[] = {"deflate", "LZMA with end marker", "LZMA ending at its size", "XZ"};

Bytes content() {
    std::string text;
    for (int i = 0; i < 900; i++)
        text += "row " + std::to_string(i * 7919 % 10007) + "\n";
    return textBytes(text);
}

// The entry's data as the method stores it, and its general purpose flags.
Bytes streamOf(Method method, const Bytes& text, uint16_t* flags) {
    *flags = 0;
    if (method == DEFLATE) return deflated(text);
    if (method == XZ) return encodeXz(text, xzSettings(1));
    LzmaSettings settings = lzmaSettings(6, false, 1 << 16);
    const uint32_t dictionary = 1 << 16;
    Bytes data = {0x10, 0x02, 5, 0, propertiesByte(3, 0, 2)};
    for (int i = 0; i < 4; i++)
        data.push_back(uint8_t(dictionary >> (8 * i)));
    bool marker = method == LZMA_WITH_MARKER;
    if (marker) *flags = LZMA_END_MARKER_FLAG;
    Bytes stream = encodeLzma(text, settings, marker);
    data.insert(data.end(), stream.begin(), stream.end());
    return data;
}

ZipEntry streamEntry(Method method, const Bytes& text) {
    const uint16_t methodIds[] = {8, LZMA_METHOD, LZMA_METHOD, XZ_METHOD};
    ZipEntry e;
    e.name = "e.bin";
    e.method = methodIds[method];
    e.data = streamOf(method, text, &e.flags);
    e.crc = crcOf(text);
    e.compressedSize = uint32_t(e.data.size());
    e.uncompressedSize = uint32_t(text.size());
    return e;
}

struct HiddenRecordTest : ExtractionTest {
    bool exists(const std::string& relative) {
        struct stat st;
        return stat(hostPath(relative).c_str(), &st) == 0;
    }
};

TEST_F(HiddenRecordTest, ARecordInsideAnEntrysDataIsNeverUnzipped) {
    const Bytes text = content();
    const Bytes hidden = localRecord(storedEntry("hidden.txt", textBytes("smuggled")));
    for (Method method : {DEFLATE, LZMA_WITH_MARKER, LZMA_AT_SIZE, XZ}) {
        for (bool atReadBoundary : {false, true}) {
            SCOPED_TRACE(std::string(METHOD_NAMES[method]) +
                         (atReadBoundary ? ", at the next 2 KiB read" : ", right after"));
            ZipEntry e = streamEntry(method, text);
            ASSERT_NE(e.data.size() % 2048, 0u);
            if (atReadBoundary) e.data.resize((e.data.size() + 2047) / 2048 * 2048, 0);
            e.data.insert(e.data.end(), hidden.begin(), hidden.end());
            e.compressedSize = uint32_t(e.data.size());
            useArchive("h.zip", zipArchive({storedEntry("a.txt", textBytes("a")), e,
                                            storedEntry("z.txt", textBytes("z"))}));
            runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
            RunResult r = run();
            EXPECT_EQ(r.code, ABORT_FAILED) << r.transcript;
            EXPECT_EQ(finalExitCode(), EXIT_FAILED);
            EXPECT_NE(r.lastBox().find("file C:\\\\OUT\\\\e.bin is incomplete or damaged"),
                      std::string::npos)
                << r.transcript;
            EXPECT_TRUE(exists("OUT/a.txt"));
            EXPECT_FALSE(exists("OUT/hidden.txt"));
            EXPECT_FALSE(exists("OUT/z.txt"));
        }
    }
}

// The same stream without anything after it unzips: the table above fails for
// what follows the stream, not for the stream.
TEST_F(HiddenRecordTest, TheSameStreamsAloneUnzip) {
    const Bytes text = content();
    for (Method method : {DEFLATE, LZMA_WITH_MARKER, LZMA_AT_SIZE, XZ}) {
        SCOPED_TRACE(METHOD_NAMES[method]);
        useArchive("h.zip",
                   zipArchive({streamEntry(method, text), storedEntry("z.txt", textBytes("z"))}));
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
        RunResult r = run();
        EXPECT_EQ(r.code, 0) << r.transcript;
        EXPECT_EQ(readBytes(hostPath("OUT/e.bin")), text);
        EXPECT_TRUE(exists("OUT/z.txt"));
    }
}

} // namespace
