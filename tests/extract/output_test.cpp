// Entry output: output paths, the folders along them, the overwrite question, the
// file's time, write faults, the names that are refused outright and the names
// renamed for Windows.
#include <sys/stat.h>

#include "extract/archive_walk.h"
#include "extract/entry_output.h"
#include "extract/name_checks.h"
#include "extract_harness.h"
#include "pipeline/abort.h"
#include "pipeline/output_sink.h"
#include "platform/posix/faults.h"
#include "platform/posix/posix_platform.h"
#include "platform/text.h"
#include "startup/process_state.h"

namespace {

using OutputTest = ExtractionTest;

// True only when stat succeeds and the path is a directory, so a missing path or a plain file both
// give false.
bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(OutputPath, FolderAndStoredName) {
    // Each row joins the folder and the stored name into entryName. One leading separator of the
    // stored name is dropped, a trailing separator on the folder is not doubled, and every "/"
    // becomes "\". With an empty folder the stored name stands alone.
    prepareExtractionEngine();
    struct Case {
        const char *folder, *stored, *path;
    } cases[] = {
        {"C:\\OUT", "docs/a.txt", "C:\\OUT\\docs\\a.txt"},
        {"C:\\OUT\\", "docs/a.txt", "C:\\OUT\\docs\\a.txt"},
        {"C:\\OUT", "/docs/a.txt", "C:\\OUT\\docs\\a.txt"},
        {"C:\\OUT/", "\\docs\\a.txt", "C:\\OUT\\docs\\a.txt"},
        {"C:\\OUT", "//two.txt", "C:\\OUT\\\\two.txt"}, // only one separator is dropped
        {"", "docs/a.txt", "docs\\a.txt"},
    };
    for (const Case& c : cases) {
        textCopy(unzipFolder, c.folder, PATH_SIZE);
        textCopy(entryName, c.stored, PATH_SIZE);
        // guarded yields the code of an abort raised inside the call, or 0 when the call returns
        // normally, so a refusal is checked as a value rather than ending the test.
        EXPECT_EQ(guarded([] { makeOutputPath(); }), 0);
        EXPECT_STREQ(entryName, c.path) << c.folder << " + " << c.stored;
    }
}

// A path over 260 characters is refused whole, never cut into another name.
TEST(OutputPath, LongerThan260IsRefused) {
    prepareExtractionEngine();
    std::string longFolder = "C:\\" + std::string(80, 'f');
    // The folder is "C:\" plus 80 characters, 83 in all. With one separator and 176 name
    // characters the path is exactly 260 and kept; 177 gives 261 and the whole path is refused
    // with ABORT_FAILED.
    for (size_t nameLength : {176, 177}) { // 83 + 1 + 176 = 260
        textCopy(unzipFolder, longFolder.c_str(), PATH_SIZE);
        textCopy(entryName, std::string(nameLength, 'n').c_str(), PATH_SIZE);
        int code = guarded([] { makeOutputPath(); });
        EXPECT_EQ(code, nameLength == 176 ? 0 : ABORT_FAILED);
        if (code == 0) {
            EXPECT_EQ(textLength(entryName), 260u);
        }
    }
    // The refusal is reported in a box whose text mentions long filenames.
    EXPECT_NE(lastBoxText().find("filenames longer"), std::string::npos);
}

// The stored name holds two folders that don't exist yet; both must be made before the file can be
// written under "C:\OUT" (host "OUT").
TEST_F(OutputTest, MissingFoldersAreMadeOuterFirst) {
    useArchive("a.zip", zipArchive({storedEntry("one/two/f.txt", textBytes("f"))}));
    folder = "C:\\OUT";
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_TRUE(isFolder(hostPath("OUT/one/two")));
    EXPECT_EQ(readBytes(hostPath("OUT/one/two/f.txt")), textBytes("f"));
}

TEST_F(OutputTest, OnANetworkShareOnlyTheFoldersUnderTheShareAreMade) {
    // The host folder behind the share must exist already, since the run is expected to make only
    // "dir" beneath it.
    mkdir(hostPath("share").c_str(), 0777);
    mapShare("\\\\server\\share", hostPath("share"));
    useArchive("a.zip", zipArchive({storedEntry("dir/f.txt", textBytes("f"))}));
    folder = "\\\\server\\share";
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(readBytes(hostPath("share/dir/f.txt")), textBytes("f"));
}

TEST_F(OutputTest, FolderFailures) {
    struct Case {
        const char* what;
        std::string folder, stored, box;
    } cases[] = {
        {"a drive that does not exist", "Q:\\OUT", "a.txt",
         "Drive Q is not a valid drive, unzip operation cancelled."},
        {"a file where a folder is wanted", "C:\\OUT", "plain/a.txt",
         "Can't create output file: C:\\\\OUT\\\\plain\\\\a.txt"},
        {"a folder that can't be made", "C:\\OUT\\plain\\in", "a.txt",
         "Could not create \"C:\\\\OUT\\\\plain\\\\in\" - unzip operation cancelled."},
    };
    // "OUT/plain" is a plain file, so a stored "plain/a.txt" needs a folder where a file sits, and
    // "C:\OUT\plain\in" can't be made under it. Drive Q is never mapped.
    mkdir(hostPath("OUT").c_str(), 0777);
    writeBytes(hostPath("OUT/plain"), textBytes("a file"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useArchive("a.zip", zipArchive({storedEntry(c.stored, textBytes("x"))}));
        folder = c.folder;
        // Overwrite is on so that no overwrite question comes before the error box; the error is
        // then the last box.
        overwrite = true;
        RunResult r = run();
        EXPECT_EQ(r.code, ABORT_FAILED);
        // Backslashes appear doubled in the transcript's box text.
        EXPECT_EQ(r.lastBox(), "box [Tarvix Self-Extractor] error ok: " + c.box + " -> ok");
    }
}

TEST_F(OutputTest, TheOverwriteQuestionsThreeAnswers) {
    Bytes zip = zipArchive(
        {storedEntry("a.txt", textBytes("new a")), storedEntry("b.txt", textBytes("new b"))});
    useArchive("o.zip", zip);
    struct Case {
        std::string answers;
        int code;
        const char *a, *b;
    } cases[] = {{"yes,no", 0, "new a", "old b"},
                 {"no,yes", 0, "old a", "new b"},
                 {"cancel", ABORT_CANCELLED, "old a", "old b"}};
    // "yes,no" answers the question for a.txt and then the one for b.txt. "cancel" ends the run at
    // the first question with ABORT_CANCELLED, so both files keep their old content.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        mkdir(hostPath("OUT").c_str(), 0777);
        // The old contents are written again on each pass, because the previous pass may have
        // replaced them.
        writeBytes(hostPath("OUT/a.txt"), textBytes("old a"));
        writeBytes(hostPath("OUT/b.txt"), textBytes("old b"));
        answers = c.answers;
        RunResult r = run();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(readBytes(hostPath("OUT/a.txt")), textBytes(c.a));
        EXPECT_EQ(readBytes(hostPath("OUT/b.txt")), textBytes(c.b));
        ASSERT_FALSE(r.boxes.empty());
        // Only the question is compared; the text from " ->" on holds the scripted answer.
        EXPECT_EQ(r.boxes[0].substr(0, r.boxes[0].find(" ->")),
                  "box [Tarvix Self-Extractor] none yes-no-cancel: File C:\\\\OUT\\\\a.txt already "
                  "exists.  Overwrite file?");
    }
    // Both files still exist from the last pass, so an empty box list shows that overwrite skips
    // the question entirely.
    overwrite = true; // no question at all
    answers = "";
    RunResult r = run();
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.boxes.empty());
}

TEST(FileTime, OutOfRangeFieldsAreClamped) {
    struct Case {
        uint16_t date, time, wantDate, wantTime;
    } cases[] = {
        {0x5821, uint16_t(24 << 11 | 60 << 5 | 31), 0x5821, uint16_t(23 << 11 | 59 << 5 | 29)},
        {uint16_t(44 << 9), 0, uint16_t(44 << 9 | 1 << 5 | 1), 0}, // day 0, month 0
        {uint16_t(44 << 9 | 13 << 5 | 5), 0, uint16_t(44 << 9 | 12 << 5 | 5), 0},
        {uint16_t(44 << 9 | 15 << 5 | 31), 0, uint16_t(44 << 9 | 12 << 5 | 31), 0},
        {uint16_t(44 << 9 | 2 << 5 | 31), 0, uint16_t(44 << 9 | 2 << 5 | 31), 0}, // not corrected
        {uint16_t(127 << 9 | 1 << 5 | 1), uint16_t(23 << 11 | 59 << 5 | 29),
         uint16_t(127 << 9 | 1 << 5 | 1), uint16_t(23 << 11 | 59 << 5 | 29)},
    };
    for (const Case& c : cases) {
        uint16_t date = c.date, time = c.time;
        clampDosDateTime(&date, &time);
        EXPECT_EQ(date, c.wantDate) << std::hex << c.date;
        EXPECT_EQ(time, c.wantTime) << std::hex << c.time;
    }
}

TEST_F(OutputTest, AClampedTimeIsSetOnTheFile) {
    ZipEntry e = storedEntry("t.txt", textBytes("t"));
    e.time = uint16_t(24 << 11 | 60 << 5 | 31); // 24:60:62
    e.date = uint16_t(30 << 9);                 // 2010, month 0, day 0
    useArchive("t.zip", zipArchive({e}));
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    struct stat st;
    ASSERT_EQ(stat(hostPath("OUT/t.txt").c_str(), &st), 0);
    // The expected time is the clamped one: month 1, day 1, 23:59:58, converted by dosTime as the
    // run must have set it.
    EXPECT_EQ(st.st_mtime,
              dosTime(uint16_t(30 << 9 | 1 << 5 | 1), uint16_t(23 << 11 | 59 << 5 | 29)));
}

// A failed or short write ends the run with the write error; what was written
// of a new file stays (a file it was to replace keeps its content: DataEndTest).
TEST_F(OutputTest, WriteFaultsLeaveThePartialFile) {
    // 10000 bytes are more than the three writes the fault needs. The expected sizes fit 2048-byte
    // writes: when the third write fails, two have landed (4096 bytes), and a third short by one
    // adds 2047 to make 6143.
    Bytes data(10000, 'w');
    useArchive("w.zip", zipArchive({storedEntry("big.bin", data)}));
    for (bool shortByOne : {false, true}) {
        SCOPED_TRACE(shortByOne);
        // OUT is removed on each pass so the entry is always a new file rather than one being
        // replaced.
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
        failWriteAt(3, shortByOne);
        overwrite = true;
        RunResult r = run();
        EXPECT_EQ(r.code, ABORT_FAILED);
        EXPECT_EQ(r.lastBox(), "box [Tarvix Self-Extractor] error ok: Error writing to "
                               "C:\\\\OUT\\\\big.bin.  Possible cause: disk full. -> ok");
        EXPECT_EQ(readBytes(hostPath("OUT/big.bin")).size(), shortByOne ? 6143u : 4096u);
        // The handle must be reset after the failed run, or a later run would find it still set.
        EXPECT_EQ(outputFile, 0); // closed by the run
    }
}

// A file that can't be replaced (read-only, in use) keeps its content, the run
// ends naming it, and the entry written beside it is gone.
TEST_F(OutputTest, AFileThatCannotBeReplacedKeepsItsContent) {
    useArchive("r.zip", zipArchive({storedEntry("r.txt", textBytes("new"))}));
    mkdir(hostPath("OUT").c_str(), 0777);
    writeBytes(hostPath("OUT/r.txt"), textBytes("old"));
    overwrite = true;
    // The first replace call fails after the new content has been written beside the old file.
    failCallAt(FAULT_REPLACE_FILE, 1);
    RunResult r = run();
    // Faults are cleared at once so they can't reach later runs in the same process.
    clearFaults();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_EQ(r.lastBox(), "box [Tarvix Self-Extractor] error ok: Can't create output file: "
                           "C:\\\\OUT\\\\r.txt -> ok");
    EXPECT_EQ(readBytes(hostPath("OUT/r.txt")), textBytes("old"));
    // Exactly one entry is left in OUT, the old r.txt, so whatever was written beside it has been
    // removed.
    EXPECT_EQ(runCommand("test $(ls " + shellQuoted(hostPath("OUT")) + " | wc -l) = 1"), 0);
}

TEST(UnsafeNames, RefusedAndAccepted) {
    // A refused name has a component made of two or more dots, blanks allowed among them, after
    // either separator. A single dot with a blank, or dots inside a longer name, pass.
    const char* refused[] = {"..",    "../evil.txt", "a/../../evil.txt", "..\\evil.txt",
                             ".../x", ".. /x",       "a/ . ./x",         "dir/../",
                             "../",   "x\\...\\y"};
    // Drives, streams and devices are renamed (WindowsNames), not refused.
    const char* accepted[] = {".hidden",     "a..b.txt",   "...txt",      "x/./y.txt",
                              ". /x",        "COM0.txt",   "CONSOLE.txt", "LPT10",
                              "auxiliary/a", "nul_device", "con-fig",     "",
                              "/docs/a.txt", "a//b",       "C:evil.txt",  "a/b:stream",
                              "CON",         "docs/aux.c", "Nul.",        "x\\lpt5\\y"};
    for (const char* name : refused)
        EXPECT_TRUE(isUnsafeName(name)) << name;
    for (const char* name : accepted)
        EXPECT_FALSE(isUnsafeName(name)) << name;
}

// What Windows cannot hold, renamed to what it can, component by component.
TEST(WindowsNames, RenamedAsWindowsCanHoldThem) {
    // Code page 1252 has no double-byte characters, so each byte is judged on its own.
    setCodePage(1252);
    struct Case {
        const char *stored, *written;
    } cases[] = {
        {"notes 12:30.txt", "notes 12_30.txt"},
        {"a?b.txt", "a_b.txt"},
        {"<>\"|?*.txt", "______.txt"},
        {"tab\tand\x1f.txt", "tab_and_.txt"},
        {"C:evil.txt", "C_evil.txt"},
        {"C:\\evil.txt", "C_\\evil.txt"},
        {"a.txt:stream", "a.txt_stream"},
        {"trail.", "trail_"},
        {"blank ", "blank_"},
        {"dir./file", "dir_/file"},
        {"dir /sub./", "dir_/sub_/"},
        {"two..", "two._"},
        {"src/aux.c", "src/_aux.c"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"NUL ", "_NUL_"},
        {"Nul.", "_Nul_"},
        {"CON .txt", "_CON .txt"},
        {"conin$", "_conin$"},
        {"CONOUT$.x", "_CONOUT$.x"},
        {"x\\lpt5\\y", "x\\_lpt5\\y"},
        {"com9.log/aux/", "_com9.log/_aux/"},
        {"prn.tar.gz", "_prn.tar.gz"},
        {". /x", "._/x"},
        // Kept as they are.
        {"./x", "./x"},
        {"x/./y.txt", "x/./y.txt"},
        {".hidden", ".hidden"},
        {"a..b.txt", "a..b.txt"},
        {"COM0.txt", "COM0.txt"},
        {"LPT10", "LPT10"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"auxiliary/a", "auxiliary/a"},
        {"caf\xc3\xa9/na\xc3\xafve.txt", "caf\xc3\xa9/na\xc3\xafve.txt"},
        {"", ""},
        {"/docs/a.txt", "/docs/a.txt"},
    };
    for (const Case& c : cases) {
        char name[PATH_SIZE];
        textCopy(name, c.stored, PATH_SIZE);
        EXPECT_EQ(makeWindowsName(name, PATH_SIZE, true), NAME_WRITTEN) << c.stored;
        EXPECT_STREQ(name, c.written) << c.stored;
    }
}

// A trail byte of a double-byte character is no "|" of its own; UTF-8 has none.
TEST(WindowsNames, DoubleByteCharactersKeptWhole) {
    setCodePage(932);
    char name[PATH_SIZE] = "\x83\x7C|.txt"; // katakana "po" (trail byte 0x7C), then a "|"
    EXPECT_EQ(makeWindowsName(name, PATH_SIZE, true), NAME_WRITTEN);
    EXPECT_STREQ(name, "\x83\x7C_.txt");
    textCopy(name, "\x83\x7C|.txt", PATH_SIZE);
    // With the last argument false the trail byte 0x7C is taken as its own "|" and replaced as
    // well.
    EXPECT_EQ(makeWindowsName(name, PATH_SIZE, false), NAME_WRITTEN);
    EXPECT_STREQ(name, "\x83__.txt");
    setCodePage(1252);
}

// The "_" in front makes a name longer: never past the buffer, and the longest
// stored name of devices still fits a path buffer.
TEST(WindowsNames, LongerNamesNeverPastTheBuffer) {
    setCodePage(1252);
    // Ten bytes hold nine characters. "aux/aux" grows from 7 to 9 and fits, while "aux/aux/a"
    // would need 11, so it is refused and left as it was.
    char small[10] = "aux/aux";
    EXPECT_EQ(makeWindowsName(small, sizeof small, true), NAME_WRITTEN);
    EXPECT_STREQ(small, "_aux/_aux");
    textCopy(small, "aux/aux/a", sizeof small);
    EXPECT_EQ(makeWindowsName(small, sizeof small, true), NAME_TOO_LONG);
    EXPECT_STREQ(small, "aux/aux/a"); // unchanged when refused
    std::string devices;
    // "aux/" repeated 50 times is exactly 200 characters. Each of the 50 components gains a "_",
    // giving 250.
    while (devices.size() < 200)
        devices += "aux/";
    devices.resize(200);
    char name[PATH_SIZE];
    textCopy(name, devices.c_str(), PATH_SIZE);
    EXPECT_EQ(makeWindowsName(name, PATH_SIZE, true), NAME_WRITTEN);
    EXPECT_EQ(textLength(name), 250u);
}

// Renamed entries are written under their new names, the run goes on, and the
// status text shows the name as written.
TEST_F(OutputTest, NamesWindowsCannotHoldAreRenamedAndTheRunGoesOn) {
    const char* stored[] = {"notes 12:30.txt", "src/aux.c",  "a?b.txt",
                            "trail.",          "dir./x.txt", "last.txt"};
    const char* written[] = {"notes 12_30.txt", "src/_aux.c", "a_b.txt",
                             "trail_",          "dir_/x.txt", "last.txt"};
    std::vector<ZipEntry> entries;
    for (const char* name : stored)
        entries.push_back(storedEntry(name, textBytes(name)));
    useArchive("w.zip", zipArchive(entries));
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    // Renaming raises no box; the run just goes on.
    EXPECT_TRUE(r.boxes.empty()) << r.transcript;
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(readBytes(hostPath(std::string("OUT/") + written[i])), textBytes(stored[i]))
            << written[i];
        // The status line shows the last component of the new name.
        EXPECT_NE(r.transcript.find(std::string("status: Unzipping ") + fileNamePart(written[i])),
                  std::string::npos)
            << r.transcript;
    }
}

// A refused entry ends the run before anything of it is made, and names itself.
TEST_F(OutputTest, UnsafeEntriesEndTheRunBeforeTheyTouchAnything) {
    const char* names[] = {"../evil.txt",      "sub/../../evil.txt", "..\\..\\evil.txt",
                           "sub/.../evil.txt", "sub/. ./x",          "../up/"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        useArchive("u.zip", zipArchive({storedEntry(name, textBytes("evil"))}));
        // The folder lies below OUT, so the run would have to make OUT first; its absence
        // afterwards shows nothing was made.
        folder = "C:\\OUT\\deep";
        RunResult r = run();
        EXPECT_EQ(r.code, ABORT_FAILED);
        std::string shown;
        // Backslashes are doubled, as the transcript shows them in box text.
        for (const char* p = name; *p; p++)
            shown += *p == '\\' ? "\\\\" : std::string(1, *p);
        EXPECT_EQ(r.lastBox(), "box [Tarvix Self-Extractor] error ok: Unsafe file name in Zip "
                               "file: " +
                                   shown + "\\nunzip operation cancelled. -> ok");
        EXPECT_FALSE(isFolder(hostPath("OUT"))) << "something was created";
        // Nothing named evil.txt may appear at the root, where the ".." components point.
        EXPECT_TRUE(readBytes(hostPath("evil.txt")).empty());
    }
}

} // namespace
