// Fuzz target for what mksfx reads: a self-extractor given to --list and --test
// (the record, the text and language blocks, the stub's resources, the archive
// walk, every entry decoded in memory, a solid entry's inner archive) and a ZIP
// given to --zip (read, its offsets moved as a build moves them) or to --spanned
// as a first volume.
//
// Byte 0 chooses what the rest is:
//  - 0: a whole file, listed and then tested with the password "fuzz";
//  - 1: an archive region: bytes 1-4 are the record's flags, bit 0 of byte 5 asks
//    for the end-record check, and a record is put in front of the region that
//    follows, so that short inputs reach the walk;
//  - 2: a solid entry's inner archive, as its XZ stream would give it;
//  - 3: a ZIP for --zip and for --spanned.
// A refusal is an answer; a crash, a leak, a hang or an allocation past
// libFuzzer's limit is a finding. The platform layer's allocations stop at 16 MiB:
// an LZMA entry may ask for a window of its declared size, up to 4 GiB, and a
// few of those, zeroed under ASan, would pass for a hang. What the readers print goes to /dev/null
// unless FUZZ_MKSFX_READER_OUTPUT=1 (for a finding's replay).
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/faults.h"
#include "startup/config_record.h"
#include "tools/mksfx/refusal.h"
#include "tools/mksfx/sfx_inspection.h"
#include "tools/mksfx/zip_archive.h"

namespace {

const size_t REGION_HEADER = 6;
const uint32_t REBASE = 0x1000; // where a build typically puts the archive
const char PASSWORD[] = "fuzz";
const uint32_t ALLOCATION_CEILING = 16 << 20;

// The record a builder writes in front of the region, found by its signature.
Bytes withRecord(const uint8_t* data, size_t size) {
    const uint8_t* region = data + REGION_HEADER;
    size_t regionSize = size - REGION_HEADER;
    SfxConfigRecord record{};
    memcpy(record.signature, SFX_RECORD_SIGNATURE, sizeof record.signature);
    record.archiveOffset = sizeof record;
    memcpy(&record.flags, data + 1, 4);
    record.totalSize = 1;
    record.completionMark = 0xFFFF;
    record.reserved2 = 8;
    if (data[5] & 1)
        for (size_t at = regionSize; at-- > 0;)
            if (at + 4 <= regionSize && memcmp(region + at, "PK\5\6", 4) == 0) {
                record.endRecordOffset = uint32_t(sizeof record + at);
                break;
            }
    Bytes image(sizeof record);
    memcpy(image.data(), &record, sizeof record);
    image.insert(image.end(), region, region + regionSize);
    return image;
}

void readAsZip(const Bytes& bytes) {
    try {
        ZipArchive zip = readZip(bytes);
        rebaseZip(zip, REBASE);
    } catch (const Refusal&) {
    }
    try {
        firstVolumeTotal(bytes);
    } catch (const Refusal&) {
    }
}

void inspect(const Bytes& image) {
    try {
        listSelfExtractor("fuzz.exe", image);
    } catch (const Refusal&) {
    }
    try {
        testSelfExtractor("fuzz.exe", image, PASSWORD);
    } catch (const Refusal&) {
    }
}

// Runs read with stdout on /dev/null.
template <typename Read> void quietly(Read read) {
    static const bool shown = getenv("FUZZ_MKSFX_READER_OUTPUT") != nullptr;
    static const int nowhere = open("/dev/null", O_WRONLY);
    if (shown || nowhere < 0) return read();
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(nowhere, STDOUT_FILENO);
    read();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    setAllocationCeiling(ALLOCATION_CEILING);
    Bytes rest(data + 1, data + size);
    switch (data[0] % 4) {
    case 0:
        quietly([&] { inspect(rest); });
        break;
    case 1:
        if (size < REGION_HEADER) return 0;
        quietly([&] { inspect(withRecord(data, size)); });
        break;
    case 2:
        quietly([&] {
            try {
                inspectInnerArchive(rest);
            } catch (const Refusal&) {
            }
        });
        break;
    default:
        readAsZip(rest);
    }
    return 0;
}
