// What the extraction tests share: the engine prepared as start-up leaves it, a
// scratch folder served as drive C:, hand-made ZIP records whose every field can
// be set on its own, the outside tools, and one Unzip run with its boxes captured.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <time.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pipeline/abort.h"

typedef std::vector<uint8_t> Bytes;

// Runs fn with the abort checkpoint armed: 0 when it returned, else the unwind code.
int guarded(const std::function<void()>& fn);
// The engine's buffers, tables and catalogue, as start-up leaves them (once).
void prepareExtractionEngine();

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
Bytes textBytes(const std::string& text);
// sh -c command; its exit status.
int runCommand(const std::string& command);
std::string shellQuoted(const std::string& text);
bool toolExists(const std::string& name);

uint32_t crcOf(const Bytes& data);
// Raw deflate; without finalBlock the stream stops after a sync flush (an empty
// stored block), so that a block header may follow at a byte boundary.
Bytes deflated(const Bytes& data, bool finalBlock = true);

// One local entry as it will be written. crc and the sizes are taken as given.
struct ZipEntry {
    std::string name;
    Bytes data; // what follows the header: compressed, or encrypted, as stored
    uint16_t method = 0, flags = 0;
    uint16_t time = 0x6000, date = 0x5821; // 12:00:00, 2024-01-01
    uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
    Bytes extra;
    Bytes trailer; // written after the data (a data descriptor)
};
// A stored entry (method 0) with its CRC and sizes filled in.
ZipEntry storedEntry(const std::string& name, const Bytes& content);
// A deflated entry (method 8) with its CRC and sizes filled in.
ZipEntry deflatedEntry(const std::string& name, const Bytes& content);
Bytes localRecord(const ZipEntry& entry);
// Local records, central directory (the same fields, the extra field too) and
// end record (with comment).
Bytes zipArchive(const std::vector<ZipEntry>& entries, const std::string& comment = "");

// The entries' MS-DOS date and time by name, from a zip file's central directory.
std::map<std::string, std::pair<uint16_t, uint16_t>> centralTimes(const Bytes& zip);
// The time an MS-DOS date and time stand for, read as UTC (the tests run in UTC).
time_t dosTime(uint16_t date, uint16_t time);
// "" when the two host trees hold the same folders and files, byte for byte;
// otherwise the first difference.
std::string treeDifference(const std::string& expected, const std::string& actual);
// "" when each file's modification time under root is its entry's MS-DOS time.
std::string timeDifference(const std::string& root, const Bytes& zip);
// "" when each file under expected has the same modification time, to the
// nanosecond, under actual; otherwise the first difference.
std::string mtimeDifference(const std::string& expected, const std::string& actual);

struct RunResult {
    int code = -1;                  // runUnzipRun's result
    std::string transcript;         // box and status lines
    std::vector<std::string> boxes; // "box [..] icon buttons: text -> answer", in order
    std::string lastBox() const { return boxes.empty() ? "" : boxes.back(); }
};

class ExtractionTest : public ::testing::Test {
  protected:
    std::string root; // host folder served as drive C:

    // The next run's settings, as start-up and the dialog would leave them.
    std::string archive;  // Windows path of the archive
    std::string folder = "C:\\OUT";
    std::string answers;  // scripted box answers
    std::string password; // empty: none
    bool passwordFlag = false, overwrite = false, spanned = false, exeVolumes = false;
    uint32_t archiveOffset = 0, totalSize = 0;

    void SetUp() override;
    void TearDown() override;
    std::string hostPath(const std::string& relative) const { return root + "/" + relative; }
    // Writes bytes under root and makes them the archive of the next run.
    void useArchive(const std::string& relative, const Bytes& bytes);
    RunResult run();
};
