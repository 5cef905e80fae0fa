// What a run asks of the system per file: lookups of folders and files, drive
// queries and abort checks, counted through the POSIX layer (its fault table
// counts every call of a kind). The budgets are what keeps the real stub fast on a
// slow disk or under an emulator; the trees are also checked for being right.
#include <stdio.h>

#include "extract_harness.h"
#include "platform/posix/faults.h"
#include "platform/posix/posix_platform.h"

namespace {

using CallBudgetTest = ExtractionTest;

struct TreeCase {
    const char* what;
    std::vector<std::string> names; // in archive order
    uint32_t newFolders;            // folders the run has to make, OUT included
    uint32_t foundAgain;            // lookups of folders the walk had left and comes back to
};

std::vector<std::string> flatNames(int files) {
    std::vector<std::string> names;
    for (int i = 0; i < files; i++)
        names.push_back("flat/file" + std::to_string(i) + ".txt");
    return names;
}

// Folders eight deep, each with files and a side branch, walked depth first as
// archivers store them.
std::vector<std::string> deepNames() {
    std::vector<std::string> names;
    std::string folder;
    for (int depth = 0; depth < 8; depth++) {
        folder += "level" + std::to_string(depth) + "/";
        for (int i = 0; i < 10; i++)
            names.push_back(folder + "f" + std::to_string(i));
        names.push_back(folder + "side/g");
    }
    return names;
}

TEST_F(CallBudgetTest, LookupsPerFileStayWithinBudget) {
    const TreeCase cases[] = {
        {"flat", flatNames(120), 2, 0},
        {"deep, depth first", deepNames(), 1 + 8 + 8, 0},
        {"a folder entry before its files", {"made/", "made/a", "made/b", "made/c"}, 2, 0},
        {"coming back to a folder left before", {"a/x", "b/y", "a/z", "a/deeper/w"}, 4, 1},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZipEntry> entries;
        for (const std::string& name : c.names)
            entries.push_back(name.back() == '/' ? storedEntry(name, {})
                                                 : storedEntry(name, textBytes(name)));
        useArchive("tree.zip", zipArchive(entries));
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
        clearFaults();
        RunResult r = run();
        uint32_t lookups = callCount(FAULT_FIND_PATH), drives = callCount(FAULT_DRIVE_TYPE),
                 made = callCount(FAULT_CREATE_FOLDER);
        clearFaults();
        ASSERT_EQ(r.code, 0) << r.transcript;
        for (const std::string& name : c.names) {
            if (name.back() != '/') {
                EXPECT_EQ(readBytes(hostPath("OUT/" + name)), textBytes(name));
            }
        }
        EXPECT_EQ(made, c.newFolders);
        // A file that nothing is in the way of is made in one call, with no lookup;
        // each new folder is looked up once before it is made; folders already made
        // or found cost nothing again.
        EXPECT_LE(lookups, c.newFolders + c.foundAgain) << "lookups " << lookups;
        EXPECT_EQ(drives, 1u);
    }
}

TEST_F(CallBudgetTest, FoldersThatExistAreFoundOnceAndKept) {
    runCommand("mkdir -p " + shellQuoted(hostPath("OUT/old/inner")));
    useArchive("old.zip", zipArchive({storedEntry("old/inner/a", textBytes("a")),
                                      storedEntry("old/inner/b", textBytes("b")),
                                      storedEntry("old/c", textBytes("c"))}));
    overwrite = true; // no lookup of the files themselves
    clearFaults();
    RunResult r = run();
    uint32_t lookups = callCount(FAULT_FIND_PATH), made = callCount(FAULT_CREATE_FOLDER);
    clearFaults();
    ASSERT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(lookups, 3u); // OUT, old, inner
    EXPECT_EQ(readBytes(hostPath("OUT/old/c")), textBytes("c"));
}

// Output comes in 2048-byte writes; the queue is looked at once per interval of
// the clock, whatever the number of writes.
TEST_F(CallBudgetTest, AbortChecksFollowTheClockNotTheWrites) {
    Bytes data(2048 * 400, 'x');
    useArchive("big.zip", zipArchive({storedEntry("big.bin", data)}));
    struct RateCase {
        uint32_t clockStep; // milliseconds per reading of the clock
        uint32_t lowest, highest;
    };
    // Every write reads the clock once.
    const RateCase cases[] = {{1, 39, 41}, {5, 199, 201}, {10, 400, 401}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.clockStep);
        overwrite = true;
        clearFaults();
        setClockStep(c.clockStep);
        RunResult r = run();
        uint32_t polls = callCount(FAULT_ABORT_POLL);
        setClockStep(0);
        clearFaults();
        ASSERT_EQ(r.code, 0) << r.transcript;
        EXPECT_GE(polls, c.lowest);
        EXPECT_LE(polls, c.highest);
    }
}

TEST_F(CallBudgetTest, AnAbortConfirmedAtACheckEndsTheRun) {
    useArchive("big.zip", zipArchive({storedEntry("big.bin", Bytes(2048 * 50, 'y'))}));
    clearFaults();
    setClockStep(10);
    failCallAt(FAULT_ABORT_POLL, 3);
    RunResult r = run();
    setClockStep(0);
    clearFaults();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_TRUE(r.boxes.empty()) << r.lastBox(); // the confirmation was the question itself
}

} // namespace
