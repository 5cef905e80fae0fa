// The whole program, run in this process as often as a test or a fuzzer likes: a
// self-extractor image (a synthesised PE32 stub with its record, an optional text
// block and the archive) is written into a private sandbox and sfxMain runs it
// through the POSIX layer, with every drive letter pointing into the sandbox. After
// each run the harness releases what an unwind leaves behind (the real stub lets
// the system do that) and can tell whether anything changed outside the target
// folder or whether a file under the sandbox is still open.
// Native only; one instance at a time (the engine's state is process-wide).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// The synthesised stub: DOS header, PE headers whose entry-point field is
// STUB_ENTRY_POINT, and the configuration record (expectedEntryPoint filled in).
const uint32_t STUB_ENTRY_POINT = 0x1234;
Bytes synthesisedStub();
// Offset of the record: the first occurrence of its signature; -1 when none.
long recordOffset(const Bytes& image);

// What a builder puts behind the stub, and the record fields it writes.
struct SfxParts {
    Bytes textBlock;            // empty: no text block (textBlockOffset 0)
    Bytes archive;              // the archive region, written unchanged
    uint32_t flags = 0x800;     // SFXF_CRC_AFTER_HEADERS, as builders write by default
    bool stubCrc = true;        // false: stubCrc 0, nothing checked
    bool endRecordCheck = true; // endRecordOffset at the archive's last end record
    uint32_t totalSize = 1;
};
// The five strings of a text block, each terminated.
Bytes textBlock(const std::string& folder, const std::string& reserved = "",
                const std::string& prompt = "", const std::string& caption = "",
                const std::string& info = "");
Bytes selfExtractor(const SfxParts& parts);
// Record fields by their offset in the record (see SfxConfigRecord).
uint32_t recordField(const Bytes& image, uint32_t offset);
void setRecordField(Bytes& image, uint32_t offset, uint32_t value, uint32_t width = 4);
// Recomputes stubCrc over [stubCrcStart, archiveOffset) as a builder does (zlib's
// CRC-32, the field taken as zero); leaves it alone when it is 0 or the offsets
// do not fit the image.
void restampStubCrc(Bytes& image);

struct WholeRunResult {
    std::vector<std::string> lines; // transcript: dialog, folder, status and box lines
    std::vector<std::string> boxes; // the box lines alone, in order
    std::string status;             // the last status line's text ("" when the dialog never ran)
    int exitCode = 0;               // what sfxMain returned
    bool ran() const { return !status.empty(); }
};

class WholeRun {
  public:
    // Makes root (which must not exist yet, or be empty) with C:, D: and Z: in it.
    explicit WholeRun(const std::string& root);
    ~WholeRun();
    // Writes image as D:\<module> and runs it with tail as the command tail; box
    // answers from answers (comma separated, "#n" allowed); a password file holds
    // password when it is not empty. The engine's leftovers are released afterwards.
    WholeRunResult run(const Bytes& image, const std::string& tail, const std::string& answers,
                       const std::string& password = "");
    // Host folder of the target folder C:\OUT that tails name with targetTail().
    std::string target() const { return root + "/c/OUT"; }
    static std::string targetTail() { return "/AUTO C:\\OUT"; }
    std::string hostRoot() const { return root; }
    // "" when the sandbox holds nothing but C:\OUT (and what is in it), the module
    // unchanged, and the password file; otherwise the first thing found.
    std::string outsideChanges() const;
    // Files under the sandbox that this process still has open, one a line.
    std::string openFiles() const;
    // Empties the target folder (and the rest of C:) for the next run.
    void clearTarget() const;

    std::string module = "sample.exe";
    // Not empty: D: is a removable drive whose disk carries this volume label (the
    // first disk of a spanned set is labelled "PKBACK# 001").
    std::string moduleLabel;

  private:
    std::string root;
    Bytes lastImage;
    void mapDrives() const;
};

// A fresh folder named after what: under $TMPDIR when set, else in /dev/shm when
// it can be written (a run makes and removes many small files; tmpfs is ten times
// quicker at that than a disk), else under /tmp. Empty when none can be made.
std::string scratchFolder(const std::string& what);
// Recursive removal of a host folder; true when it is gone.
bool removeTree(const std::string& path);
Bytes readHostFile(const std::string& path);
void writeHostFile(const std::string& path, const Bytes& bytes);
