// The whole-run harness's own checks must see what they are there to see: a file
// made beside the target folder, a changed self-extractor, a file left open, and
// a run that escapes the sandbox through a drive letter would all be reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "hardening_support.h"
#include "whole_run.h"

namespace {

class Harness : public ::testing::Test {
  protected:
    std::string work;
    std::unique_ptr<WholeRun> runner;
    Bytes image;

    void SetUp() override {
        work = scratchFolder("harness");
        runner.reset(new WholeRun(work + "/sandbox"));
        std::map<std::string, Bytes> files = {{"a.txt", Bytes(3000, 'a')}};
        SfxParts parts;
        parts.archive = zipWithTool(work, files);
        if (parts.archive.empty()) FAIL() << "zip is not installed (make deps installs it)";
        image = selfExtractor(parts);
    }
    void TearDown() override {
        runner.reset();
        removeTree(work);
    }
};

TEST_F(Harness, ACleanRunChangesNothingOutside) {
    WholeRunResult r = runner->run(image, WholeRun::targetTail(), "");
    EXPECT_EQ(r.status, "1 file(s) unzipped successfully") << joined(r.lines);
    EXPECT_EQ(readHostFile(runner->target() + "/a.txt"), Bytes(3000, 'a'));
    EXPECT_EQ(runner->outsideChanges(), "");
    EXPECT_EQ(runner->openFiles(), "");
}

TEST_F(Harness, SeesWhatChangedOutsideTheTargetFolder) {
    runner->run(image, WholeRun::targetTail(), "");
    const std::string root = runner->hostRoot();
    struct Stray {
        const char* path;
        bool folder;
    } strays[] = {{"/c/stray.txt", false},
                  {"/c/OTHER", true},
                  {"/z/tmp", true},
                  {"/d/another.exe", false},
                  {"/elsewhere", false}};
    for (const Stray& s : strays) {
        std::string host = root + s.path;
        if (s.folder)
            mkdir(host.c_str(), 0777);
        else
            writeHostFile(host, {1});
        EXPECT_EQ(runner->outsideChanges(), std::string(s.path) + (s.folder ? "/" : ""));
        if (s.folder)
            rmdir(host.c_str());
        else
            unlink(host.c_str());
    }
    EXPECT_EQ(runner->outsideChanges(), "");
    Bytes changed = image;
    changed.back() ^= 1;
    writeHostFile(root + "/d/" + runner->module, changed);
    EXPECT_EQ(runner->outsideChanges(), "/d/" + runner->module);
}

TEST_F(Harness, SeesAFileLeftOpen) {
    int fd = open((runner->target() + "-open").c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_GE(fd, 0);
    EXPECT_NE(runner->openFiles(), "");
    close(fd);
    EXPECT_EQ(runner->openFiles(), "");
}

// Z: is the sandbox's, not the host's root: a target folder there stays inside.
TEST_F(Harness, TheHostRootIsOutOfReach) {
    WholeRunResult r = runner->run(image, "/AUTO Z:\\tmp\\escape", "");
    EXPECT_EQ(r.status, "1 file(s) unzipped successfully") << joined(r.lines);
    EXPECT_EQ(readHostFile(runner->hostRoot() + "/z/tmp/escape/a.txt"), Bytes(3000, 'a'));
    EXPECT_EQ(runner->outsideChanges(), "/z/tmp/");
    runner->clearTarget();
    removeTree(runner->hostRoot() + "/z/tmp");
}

} // namespace
