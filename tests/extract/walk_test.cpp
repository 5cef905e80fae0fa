// The archive walk over hand-made archives: record order and signatures, names,
// directory entries, data descriptors, methods, the CRC message, read errors.
#include <sys/stat.h>

#include <algorithm>

#include "extract/archive_walk.h"
#include "extract_harness.h"
#include "pipeline/output_sink.h"

namespace {

using WalkTest = ExtractionTest;

Bytes bytesOf(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes SPAN_MARKER = {'P', 'K', 7, 8}, TEMP_SPAN_MARKER = {'P', 'K', '0', '0'};

TEST_F(WalkTest, WalksToTheEndRecordPastCentralRecordsAndComment) {
    Bytes zip = zipArchive(
        {storedEntry("a.txt", textBytes("alpha")), storedEntry("sub/b.txt", textBytes("beta"))},
        "an archive comment");
    useArchive("a.zip", zip);
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(readBytes(hostPath("OUT/a.txt")), textBytes("alpha"));
    EXPECT_EQ(readBytes(hostPath("OUT/sub/b.txt")), textBytes("beta"));
    EXPECT_STREQ(entryName, "sub/b.txt"); // the last central record's name
    EXPECT_EQ(filesUnzipped, 2u);
}

struct SignatureCase {
    const char* what;
    Bytes before; // put in front of the first local header
    int code;
};

TEST_F(WalkTest, SignaturesOfASingleFileArchive) {
    const SignatureCase cases[] = {
        {"temporary spanning marker is ignored", TEMP_SPAN_MARKER, 0},
        {"spanning marker is invalid", SPAN_MARKER, ABORT_FAILED},
        {"unknown bytes are invalid", {'P', 'K', 9, 9}, ABORT_FAILED},
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.what);
        useArchive("s.zip", bytesOf({c.before, zipArchive({storedEntry("x", textBytes("x"))})}));
        overwrite = true;
        RunResult r = run();
        EXPECT_EQ(r.code, c.code);
        if (c.code) {
            EXPECT_EQ(r.lastBox(), "box [Tarvix Self-Extractor] error ok: Invalid ZIP header.  "
                                   "Possible cause: file transfer error. -> ok");
        }
    }
}

TEST_F(WalkTest, NamesOf200BytesPassAnd201End) {
    folder = "C:\\O";
    for (size_t length : {200, 201}) {
        SCOPED_TRACE(length);
        std::string name(length, 'n');
        useArchive("n.zip", zipArchive({storedEntry(name, textBytes("x"))}));
        RunResult r = run();
        if (length == 200) {
            EXPECT_EQ(r.code, 0) << r.transcript;
            EXPECT_EQ(readBytes(hostPath("O/" + name)), textBytes("x"));
        } else {
            EXPECT_EQ(r.code, ABORT_FAILED);
            EXPECT_NE(r.lastBox().find("Zip contains filenames longer than are allowed by\\n"
                                       "Windows. Tarvix Self-Extractor cannot process this\\n"
                                       "Zip file."),
                      std::string::npos)
                << r.lastBox();
        }
    }
}

TEST_F(WalkTest, ACentralRecordWithALongNameEnds) {
    Bytes zip = zipArchive({storedEntry("a", textBytes("a"))});
    // Widen the central record's name length field to 201 (the name is not read).
    size_t central = localRecord(storedEntry("a", textBytes("a"))).size();
    zip[central + 28] = 201;
    useArchive("c.zip", zip);
    RunResult r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_NE(r.lastBox().find("filenames longer"), std::string::npos);
}

// A directory entry's data is passed over whatever its sizes say: a record
// inside it is never read.
TEST_F(WalkTest, DirectoryEntriesAndTheirSizes) {
    ZipEntry next = storedEntry("after.txt", textBytes("after"));
    ZipEntry empty = storedEntry("d/", {});
    ZipEntry skipped = storedEntry("d/", textBytes("zz"));
    skipped.uncompressedSize = 0;
    ZipEntry holding = storedEntry("d/", localRecord(storedEntry("hidden.txt", textBytes("h"))));
    holding.uncompressedSize = 1;
    for (const auto& c : {std::make_pair("both sizes 0", empty),
                          std::make_pair("compressed 2, uncompressed 0", skipped),
                          std::make_pair("a record inside, uncompressed not 0", holding)}) {
        SCOPED_TRACE(c.first);
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
        useArchive(
            "d.zip",
            bytesOf({localRecord(c.second), localRecord(next), {'P', 'K', 5, 6}, Bytes(18, 0)}));
        overwrite = true;
        RunResult r = run();
        EXPECT_EQ(r.code, 0) << r.transcript;
        struct stat st;
        EXPECT_EQ(stat(hostPath("OUT/d").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(readBytes(hostPath("OUT/after.txt")), textBytes("after"));
        EXPECT_NE(stat(hostPath("OUT/hidden.txt").c_str(), &st), 0);
    }
}

// Bit 3: 16 bytes follow the data, whether the entry was extracted or skipped.
TEST_F(WalkTest, DataDescriptorsAreSkipped) {
    ZipEntry first = storedEntry("a.txt", textBytes("new a"));
    first.flags = 8;
    first.trailer = Bytes{'P', 'K', 7, 8};
    first.trailer.resize(16, 0xEE);
    Bytes zip = zipArchive({first, storedEntry("b.txt", textBytes("b"))});
    useArchive("dd.zip", zip);
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(readBytes(hostPath("OUT/a.txt")), textBytes("new a"));

    writeBytes(hostPath("OUT/a.txt"), textBytes("old"));
    answers = "no";
    r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(readBytes(hostPath("OUT/a.txt")), textBytes("old"));
    EXPECT_EQ(readBytes(hostPath("OUT/b.txt")), textBytes("b"));
}

// A streamed entry (bit 3) whose local header was never completed: without any
// sizes it reads as an empty file and the walk then lands inside its data; with
// the uncompressed size alone (Info-ZIP writes it so) the empty file is not the
// size it declares. Either way the run ends with a message.
TEST_F(WalkTest, AStreamedEntryWithoutSizesEndsCleanly) {
    for (uint32_t declared : {0u, 5000u}) {
        SCOPED_TRACE(declared);
        ZipEntry streamed = deflatedEntry("s.txt", Bytes(5000, 's'));
        uint32_t crc = streamed.crc, size = streamed.compressedSize;
        streamed.flags = 8;
        streamed.crc = streamed.compressedSize = 0;
        streamed.uncompressedSize = declared;
        streamed.trailer = {'P', 'K', 7, 8};
        for (uint32_t v : {crc, size, 5000u})
            for (int i = 0; i < 4; i++)
                streamed.trailer.push_back(uint8_t(v >> (8 * i)));
        useArchive("s.zip", zipArchive({streamed}));
        RunResult r = run();
        EXPECT_EQ(r.code, ABORT_FAILED);
        EXPECT_NE(r.lastBox().find(declared ? "file C:\\\\OUT\\\\s.txt is incomplete or damaged"
                                            : "Invalid ZIP header"),
                  std::string::npos)
            << r.transcript;
    }
}

TEST_F(WalkTest, AnEmptyNameIsAFileEntry) {
    useArchive("e.zip", zipArchive({storedEntry("", textBytes("x"))}));
    RunResult r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_EQ(
        r.lastBox(),
        "box [Tarvix Self-Extractor] error ok: Can't create output file: C:\\\\OUT\\\\ -> ok");
}

TEST_F(WalkTest, MethodsOtherThanStoredAndDeflated) {
    ZipEntry twelve = storedEntry("m.bin", textBytes("data"));
    twelve.method = 12;
    useArchive("m.zip", zipArchive({twelve}));
    RunResult r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_EQ(r.lastBox(),
              "box [Tarvix Self-Extractor] error ok: Unsupported compression method -> ok");
    EXPECT_TRUE(readBytes(hostPath("OUT/m.bin")).empty());
    EXPECT_EQ(filesUnzipped, 0u);

    ZipEntry empty = storedEntry("z.bin", {});
    empty.method = 12; // compressed size 0: the method is not looked at
    useArchive("z.zip", zipArchive({empty}));
    r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    struct stat st;
    EXPECT_EQ(stat(hostPath("OUT/z.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mtime, dosTime(empty.date, empty.time));
}

TEST_F(WalkTest, BadCrcNamesComputedThenStoredValue) {
    ZipEntry e = storedEntry("a.txt", textBytes("alpha"));
    uint32_t computed = e.crc;
    e.crc = 0x12345678;
    useArchive("c.zip", zipArchive({e}));
    RunResult r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    char expected[200];
    snprintf(expected, sizeof expected,
             "box [Tarvix Self-Extractor] error ok: ZIP damaged: file C:\\\\OUT\\\\a.txt: Bad CRC "
             "%08x (should be 12345678).  Possible cause: file transfer error. -> ok",
             computed);
    EXPECT_EQ(r.lastBox(), expected);
    // The complete file stays, with its time set.
    EXPECT_EQ(readBytes(hostPath("OUT/a.txt")), textBytes("alpha"));
    struct stat st;
    stat(hostPath("OUT/a.txt").c_str(), &st);
    EXPECT_EQ(st.st_mtime, dosTime(e.date, e.time));
    EXPECT_EQ(filesUnzipped, 1u);
}

// A damaged deflate stream that still ends where it should, with the size the
// header declares, shows as a bad CRC, and the file as written stays: a flipped
// byte inside a stored block.
TEST_F(WalkTest, ADamagedStreamThatEndsWellEndsWithTheCrcMessage) {
    Bytes text;
    for (int i = 0; i < 4000; i++) {
        std::string line = "line " + std::to_string(i * 7919 % 1000) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    ZipEntry e = storedEntry("d.txt", text);
    e.method = 8;
    e.data = {1, uint8_t(text.size()), uint8_t(text.size() >> 8), uint8_t(~text.size()),
              uint8_t(~text.size() >> 8)}; // one final stored block
    e.data.insert(e.data.end(), text.begin(), text.end());
    e.compressedSize = uint32_t(e.data.size());
    e.data[e.data.size() / 2] ^= 0x55;
    useArchive("d.zip", zipArchive({e}));
    RunResult r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_NE(r.lastBox().find("ZIP damaged: file C:\\\\OUT\\\\d.txt: Bad CRC "), std::string::npos)
        << r.lastBox();
    EXPECT_EQ(readBytes(hostPath("OUT/d.txt")), Bytes(e.data.begin() + 5, e.data.end()));
}

// Truncating the archive inside each record gives that record's read error code.
TEST_F(WalkTest, ReadErrorsCarryTheCodeOfTheShortRead) {
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 13);
    ZipEntry e = storedEntry("a.bin", data);
    Bytes zip = zipArchive({e});
    size_t local = localRecord(e).size(), central = local + 46 + 5;
    struct Case {
        size_t keep;
        int code;
    } cases[] = {{0, 9},
                 {2, 9},
                 {4 + 10, 4},
                 {30 + 3, 1},
                 {30 + 5 + 100, 2},
                 {local + 4 + 10, 6},
                 {local + 46 + 2, 1},
                 {central + 4 + 5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        useArchive("t.zip", Bytes(zip.begin(), zip.begin() + long(c.keep)));
        overwrite = true;
        RunResult r = run();
        EXPECT_EQ(r.code, ABORT_FAILED);
        EXPECT_EQ(r.lastBox(), "box [Tarvix Self-Extractor] error ok: Error reading C:\\\\t.zip.  "
                               "Possible cause: bad disk or file transfer error. <" +
                                   std::to_string(c.code) + "> -> ok");
    }
}

// The sink counts full 2048-byte buffers only; the last part of each entry is not.
TEST_F(WalkTest, BytesWrittenCountsFullBuffersOnly) {
    struct Case {
        std::vector<size_t> sizes;
        uint32_t written;
    } cases[] = {{{5000}, 4096}, {{2047, 100, 2000, 1}, 0}, {{2048, 2049}, 4096}};
    for (const Case& c : cases) {
        std::vector<ZipEntry> entries;
        for (size_t i = 0; i < c.sizes.size(); i++)
            entries.push_back(storedEntry("f" + std::to_string(i), Bytes(c.sizes[i], 'q')));
        useArchive("w.zip", zipArchive(entries));
        overwrite = true;
        RunResult r = run();
        EXPECT_EQ(r.code, 0) << r.transcript;
        EXPECT_EQ(bytesWritten, c.written);
        EXPECT_EQ(filesUnzipped, c.sizes.size());
    }
}

TEST_F(WalkTest, FarSkipsNeverMoveBackward) {
    // A directory entry whose compressed size would be a backward move as a signed
    // 32-bit number: the walk moves forward past the end and reports a read error.
    ZipEntry d = storedEntry("d/", {});
    d.compressedSize = 0xFFFFFFE2; // -30
    useArchive("far.zip", zipArchive({d}));
    RunResult r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_NE(r.lastBox().find("<9>"), std::string::npos) << r.lastBox();
}

} // namespace
