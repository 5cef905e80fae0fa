// A disk that fills up during a run (a real 1 MiB tmpfs under the target drive
// when this process may mount one, else the platform layer's write capacity), and
// every allocation of a whole run failing in turn.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "hardening_support.h"
#include "platform/posix/faults.h"
#include "whole_run.h"

namespace {

const uint32_t MIB = 1024 * 1024;

class ResourceFaults : public ::testing::Test {
  protected:
    std::string work;
    std::unique_ptr<WholeRun> runner;

    void SetUp() override {
        work = scratchFolder("resources");
        runner.reset(new WholeRun(work + "/sandbox"));
        clearFaults();
    }
    void TearDown() override {
        clearFaults();
        runner.reset();
        removeTree(work);
    }
    Bytes imageOf(const std::map<std::string, Bytes>& files, const std::string& zipOptions) {
        SfxParts parts;
        parts.archive = zipWithTool(work, files, zipOptions);
        parts.flags |= 0x2; // the run after the fault replaces what it left
        return parts.archive.empty() ? Bytes() : selfExtractor(parts);
    }
};

// Both disks: the platform layer's capacity, and a real tmpfs when this process
// may mount one (root); the second is skipped, and says so, otherwise.
TEST_F(ResourceFaults, ADiskThatFillsUpEndsTheRunWithTheWriteError) {
    std::map<std::string, Bytes> files = {{"a.bin", noise(400 * 1024, 1)},
                                          {"b.bin", noise(900 * 1024, 2)},
                                          {"c.txt", Bytes(10, 'c')}};
    Bytes image = imageOf(files, "-0");
    if (image.empty()) FAIL() << "zip is not installed (make deps installs it)";
    std::string drive = runner->hostRoot() + "/c";
    for (bool tmpfs : {false, true}) {
        const char* what = tmpfs ? "a tmpfs of 1 MiB" : "a simulated disk of 1 MiB";
        runner->clearTarget();
        if (tmpfs && mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=1m") != 0) {
            printf("full disk: no permission to mount a tmpfs; simulated only\n");
            continue;
        }
        if (!tmpfs) setWriteCapacity(MIB);
        printf("full disk: %s\n", what);

        WholeRunResult r = runner->run(image, WholeRun::targetTail(), "");
        Bytes left = readHostFile(runner->target() + "/b.bin");
        bool cExists = access((runner->target() + "/c.txt").c_str(), F_OK) == 0;
        Bytes aWritten = readHostFile(runner->target() + "/a.bin");
        std::string open = runner->openFiles(), outside = runner->outsideChanges();
        if (tmpfs) {
            runner->clearTarget();
            umount(drive.c_str());
        }
        setWriteCapacity(UINT64_MAX);

        ASSERT_EQ(r.boxes.size(), 1u) << what << "\n" << joined(r.lines);
        EXPECT_EQ(r.boxes[0], "box [Tarvix Self-Extractor] error ok: " +
                                  escapedBoxText(writeErrorText("C:\\OUT\\b.bin")) + " -> ok");
        EXPECT_EQ(r.status, "Unzip Aborted") << what;
        EXPECT_EQ(aWritten, files["a.bin"]) << what;
        ASSERT_LT(left.size(), files["b.bin"].size()) << what;
        EXPECT_TRUE(std::equal(left.begin(), left.end(), files["b.bin"].begin()))
            << what << ": the partial file is not what was written";
        EXPECT_FALSE(cExists) << what;
        EXPECT_EQ(open, "") << what;
        EXPECT_EQ(outside, "") << what;

        WholeRunResult again = runner->run(image, WholeRun::targetTail(), "");
        EXPECT_EQ(again.status, "3 file(s) unzipped successfully") << what << joined(again.lines);
        EXPECT_EQ(treeDifference(files, runner->target()), "") << what;
    }
}

// What a failed allocation may lead to: the header error (start-up's buffers and
// the catalogue), "not enough memory" (a Huffman table), or nothing at all where
// start-up gives up silently (its three text buffers, the dialog's template block).
TEST_F(ResourceFaults, EveryAllocationOfAWholeRunFailsInTurn) {
    std::map<std::string, Bytes> files = sampleTree();
    Bytes image = imageOf(files, "");
    if (image.empty()) FAIL() << "zip is not installed (make deps installs it)";
    WholeRunResult clean = runner->run(image, WholeRun::targetTail(), "");
    uint32_t allocations = callCount(FAULT_ALLOC);
    ASSERT_EQ(clean.status, std::to_string(files.size()) + " file(s) unzipped successfully");
    const std::string allowed[] = {HEADER_ERROR, "not enough memory"};
    std::map<std::string, int> outcomes;
    for (uint32_t n = 1; n <= allocations; n++) {
        runner->clearTarget();
        clearFaults();
        failCallAt(FAULT_ALLOC, n);
        WholeRunResult r = runner->run(image, WholeRun::targetTail(), "");
        std::string what = "allocation #" + std::to_string(n);
        ASSERT_LE(r.boxes.size(), 1u) << what << "\n" << joined(r.lines);
        std::string box = r.boxes.empty() ? "" : r.boxes[0];
        bool known = box.empty();
        for (const std::string& text : allowed)
            if (box == "box [Tarvix Self-Extractor] error ok: " + escapedBoxText(text) + " -> ok")
                known = true;
        EXPECT_TRUE(known) << what << ": " << box;
        if (r.ran() && !box.empty()) {
            EXPECT_EQ(r.status, "Unzip Aborted") << what;
        }
        EXPECT_EQ(runner->openFiles(), "") << what;
        EXPECT_EQ(runner->outsideChanges(), "") << what;
        outcomes[box.empty() ? (r.ran() ? r.status : "(silent)") : box]++;
        clearFaults();
        WholeRunResult again = runner->run(image, WholeRun::targetTail(), "");
        EXPECT_EQ(again.status, clean.status) << what << ": the run after it";
    }
    printf("allocation faults: %u cases\n", allocations);
    for (const auto& [outcome, count] : outcomes)
        printf("  %3d x %s\n", count, outcome.c_str());
}

} // namespace
