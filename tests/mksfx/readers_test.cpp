// Self-extractors made from archives of several ZIP writers must stay ordinary
// ZIP files to unzip, 7z and Python's zipfile, and the engine's start-up checks
// (stub CRC, end record, entry point) must pass on them.
#include <fstream>

#include "mksfx_test_support.h"

namespace {

struct ReaderCase {
    const char* name;
    const char* make; // writes in.zip from the folder "files"
    const char* password;
};

const ReaderCase readerCases[] = {
    {"InfoZipStored", "zip -q -r -0 in.zip files", nullptr},
    {"InfoZipDeflated", "zip -q -r -9 in.zip files", nullptr},
    {"InfoZipComment", "echo 'An archive comment.' | zip -q -r -z in.zip files", nullptr},
    // Output to a pipe: data descriptors, zeros in the local headers.
    {"InfoZipDescriptorsFromPipe", "zip -q -r -fz- - files | cat > in.zip", nullptr},
    // Input from a pipe as well: sizes unknown when the header is written.
    {"InfoZipStreamedBothWays", "zip -q -fz- - - < files/sub/data.bin | cat > in.zip", nullptr},
    {"InfoZipEncrypted", "zip -q -r -P secret in.zip files", "secret"},
    {"PythonZipfile", "{fixture} python in.zip files", nullptr},
    {"PythonStreamed", "{fixture} streamed in.zip files", nullptr},
    {"PythonName200", "{fixture} name200 in.zip", nullptr},
    {"SevenZipDeflated", "7z a -tzip -mx=9 in.zip files >/dev/null", nullptr},
    {"SevenZipStored", "7z a -tzip -mx=0 in.zip files >/dev/null", nullptr},
};

void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.make;
}

class Readers : public MksfxTest, public ::testing::WithParamInterface<ReaderCase> {
  protected:
    void build() {
        CommandResult built = mksfx("--zip in.zip --out out.exe --info 'Built from in.zip.'");
        ASSERT_EQ(built.status, 0) << built.output;
        EXPECT_EQ(built.output, "");
    }
    // Python reads every entry alike from in.zip and out.exe, and the local
    // headers of out.exe are complete.
    void expectPythonReadsTheSame(const std::string& password) {
        CommandResult python =
            shell("python3 " + quote(std::string(FIXTURE_SCRIPTS) + "/sfx_facts.py") +
                  " compare in.zip out.exe " + password);
        EXPECT_EQ(python.status, 0) << python.output;
        EXPECT_EQ(python.output.rfind("same ", 0), 0u) << python.output;
    }
    // The engine's start-up checks pass, so "-info" is reached.
    void expectStartupPasses() {
        CommandResult info = shell(std::string(SFXRUN_PATH) + " out.exe -info </dev/null");
        EXPECT_NE(info.output.find("Built from in.zip."), std::string::npos) << info.output;
    }
    // The engine walks the archive as the stub does (local headers only) and
    // unzips every file.
    void expectEngineExtracts(const std::string& password) {
        // A password file is read at start, so an archive without a password gets none.
        std::ofstream(path("password.txt")) << password << "\n";
        std::string passwordFile = password.empty() ? "" : " --password-file password.txt";
        CommandResult unzipped =
            shell("mkdir unzipped && " + std::string(SFXRUN_PATH) + " --drive C=unzipped" +
                  passwordFile + " out.exe '-auto C:\\x' </dev/null");
        EXPECT_NE(unzipped.output.find("unzipped successfully"), std::string::npos)
            << unzipped.output;
        CommandResult same =
            shell("python3 " + quote(std::string(FIXTURE_SCRIPTS) + "/sfx_facts.py") +
                  " extracted in.zip unzipped/x " + password);
        EXPECT_EQ(same.status, 0) << same.output;
    }
};

TEST_P(Readers, OpenTheSelfExtractorUnchanged) {
    const ReaderCase& c = GetParam();
    CommandResult made = shell(c.make);
    ASSERT_EQ(made.status, 0) << made.output;
    build();
    std::string password = c.password ? c.password : "";
    CommandResult unzip =
        shell("unzip -t " + (c.password ? "-P " + password + " " : "") + "out.exe");
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
    EXPECT_EQ(unzip.output.find("warning"), std::string::npos) << unzip.output;
    CommandResult sevenZip =
        shell("7z t -tzip " + (c.password ? "-p" + password + " " : "") + "out.exe");
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.output;
    EXPECT_NE(sevenZip.output.find("Everything is Ok"), std::string::npos) << sevenZip.output;
    EXPECT_EQ(sevenZip.output.find("arning"), std::string::npos) << sevenZip.output;
    expectPythonReadsTheSame(password);
    expectStartupPasses();
    expectEngineExtracts(password);
}

INSTANTIATE_TEST_SUITE_P(, Readers, ::testing::ValuesIn(readerCases), CaseName());

// Every kind of self-extractor mksfx writes is an ordinary ZIP file to 7z, unzip
// and Python's zipfile: none of them warns (of data after the end of the archive,
// say) or fails, and an archive comment reads as it was.
struct KindCase {
    const char* name;
    const char* make;    // writes in.zip, when the self-extractor is made from it
    const char* options; // mksfx's, with the input
    bool aes;            // unzip and Python only list the entries: they read no AES
};

const KindCase kindCases[] = {
    {"Files", nullptr, "files", false},
    {"FilesStored", nullptr, "--level 0 files", false},
    {"FilesWithoutTextBlock", nullptr, "--no-text-block files", false},
    {"ZipWithoutComment", "zip -q -r in.zip files", "--zip in.zip", false},
    {"ZipWithComment", "echo 'An archive comment.' | zip -q -r -z in.zip files", "--zip in.zip",
     false},
    {"ZipOfAnotherWriter", "7z a -tzip -mx=9 in.zip files >/dev/null", "--zip in.zip", false},
    {"Aes", nullptr, "--encrypt --password-file pw files", true},
    {"Traditional", nullptr, "--encrypt-traditional --password-file pw files", false},
    {"Installer", nullptr, "--run 'files/readme.txt a' --wait program files", false},
    {"InstallerTemp", "zip -q -r in.zip files", "--run files/readme.txt --temp --zip in.zip",
     false},
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.options;
}

class NoWarnings : public MksfxTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(NoWarnings, FromAnyZipReader) {
    const KindCase& c = GetParam();
    std::ofstream(path("pw")) << "pass word\n";
    if (c.make) {
        ASSERT_EQ(shell(c.make).status, 0);
    }
    CommandResult built = mksfx(std::string("--quiet --out out.exe ") + c.options);
    ASSERT_EQ(built.status, 0) << built.output;
    // Whatever the case, a warning says "warning" or "WARNING".
    auto expectClean = [](const CommandResult& r, const char* success) {
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(success), std::string::npos) << r.output;
        for (const char* word : {"arning", "ARNING", "after the end"})
            EXPECT_EQ(r.output.find(word), std::string::npos) << r.output;
    };
    expectClean(shell("7z t -tzip '-ppass word' out.exe"), "Everything is Ok");
    expectClean(shell("7z l -tzip '-ppass word' out.exe"), "files/readme.txt");
    if (c.aes)
        expectClean(shell("unzip -l out.exe"), "files/readme.txt");
    else
        expectClean(shell("unzip -t -P 'pass word' out.exe"), "No errors detected");
    expectClean(shell("python3 " + quote(std::string(FIXTURE_SCRIPTS) + "/sfx_facts.py") +
                      " opens out.exe " + (c.make ? "in.zip" : "-") + " 'pass word'"),
                "opens ");
    // And the stub's start-up checks pass: "-info" is reached.
    CommandResult info = shell(std::string(SFXRUN_PATH) + " out.exe -info </dev/null");
    EXPECT_NE(info.output.find("box ["), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("damaged"), std::string::npos) << info.output;
}

INSTANTIATE_TEST_SUITE_P(, NoWarnings, ::testing::ValuesIn(kindCases), CaseName());

// An archive without entries: unzip calls it a warning and 7z finds nothing
// to open behind the stub, so only Python and the engine are asked.
TEST_F(Readers, EmptyArchive) {
    ASSERT_EQ(shell("{fixture} empty in.zip").status, 0);
    build();
    expectPythonReadsTheSame("");
    expectStartupPasses();
}

} // namespace
