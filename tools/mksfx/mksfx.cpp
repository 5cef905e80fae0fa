// mksfx: makes a self-extractor from the stub and files and folders or an
// existing ZIP archive. The stub is checked, the archive made or read and
// checked; then the payload section (zero padding, the text block, then the
// archive with its offsets counted from the start of the file, which it ends) is
// appended to a copy of the stub as its last section, the record is filled in, and the stub CRC is
// computed last. Every check runs before anything is written; the output appears under its name
// only when complete.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive_builder.h"
#include "atomic_output.h"
#include "command_line.h"
#include "entry_compression.h"
#include "installer_command.h"
#include "language_block.h"
#include "pe_edit.h"
#include "record_writer.h"
#include "refusal.h"
#include "resources/identity.h"
#include "sfx_inspection.h"
#include "signing.h"
#include "solid_archive.h"
#include "stub_location.h"
#include "zip_archive.h"
#include "zip_encryption.h"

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

// "12 bytes in front of the archive and 1 byte after its end record".
std::string droppedBytes(const ZipArchive& zip) {
    auto count = [](uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
    std::string front = count(zip.droppedFront) + " in front of the archive";
    std::string back = count(zip.droppedBack) + " after its end record";
    if (!zip.droppedBack) return front;
    return zip.droppedFront ? front + " and " + back : back;
}

ArchiveOptions archiveOptions(const BuildSettings& s) {
    ArchiveOptions options;
    options.compression.levels = s.levels.empty() ? std::vector<int>{LEVEL_MAX} : s.levels;
    options.compression.method = s.method.value_or(EntryMethod::deflate);
    options.compression.dictionaryLimit = s.dictionaryLimit.value_or(DICTIONARY_LIMIT_MAX);
    options.times = timePolicyFromEnvironment();
    if (s.mtime) options.times.fixed = s.mtime;
    if (s.encrypt) options.password = readPasswordFile(s.passwordFile);
    options.traditionalEncryption = s.traditionalEncryption;
    if (s.traditionalEncryption)
        std::fprintf(stderr, "mksfx: warning: the traditional ZIP cipher is weak: its keys can "
                             "be recovered from a few known bytes of any file; --encrypt "
                             "writes AES-256\n");
    options.quiet = s.quiet;
    options.sizeLimit = FILE_SIZE_LIMIT;
    options.threads = s.threads;
    return options;
}

// The archive made from the files and folders given, in the form readZip gives
// (which checks it once more as it would check any input).
ZipArchive archiveFromFiles(const BuildSettings& s) {
    Bytes archive = buildArchive(collectSources(s.inputPaths, s.outPath), archiveOptions(s));
    return readZip(std::move(archive));
}

// The solid entry is named after the self-extractor: "setup.exe" holds "setup.zip".
std::string innerArchiveName(const std::string& outPath) {
    std::string name = outPath.substr(outPath.find_last_of('/') + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return (name.empty() ? std::string("contents") : name) + ".zip";
}

Bytes buildSelfExtractor(const BuildSettings& s) {
    Bytes image = readInput(s.stubPath);
    PeLayout pe = about(s.stubPath, [&] { return checkStub(image); });
    applyIdentity(image, pe, s);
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
    Bytes languageBlock = buildLanguageBlock(s);
    ZipArchive innerListing; // a solid archive's inner entries
    if (!s.inputPaths.empty() && s.solid) {
        SolidArchive solid = buildSolidArchive(collectSources(s.inputPaths, s.outPath),
                                               archiveOptions(s), innerArchiveName(s.outPath));
        zip = readZip(std::move(solid.archive));
        innerListing = std::move(solid.inner);
        total = solid.filesTotal;
        flags |= SFXF_SOLID;
        if (zip.anyEncrypted) flags |= SFXF_PASSWORD;
    } else if (!s.inputPaths.empty()) {
        zip = archiveFromFiles(s);
        total = zip.totalUncompressed;
        if (zip.anyEncrypted) flags |= SFXF_PASSWORD;
    } else if (!spanned) {
        Bytes bytes = readInput(s.zipPath);
        zip = about(s.zipPath, [&] { return readZip(std::move(bytes)); });
        if ((zip.droppedFront || zip.droppedBack) && !s.quiet)
            std::fprintf(stderr, "mksfx: %s: dropped %s\n", s.zipPath.c_str(),
                         droppedBytes(zip).c_str());
        total = zip.totalUncompressed;
        if (zip.anyEncrypted) flags |= SFXF_PASSWORD;
    } else if (!s.zipPath.empty()) {
        firstVolume = readInput(s.zipPath);
        total = about(s.zipPath, [&] { return firstVolumeTotal(firstVolume); });
    }
    record.flags = flags & ~s.clearFlags;
    checkInstallerCommand(s.runCommand, s.solid ? innerListing : zip, s.quiet);

    const Bytes& archive = spanned ? firstVolume : zip.bytes;
    uint32_t payloadStart = startPayload(
        image, pe, languageBlock.size() + textBlock.size() + (archiveInFile ? archive.size() : 0));
    record.languageBlockOffset = languageBlock.empty() ? 0 : uint32_t(image.size());
    image.insert(image.end(), languageBlock.begin(), languageBlock.end());
    record.textBlockOffset = s.textBlock ? uint32_t(image.size()) : 0;
    image.insert(image.end(), textBlock.begin(), textBlock.end());
    record.archiveOffset = uint32_t(image.size());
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

} // namespace

int main(int argc, char** argv) {
    BuildSettings settings;
    ParseResult parsed = parseCommandLine(argc, argv, &settings);
    if (parsed == ParseResult::usageError) return 2;
    if (parsed == ParseResult::help) {
        printUsage(true);
        return 0;
    }
    if (settings.stubPath.empty()) settings.stubPath = defaultStubPath();
    if (parsed == ParseResult::version) {
        std::printf("mksfx %s\nstub: %s\n", MKSFX_VERSION,
                    settings.stubPath.empty() ? "none found; give --stub"
                                              : settings.stubPath.c_str());
        return 0;
    }
    try {
        const std::string& inspected = settings.inspectPath;
        if (parsed == ParseResult::list) return listSelfExtractor(inspected, readInput(inspected));
        if (parsed == ParseResult::test) {
            std::string password =
                settings.passwordFile.empty() ? "" : readPasswordFile(settings.passwordFile);
            return testSelfExtractor(inspected, readInput(inspected), password);
        }
        if (settings.stubPath.empty())
            refuse("no stub found beside mksfx or in its build tree; give --stub");
        FinishingStep sign;
        if (!settings.signPath.empty()) {
            SigningJob job = prepareSigning(settings);
            sign = [job](const std::string& in, const std::string& out) { signFile(job, in, out); };
        }
        Bytes image = buildSelfExtractor(settings);
        writeAtomically(settings.outPath, image, sign);
        if (!settings.inputPaths.empty() && !settings.quiet)
            std::fprintf(stderr, "mksfx: wrote %s (%zu bytes%s)\n", settings.outPath.c_str(),
                         image.size(), sign ? " before signing" : "");
    } catch (const Refusal& r) {
        std::fprintf(stderr, "mksfx: %s\n", r.what());
        return 1;
    }
    return 0;
}
