/*
 * Builds self-extractor images from a synthesised PE32 stub, an optional text block and an
 * archive, and runs them in-process through sfxMain inside a sandbox whose C:, D: and Z: drives
 * map to subfolders of one root. run writes the image to D:, copies its configuration record into
 * configRecord, queues box answers and captures the transcript in an in-memory stream, then calls
 * releaseEngine so the next run begins from reset process-wide state. outsideChanges and openFiles
 * inspect the sandbox after a run by listing its tree and /proc/self/fd. The record helpers find
 * the record by its signature on each call, so edits elsewhere in the image do not disturb them.
 */
#include "whole_run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>

#include "extract/archive_walk.h"
#include "inflate/inflater.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "pipeline/decryption.h"
#include "pipeline/exit_code.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"
#include "platform/posix/faults.h"
#include "platform/silent.h"
#include "platform/posix/posix_platform.h"
#include "resources/catalogue.h"
#include "resources/resource_stream.h"
#include "startup/config_record.h"
#include "startup/password_file.h"
#include "startup/process_state.h"

namespace fs = std::filesystem;

namespace {
// Written as the PE header offset at byte 60, so the PE signature starts right after the 64-byte
// DOS header.
const uint32_t PE_OFFSET = 64;
// 4 bytes of PE signature, 20 of file header and the 224-byte optional header whose size is
// written below: 4 + 20 + 224 = 248.
const uint32_t PE_HEADERS_SIZE = 248;
// 64 + 248 + 8 = 320, so the record begins 8 bytes past the end of the headers.
const uint32_t RECORD_AT = PE_OFFSET + PE_HEADERS_SIZE + 8;
// The stub is zero-padded to this size; the last field written, 4 bytes at record offset 54, ends
// at 320 + 58 = 378, inside it.
const uint32_t STUB_SIZE = 384;
// More boxes than this in one run can only be a prompt that asks for ever.
const int BOX_LIMIT = 4096;

// Little-endian, low byte first; at + width must lie inside b. Example: put(b, 60, 64, 4) writes
// 40 00 00 00.
void put(Bytes& b, uint32_t at, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; i++)
        b[at + i] = uint8_t(value >> (8 * i));
}

// Little-endian read that stops at the end of b, so bytes past the end count as zero; a 2-byte 4C
// 01 at the very end read with width 4 gives 0x14C.
uint32_t get(const Bytes& b, uint32_t at, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width && at + i < b.size(); i++)
        v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

// Scans backwards for the zip end-of-central-directory signature "PK\5\6"; the first candidate is
// size - 4 (6 for a 10-byte archive), so p + 3 stays in range. Returns the offset inside the
// archive, or UINT32_MAX when none is found or the archive is shorter than 4 bytes.
uint32_t lastEndRecord(const Bytes& archive) {
    for (size_t p = archive.size() >= 4 ? archive.size() - 4 + 1 : 0; p-- > 0;)
        if (archive[p] == 'P' && archive[p + 1] == 'K' && archive[p + 2] == 5 &&
            archive[p + 3] == 6)
            return uint32_t(p);
    return UINT32_MAX;
}

// Every name under base, as "/relative/path", folders with a trailing "/".
std::vector<std::string> listTree(const std::string& base) {
    std::vector<std::string> names;
    std::error_code error;
    // One shared error code: a failure in the iterator, in relative() or in the type checks ends
    // the listing at the next test, without a report.
    for (auto it = fs::recursive_directory_iterator(base, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string name = "/" + fs::relative(it->path(), base, error).string();
        // A symlink to a folder is listed without the trailing slash, so it is never taken as one
        // of the skipped drive folders.
        names.push_back(it->is_directory(error) && !it->is_symlink(error) ? name + "/" : name);
    }
    return names;
}

// What start-up and a run leave in the engine's process-wide state, put back as a
// new process would have it.
void resetEngineState() {
    archivePath[0] = 0;
    unzipFolder[0] = 0;
    unzipFolderExpanded = 0;
    customCaption = infoText = messageBuffer = startupPrompt = nullptr;
    password = nullptr;
    passwordUtf8 = 0;
    passwordFileNamed = 0;
    window = nullptr;
    inputBuffer = outputBuffer = nullptr;
    spannedArchive = exeVolumes = overwriteWithoutPrompt = passwordNeeded = 0;
    autoMode = windows4OrLater = 0;
    archiveFile = outputFile = 0;
    // The one field put back to a value other than zero or null.
    currentDisk = 1;
    extractionRunning = 0;
    memoryMode = 0;
    endMemoryInput();
    silentMode = 0;
    installerCommand[0] = 0;
    resetExitCode();
}

// An empty stored block: inflating it first releases the Huffman tables that a
// stream abandoned by an unwind left behind, which the inflater alone may free.
const uint8_t EMPTY_STREAM[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};

// The engine's leftovers: the real stub ends its process instead.
void releaseEngine() {
    // Lent when the run left no window, so the empty stream has one to inflate into; set back to
    // null afterwards so the reset state is not disturbed.
    static uint8_t spareWindow[WINDOW_BLOCK_SIZE];
    uint8_t nothing[1];
    if (!window) window = spareWindow;
    // Runs before the catalogue, files and tracked blocks are released, and resetEngineState runs
    // last because it nulls the pointers the earlier steps still need.
    inflateResource(EMPTY_STREAM, sizeof EMPTY_STREAM, nothing, sizeof nothing);
    if (window == spareWindow) window = nullptr;
    releaseCatalogue();
    if (archiveFile) closeFile(archiveFile);
    if (outputFile) closeFile(outputFile);
    releaseTrackedBlocks();
    resetEngineState();
}
} // namespace

// Fills only the fields named here and leaves the rest zero: MZ and the PE offset at 60, the PE
// signature, machine, optional header size, characteristics, magic, and the entry point at
// optional-header offset 16 (64 + 24 + 16 = 104). The record gets its signature, the 2-byte value
// 8 at offset 44, and STUB_ENTRY_POINT again at offset 54.
Bytes synthesisedStub() {
    Bytes stub(STUB_SIZE, 0);
    stub[0] = 'M';
    stub[1] = 'Z';
    put(stub, 60, PE_OFFSET, 4);
    memcpy(&stub[PE_OFFSET], "PE\0\0", 4);
    put(stub, PE_OFFSET + 4, 0x14C, 2);   // i386
    put(stub, PE_OFFSET + 20, 224, 2);    // size of the optional header
    put(stub, PE_OFFSET + 22, 0x0102, 2); // executable, 32-bit
    put(stub, PE_OFFSET + 24, 0x10B, 2);  // PE32 optional header
    put(stub, PE_OFFSET + 40, STUB_ENTRY_POINT, 4);
    memcpy(&stub[RECORD_AT], SFX_RECORD_SIGNATURE, 8);
    put(stub, RECORD_AT + 44, 8, 2);
    put(stub, RECORD_AT + 54, STUB_ENTRY_POINT, 4);
    return stub;
}

// A signature counts only where a whole SfxConfigRecord fits after it, so one within the last
// sizeof(SfxConfigRecord) - 1 bytes is ignored.
long recordOffset(const Bytes& image) {
    for (size_t p = 0; p + sizeof(SfxConfigRecord) <= image.size(); p++)
        if (memcmp(&image[p], SFX_RECORD_SIGNATURE, 8) == 0) return long(p);
    return -1;
}

// Strings go in this order, each followed by one zero byte; an empty string leaves a lone zero, so
// textBlock("A") is "A" and five zero bytes, 6 in all.
Bytes textBlock(const std::string& folder, const std::string& reserved, const std::string& prompt,
                const std::string& caption, const std::string& info) {
    Bytes block;
    for (const std::string* s : {&folder, &reserved, &prompt, &caption, &info}) {
        block.insert(block.end(), s->begin(), s->end());
        block.push_back(0);
    }
    return block;
}

// 0 both when there is no record and when the field holds 0.
uint32_t recordField(const Bytes& image, uint32_t offset) {
    long at = recordOffset(image);
    return at < 0 ? 0 : get(image, uint32_t(at) + offset, 4);
}

// Does nothing when the image holds no record signature.
void setRecordField(Bytes& image, uint32_t offset, uint32_t value, uint32_t width) {
    long at = recordOffset(image);
    if (at >= 0) put(image, uint32_t(at) + offset, value, width);
}

// The region runs from start to the archive offset in field 12; with SFXF_CRC_AFTER_HEADERS it
// starts just past the PE headers. For a synthesised stub that is 64 + 248 = 312, so the field at
// 320 + 8 = 328 lies inside and is zeroed before the CRC. The check on at + 12 keeps the whole
// field below end.
void restampStubCrc(Bytes& image) {
    long at = recordOffset(image);
    if (at < 0 || recordField(image, 8) == 0) return;
    uint32_t end = recordField(image, 12);
    uint32_t start =
        (recordField(image, 28) & SFXF_CRC_AFTER_HEADERS) ? get(image, 60, 4) + 248 : 0;
    if (end > image.size() || start > end || uint32_t(at) + 12 > end) return;
    Bytes region(image.begin() + start, image.begin() + end);
    // Each byte of the field is zeroed only if it lies at or after start; bytes before start are
    // not in the region.
    if (uint32_t(at) + 8 >= start) // the field itself counts as zero
        for (uint32_t i = 0; i < 4; i++)
            if (uint32_t(at) + 8 + i >= start) region[uint32_t(at) + 8 + i - start] = 0;
    put(image, uint32_t(at) + 8, uint32_t(crc32(0, region.data(), uInt(region.size()))), 4);
}

// Lays out the stub (384 bytes), the text block, then the archive, and writes the offsets in
// record fields 12 (archive), 16 (text block, 0 when none) and 20 (end record, absolute). A
// 100-byte text block puts the archive at 484. Field 8 is set to 1 so that restampStubCrc, which
// skips a zero field, computes it; restamping comes last because the CRC covers the record bytes
// written before it.
Bytes selfExtractor(const SfxParts& parts) {
    Bytes image = synthesisedStub();
    uint32_t textAt = uint32_t(image.size());
    image.insert(image.end(), parts.textBlock.begin(), parts.textBlock.end());
    uint32_t archiveAt = uint32_t(image.size());
    image.insert(image.end(), parts.archive.begin(), parts.archive.end());
    uint32_t end = lastEndRecord(parts.archive);
    setRecordField(image, 12, archiveAt);
    setRecordField(image, 16, parts.textBlock.empty() ? 0 : textAt);
    setRecordField(image, 20, parts.endRecordCheck && end != UINT32_MAX ? archiveAt + end : 0);
    setRecordField(image, 24, parts.totalSize);
    setRecordField(image, 28, parts.flags);
    setRecordField(image, 42, 0xFFFF, 2);
    setRecordField(image, 8, parts.stubCrc ? 1 : 0);
    restampStubCrc(image);
    return image;
}

std::string scratchFolder(const std::string& what) {
    const char* tmp = getenv("TMPDIR");
    // $TMPDIR wins when set and not empty, even over a writable /dev/shm.
    std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/sfxhardening-" + what + ".XXXXXX";
    // mkdtemp rewrites the XXXXXX in pattern in place, so pattern is the created folder's name.
    return mkdtemp(&pattern[0]) ? pattern : std::string();
}

bool removeTree(const std::string& path) {
    std::error_code error;
    // A missing path is not an error for remove_all, so removing what is already gone returns
    // true.
    fs::remove_all(path, error);
    return !error;
}

// A missing or unreadable file gives an empty result, the same as an empty file.
Bytes readHostFile(const std::string& path) {
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

// Truncates an existing file; when the file can't be opened nothing is written and nothing is
// reported.
void writeHostFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// mkdir errors are ignored, so an existing empty root or drive folder is accepted.
WholeRun::WholeRun(const std::string& folder) : root(folder) {
    // A box must never wait for a terminal: answers come from the queue or the default.
    int none = open("/dev/null", O_RDONLY);
    if (none >= 0) {
        dup2(none, 0);
        close(none);
    }
    mkdir(root.c_str(), 0777);
    for (const char* drive : {"/c", "/d", "/z"})
        mkdir((root + drive).c_str(), 0777);
    // Tracking starts before the reset, so blocks the engine allocates from now on can be freed by
    // releaseEngine.
    trackBlocks(true);
    resetEngineState();
}

// The drives stay as they are: the table may be gone already when this runs at exit.
WholeRun::~WholeRun() {
    trackBlocks(false);
}

// The old mapping is cleared each time, so a moduleLabel set between runs takes effect on the next
// run.
void WholeRun::mapDrives() const {
    clearDrives();
    clearShares();
    mapDrive('C', root + "/c");
    if (moduleLabel.empty())
        mapDrive('D', root + "/d");
    else
        addDriveMedium('D', root + "/d", &moduleLabel);
    mapDrive('Z', root + "/z"); // the host's "/" must be out of reach
}

WholeRunResult WholeRun::run(const Bytes& image, const std::string& tail,
                             const std::string& answers, const std::string& typedPassword) {
    lastImage = image;
    mapDrives();
    // The module must be written before setModulePath and before sfxMain reads it; lastImage lets
    // outsideChanges accept it unchanged.
    std::string modulePath = root + "/d/" + module;
    writeHostFile(modulePath, image);
    std::string passwordPath = root + "/password";
    // Always written, empty when no password is given, so a file left from an earlier run never
    // carries a stale password.
    writeHostFile(passwordPath, Bytes(typedPassword.begin(), typedPassword.end()));
    setTypedPasswordFile(passwordPath);
    setModulePath(modulePath);
    // Zeroed first, so an image without a signature runs with an all-zero record.
    memset(&configRecord, 0, sizeof configRecord);
    long at = recordOffset(image);
    if (at >= 0) memcpy(&configRecord, &image[size_t(at)], sizeof configRecord);
    clearAnswers();
    queueAnswers(answers);
    limitBoxes(BOX_LIMIT);

    char* text = nullptr;
    size_t size = 0;
    FILE* transcript = open_memstream(&text, &size);
    setTranscript(transcript);
    std::vector<char> commandTail(tail.begin(), tail.end());
    commandTail.push_back(0);
    // Reset again just before sfxMain, after the transcript is attached, so nothing from set-up
    // leaks into the run.
    resetEngineState();
    int exitCode = sfxMain(commandTail.data());
    releaseEngine();
    // The transcript is detached before fclose so nothing writes to a closed stream; text and size
    // are only final after fclose.
    setTranscript(nullptr);
    fclose(transcript);
    limitBoxes(0);
    clearAnswers();

    WholeRunResult result;
    result.exitCode = exitCode;
    std::string all(text ? text : "", size);
    free(text);
    size_t start = 0;
    // Splits at '\n'; a trailing newline ends the loop without adding an empty line. A later
    // "status: " line overwrites an earlier one, so "status: Unzip Aborted" last gives status
    // "Unzip Aborted".
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        result.lines.push_back(line);
        if (line.compare(0, 4, "box ") == 0) result.boxes.push_back(line);
        if (line.compare(0, 8, "status: ") == 0) result.status = line.substr(8);
    }
    return result;
}

std::string WholeRun::outsideChanges() const {
    // The listing order is the directory iterator's, so when several things changed, which one is
    // returned is not fixed.
    for (const std::string& name : listTree(root)) {
        if (name == "/c/" || name == "/d/" || name == "/z/" || name == "/password") continue;
        // Skips the OUT folder and everything under it by its 7-character prefix "/c/OUT/".
        if (name == "/c/OUT/" || name.compare(0, 7, "/c/OUT/") == 0) continue;
        if (name == "/d/" + module && readHostFile(root + name) == lastImage) continue;
        return name;
    }
    return "";
}

std::string WholeRun::openFiles() const {
    std::string found;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return found;
    // Entries "." and ".." fail readlink and are skipped; readlink does not terminate link, so the
    // length n is used.
    while (dirent* e = readdir(d)) {
        char link[PATH_MAX + 1];
        std::string fd = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(fd.c_str(), link, PATH_MAX);
        if (n <= 0) continue;
        std::string target(link, size_t(n));
        // Compared with root followed by "/", so a sibling folder whose name merely begins with
        // root does not count.
        if (target.compare(0, root.size() + 1, root + "/") == 0) found += target + "\n";
    }
    closedir(d);
    return found;
}

// Removes all of C:, not just OUT, and makes C: again empty.
void WholeRun::clearTarget() const {
    removeTree(root + "/c");
    mkdir((root + "/c").c_str(), 0777);
}
