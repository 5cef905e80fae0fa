// Spanned sets on a simulated removable drive A: one host folder per disk, each
// with a volume label, changed by the scripted answers ("ok insert A:2" puts the
// second medium in before answering). The set is one archive cut into volumes at
// chosen places: the walk never looks at offsets, so any cut is a valid set.
#include "extract_harness.h"
#include "pipeline/archive_input.h"
#include "platform/posix/posix_platform.h"
#include "startup/config_record.h"

namespace {

struct Medium {
    std::string label; // empty: no label at all
    Bytes volume;      // the volume file; empty with noFile
    bool noFile = false;
};

struct SpannedTest : ExtractionTest {
    Bytes data1 = Bytes(5000, 0), data2 = textBytes("second entry\n");
    Bytes set; // the whole set before it is cut
    size_t data1At = 0, local2At = 0;

    void SetUp() override {
        ExtractionTest::SetUp();
        for (size_t i = 0; i < data1.size(); i++) data1[i] = uint8_t(i * 31 + 7);
        ZipEntry first = storedEntry("one.bin", data1), second = storedEntry("dir/two.txt", data2);
        set = {'P', 'K', 7, 8};
        data1At = set.size() + 30 + first.name.size();
        Bytes zip = zipArchive({first, second});
        local2At = set.size() + localRecord(first).size();
        set.insert(set.end(), zip.begin(), zip.end());
        spanned = true;
        archive = "A:\\SETUP.EXE";
        folder = "C:\\OUT";
    }

    void insertMedia(const std::vector<Medium>& media, const char* fileName = "SETUP.ZIP") {
        for (size_t i = 0; i < media.size(); i++) {
            std::string dir = hostPath("disk" + std::to_string(i + 1));
            runCommand("mkdir -p " + shellQuoted(dir));
            if (!media[i].noFile) writeBytes(dir + "/" + fileName, media[i].volume);
            addDriveMedium('A', dir, media[i].label.empty() ? nullptr : &media[i].label);
        }
    }

    Bytes part(size_t from, size_t to) const {
        return Bytes(set.begin() + long(from), set.begin() + long(std::min(to, set.size())));
    }

    void expectBothFiles(const RunResult& r) {
        EXPECT_EQ(r.code, 0) << r.transcript;
        EXPECT_EQ(readBytes(hostPath("OUT/one.bin")), data1);
        EXPECT_EQ(readBytes(hostPath("OUT/dir/two.txt")), data2);
    }
};

const char* INSERT_2 = "box [Tarvix Self-Extractor] none ok-cancel: Please insert disk 2 in drive A:. -> ok";

// Where the first volume ends decides what is read again from the second.
TEST_F(SpannedTest, VolumesEndingAnywhere) {
    struct Case {
        const char* what;
        size_t end1;   // the first volume holds set[0, end1)
        size_t start2; // the second holds set[start2, end): start2 < end1 repeats bytes
    } cases[] = {
        {"inside an entry's data, 100 bytes into a chunk", data1At + 2048 + 100, data1At + 2048 + 100},
        {"exactly at the end of an entry's data", local2At, local2At},
        {"inside a local header (read again whole)", local2At + 4 + 10, local2At + 4},
        {"inside a signature (read again whole)", local2At + 2, local2At},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearDrives();
        mapDrive('C', root);
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")) + " " + shellQuoted(hostPath("disk1")) +
                   " " + shellQuoted(hostPath("disk2")));
        insertMedia({{"PKBACK# 001", part(0, c.end1)}, {"PKBACK# 002", part(c.start2, set.size())}});
        answers = "ok insert A:2";
        RunResult r = run();
        expectBothFiles(r);
        ASSERT_EQ(r.boxes.size(), 1u) << r.transcript;
        EXPECT_EQ(r.boxes[0], INSERT_2);
    }
}

TEST_F(SpannedTest, TheWalkEndsAtTheFirstCentralRecord) {
    size_t central = set.size() - (22 + 2 * 46 + 7 + 11); // the end record and both central records
    insertMedia({{"PKBACK# 001", part(0, central + 4)}});
    RunResult r = run(); // nothing after the signature is read: no end record needed
    expectBothFiles(r);
    EXPECT_TRUE(r.boxes.empty()) << r.transcript;
}

TEST_F(SpannedTest, LabelsAndPrompts) {
    size_t cut = data1At + 700;
    struct Case {
        const char* what;
        std::vector<Medium> media;
        std::string answers;
        int code;
        std::vector<std::string> boxes; // the boxes' texts, in order
    } cases[] = {
        {"a wrong disk, then the right one",
         {{"PKBACK# 001", part(0, cut)}, {"PKBACK# 003", {}}, {"PKBACK#.002", part(cut, set.size())}},
         "ok insert A:2,ok insert A:3",
         0,
         {"Please insert disk 2 in drive A:.", "Please insert disk 2 in drive A:."}},
        {"no label: retry with the labelled disk",
         {{"PKBACK# 001", part(0, cut)}, {"", part(cut, set.size())}, {"PKBACK# 2", part(cut, set.size())}},
         "ok insert A:2,retry insert A:3",
         0,
         {"Please insert disk 2 in drive A:.",
          "The disk in the drive appears to be\\nmissing or has an incorrect label.\\nInsert disk number 2."}},
        {"no label: ignore opens the volume anyway",
         {{"PKBACK# 001", part(0, cut)}, {"", part(cut, set.size())}},
         "ok insert A:2,ignore",
         0,
         {"Please insert disk 2 in drive A:.", "The disk in the drive appears to be\\nmissing"}},
        {"a label without a number counts as none",
         {{"PKBACK# 001", part(0, cut)}, {"PKBACK# X", part(cut, set.size())}},
         "ok insert A:2,ignore",
         0,
         {"Please insert disk 2 in drive A:.", "The disk in the drive appears to be\\nmissing"}},
        {"no label: abort ends without a further box",
         {{"PKBACK# 001", part(0, cut)}, {"", part(cut, set.size())}},
         "ok insert A:2,abort",
         ABORT_FAILED,
         {"Please insert disk 2 in drive A:.", "The disk in the drive appears to be\\nmissing"}},
        {"cancel at the insert prompt",
         {{"PKBACK# 001", part(0, cut)}, {"PKBACK# 002", part(cut, set.size())}},
         "cancel",
         ABORT_FAILED,
         {"Please insert disk 2 in drive A:."}},
        {"ignore, and the volume file is missing",
         {{"PKBACK# 001", part(0, cut)}, {"", {}, true}},
         "ok insert A:2,ignore",
         ABORT_FAILED,
         {"Please insert disk 2 in drive A:.", "The disk in the drive appears to be\\nmissing",
          "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"}},
        {"a local header short on the next volume too",
         {{"PKBACK# 001", part(0, local2At + 4 + 10)}, {"PKBACK# 002", part(local2At + 4, local2At + 20)}},
         "ok insert A:2",
         ABORT_FAILED,
         {"Please insert disk 2 in drive A:.",
          "Error reading A:\\\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <3>"}},
        {"a signature short on the next volume too",
         {{"PKBACK# 001", part(0, local2At + 2)}, {"PKBACK# 002", part(local2At, local2At + 3)}},
         "ok insert A:2",
         ABORT_FAILED,
         {"Please insert disk 2 in drive A:.",
          "Error reading A:\\\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <8>"}},
        {"the next volume yields nothing when read again",
         {{"PKBACK# 001", part(0, data1At + 2048)}, {"PKBACK# 002", {}}},
         "ok insert A:2",
         ABORT_FAILED,
         {"Please insert disk 2 in drive A:.",
          "Error reading A:\\\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <2>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearDrives();
        mapDrive('C', root);
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")) + " " + shellQuoted(root) + "/disk*");
        insertMedia(c.media);
        answers = c.answers;
        RunResult r = run();
        EXPECT_EQ(r.code, c.code) << r.transcript;
        if (c.code == 0) expectBothFiles(r);
        ASSERT_EQ(r.boxes.size(), c.boxes.size()) << r.transcript;
        for (size_t i = 0; i < c.boxes.size(); i++)
            EXPECT_NE(r.boxes[i].find(": " + c.boxes[i]), std::string::npos) << r.boxes[i];
    }
}

// With .EXE volumes the first volume is the self-extractor itself, read from the
// archive offset; every disk holds a file of the self-extractor's own name.
TEST_F(SpannedTest, ExeVolumesStartAtTheArchiveOffset) {
    Bytes stubPart(700, 'S');
    Bytes first = stubPart;
    Bytes head = part(0, data1At + 300);
    first.insert(first.end(), head.begin(), head.end());
    insertMedia({{"PKBACK# 001", first}, {"PKBACK# 002", part(data1At + 300, set.size())}},
                "SETUP.EXE");
    exeVolumes = true;
    archiveOffset = uint32_t(stubPart.size());
    answers = "ok insert A:2";
    expectBothFiles(run());
    EXPECT_EQ(currentDisk, 2);
}

// A solid archive is read twice when it is encrypted (authenticated first), which
// a set of removable disks can't give: one is never taken from a spanned set.
TEST_F(SpannedTest, NoSolidArchiveFromASpannedSet) {
    insertMedia({{"PKBACK# 001", set}});
    configRecord.flags |= SFXF_SOLID;
    RunResult r = run();
    configRecord.flags &= ~uint32_t(SFXF_SOLID);
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_EQ(r.lastBox(),
              "box [Tarvix Self-Extractor] error ok: Unsupported compression method -> ok");
    EXPECT_EQ(runCommand("test -e " + shellQuoted(hostPath("OUT/one.bin"))), 1);
}

} // namespace
