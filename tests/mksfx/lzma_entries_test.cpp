// LZMA (14) and XZ (95) entries written by other ZIP writers: mksfx --zip takes
// them, --test decodes them, and the engine unzips them byte for byte, plain,
// under AES and under the traditional cipher. A damaged stream fails its file.
#include <fstream>

#include "mksfx_test_support.h"

namespace {

struct WriterCase {
    const char* name;
    const char* make; // writes in.zip from the folder "files"
    bool encrypted;   // with the password "secret"
};

const WriterCase writerCases[] = {
    {"SevenZipLzma", "7z a -tzip -mm=LZMA -mx=9 in.zip files", false},
    // Bit 1 set: each stream ends with its end marker.
    {"SevenZipLzmaEndMarker", "7z a -tzip -mm=LZMA:eos in.zip files", false},
    // A dictionary smaller than the largest file, so the window wraps.
    {"SevenZipLzmaSmallDictionary", "7z a -tzip -mm=LZMA:d=64k in.zip files", false},
    {"SevenZipXz", "7z a -tzip -mm=XZ -mx=9 in.zip files", false},
    {"PythonLzma",
     "python3 -c 'import zipfile,os,sys\n"
     "with zipfile.ZipFile(\"in.zip\", \"w\", zipfile.ZIP_LZMA) as z:\n"
     "  [z.write(p) for d, _, fs in sorted(os.walk(\"files\"))\n"
     "   for p in [d] + [os.path.join(d, f) for f in sorted(fs)]]'",
     false},
    {"SevenZipLzmaAes", "7z a -tzip -mm=LZMA -mem=AES256 -psecret in.zip files", true},
    {"SevenZipXzAes", "7z a -tzip -mm=XZ -mem=AES128 -psecret in.zip files", true},
    {"SevenZipLzmaTraditional", "7z a -tzip -mm=LZMA -mem=ZipCrypto -psecret in.zip files", true},
    {"SevenZipXzTraditional", "7z a -tzip -mm=XZ -mem=ZipCrypto -psecret in.zip files", true},
};

void PrintTo(const WriterCase& c, std::ostream* out) {
    *out << c.make;
}

class LzmaEntries : public MksfxTest, public ::testing::WithParamInterface<WriterCase> {
  protected:
    void makeInput(const WriterCase& c) {
        // Besides the shared tree: a one-byte file, and text larger than 64 KiB.
        std::ofstream(path("files/one.bin")) << "x";
        // An even second: 7z's ZIP entries may carry only the MS-DOS time.
        ASSERT_EQ(shell("seq 1 40000 > files/sub/numbers.txt && "
                        "find files -exec touch -d @1710074096 {} +")
                      .status,
                  0);
        CommandResult made = shell(std::string(c.make) + " >/dev/null");
        ASSERT_EQ(made.status, 0) << made.output;
        std::ofstream(path("pw")) << "secret\n";
        CommandResult built = mksfx("--quiet --zip in.zip --out out.exe");
        ASSERT_EQ(built.status, 0) << built.output;
    }
    std::string passwordFile(const WriterCase& c) const { return c.encrypted ? "pw" : ""; }
};

TEST_P(LzmaEntries, UnzipByteForByte) {
    const WriterCase& c = GetParam();
    makeInput(c);
    CommandResult listed = mksfx("--list out.exe");
    EXPECT_TRUE(listed.output.find(" lzma") != std::string::npos ||
                listed.output.find(" xz") != std::string::npos)
        << listed.output;
    CommandResult tested =
        mksfx("--test out.exe" + std::string(c.encrypted ? " --password-file pw" : ""));
    EXPECT_EQ(tested.status, 0) << tested.output;
    expectEngineReproduces(path("out.exe"), "files", passwordFile(c));
    CommandResult sevenZip =
        shell(std::string("7z t -tzip ") + (c.encrypted ? "-psecret " : "") + "out.exe");
    EXPECT_NE(sevenZip.output.find("Everything is Ok"), std::string::npos) << sevenZip.output;
}

INSTANTIATE_TEST_SUITE_P(, LzmaEntries, ::testing::ValuesIn(writerCases), CaseName());

// One byte in the middle of numbers.txt's stream turned over: the engine names
// the file with exit code 2, and --test fails. An AES entry's code would catch the
// change before the decoder, so these are plain and traditional.
const WriterCase damagedCases[] = {
    {"Lzma", "7z a -tzip -mm=LZMA -mx=9 in.zip files", false},
    {"Xz", "7z a -tzip -mm=XZ -mx=9 in.zip files", false},
    {"XzTraditional", "7z a -tzip -mm=XZ -mem=ZipCrypto -psecret in.zip files", true},
};

class DamagedLzmaEntries : public LzmaEntries {};

TEST_P(DamagedLzmaEntries, FailTheirFile) {
    const WriterCase& c = GetParam();
    makeInput(c);
    CommandResult flipped =
        shell("python3 -c 'import zipfile,struct\n"
              "raw = bytearray(open(\"out.exe\", \"rb\").read())\n"
              "i = zipfile.ZipFile(\"out.exe\").getinfo(\"files/sub/numbers.txt\")\n"
              "n, e = struct.unpack(\"<HH\", raw[i.header_offset + 26:i.header_offset + 30])\n"
              "raw[i.header_offset + 30 + n + e + i.compress_size // 2] ^= 0x55\n"
              "open(\"out.exe\", \"wb\").write(raw)'");
    ASSERT_EQ(flipped.status, 0) << flipped.output;
    std::string passwords = c.encrypted ? " --password-file pw" : "";
    CommandResult tested = mksfx("--test out.exe" + passwords);
    EXPECT_EQ(tested.status, 1) << tested.output;
    EXPECT_NE(tested.output.find("numbers.txt"), std::string::npos) << tested.output;
    CommandResult unzipped = shell("mkdir u && " + std::string(SFXRUN_PATH) + " --drive C=u" +
                                   passwords + " out.exe '/AUTO C:\\x' </dev/null");
    EXPECT_EQ(unzipped.status, 2) << unzipped.output;
    EXPECT_NE(unzipped.output.find("numbers.txt"), std::string::npos) << unzipped.output;
    EXPECT_TRUE(unzipped.output.find("is incomplete or damaged") != std::string::npos ||
                unzipped.output.find("Bad CRC") != std::string::npos)
        << unzipped.output;
}

INSTANTIATE_TEST_SUITE_P(, DamagedLzmaEntries, ::testing::ValuesIn(damagedCases), CaseName());

} // namespace
