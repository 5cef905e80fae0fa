// Silent runs under faults of the platform layer: a full disk, a failed read, a
// folder that can't be made. Without a terminal and without anybody at the screen,
// each must end by itself with its exit code and show no box at all; the same
// faults without silent mode show their box, and end with the same code.
#include <gtest/gtest.h>

#include <memory>

#include "hardening_support.h"
#include "pipeline/exit_code.h"
#include "whole_run.h"

namespace {

class SilentRun : public ::testing::Test {
  protected:
    std::string work;
    std::unique_ptr<WholeRun> runner;
    Bytes image;

    void SetUp() override {
        work = scratchFolder("silent");
        runner.reset(new WholeRun(work + "/sandbox"));
        SfxParts parts;
        parts.archive = zipWithTool(work, {{"dir/a.bin", noise(300000, 1)}}, "-0");
        if (parts.archive.empty()) FAIL() << "zip is not installed (make deps installs it)";
        image = selfExtractor(parts);
    }
    void TearDown() override {
        clearFaults();
        runner.reset();
        removeTree(work);
    }
};

TEST_F(SilentRun, FaultsEndTheRunWithTheirCodeAndNoBox) {
    struct Case {
        const char* what;
        void (*fault)();
        uint32_t code;
    } cases[] = {
        {"nothing goes wrong", [] {}, EXIT_DONE},
        {"a full disk", [] { setWriteCapacity(100000); }, EXIT_FAILED},
        {"a read fails", [] { failCallAt(FAULT_READ, 5); }, EXIT_FAILED},
        {"the folder can't be made", [] { failCallAt(FAULT_CREATE_FOLDER, 1); }, EXIT_FAILED},
    };
    for (const Case& c : cases) {
        for (const char* tail : {"/SILENT C:\\OUT", "/AUTO C:\\OUT"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + tail);
            bool silent = tail[1] == 'S';
            runner->clearTarget();
            clearFaults();
            c.fault();
            WholeRunResult r = runner->run(image, tail, "ok");
            clearFaults();
            EXPECT_EQ(r.exitCode, int(c.code)) << joined(r.lines);
            EXPECT_EQ(r.boxes.size(), silent || c.code == EXIT_DONE ? 0u : 1u) << joined(r.lines);
            EXPECT_EQ(r.ran(), !silent) << "a silent run has no dialog, not even sfxrun's";
            EXPECT_EQ(runner->openFiles(), "");
        }
    }
}

} // namespace
