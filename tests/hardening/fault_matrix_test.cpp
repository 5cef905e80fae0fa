// Faults through the platform layer during a whole run of a real archive (zip's,
// of stored and deflated entries and folders, plain and encrypted): for every n, the n-th open, read,
// write, write-out, folder creation and file creation fails, and the n-th read, write and
// write-out also come up one byte short. Each case must show its own message and nothing
// else, end the run ("Unzip Aborted"), keep the files finished before it whole, leave no
// file open, change nothing outside the target folder, and a run without the fault must
// then succeed. The expectations come from a model of the walk over the archive's records.
//
// The platform gathers the engine's 2048-byte writes into write-outs of up to 64 KiB
// (OUTPUT_GATHER_SIZE) and writes out before every failure it reports. The rule for the
// file being written: it holds a prefix of the data handed over; after a clean close, all
// of it. Exactly: a failing write of the engine leaves everything handed over before it
// on disk (and, one byte short, all but the last byte of its own); a failing write-out
// leaves the write-outs before it (and, one byte short, all but one byte of its own); and
// either is reported as the write error of that same file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>

#include "hardening_support.h"
#include "platform/output_gathering.h"
#include "platform/posix/faults.h"
#include "whole_run.h"

namespace {

const uint32_t CHUNK = 2048;

// One call the model expects, and what its failure must lead to.
struct ExpectedCall {
    uint32_t size = 0;    // bytes asked for (reads, writes)
    std::string box;      // the one box the failure shows
    bool runs = true;     // the dialog ran: it must end with "Unzip Aborted"
    int entry = -1;       // index of the file entry being written, or -1
    uint64_t written = 0; // bytes of that entry on disk before this call
    bool exact = true;    // false: only a prefix is known (inside deflated data)
    bool created = true;  // the entry's file exists when the call fails
};

struct Model {
    std::map<FaultKind, std::vector<ExpectedCall>> calls;
    std::vector<std::string> fileOrder; // stored names of the file entries, in order
};

std::string windowsName(const std::string& stored) {
    std::string name = "C:\\OUT\\" + stored;
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// The calls of a whole run of an image made by selfExtractor() with a text block,
// the stub CRC and the end-record check, over an archive of plain entries.
Model modelOf(const Bytes& image, const std::map<std::string, Bytes>& contents) {
    uint32_t archiveOffset = recordField(image, 12), textOffset = recordField(image, 16);
    Bytes archive(image.begin() + archiveOffset, image.end());
    Model m;
    auto& reads = m.calls[FAULT_READ];
    auto& writes = m.calls[FAULT_WRITE];
    auto& writeOuts = m.calls[FAULT_WRITE_OUT];
    auto& folders = m.calls[FAULT_CREATE_FOLDER];
    auto& files = m.calls[FAULT_CREATE_FILE];
    auto& opens = m.calls[FAULT_OPEN];
    ExpectedCall header{0, HEADER_ERROR, false}, damaged{0, DAMAGED, false};
    opens = {header, damaged};
    reads = {header, header, damaged, damaged, damaged};
    reads[0].size = archiveOffset; // the stub CRC's region, in one read
    reads[1].size = archiveOffset - textOffset;
    reads[2].size = 4;
    reads[3].size = 64;
    reads[4].size = 248;
    auto readError = [](uint32_t size, int code) {
        return ExpectedCall{size, readErrorText(code), true};
    };
    std::vector<std::string> made;
    int entry = -1;
    size_t p = 0;
    for (;;) {
        reads.push_back(readError(4, 9));
        uint32_t sig = le32(archive, p);
        if (sig == 0x04034B50) {
            uint32_t csize = le32(archive, p + 18), n = le16(archive, p + 26),
                     x = le16(archive, p + 28);
            std::string name(archive.begin() + long(p) + 30, archive.begin() + long(p + 30 + n));
            reads.push_back(readError(26, 4));
            reads.push_back(readError(n, 1));
            bool folder = name.back() == '/';
            std::vector<std::string> parts = {"OUT"};
            size_t start = 0;
            for (size_t slash; (slash = name.find('/', start)) != std::string::npos;
                 start = slash + 1)
                parts.push_back(name.substr(start, slash - start));
            std::string soFar = "C:";
            for (const std::string& part : parts) {
                soFar += "\\" + part;
                if (std::find(made.begin(), made.end(), soFar) != made.end()) continue;
                made.push_back(soFar);
                folders.push_back({0, cantCreateFolderText(soFar), true});
            }
            uint32_t flags = le16(archive, p + 6);
            if (!folder) {
                entry++;
                m.fileOrder.push_back(name);
                uint64_t left = csize;
                if (flags & 1) { // the encryption header is read before the file is made
                    reads.push_back({12, readErrorText(14), true, entry, 0, true, false});
                    left -= 12;
                }
                files.push_back(
                    {0, cantCreateFileText(windowsName(name)), true, entry, 0, true, false});
                uint64_t data = left;
                while (left) {
                    uint32_t chunk = uint32_t(left < CHUNK ? left : CHUNK);
                    ExpectedCall c = readError(chunk, 2);
                    c.entry = entry;
                    c.written = data - left; // a stored entry's chunks are flushed whole
                    c.exact = le16(archive, p + 8) == 0;
                    reads.push_back(c);
                    left -= chunk;
                }
                uint64_t size = contents.at(name).size(), done = 0;
                while (done < size) {
                    uint32_t chunk = uint32_t(size - done < CHUNK ? size - done : CHUNK);
                    writes.push_back({chunk, writeErrorText(windowsName(name)), true, entry, done});
                    done += chunk;
                }
                for (done = 0; done < size; done += OUTPUT_GATHER_SIZE) {
                    uint64_t piece = std::min<uint64_t>(size - done, OUTPUT_GATHER_SIZE);
                    writeOuts.push_back(
                        {uint32_t(piece), writeErrorText(windowsName(name)), true, entry, done});
                }
            }
            p += 30 + n + x + csize + (flags & 8 ? 16 : 0);
        } else if (sig == 0x02014B50) {
            uint32_t n = le16(archive, p + 28);
            reads.push_back(readError(42, 6));
            reads.push_back(readError(n, 1));
            p += 46 + n + le16(archive, p + 30) + le16(archive, p + 32);
        } else {
            reads.push_back(readError(18, 7));
            break;
        }
    }
    return m;
}

// The archives the matrix runs over: zip's plain one, and the same tree encrypted
// (zip -P: every entry with its 12-byte header and a data descriptor).
struct Variant {
    const char* name;
    const char* zipOptions;
    const char* password;
};
const Variant VARIANTS[] = {{"plain", "", ""}, {"encrypted", "-P secret", "secret"}};
void PrintTo(const Variant& v, std::ostream* out) {
    *out << v.name;
}

struct Prepared {
    std::map<std::string, Bytes> contents; // stored name -> bytes
    Bytes image;
    Model model;
};

class FaultMatrix : public ::testing::TestWithParam<Variant> {
  protected:
    static std::unique_ptr<WholeRun> runner;
    static std::string work;
    static std::map<std::string, Prepared> prepared;
    std::map<std::string, Bytes> contents;
    Bytes image;
    Model model;
    std::string password;

    static void SetUpTestSuite() {
        work = scratchFolder("faults");
        runner.reset(new WholeRun(work + "/sandbox"));
    }
    static void TearDownTestSuite() {
        runner.reset();
        removeTree(work);
        prepared.clear();
    }
    void SetUp() override {
        const Variant& v = GetParam();
        if (!prepared.count(v.name)) {
            Prepared& p = prepared[v.name];
            p.contents = sampleTree();
            // Larger than two write-outs, so that one fails in the middle of a file.
            Bytes& large = p.contents["docs/large.txt"];
            for (uint32_t i = 0; large.size() < 150000; i++)
                for (char c : "large line " + std::to_string(i * 7919 % 100003) + "\n")
                    large.push_back(uint8_t(c));
            SfxParts parts;
            parts.archive = zipWithTool(work, p.contents, v.zipOptions);
            parts.textBlock = textBlock("C:\\DEFAULT", "", "", "", "made for the fault tests");
            parts.flags |= 0x2; // overwrite without a question: the fresh run replaces
            if (*v.password) parts.flags |= 0x100; // the password is asked before the run
            if (!parts.archive.empty()) {
                p.image = selfExtractor(parts);
                p.model = modelOf(p.image, p.contents);
            }
        }
        contents = prepared[v.name].contents;
        image = prepared[v.name].image;
        model = prepared[v.name].model;
        password = v.password;
        if (image.empty()) FAIL() << "zip is not installed (make deps installs it)";
        runner->clearTarget();
        clearFaults();
    }
    void TearDown() override { clearFaults(); }

    // Every file before the failing entry whole, the failing one holding exactly
    // `written` bytes (or, inside deflated data, a prefix), nothing after it.
    void expectFilesUpTo(const ExpectedCall& c, uint64_t written, const std::string& what) {
        for (size_t i = 0; i < model.fileOrder.size(); i++) {
            const std::string& name = model.fileOrder[i];
            std::string host = runner->target() + "/" + name;
            const Bytes& want = contents.at(name);
            struct stat st;
            bool exists = stat(host.c_str(), &st) == 0;
            if (c.entry < 0 ? true : int(i) < c.entry) {
                if (!c.runs || c.entry < 0) continue; // start-up faults or records after data
                EXPECT_EQ(readHostFile(host), want) << what << ": " << name << " is not whole";
            } else if (int(i) == c.entry && !c.created) {
                EXPECT_FALSE(exists) << what << ": " << name << " was made";
            } else if (int(i) == c.entry) {
                ASSERT_TRUE(exists) << what << ": " << name << " was not left on disk";
                Bytes got = readHostFile(host);
                Bytes prefix(want.begin(), want.begin() + long(std::min(got.size(), want.size())));
                EXPECT_EQ(got, prefix) << what << ": " << name << " is not a prefix";
                if (c.exact) {
                    EXPECT_EQ(got.size(), written) << what << ": " << name;
                }
            } else {
                EXPECT_FALSE(exists) << what << ": " << name << " was made after the fault";
            }
        }
    }

    void runCase(FaultKind kind, uint32_t n, bool shortByOne, const ExpectedCall& c) {
        std::string what = std::string(faultKindName(kind)) + " #" + std::to_string(n) +
                           (shortByOne ? " (one byte short)" : " (fails)");
        runner->clearTarget();
        clearFaults();
        failCallAt(kind, n, shortByOne);
        WholeRunResult r = runner->run(image, WholeRun::targetTail(), "", password);
        std::string box =
            "box [Tarvix Self-Extractor] error ok: " + escapedBoxText(c.box) + " -> ok";
        ASSERT_EQ(r.boxes.size(), 1u) << what << "\n" << joined(r.lines);
        EXPECT_EQ(r.boxes[0], box) << what;
        EXPECT_EQ(r.status, c.runs ? "Unzip Aborted" : "") << what << "\n" << joined(r.lines);
        EXPECT_EQ(runner->openFiles(), "") << what << ": left open";
        EXPECT_EQ(runner->outsideChanges(), "") << what << ": changed outside the target folder";
        // A short write still puts all but one byte on disk.
        bool writing = kind == FAULT_WRITE || kind == FAULT_WRITE_OUT;
        expectFilesUpTo(c, c.written + (writing && shortByOne ? c.size - 1 : 0), what);

        clearFaults();
        WholeRunResult again = runner->run(image, WholeRun::targetTail(), "", password);
        EXPECT_EQ(again.status,
                  std::to_string(model.fileOrder.size()) + " file(s) unzipped successfully")
            << what << ": the run after it\n"
            << joined(again.lines);
        EXPECT_EQ(treeDifference(contents, runner->target()), "") << what << ": the run after it";
    }
};

std::unique_ptr<WholeRun> FaultMatrix::runner;
std::string FaultMatrix::work;
std::map<std::string, Prepared> FaultMatrix::prepared;

TEST_P(FaultMatrix, ACleanRunMakesTheCallsOfTheModel) {
    std::map<FaultKind, std::vector<uint32_t>> seen;
    setCallObserver([&](FaultKind kind, uint32_t size) { seen[kind].push_back(size); });
    WholeRunResult r = runner->run(image, WholeRun::targetTail(), "", password);
    setCallObserver(nullptr);
    EXPECT_EQ(r.status, std::to_string(model.fileOrder.size()) + " file(s) unzipped successfully")
        << joined(r.lines);
    EXPECT_EQ(treeDifference(contents, runner->target()), "");
    for (FaultKind kind : {FAULT_OPEN, FAULT_READ, FAULT_WRITE, FAULT_WRITE_OUT,
                           FAULT_CREATE_FOLDER, FAULT_CREATE_FILE}) {
        const auto& want = model.calls[kind];
        ASSERT_EQ(seen[kind].size(), want.size()) << faultKindName(kind);
        if (kind != FAULT_READ && kind != FAULT_WRITE && kind != FAULT_WRITE_OUT) continue;
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_EQ(seen[kind][i], want[i].size) << faultKindName(kind) << " #" << i + 1;
    }
}

TEST_P(FaultMatrix, EveryNthCallFails) {
    size_t cases = 0;
    for (FaultKind kind : {FAULT_OPEN, FAULT_READ, FAULT_WRITE, FAULT_WRITE_OUT,
                           FAULT_CREATE_FOLDER, FAULT_CREATE_FILE}) {
        const auto& calls = model.calls[kind];
        for (uint32_t n = 1; n <= calls.size(); n++) {
            for (bool shortByOne : {false, true}) {
                if (shortByOne && kind != FAULT_READ && kind != FAULT_WRITE &&
                    kind != FAULT_WRITE_OUT)
                    continue;
                runCase(kind, n, shortByOne, calls[n - 1]);
                cases++;
                if (HasFatalFailure()) return;
            }
        }
    }
    printf("fault matrix (%s archive): %zu cases (opens %zu, reads %zu x2, writes %zu x2, "
           "write-outs %zu x2, folders %zu, files %zu)\n",
           GetParam().name, cases, model.calls[FAULT_OPEN].size(), model.calls[FAULT_READ].size(),
           model.calls[FAULT_WRITE].size(), model.calls[FAULT_WRITE_OUT].size(),
           model.calls[FAULT_CREATE_FOLDER].size(), model.calls[FAULT_CREATE_FILE].size());
}

INSTANTIATE_TEST_SUITE_P(Archives, FaultMatrix, ::testing::ValuesIn(VARIANTS),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
