// Whole runs: archives made by Info-ZIP zip, Python's zipfile and 7-Zip, of a
// generated tree and of the project's own sources, wrapped by mksfx around the
// bare stub and unzipped by sfxrun with "/AUTO C:\OUT". The tree must equal
// unzip's, byte for byte, and every file's time unzip's: the exact time of a UTC
// time field in the local header (zip's), else the MS-DOS time (7z keeps its NTFS
// times in the central directory alone, which neither reads).
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "extract_harness.h"

namespace {

struct Maker {
    const char* what;
    const char* tool;
    std::string command; // run in src; makes ../a.zip
    std::string password;
};

struct WholeRun : ::testing::Test {
    std::string root;

    void SetUp() override {
        struct stat st;
        if (stat(SFX_STUB_PATH, &st) != 0) FAIL() << "no stub at " << SFX_STUB_PATH;
        char pattern[] = "/tmp/sfxwhole.XXXXXX";
        root = mkdtemp(pattern);
        ASSERT_EQ(runCommand(std::string("python3 ") + FIXTURES_SCRIPT + " tree " +
                             shellQuoted(root + "/src")),
                  0);
    }
    void TearDown() override {
        if (!root.empty() && !HasFailure()) runCommand("rm -rf " + shellQuoted(root));
    }
    std::string in(const std::string& relative) const { return shellQuoted(root + "/" + relative); }

    // Wraps zip into a self-extractor and runs it, expecting exitCode; returns
    // sfxrun's transcript.
    std::string unzipWithSfxrun(const std::string& zip, const std::string& mksfxOptions,
                                const std::string& sfxrunOptions, const std::string& tail,
                                int exitCode = 0) {
        runCommand("rm -rf " + in("OUT") + " " + in("a.exe"));
        EXPECT_EQ(runCommand(std::string(MKSFX_PATH) + " --stub " + SFX_STUB_PATH + " --zip " +
                             shellQuoted(zip) + " --out " + in("a.exe") + " " + mksfxOptions),
                  0);
        std::string transcript = root + "/transcript";
        int status = runCommand(std::string(SFXRUN_PATH) + " --drive C=" + in("") + " " +
                                sfxrunOptions + " " + in("a.exe") + " " + shellQuoted(tail) +
                                " </dev/null >" + shellQuoted(transcript) + " 2>&1");
        EXPECT_EQ(status, exitCode);
        std::ifstream t(transcript);
        std::stringstream text;
        text << t.rdbuf();
        return text.str();
    }

    // Makes the maker's archive of the source tree, then compares as below.
    void expectMakerSameAsUnzip(const Maker& m) {
        SCOPED_TRACE(m.what);
        if (!toolExists(m.tool)) return;
        runCommand("rm -f " + in("a.zip"));
        ASSERT_EQ(runCommand("cd " + in("src") + " && " + m.command), 0);
        expectSameAsUnzip(root + "/a.zip", m.password);
    }

    // Unzips with sfxrun and with unzip; compares trees and times.
    void expectSameAsUnzip(const std::string& zip, const std::string& password = "") {
        std::string options, unzipPassword;
        if (!password.empty()) {
            std::ofstream(root + "/pw") << password << "\n";
            options = "--password-file " + in("pw");
            unzipPassword = "-P " + shellQuoted(password) + " ";
        }
        std::string transcript =
            unzipWithSfxrun(zip, password.empty() ? "" : "--password", options, "/AUTO C:\\OUT");
        EXPECT_NE(transcript.find("file(s) unzipped successfully"), std::string::npos) << transcript;
        runCommand("rm -rf " + in("ref"));
        ASSERT_EQ(runCommand("unzip -q " + unzipPassword + shellQuoted(zip) + " -d " + in("ref")), 0);
        EXPECT_EQ(treeDifference(root + "/ref", root + "/OUT"), "");
        EXPECT_EQ(mtimeDifference(root + "/ref", root + "/OUT"), "");
    }
};

TEST_F(WholeRun, ArchivesFromOtherTools) {
    std::string fixtures = std::string("python3 ") + FIXTURES_SCRIPT;
    const Maker makers[] = {
        {"zip -0", "zip", "zip -q -0 -r ../a.zip .", ""},
        {"zip -1", "zip", "zip -q -1 -r ../a.zip .", ""},
        {"zip -6 with a comment", "zip", "zip -q -6 -r ../a.zip . && echo comment | zip -q -z ../a.zip", ""},
        {"zip -9", "zip", "zip -q -9 -r ../a.zip .", ""},
        {"zip with an entry from a pipe", "zip",
         "zip -q -r ../a.zip . && cat readme.txt | zip -q -fz- ../a.zip -", ""},
        {"zip -P (data descriptors)", "zip", "zip -q -r -P 'pass word' ../a.zip .", "pass word"},
        {"Python stored", "python3", fixtures + " python ../a.zip . stored", ""},
        {"Python deflated", "python3", fixtures + " python ../a.zip . deflated", ""},
        {"7z -mx=0", "7z", "7z a -bd -tzip -mx=0 ../a.zip . >/dev/null", ""},
        {"7z -mx=1", "7z", "7z a -bd -tzip -mx=1 ../a.zip . >/dev/null", ""},
        {"7z -mx=5", "7z", "7z a -bd -tzip -mx=5 ../a.zip . >/dev/null", ""},
        {"7z -mx=9", "7z", "7z a -bd -tzip -mx=9 ../a.zip . >/dev/null", ""},
        {"7z ZipCrypto", "7z", "7z a -bd -tzip -mem=ZipCrypto -psecret ../a.zip . >/dev/null", "secret"},
    };
    for (const Maker& m : makers) expectMakerSameAsUnzip(m);
}

TEST_F(WholeRun, ArchivesOfTheProjectSources) {
    std::string list = root + "/project";
    ASSERT_EQ(runCommand(std::string("python3 ") + FIXTURES_SCRIPT + " project " +
                         in("archives") + " >" + shellQuoted(list)),
              0);
    std::ifstream paths(list);
    int count = 0;
    for (std::string path; std::getline(paths, path); count++) {
        SCOPED_TRACE(path);
        expectSameAsUnzip(path);
    }
    EXPECT_EQ(count, 2);
}

// AES entries as 7z writes them (the second vendor version, CRC 0), of every
// strength, stored and deflated, beside an empty file, a 1-byte file and a large
// one; 7z itself is the reference, as unzip reads no AES.
TEST_F(WholeRun, AesArchivesFrom7z) {
    if (!toolExists("7z")) FAIL() << "7z is not installed (make deps installs it)";
    writeBytes(root + "/src/one.bin", textBytes("1"));
    Bytes large(3 << 20);
    uint32_t seed = 17;
    for (size_t i = 0; i < large.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        large[i] = uint8_t(i % 4096 < 2048 ? seed >> 24 : i / 4096);
    }
    writeBytes(root + "/src/large.bin", large);
    std::ofstream(root + "/pw") << "s3cret pass\n";
    for (const char* strength : {"AES128", "AES192", "AES256"}) {
        for (const char* level : {"-mx=0", "-mx=5"}) {
            SCOPED_TRACE(std::string(strength) + " " + level);
            runCommand("rm -rf " + in("a.zip") + " " + in("ref"));
            ASSERT_EQ(runCommand("cd " + in("src") + " && 7z a -bd -tzip " + level +
                                 " -mem=" + strength + " '-ps3cret pass' ../a.zip . >/dev/null"),
                      0);
            std::string transcript = unzipWithSfxrun(
                root + "/a.zip", "--password", "--password-file " + in("pw"), "/AUTO C:\\OUT");
            EXPECT_NE(transcript.find("file(s) unzipped successfully"), std::string::npos)
                << transcript;
            ASSERT_EQ(runCommand("7z x -bd '-ps3cret pass' -o" + in("ref") + " " + in("a.zip") +
                                 " >/dev/null"),
                      0);
            EXPECT_EQ(treeDifference(root + "/ref", root + "/OUT"), "");
            EXPECT_EQ(timeDifference(root + "/OUT", readBytes(root + "/a.zip")), "");
        }
    }
}

// Exact times in a zone with daylight saving, for entries from both seasons at
// odd seconds: zip's UTC time fields and mksfx's give the exact second, as unzip
// does; 7z's archive (its NTFS times in the central directory alone) the MS-DOS
// time, as unzip does; an NTFS field in the local headers the time to 100 ns, as
// 7z does (unzip reads no NTFS field).
TEST_F(WholeRun, ExactTimesInBothSeasons) {
    const char* zone = "Europe/Berlin";
    std::string kept = getenv("TZ") ? getenv("TZ") : "";
    setenv("TZ", zone, 1);
    runCommand("rm -rf " + in("src") + " && mkdir -p " + in("src"));
    const std::map<std::string, std::string> files = {{"winter.txt", "2024-01-15 12:00:07.25"},
                                                      {"summer.txt", "2024-07-15 12:00:09.75"}};
    for (const auto& [name, time] : files) {
        writeBytes(root + "/src/" + name, textBytes(name));
        ASSERT_EQ(runCommand("touch -d '" + time + " UTC' " + in("src/" + name)), 0);
    }
    std::string fixtures = std::string("python3 ") + FIXTURES_SCRIPT;
    std::string mksfxFromFiles = std::string(MKSFX_PATH) + " --quiet --stub " + SFX_STUB_PATH +
                                 " --out ../a.zip winter.txt summer.txt";
    struct Case {
        const char* what;
        std::string command; // run in src; makes ../a.zip
        const char* reference;
    } cases[] = {
        {"zip", "zip -q ../a.zip winter.txt summer.txt", "unzip -q"},
        {"7z", "7z a -bd -tzip ../a.zip winter.txt summer.txt >/dev/null", "unzip -q"},
        {"mksfx from files", mksfxFromFiles, "unzip -q"},
        {"NTFS times in the local headers", fixtures + " ntfs-times ../a.zip winter.txt summer.txt",
         "7z x -bd -o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runCommand("rm -rf " + in("a.zip") + " " + in("ref"));
        ASSERT_EQ(runCommand("cd " + in("src") + " && " + c.command), 0);
        std::string transcript = unzipWithSfxrun(root + "/a.zip", "", "", "/AUTO C:\\OUT");
        EXPECT_NE(transcript.find("file(s) unzipped successfully"), std::string::npos)
            << transcript;
        std::string reference = c.reference;
        ASSERT_EQ(runCommand(reference == "unzip -q"
                                 ? "unzip -q " + in("a.zip") + " -d " + in("ref")
                                 : reference + in("ref") + " " + in("a.zip") + " >/dev/null"),
                  0);
        EXPECT_EQ(mtimeDifference(root + "/ref", root + "/OUT"), "");
        struct stat st;
        ASSERT_EQ(stat((root + "/OUT/winter.txt").c_str(), &st), 0);
        if (std::string(c.what) != "7z") {
            EXPECT_EQ(st.st_mtime % 2, 1); // the exact odd second
        }
    }
    setenv("TZ", kept.c_str(), 1);
}

// Archives written to a stream that can't seek back carry no sizes in their local
// headers; mksfx completes them from the central directory, so that the walk,
// which trusts local headers alone, unzips them as unzip does.
TEST_F(WholeRun, StreamedArchivesCompletedByMksfx) {
    std::string fixtures = std::string("python3 ") + FIXTURES_SCRIPT;
    const Maker makers[] = {
        {"Python to an unseekable stream", "python3",
         fixtures + " python ../a.zip . deflated-unseekable", ""},
        {"zip to a pipe", "zip", "zip -q -r - . | cat > ../a.zip", ""},
    };
    for (const Maker& m : makers) expectMakerSameAsUnzip(m);
}

// The dialog's order on the terminal: the question, the password (sfxrun's
// --password-file gives it as the stub's /PASSWORDFILE would, without a prompt),
// the result box. (mksfx sets the password flag for any archive with an encrypted entry.)
TEST_F(WholeRun, PasswordsInTheDialogsOrder) {
    if (!toolExists("zip")) FAIL() << "zip is not installed (make deps installs it)";
    ASSERT_EQ(runCommand("cd " + in("src") + " && zip -q -r -P secret ../a.zip ."), 0);
    std::ofstream(root + "/pw") << "secret\n";
    std::ofstream(root + "/empty-pw") << "\n";
    std::ofstream(root + "/wrong-pw") << "Secret\n";
    struct Case {
        const char* what;
        std::string mksfx, sfxrun, tail, expect;
        int exitCode;
    } cases[] = {
        {"asked, then unzipped", "--folder C:\\OUT", "--answers yes --password-file " + in("pw"),
         "", "box [Tarvix Self-Extractor] none ok: 9 file(s) unzipped successfully -> ok", 0},
        {"an empty password file ends the program", "", "--password-file " + in("empty-pw"),
         "/AUTO C:\\OUT",
         "box [Tarvix Self-Extractor] error ok: The first line of the password file "
         "C:\\\\empty-pw is empty, not text, or longer than 1 KiB. -> ok\n",
         2},
        {"no password at hand cancels", "", "", "/AUTO C:\\OUT", "folder: C:\\OUT\n", 1},
        // The traditional cipher's check byte lets one wrong password in 256 through
        // (zip draws the header at random): that one ends the run at the data.
        {"a wrong one ends the run", "", "--password-file " + in("wrong-pw"), "/AUTO C:\\OUT",
         " -> ok\nstatus: Unzip Aborted", 2},
        {"No at the dialog's question", "--folder C:\\OUT", "--answers no", "", "unzip? -> no\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string transcript =
            unzipWithSfxrun(root + "/a.zip", c.mksfx, c.sfxrun, c.tail, c.exitCode);
        EXPECT_NE(transcript.find(c.expect), std::string::npos) << transcript;
        if (c.exitCode == 2 && c.sfxrun.find("wrong-pw") != std::string::npos) {
            EXPECT_TRUE(transcript.find("error ok: Incorrect password specified -> ok\n") !=
                            std::string::npos ||
                        transcript.find("is incomplete or damaged.") != std::string::npos ||
                        transcript.find("Bad CRC") != std::string::npos)
                << transcript;
        }
        if (c.expect.back() == '\n') { // the run never started
            EXPECT_EQ(transcript.find("status:"), std::string::npos) << transcript;
        }
    }
}

// sfxrun writes UTF-8 host names: the names Python's zipfile flags as UTF-8 as
// they are, a name without the flag converted from the simulated code page.
TEST_F(WholeRun, HostNamesAreUtf8) {
    ASSERT_EQ(runCommand("cd " + in("") +
                         " && python3 -c 'import zipfile\n"
                         "with zipfile.ZipFile(\"u.zip\", \"w\") as z:\n"
                         "    z.writestr(\"Caf\\u00e9/na\\u00efve.txt\", \"latin\")\n"
                         "    z.writestr(\"\\u65e5\\u672c\\u8a9e.txt\", \"cjk\")'"),
              0);
    writeBytes(root + "/b.zip", zipArchive({storedEntry("caf\xe9.txt", textBytes("ansi"))}));
    struct Case {
        const char* zip;
        const char* codePage;
        std::map<std::string, std::string> files; // host name under OUT -> content
    } cases[] = {
        {"u.zip",
         "1252",
         {{"Caf\xc3\xa9/na\xc3\xafve.txt", "latin"},
          {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "cjk"}}},
        {"u.zip",
         "437",
         {{"Caf\xc3\xa9/na\xc3\xafve.txt", "latin"},
          {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "cjk"}}},
        {"b.zip", "1252", {{"caf\xc3\xa9.txt", "ansi"}}},
        {"b.zip", "437", {{"caf\xce\x98.txt", "ansi"}}}, // 0xE9 is theta in code page 437
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zip) + " in code page " + c.codePage);
        std::string transcript = unzipWithSfxrun(
            root + "/" + c.zip, "", std::string("--codepage ") + c.codePage, "/AUTO C:\\OUT");
        EXPECT_NE(transcript.find("unzipped successfully"), std::string::npos) << transcript;
        for (const auto& [name, content] : c.files)
            EXPECT_EQ(readBytes(root + "/OUT/" + name), textBytes(content)) << name;
    }
}

} // namespace
