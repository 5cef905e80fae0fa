// Where an entry's data ends: a deflate stream must reach its final block within
// the compressed size, and every entry must give exactly the uncompressed size its
// header declares, whatever guards it (a CRC, the traditional check, AES with and
// without its CRC). The damage is made at test time, before encryption, so that
// the encryption and an AES entry's code are authentic and only the data is at
// fault. An AES entry that fails is not kept; any other keeps what was written.
// A file already in the entry's place keeps its content unless the entry is
// whole and checked.
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "extract_harness.h"
#include "pipeline/aes_decryption.h"
#include "pipeline/crc32.h"
#include "pipeline/decryption.h"
#include "pipeline/exit_code.h"

namespace {

const char* SECRET = "s3cret";
const char* DAMAGED_BOX = "box [Tarvix Self-Extractor] error ok: ZIP damaged: file "
                          "C:\\\\OUT\\\\e.txt is incomplete or damaged.  Possible cause: file "
                          "transfer error. -> ok";

enum Kind { PLAIN, TRADITIONAL, AE1, AE2 };
enum Data {
    WHOLE_DEFLATED,
    WHOLE_STORED,
    EMPTY_DEFLATED,
    STREAM_CUT,   // the deflate stream's second half missing
    BLOCK_TYPE_3, // every block but the last, then a final block of the reserved type
    SIZE_TOO_BIG, // the uncompressed size one more than the data gives
    SIZE_TOO_SMALL,
    STORED_CUT,    // stored, the compressed size half the uncompressed one
    HIDDEN_RECORD, // a whole stream, then a local record no central directory lists
};
enum Left { WHOLE, PREFIX, NOTHING };
const char* KIND_NAMES[] = {"plain", "traditional", "AE-1", "AE-2"};
const char* DATA_NAMES[] = {"whole, deflated", "whole, stored",   "empty",
                            "stream cut",      "block type 3",    "size too big",
                            "size too small",  "stored data cut", "record hidden after"};

Bytes content(Data data) {
    if (data == EMPTY_DEFLATED) return {};
    std::string text;
    for (int i = 0; i < 6000; i++)
        text += "line " + std::to_string(i * 7919 % 10007) + " of the entry\n";
    return textBytes(text);
}

// The entry's data as it will be stored, before encryption.
ZipEntry plainEntry(Data data) {
    const Bytes text = content(data);
    ZipEntry e = deflatedEntry("e.txt", text);
    switch (data) {
    case WHOLE_STORED:
        e = storedEntry("e.txt", text);
        break;
    case STREAM_CUT:
        e.data.resize(e.data.size() / 2);
        break;
    case BLOCK_TYPE_3:
        e.data = deflated(text, false);
        e.data.push_back(0x07); // final block, type 3
        break;
    case SIZE_TOO_BIG:
        e.uncompressedSize++;
        break;
    case SIZE_TOO_SMALL:
        e.uncompressedSize--;
        break;
    case STORED_CUT:
        e = storedEntry("e.txt", text);
        e.data.resize(e.data.size() / 2);
        break;
    case HIDDEN_RECORD: {
        Bytes hidden = localRecord(storedEntry("hidden.txt", textBytes("smuggled")));
        e.data.insert(e.data.end(), hidden.begin(), hidden.end());
        break;
    }
    default:
        break;
    }
    e.compressedSize = uint32_t(e.data.size());
    return e;
}

// The 12-byte header (its check byte the CRC's high byte) and the data, encrypted.
void encryptTraditional(ZipEntry& e) {
    Bytes out(ENCRYPTION_HEADER_SIZE);
    for (uint32_t i = 0; i + 1 < ENCRYPTION_HEADER_SIZE; i++)
        out[i] = uint8_t(i * 41 + 3);
    out.back() = encryptionCheckByte(false, 0, e.crc);
    out.insert(out.end(), e.data.begin(), e.data.end());
    buildCrcTable();
    initKeys(SECRET);
    for (uint8_t& byte : out) {
        uint8_t plain = byte;
        byte ^= decryptByte();
        updateKeys(plain);
    }
    e.data = out;
    e.compressedSize = uint32_t(out.size());
    e.flags |= 1;
}

// Method 99 with the 0x9901 field; salt, verifier, the data encrypted and the
// authentication code of exactly that data. The second version stores CRC 0.
void encryptAes(ZipEntry& e, uint16_t version) {
    aesField = AesField{version, {'A', 'E'}, 1, e.method};
    const uint32_t head = aesSaltSize() + AES_VERIFIER_SIZE;
    Bytes out(head + e.data.size() + AES_CODE_SIZE);
    for (uint32_t i = 0; i < aesSaltSize(); i++)
        out[i] = uint8_t(i * 37 + 11);
    ASSERT_TRUE(startAesEncryption(SECRET, out.data()));
    std::copy(e.data.begin(), e.data.end(), out.begin() + head);
    aesEncryptBytes(out.data() + head, uint32_t(e.data.size()));
    endAesEncryption(out.data() + head + e.data.size());
    const uint8_t* field = reinterpret_cast<const uint8_t*>(&aesField);
    e.extra = {uint8_t(AES_EXTRA_FIELD), uint8_t(AES_EXTRA_FIELD >> 8), sizeof aesField, 0};
    e.extra.insert(e.extra.end(), field, field + sizeof aesField);
    e.data = out;
    e.compressedSize = uint32_t(out.size());
    e.method = AES_METHOD;
    e.flags |= 1;
    if (version == 2) e.crc = 0;
}

ZipEntry entryOf(Kind kind, Data data) {
    ZipEntry e = plainEntry(data);
    if (kind == TRADITIONAL) encryptTraditional(e);
    if (kind == AE1 || kind == AE2) encryptAes(e, kind == AE1 ? 1 : 2);
    return e;
}

struct DataCase {
    Kind kind;
    Data data;
    uint32_t exitCode;
    Left left;
};
const DataCase DATA_CASES[] = {
    {PLAIN, WHOLE_DEFLATED, EXIT_DONE, WHOLE},
    {PLAIN, WHOLE_STORED, EXIT_DONE, WHOLE},
    {PLAIN, EMPTY_DEFLATED, EXIT_DONE, WHOLE},
    {PLAIN, STREAM_CUT, EXIT_FAILED, PREFIX},
    {PLAIN, BLOCK_TYPE_3, EXIT_FAILED, PREFIX},
    {PLAIN, SIZE_TOO_BIG, EXIT_FAILED, WHOLE},
    {PLAIN, SIZE_TOO_SMALL, EXIT_FAILED, WHOLE},
    {PLAIN, STORED_CUT, EXIT_FAILED, PREFIX},
    {PLAIN, HIDDEN_RECORD, EXIT_FAILED, WHOLE},
    {TRADITIONAL, WHOLE_DEFLATED, EXIT_DONE, WHOLE},
    {TRADITIONAL, WHOLE_STORED, EXIT_DONE, WHOLE},
    {TRADITIONAL, EMPTY_DEFLATED, EXIT_DONE, WHOLE},
    {TRADITIONAL, STREAM_CUT, EXIT_FAILED, PREFIX},
    {TRADITIONAL, BLOCK_TYPE_3, EXIT_FAILED, PREFIX},
    {TRADITIONAL, SIZE_TOO_BIG, EXIT_FAILED, WHOLE},
    {TRADITIONAL, SIZE_TOO_SMALL, EXIT_FAILED, WHOLE},
    {TRADITIONAL, STORED_CUT, EXIT_FAILED, PREFIX},
    {TRADITIONAL, HIDDEN_RECORD, EXIT_FAILED, WHOLE},
    {AE1, WHOLE_DEFLATED, EXIT_DONE, WHOLE},
    {AE1, WHOLE_STORED, EXIT_DONE, WHOLE},
    {AE1, EMPTY_DEFLATED, EXIT_DONE, WHOLE},
    {AE1, STREAM_CUT, EXIT_FAILED, NOTHING},
    {AE1, BLOCK_TYPE_3, EXIT_FAILED, NOTHING},
    {AE1, SIZE_TOO_BIG, EXIT_FAILED, NOTHING},
    {AE1, SIZE_TOO_SMALL, EXIT_FAILED, NOTHING},
    {AE1, STORED_CUT, EXIT_FAILED, NOTHING},
    {AE1, HIDDEN_RECORD, EXIT_FAILED, NOTHING},
    {AE2, WHOLE_DEFLATED, EXIT_DONE, WHOLE},
    {AE2, WHOLE_STORED, EXIT_DONE, WHOLE},
    {AE2, EMPTY_DEFLATED, EXIT_DONE, WHOLE},
    {AE2, STREAM_CUT, EXIT_FAILED, NOTHING},
    {AE2, BLOCK_TYPE_3, EXIT_FAILED, NOTHING},
    {AE2, SIZE_TOO_BIG, EXIT_FAILED, NOTHING},
    {AE2, SIZE_TOO_SMALL, EXIT_FAILED, NOTHING},
    {AE2, STORED_CUT, EXIT_FAILED, NOTHING},
    {AE2, HIDDEN_RECORD, EXIT_FAILED, NOTHING},
};

struct DataEndTest : ExtractionTest {
    bool exists(const std::string& relative) {
        struct stat st;
        return stat(hostPath(relative).c_str(), &st) == 0;
    }
};

TEST_F(DataEndTest, DataThatEndsEarlyOrLateEndsTheRun) {
    for (const DataCase& c : DATA_CASES) {
        SCOPED_TRACE(std::string(KIND_NAMES[c.kind]) + ", " + DATA_NAMES[c.data]);
        const Bytes text = content(c.data);
        useArchive("e.zip", zipArchive({entryOf(c.kind, c.data), storedEntry("z.txt", {'z'})}));
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
        password = c.kind == PLAIN ? "" : SECRET;
        RunResult r = run();
        EXPECT_EQ(finalExitCode(), c.exitCode) << r.transcript;
        if (c.exitCode == EXIT_DONE) {
            EXPECT_EQ(r.code, 0) << r.transcript;
            EXPECT_TRUE(r.boxes.empty()) << r.transcript;
        } else {
            EXPECT_EQ(r.code, ABORT_FAILED);
            EXPECT_EQ(r.lastBox(), DAMAGED_BOX);
            EXPECT_FALSE(exists("OUT/z.txt")) << "the run went on";
        }
        EXPECT_FALSE(exists("OUT/hidden.txt"));
        EXPECT_EQ(exists("OUT/e.txt"), c.left != NOTHING);
        if (c.left == NOTHING) continue;
        const Bytes written = readBytes(hostPath("OUT/e.txt"));
        if (c.left == WHOLE) {
            EXPECT_EQ(written, text);
        } else {
            EXPECT_LT(written.size(), text.size());
            EXPECT_TRUE(std::equal(written.begin(), written.end(), text.begin()));
        }
    }
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The same entries over a file already there, replaced without a question and
// after one: only a whole, checked entry takes its place; whatever else the
// entry left is gone, and nothing else stays in the folder.
TEST_F(DataEndTest, AnExistingFileGivesWayOnlyToAWholeCheckedEntry) {
    const Bytes old = textBytes("the user's own file\n");
    for (bool asked : {false, true}) {
        for (const DataCase& c : DATA_CASES) {
            SCOPED_TRACE(std::string(asked ? "asked, " : "") + KIND_NAMES[c.kind] + ", " +
                         DATA_NAMES[c.data]);
            useArchive("e.zip", zipArchive({entryOf(c.kind, c.data)}));
            runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
            mkdir(hostPath("OUT").c_str(), 0777);
            writeBytes(hostPath("OUT/e.txt"), old);
            password = c.kind == PLAIN ? "" : SECRET;
            overwrite = !asked;
            answers = asked ? "yes" : "";
            RunResult r = run();
            EXPECT_EQ(finalExitCode(), c.exitCode) << r.transcript;
            EXPECT_EQ(readBytes(hostPath("OUT/e.txt")),
                      c.exitCode == EXIT_DONE ? content(c.data) : old);
            EXPECT_EQ(namesIn(hostPath("OUT")), std::vector<std::string>{"e.txt"});
        }
    }
}

// sfxrun, the same engine as a program: a damaged AE-2 entry ends it with exit
// code 2, the damaged-file message and no file; a plain entry with a wrong size
// with the same code and message, its file kept.
TEST_F(DataEndTest, SfxrunEndsWithTheSameCode) {
    const struct Case {
        Kind kind;
        Data data;
        bool kept;
    } cases[] = {
        {AE2, STREAM_CUT, false}, {AE2, SIZE_TOO_SMALL, false}, {PLAIN, SIZE_TOO_BIG, true}};
    std::ofstream(hostPath("pw")) << SECRET << "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KIND_NAMES[c.kind]) + ", " + DATA_NAMES[c.data]);
        writeBytes(hostPath("e.zip"), zipArchive({entryOf(c.kind, c.data)}));
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")) + " " + shellQuoted(hostPath("e.exe")));
        ASSERT_EQ(runCommand(std::string(MKSFX_PATH) + " --quiet --stub " + SFX_STUB_PATH +
                             " --zip " + shellQuoted(hostPath("e.zip")) + " --out " +
                             shellQuoted(hostPath("e.exe")) +
                             (c.kind == PLAIN ? "" : " --password")),
                  0);
        std::string transcript = hostPath("transcript");
        int status = runCommand(std::string(SFXRUN_PATH) + " --drive C=" + shellQuoted(root) +
                                " --password-file " + shellQuoted(hostPath("pw")) + " " +
                                shellQuoted(hostPath("e.exe")) + " '/AUTO C:\\OUT' </dev/null >" +
                                shellQuoted(transcript) + " 2>&1");
        EXPECT_EQ(status, int(EXIT_FAILED));
        std::stringstream text;
        text << std::ifstream(transcript).rdbuf();
        EXPECT_NE(text.str().find("ZIP damaged: file C:\\\\OUT\\\\e.txt is incomplete or damaged."),
                  std::string::npos)
            << text.str();
        EXPECT_EQ(exists("OUT/e.txt"), c.kept);
    }
}

} // namespace
