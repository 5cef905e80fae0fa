// Fuzz target for a whole run of the program: start-up, the text block, the
// archive walk and every entry's output, in this process (tests/hardening's
// whole-run harness), with every drive letter in a private sandbox, the target
// folder C:\OUT given as "/AUTO C:\OUT", and message boxes answered from the input.
//
// Byte 0 chooses the mode:
//  - even: the archive mode. Bytes 1-5 are controls (record flags, a password
//    file, eight box answers, a platform fault: the n-th call of a kind fails or
//    comes up one byte short); the rest is the archive region, around which a
//    valid self-extractor is built (text block, end-record offset at the region's
//    last end record, stub CRC), so that every input gets past start-up. A spanned
//    set's disk is labelled as one of the first disks of a set.
//  - odd: the record mode. Bytes 1-21 give the record's fields (offsets as signed
//    distances from where a builder puts them; totalSize, flags and completionMark
//    as they are) and the length of the text block that follows; the archive
//    region comes last. The stub CRC is recomputed unless the input says not to.
//
// After each input the run must have shown something (a box, or the dialog), nothing
// outside C:\OUT may have changed, and no file under the sandbox may be open;
// ASan and UBSan watch every buffer, the platform layer's call limit and libFuzzer's
// -timeout watch for runs that never end, and the write capacity keeps a deflate
// bomb from filling the disk (it ends as "disk full", which is what it is).
// FUZZ_WHOLE_RUN_TRANSCRIPT=1 prints each run's transcript (for a finding's replay).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "platform/posix/faults.h"
#include "whole_run.h"

namespace {

const uint32_t FLAG_OVERWRITE = 0x2, FLAG_CAPTION = 0x10, FLAG_PASSWORD = 0x100;
const uint32_t FLAG_SPANNED = 0x1000, FLAG_EXE_VOLUMES = 0x8000;
const uint32_t FLAG_INSTALLER = 0x200000, FLAG_SILENT = 0x800000;
const uint64_t WRITE_CAPACITY = 16 << 20;
const uint64_t CALL_LIMIT = 4000000;
// A 32-bit stub's heap has no room for a block near the 4 GiB that a record field
// can ask for (the stub CRC's region is one block); the stub then shows the header error.
const uint32_t ALLOCATION_CEILING = 256 << 20;
const size_t ARCHIVE_MODE_HEADER = 6;
const size_t RECORD_MODE_HEADER = 22;
const char PASSWORD[] = "fuzz";

std::unique_ptr<WholeRun> runner;
std::string sandbox;

void removeSandbox() {
    runner.reset();
    removeTree(sandbox);
}

WholeRun& theRunner() {
    if (!runner) {
        sandbox = scratchFolder("fuzz");
        if (sandbox.empty()) abort();
        runner.reset(new WholeRun(sandbox + "/run"));
        atexit(removeSandbox);
    }
    return *runner;
}

uint32_t take(const uint8_t* data, size_t at, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; i++)
        v |= uint32_t(data[at + i]) << (8 * i);
    return v;
}

// Eight answers of two bits each: the first, second or third button of whatever box.
// Then second and first buttons in turn, which end every prompt that could ask
// again for ever (Cancel at a wrong disk, Retry then Abort at a missing label).
std::string answersOf(uint32_t bits) {
    std::string answers;
    for (int i = 0; i < 8; i++, bits >>= 2)
        answers += std::string(answers.empty() ? "" : ",") + "#" + char('1' + (bits & 3) % 3);
    for (int i = 0; i < 32; i++)
        answers += ",#2,#1";
    return answers;
}

void fail(const char* what, const std::string& detail, const WholeRunResult& r) {
    fprintf(stderr, "fuzz_whole_run: %s: %s\n", what, detail.c_str());
    for (const std::string& line : r.lines)
        fprintf(stderr, "  %s\n", line.c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < ARCHIVE_MODE_HEADER) return 0;
    WholeRun& run = theRunner();
    SfxParts parts;
    std::string answers, password;
    Bytes image;
    uint8_t fault = 0, faultAt = 0;
    uint32_t recordFlags = 0; // the record mode's, as the input gives them
    run.moduleLabel.clear();
    if ((data[0] & 1) == 0) {
        uint8_t controls = data[1];
        if (controls & 1) parts.flags |= FLAG_OVERWRITE;
        if (controls & 2) parts.flags |= FLAG_PASSWORD;
        if (controls & 4) parts.flags |= FLAG_CAPTION;
        if (controls & 8) password = PASSWORD;
        if ((controls & 0x30) == 0x30) parts.flags |= FLAG_SPANNED;
        if (controls & 0x40) parts.flags |= FLAG_EXE_VOLUMES;
        parts.stubCrc = !(controls & 0x80);
        answers = answersOf(take(data, 2, 2));
        if (parts.flags & FLAG_SPANNED)
            run.moduleLabel = "PKBACK# 00" + std::to_string(1 + data[0] / 2 % 3);
        fault = data[4];
        faultAt = data[5];
        parts.textBlock = textBlock("C:\\DEFAULT", "", "", "Fuzz caption", "fuzz info");
        parts.archive.assign(data + ARCHIVE_MODE_HEADER, data + size);
        parts.totalSize = uint32_t(size);
        image = selfExtractor(parts);
    } else {
        if (size < RECORD_MODE_HEADER) return 0;
        uint8_t options = data[17];
        size_t textLength = take(data, 20, 2);
        size_t rest = size - RECORD_MODE_HEADER;
        if (textLength > rest) textLength = rest;
        parts.textBlock.assign(data + RECORD_MODE_HEADER, data + RECORD_MODE_HEADER + textLength);
        parts.archive.assign(data + RECORD_MODE_HEADER + textLength, data + size);
        image = selfExtractor(parts);
        for (uint32_t field : {12u, 16u, 20u}) {
            int16_t delta = int16_t(take(data, 1 + (field - 12) / 2, 2));
            setRecordField(image, field, recordField(image, field) + uint32_t(int32_t(delta)));
        }
        setRecordField(image, 24, take(data, 7, 4));
        recordFlags = take(data, 11, 4);
        setRecordField(image, 28, recordFlags);
        setRecordField(image, 42, take(data, 15, 2), 2);
        if (options & 1) setRecordField(image, 8, 0);
        if (options & 2) setRecordField(image, 54, STUB_ENTRY_POINT ^ (uint32_t(options) << 8));
        if (options & 4) password = PASSWORD;
        answers = answersOf(take(data, 18, 2));
        restampStubCrc(image);
    }

    clearFaults();
    setWriteCapacity(WRITE_CAPACITY);
    setCallLimit(CALL_LIMIT);
    setAllocationCeiling(ALLOCATION_CEILING);
    if ((fault & 7) < FAULT_KIND_COUNT && faultAt)
        failCallAt(FaultKind(fault & 7), faultAt, (fault & 8) != 0);
    WholeRunResult r = run.run(image, WholeRun::targetTail(), answers, password);
    clearFaults();
    if (getenv("FUZZ_WHOLE_RUN_TRANSCRIPT"))
        for (const std::string& line : r.lines)
            fprintf(stderr, "%s\n", line.c_str());
    std::string outside = run.outsideChanges(), open = run.openFiles();
    if (!outside.empty()) fail("changed outside the target folder", outside, r);
    if (!open.empty()) fail("left open", open, r);
    // The dialog may end without a status of its own (a cancelled password prompt),
    // start-up gives up silently when its text buffers or the dialog's template
    // block can't be had, and a silent installer shows nothing, failures included.
    bool allocationFault = (fault & 7) == FAULT_ALLOC && faultAt;
    bool silent = (recordFlags & (FLAG_INSTALLER | FLAG_SILENT)) == (FLAG_INSTALLER | FLAG_SILENT);
    if (r.lines.empty() && !allocationFault && !silent) fail("ended without a word", "", r);
    run.clearTarget();
    return 0;
}
