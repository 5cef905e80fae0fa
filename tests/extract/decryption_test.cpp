// Traditional decryption against archives that Info-ZIP zip and 7-Zip encrypted:
// right, wrong and missing passwords, the two check-byte rules, mixed entries, and
// encryption headers that are short or missing.
#include "extract_harness.h"
#include "pipeline/abort.h"
#include "pipeline/decryption.h"
#include "startup/process_state.h"

namespace {

TEST(Keys, AnEmptyPasswordLeavesTheStartValues) {
    prepareExtractionEngine();
    initKeys("");
    EXPECT_EQ(key0, 0x12345678u);
    EXPECT_EQ(key1, 0x23456789u);
    EXPECT_EQ(key2, 0x34567890u);
}

// Fixed texts so the archives are the same on every run.
void makeSource(const std::string& root) {
    runCommand("mkdir -p " + shellQuoted(root + "/src/sub"));
    writeBytes(root + "/src/a.txt", textBytes(std::string(3000, 'a') + "end\n"));
    writeBytes(root + "/src/sub/b.bin", Bytes(7000, 0x5B));
    writeBytes(root + "/src/empty", {});
}

const char* ZIP_BOX_MISSING = "box [Tarvix Self-Extractor] error ok: No password specified -> ok";
const char* ZIP_BOX_WRONG = "box [Tarvix Self-Extractor] error ok: Incorrect password specified -> ok";

struct Maker {
    const char* what;
    const char* command; // run in src; makes ../e.zip
    bool dataDescriptor; // the tool sets bit 3 (check byte from the time)
};
const Maker makers[] = {
    {"zip -P", "zip -q -0 -r -P secret ../e.zip .", true},
    {"7z ZipCrypto", "7z a -bd -tzip -mx=0 -mem=ZipCrypto -psecret ../e.zip . >/dev/null", false},
};

struct DecryptionTest : ExtractionTest {
    // The source encrypted by the maker's tool; empty when the tool is missing.
    Bytes encryptedArchive(const Maker& m) {
        std::string tool = std::string(m.command).substr(0, 2) == "7z" ? "7z" : "zip";
        if (!toolExists(tool)) return {};
        runCommand("rm -f " + shellQuoted(hostPath("e.zip")));
        EXPECT_EQ(runCommand("cd " + shellQuoted(hostPath("src")) + " && " + m.command), 0);
        return readBytes(hostPath("e.zip"));
    }
};

TEST_F(DecryptionTest, PasswordsRightWrongAndMissing) {
    makeSource(root);
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.what);
        Bytes zip = encryptedArchive(m);
        if (zip.empty()) continue;
        useArchive("e.zip", zip);
        struct Case {
            std::string password;
            int code;
            const char* box;
        } cases[] = {{"secret", 0, nullptr}, {"Secret", ABORT_FAILED, ZIP_BOX_WRONG},
                     {"", ABORT_FAILED, ZIP_BOX_MISSING}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.password);
            runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
            password = c.password;
            RunResult r = run();
            EXPECT_EQ(r.code, c.code) << r.transcript;
            if (c.box) {
                EXPECT_EQ(r.lastBox(), c.box);
            }
        }
        runCommand("rm -rf " + shellQuoted(hostPath("ref")));
        runCommand("unzip -q -P secret " + shellQuoted(hostPath("e.zip")) + " -d " +
                   shellQuoted(hostPath("ref")));
        password = "secret";
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
        EXPECT_EQ(run().code, 0);
        EXPECT_EQ(treeDifference(hostPath("ref"), hostPath("OUT")), "");
        EXPECT_EQ(mtimeDifference(hostPath("ref"), hostPath("OUT")), "");
    }
}

// Which header byte is the check byte: the time's high byte with bit 3, the CRC's
// high byte without. Spoiling the other one never fails the password check.
TEST_F(DecryptionTest, TheCheckByteFollowsBit3) {
    makeSource(root);
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.what);
        Bytes zip = encryptedArchive(m);
        if (zip.empty()) continue;
        // The first encrypted local header.
        size_t at = 0;
        while (!(zip[at] == 'P' && zip[at + 1] == 'K' && zip[at + 2] == 3 && zip[at + 3] == 4 &&
                 (zip[at + 6] & 1)))
            at++;
        EXPECT_EQ((zip[at + 6] & 8) != 0, m.dataDescriptor);
        const size_t timeHigh = at + 11, crcHigh = at + 17;
        for (size_t spoiled : {timeHigh, crcHigh}) {
            Bytes changed = zip;
            changed[spoiled] ^= 0x40;
            useArchive("c.zip", changed);
            password = "secret";
            overwrite = true;
            RunResult r = run();
            bool checked = (spoiled == timeHigh) == m.dataDescriptor;
            if (checked) EXPECT_EQ(r.lastBox(), ZIP_BOX_WRONG);
            else if (spoiled == crcHigh) EXPECT_NE(r.lastBox().find("Bad CRC"), std::string::npos);
            else EXPECT_EQ(r.code, 0) << r.transcript; // only the file's time differs
        }
    }
}

// One wrong password in 256 passes the check byte; the CRC then catches it.
TEST_F(DecryptionTest, WrongPasswordsEndWithTheCheckOrTheCrc) {
    if (!toolExists("zip")) FAIL() << "zip is not installed (make deps installs it)";
    makeSource(root);
    ASSERT_EQ(
        runCommand("cd " + shellQuoted(hostPath("src")) + " && zip -q -0 -P secret ../e.zip a.txt"),
        0);
    useArchive("e.zip", readBytes(hostPath("e.zip")));
    overwrite = true;
    int passedCheck = 0;
    for (int i = 0; i < 1500; i++) {
        password = "wrong" + std::to_string(i);
        RunResult r = run();
        ASSERT_EQ(r.code, ABORT_FAILED);
        if (r.lastBox() == ZIP_BOX_WRONG) continue;
        EXPECT_NE(r.lastBox().find("Bad CRC"), std::string::npos) << r.lastBox();
        passedCheck++;
    }
    EXPECT_GT(passedCheck, 0);
}

TEST_F(DecryptionTest, MixedEntriesDecryptOnlyTheEncryptedOnes) {
    if (!toolExists("zip")) FAIL() << "zip is not installed (make deps installs it)";
    makeSource(root);
    std::string src = "cd " + shellQuoted(hostPath("src")) + " && ";
    ASSERT_EQ(runCommand(src + "zip -q -0 -P secret ../m.zip a.txt && zip -q -0 ../m.zip sub/b.bin"
                               " && zip -q -0 -P secret ../m.zip empty"), 0);
    useArchive("m.zip", readBytes(hostPath("m.zip")));
    password = "secret";
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(readBytes(hostPath("OUT/a.txt")), readBytes(hostPath("src/a.txt")));
    EXPECT_EQ(readBytes(hostPath("OUT/sub/b.bin")), readBytes(hostPath("src/sub/b.bin")));
    EXPECT_TRUE(readBytes(hostPath("OUT/empty")).empty()); // compressed size 12: header only
    EXPECT_EQ(passwordNeeded, 1); // the last local header read was encrypted
}

// Hand-made encrypted entries that are too short for their own header.
TEST_F(DecryptionTest, ShortEncryptedEntries) {
    ZipEntry tiny = storedEntry("t.bin", Bytes(5, 1));
    tiny.flags = 1; // compressed size 5: less than the 12-byte header
    useArchive("t.zip", zipArchive({tiny}));
    password = "secret";
    RunResult r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_NE(r.lastBox().find("Invalid ZIP header"), std::string::npos) << r.lastBox();
    EXPECT_TRUE(readBytes(hostPath("OUT/t.bin")).empty());

    ZipEntry cut = storedEntry("c.bin", Bytes(40, 1));
    cut.flags = 1;
    Bytes record = localRecord(cut);
    record.resize(30 + 5 + 7); // the file ends 7 bytes into the encryption header
    useArchive("c.zip", record);
    r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_NE(r.lastBox().find("<14>"), std::string::npos) << r.lastBox();
}

} // namespace
