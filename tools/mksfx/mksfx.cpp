// mksfx: makes a self-extractor from the stub and an existing ZIP archive. The
// stub is copied, the payload section (text block, then the archive with its
// offsets rebased to the start of the file) is appended as its last section, the
// record is filled in, and the stub CRC is computed last. Every check runs before
// anything is written; the output appears under its name only when complete.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "command_line.h"
#include "pe_edit.h"
#include "record_writer.h"
#include "refusal.h"
#include "zip_archive.h"

namespace {

const uint32_t FILE_SIZE_LIMIT = 0x7FFFFFFF; // the stub seeks with signed 32-bit offsets

Bytes readInput(const std::string& path) {
    Bytes bytes;
    if (!readWholeFile(path, &bytes)) refuse(path + ": " + std::strerror(errno));
    return bytes;
}

// Runs a check and puts the file's name in front of its refusal.
template <typename Check> auto about(const std::string& path, Check check) -> decltype(check()) {
    try {
        return check();
    } catch (const Refusal& r) {
        refuse(path + ": " + r.what());
    }
}

Bytes buildSelfExtractor(const BuildSettings& s) {
    Bytes image = readInput(s.stubPath);
    PeLayout pe = about(s.stubPath, [&] { return checkStub(image); });
    size_t recordOffset = findConfigRecord(image);
    if (recordOffset == SIZE_MAX)
        refuse(s.stubPath + ": no configuration record; this is not a self-extractor stub");
    SfxConfigRecord stubRecord;
    std::memcpy(&stubRecord, &image[recordOffset], sizeof stubRecord);
    if (stubRecord.completionMark != 0)
        refuse(s.stubPath + ": this is a self-extractor already, not a bare stub");

    SfxConfigRecord record{};
    uint32_t flags = s.flags & ~s.clearFlags;
    bool spanned = flags & SFXF_SPANNED;
    bool archiveInFile = !spanned || (flags & SFXF_EXE_VOLUMES);
    ZipArchive zip;
    Bytes firstVolume;
    uint64_t total = 0;
    Bytes textBlock = s.textBlock ? buildTextBlock(s) : Bytes();
    if (!spanned) {
        Bytes bytes = readInput(s.zipPath);
        zip = about(s.zipPath, [&] { return readZip(std::move(bytes)); });
        total = zip.totalUncompressed;
        if (zip.anyEncrypted) flags |= SFXF_PASSWORD;
    } else if (!s.zipPath.empty()) {
        firstVolume = readInput(s.zipPath);
        total = about(s.zipPath, [&] { return firstVolumeTotal(firstVolume); });
    }
    record.flags = flags & ~s.clearFlags;

    uint32_t payloadStart = startPayload(image, pe);
    if (spanned && archiveInFile) {
        // The stub reads the first volume to the end of the file and takes whatever
        // lies there for archive bytes, so the section's padding goes in front of
        // the text block and the volume's last byte ends the file.
        uint32_t alignment = get32(image, pe.optionalHeader + OPT_FILE_ALIGNMENT);
        uint64_t payloadSize = textBlock.size() + firstVolume.size();
        image.resize(image.size() + (alignment - payloadSize % alignment) % alignment, 0);
    }
    record.textBlockOffset = s.textBlock ? uint32_t(image.size()) : 0;
    image.insert(image.end(), textBlock.begin(), textBlock.end());
    record.archiveOffset = uint32_t(image.size());
    const Bytes& archive = spanned ? firstVolume : zip.bytes;
    if (archiveInFile) {
        if (uint64_t(record.archiveOffset) + archive.size() > FILE_SIZE_LIMIT)
            refuse("the self-extractor would be larger than 2 GiB");
        if (!spanned) {
            rebaseZip(zip, record.archiveOffset);
            if (s.endRecordCheck) record.endRecordOffset = record.archiveOffset + zip.endRecord;
        }
        image.insert(image.end(), archive.begin(), archive.end());
    }
    finishPayloadSection(image, pe, payloadStart);

    // A sum of 0 (only empty files) is written as 1: the value is a divisor.
    record.totalSize =
        s.totalSize ? *s.totalSize : uint32_t(std::clamp<uint64_t>(total, 1, UINT32_MAX));
    record.completionMark = 0xFFFF;
    record.reserved2 = 8;
    record.expectedEntryPoint = get32(image, pe.optionalHeader + OPT_ADDRESS_OF_ENTRY_POINT);
    writeRecord(image, recordOffset, record);

    // The PE checksum is recomputed last, unless the stub CRC covers it (the CRC
    // starting at offset 0): then it is 0, as nothing can be computed after the CRC.
    bool crcCoversChecksum = s.stubCrc && !(record.flags & SFXF_CRC_AFTER_HEADERS);
    uint32_t checksumAt = pe.optionalHeader + OPT_CHECKSUM;
    put32(image, checksumAt, 0);
    if (s.stubCrc)
        put32(image, recordOffset + offsetof(SfxConfigRecord, stubCrc),
              computeStubCrc(image, recordOffset));
    if (!crcCoversChecksum) put32(image, checksumAt, peChecksum(image, pe));
    return image;
}

// Writes under a temporary name in the same folder and renames, so that a
// failed or interrupted run leaves no partial output.
void writeAtomically(const std::string& path, const Bytes& bytes) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) refuse(path + ": " + std::strerror(errno));
    mode_t mask = umask(0);
    umask(mask);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    int error = done == bytes.size() ? 0 : errno;
    if (!error && fchmod(fd, 0777 & ~mask) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(temporary.c_str());
        refuse(path + ": " + std::strerror(error));
    }
}

} // namespace

int main(int argc, char** argv) {
    BuildSettings settings;
    switch (parseCommandLine(argc, argv, &settings)) {
    case ParseResult::help:
        printUsage(true);
        return 0;
    case ParseResult::usageError:
        return 2;
    case ParseResult::build:
        break;
    }
    try {
        writeAtomically(settings.outPath, buildSelfExtractor(settings));
    } catch (const Refusal& r) {
        std::fprintf(stderr, "mksfx: %s\n", r.what());
        return 1;
    }
    return 0;
}
