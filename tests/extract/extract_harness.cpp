/*
 * Supplies the extraction tests' shared machinery: it readies the engine's global buffers, CRC
 * table and catalogue once, builds ZIP byte images field by field, shells out to outside tools,
 * compares host trees and modification times, and drives one extraction run. ExtractionTest::SetUp
 * serves a fresh temporary folder as drive C:, useArchive writes an archive into it, and run
 * copies the fixture's settings into the engine's globals, opens the archive under the abort
 * checkpoint, runs Unzip and collects the transcript's "box " lines. Boxes shown outside a run go
 * to one scratch file for the whole process.
 */
#include "extract_harness.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "extract/unzip_command.h"
#include "inflate/inflater.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/decryption.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "resources/resource_stream.h"
#include "startup/config_record.h"
#include "startup/process_state.h"

int guarded(const std::function<void()>& fn) {
    // The checkpoint returns a second time, with a nonzero code, when an abort unwinds out of fn;
    // that pass skips fn and hands the code back.
    int code = ARM_ABORT_CHECKPOINT();
    if (code) return code;
    fn();
    return 0;
}

// Boxes shown outside a run go here rather than into the test's output.
static FILE* scratchTranscript() {
    // A function-local static, so the first call creates the scratch file and every later call,
    // across all tests, reuses it.
    static FILE* scratch = tmpfile();
    return scratch;
}

void prepareExtractionEngine() {
    static bool prepared;
    if (prepared) return;
    // Set before the work, so a second call returns at once even when loading the catalogue failed
    // the first time.
    prepared = true;
    // Pointed at scratch before anything loads, so boxes raised during start-up stay out of the
    // test's output.
    setTranscript(scratchTranscript());
    assembleSignatures();
    buildCrcTable();
    window = static_cast<uint8_t*>(allocZeroed(WINDOW_BLOCK_SIZE));
    inputBuffer = static_cast<uint8_t*>(allocZeroed(IO_BLOCK_SIZE));
    outputBuffer = static_cast<uint8_t*>(allocZeroed(IO_BLOCK_SIZE));
    messageBuffer = static_cast<char*>(allocZeroed(MESSAGE_BUFFER_SIZE));
    customCaption = static_cast<char*>(allocZeroed(CAPTION_SIZE));
    infoText = static_cast<char*>(allocZeroed(INFO_TEXT_SIZE));
    // Guarded so an abort while loading becomes a test failure instead of unwinding past the test.
    EXPECT_EQ(guarded([] { loadCatalogue(); }), 0) << "the catalogue did not load";
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this a variable rather than a function declaration; a missing
    // file yields empty Bytes.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

int runCommand(const std::string& command) {
    int status = std::system(command.c_str());
    // -1 when the shell ended on a signal; otherwise its exit status, such as 127 when the shell
    // finds no such command.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens: it's becomes
    // 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool toolExists(const std::string& name) {
    // The name goes into the shell unquoted.
    return runCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

uint32_t crcOf(const Bytes& data) {
    return uint32_t(crc32(0, data.data(), uInt(data.size())));
}

Bytes deflated(const Bytes& data, bool finalBlock) {
    z_stream z{};
    // windowBits -15 gives raw deflate with no zlib header or trailer, the form ZIP method 8
    // stores.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound plus 16 leaves room for a single deflate call to write everything, the sync
    // flush's empty block included.
    Bytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, finalBlock ? Z_FINISH : Z_SYNC_FLUSH);
    // Trims the unused part of the bound to what deflate wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

ZipEntry storedEntry(const std::string& name, const Bytes& content) {
    ZipEntry e;
    e.name = name;
    e.data = content;
    e.crc = crcOf(content);
    e.compressedSize = e.uncompressedSize = uint32_t(content.size());
    return e;
}

ZipEntry deflatedEntry(const std::string& name, const Bytes& content) {
    // Keeps the stored entry's CRC and uncompressed size; only the method, data and compressed
    // size change.
    ZipEntry e = storedEntry(name, content);
    e.method = 8;
    e.data = deflated(content);
    e.compressedSize = uint32_t(e.data.size());
    return e;
}

// Little-endian, low byte first, and only the low 16 bits: 0x12345678 written by put32 gives 78 56
// 34 12.
static void put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
static void put32(Bytes& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
static void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
static void append(Bytes& out, const std::string& more) { out.insert(out.end(), more.begin(), more.end()); }

// Flags to name length: the run of fields that local and central headers share.
static void putSharedFields(Bytes& out, const ZipEntry& e) {
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, e.time);
    put16(out, e.date);
    put32(out, e.crc);
    put32(out, e.compressedSize);
    put32(out, e.uncompressedSize);
    put16(out, uint32_t(e.name.size()));
}

Bytes localRecord(const ZipEntry& e) {
    Bytes out = {'P', 'K', 3, 4};
    // Version needed to extract: 20.
    put16(out, 20);
    putSharedFields(out, e);
    put16(out, uint32_t(e.extra.size()));
    append(out, e.name);
    append(out, e.extra);
    append(out, e.data);
    append(out, e.trailer);
    return out;
}

Bytes zipArchive(const std::vector<ZipEntry>& entries, const std::string& comment) {
    Bytes out, central;
    for (const ZipEntry& e : entries) {
        // Taken before the local record is appended, since the central entry must point at that
        // record's start.
        uint32_t offset = uint32_t(out.size());
        append(out, localRecord(e));
        Bytes c = {'P', 'K', 1, 2};
        // Version made by, then version needed, both 20.
        put16(c, 20);
        put16(c, 20);
        putSharedFields(c, e);
        put16(c, uint32_t(e.extra.size())); // the local header's fields, repeated
        // Comment length, start disk, internal and external attributes are all zero.
        put16(c, 0);
        put16(c, 0);
        put16(c, 0);
        put32(c, 0);
        put32(c, offset);
        append(c, e.name);
        append(c, e.extra);
        append(central, c);
    }
    uint32_t centralOffset = uint32_t(out.size());
    append(out, central);
    Bytes end = {'P', 'K', 5, 6};
    // Both disk numbers are 0; the entry count then appears twice, for this disk and in total.
    put16(end, 0);
    put16(end, 0);
    put16(end, uint32_t(entries.size()));
    put16(end, uint32_t(entries.size()));
    put32(end, uint32_t(central.size()));
    put32(end, centralOffset);
    put16(end, uint32_t(comment.size()));
    append(end, comment);
    append(out, end);
    return out;
}

static uint32_t get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
static uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

std::map<std::string, std::pair<uint16_t, uint16_t>> centralTimes(const Bytes& zip) {
    std::map<std::string, std::pair<uint16_t, uint16_t>> times;
    // Scans backwards from the last offset where the 22-byte end record fits, which steps over a
    // trailing comment.
    size_t end = zip.size() < 22 ? 0 : zip.size() - 22;
    while (end > 0 && !(zip[end] == 'P' && zip[end + 1] == 'K' && zip[end + 2] == 5 && zip[end + 3] == 6))
        end--;
    size_t count = get16(zip, end + 10), at = get32(zip, end + 16);
    // A self-extractor's offsets count from the file's start; a bare ZIP's the same.
    for (size_t i = 0; i < count && at + 46 <= zip.size(); i++) {
        // Name, extra and comment lengths, at offsets 28, 30 and 32.
        size_t n = get16(zip, at + 28), m = get16(zip, at + 30), k = get16(zip, at + 32);
        std::string name(zip.begin() + long(at) + 46, zip.begin() + long(at + 46 + n));
        // Date (offset 14) first, time (offset 12) second, the order dosTime takes them in.
        times[name] = {uint16_t(get16(zip, at + 14)), uint16_t(get16(zip, at + 12))};
        at += 46 + n + m + k;
    }
    return times;
}

time_t dosTime(uint16_t date, uint16_t time) {
    struct tm t = {};
    // Worked on the default date 0x5821: 0x5821 >> 9 = 44, so 2024; (0x5821 >> 5) & 15 = 1,
    // January; 0x5821 & 31 = 1. Time 0x6000 >> 11 = 12 hours.
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    // timegm reads the fields as UTC whatever the process's time zone.
    return timegm(&t);
}

static void listTree(const std::string& root, const std::string& relative,
                     std::map<std::string, bool>& entries) {
    // Relative paths begin with "/" (the top level is ""), so root plus relative is the host path.
    DIR* d = opendir((root + relative).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = relative + "/" + name;
        struct stat st;
        // lstat records a symbolic link to a folder as not a folder, so it is not descended into.
        lstat((root + path).c_str(), &st);
        entries[path] = S_ISDIR(st.st_mode);
        if (S_ISDIR(st.st_mode)) listTree(root, path, entries);
    }
    closedir(d);
}

std::string treeDifference(const std::string& expected, const std::string& actual) {
    std::map<std::string, bool> a, b;
    listTree(expected, "", a);
    listTree(actual, "", b);
    // The maps are sorted by path, so the difference reported is the first in path order.
    for (auto& [path, folder] : a) {
        auto it = b.find(path);
        if (it == b.end()) return "missing " + path;
        if (it->second != folder) return "kind differs: " + path;
        if (!folder && readBytes(expected + path) != readBytes(actual + path))
            return "content differs: " + path;
    }
    for (auto& [path, folder] : b)
        if (!a.count(path)) return "extra " + path;
    return "";
}

std::string timeDifference(const std::string& root, const Bytes& zip) {
    for (auto& [name, dateTime] : centralTimes(zip)) {
        // Folder entries, whose names end in '/', and empty names have no file time to check.
        if (name.empty() || name.back() == '/') continue;
        struct stat st;
        if (stat((root + "/" + name).c_str(), &st) != 0) return "missing " + name;
        time_t want = dosTime(dateTime.first, dateTime.second);
        if (st.st_mtime != want)
            return name + ": mtime " + std::to_string(st.st_mtime) + ", entry " +
                   std::to_string(want);
    }
    return "";
}

std::string mtimeDifference(const std::string& expected, const std::string& actual) {
    std::map<std::string, bool> files;
    listTree(expected, "", files);
    for (auto& [path, folder] : files) {
        if (folder) continue;
        struct stat want, got;
        if (stat((expected + path).c_str(), &want) != 0 || stat((actual + path).c_str(), &got) != 0)
            return "missing " + path;
        if (want.st_mtim.tv_sec != got.st_mtim.tv_sec ||
            want.st_mtim.tv_nsec != got.st_mtim.tv_nsec)
            return path + ": mtime " + std::to_string(got.st_mtim.tv_sec) + "." +
                   std::to_string(got.st_mtim.tv_nsec) + ", expected " +
                   std::to_string(want.st_mtim.tv_sec) + "." + std::to_string(want.st_mtim.tv_nsec);
    }
    return "";
}

void ExtractionTest::SetUp() {
    prepareExtractionEngine();
    char pattern[] = "/tmp/sfxextract.XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; root copies
    // the result.
    root = mkdtemp(pattern);
    clearDrives();
    clearShares();
    mapDrive('C', root);
    // TearDown repeats these resets so no drive, share or write failure reaches the next test.
    failWriteAt(0, false);
}

void ExtractionTest::TearDown() {
    clearDrives();
    clearShares();
    failWriteAt(0, false);
    clearAnswers();
    // A failed test's folder is kept for inspection.
    if (!HasFailure()) runCommand("rm -rf " + shellQuoted(root));
}

void ExtractionTest::useArchive(const std::string& relative, const Bytes& bytes) {
    writeBytes(hostPath(relative), bytes);
    // "sub/x.zip" becomes C:\sub\x.zip, the path form the engine reads.
    archive = "C:\\" + relative;
    for (char& c : archive)
        if (c == '/') c = '\\';
}

RunResult ExtractionTest::run() {
    RunResult result;
    FILE* transcript = tmpfile();
    setTranscript(transcript);
    clearAnswers();
    queueAnswers(answers);
    limitBoxes(40); // a prompt that comes back for ever ends the test instead
    textCopy(archivePath, archive.c_str(), PATH_SIZE);
    textCopy(unzipFolder, folder.c_str(), PATH_SIZE);
    configRecord.archiveOffset = archiveOffset;
    configRecord.totalSize = totalSize;
    spannedArchive = spanned;
    ::exeVolumes = this->exeVolumes;
    overwriteWithoutPrompt = overwrite;
    passwordNeeded = passwordFlag;
    // The previous run's password is freed first; an empty fixture password leaves the global
    // null.
    freeBlock(::password);
    ::password = nullptr;
    if (!password.empty()) {
        ::password = static_cast<char*>(allocZeroed(uint32_t(password.size()) + 1));
        password.copy(::password, password.size());
    }
    // Each run starts at the first disk with no archive open.
    currentDisk = 1;
    archiveFile = 0;
    // code stays -1 for a spanned run, so runUnzipRun still runs; a positive abort code from
    // opening skips it and becomes the result.
    if (!spanned) result.code = guarded([] { openArchive(); });
    if (result.code <= 0) result.code = runUnzipRun();
    if (archiveFile) closeFile(archiveFile);
    archiveFile = 0;
    fflush(transcript);
    rewind(transcript);
    char line[4096];
    while (fgets(line, sizeof line, transcript)) {
        result.transcript += line;
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // Only lines starting "box " are kept, newline removed, so lastBox compares with the whole
        // box text.
        if (text.compare(0, 4, "box ") == 0) result.boxes.push_back(text);
    }
    // Switched back before closing, so later boxes never go to the closed file.
    setTranscript(scratchTranscript());
    fclose(transcript);
    return result;
}
