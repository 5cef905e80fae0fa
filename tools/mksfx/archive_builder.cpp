/*
 * Turns the collected items into a ZIP archive and reports progress. startTreeProgress totals the
 * files' sizes and counts, starts the progress with that total and says it. buildArchive then
 * hands the items to compressInOrder, whose callback receives each compressed entry by index and
 * fills in its header fields, attributes and optional encryption. It appends each entry to one
 * ZipWriter bounded by the size limit. Counters kept in the callback feed the closing notes on
 * non-ASCII and renamed names and the final size line.
 */
#include "archive_builder.h"

#include "ordered_compression.h"
#include "progress.h"
#include "refusal.h"
#include "stored_names.h"
#include "zip_encryption.h"
#include "zip_writer.h"

namespace {

const uint32_t MODE_FOLDER = 040755, MODE_FILE = 0100644, MODE_EXECUTABLE = 0100755;
const uint32_t DOS_FOLDER = 0x10;

} // namespace

// Folders add to neither total, and folders is the remainder; 7 items of which 5 are files give "5
// files and 2 folders, ".
Progress startTreeProgress(const std::vector<SourceItem>& items, bool quiet, const std::string& how,
                           uint64_t* totalBytes) {
    *totalBytes = 0;
    uint32_t files = 0;
    for (const SourceItem& item : items)
        if (!item.folder) {
            *totalBytes += item.size;
            files++;
        }
    Progress progress = startProgress(quiet, *totalBytes, files);
    size_t folders = items.size() - files;
    progressStep(progress, std::to_string(files) + (files == 1 ? " file and " : " files and ") +
                               std::to_string(folders) +
                               (folders == 1 ? " folder, " : " folders, ") +
                               megabytes(*totalBytes) + " to compress" + how);
    return progress;
}

Bytes buildArchive(const std::vector<SourceItem>& items, const ArchiveOptions& options) {
    uint64_t totalBytes;
    Progress progress = startTreeProgress(items, options.quiet, "", &totalBytes);

    ZipWriter writer(options.sizeLimit);
    uint64_t storedBytes = 0;
    size_t nonAscii = 0;
    std::vector<std::string> renamed; // "stored" as "written", for the note
    // Encryption draws its salts here, on this thread: the ciphers keep their
    // state in the engine's single instance.
    compressInOrder(
        items, options.compression, options.threads, progress, [&](size_t i, CompressedFile& file) {
            // i indexes items, so the name, time and kind come from the source list, while the
            // data, CRC, size, flags and method come from the compressed file.
            const SourceItem& item = items[i];
            int64_t seconds = entryTime(item.modified, options.times);
            DosTime time = toDosTime(seconds);
            Bytes& data = file.entry.data;
            ZipEntryInfo info{item.storedName, file.entry.flags, file.entry.method, time.time,
                              time.date,       file.crc,         file.size,         0};
            // It is set from the method as compressed, before AES replaces the method below.
            info.versionNeeded = versionNeededFor(info.method);
            // The extra field starts with the UTC time, and encryptEntryAes may extend it through
            // &info.extra.
            info.extra = utcTimeField(seconds);
            if (needsUtf8Flag(item.storedName)) {
                info.flags |= ZIP_FLAG_UTF8;
                nonAscii++;
            }
            // The stored name stays in the archive; windowsName serves only to report the names
            // the self-extractor will write differently.
            std::string written = windowsName(item.storedName);
            if (written != item.storedName)
                renamed.push_back("\"" + item.storedName + "\" as \"" + written + "\"");
            // The Unix mode goes in the high 16 bits and the DOS attribute in the low ones, so a
            // folder gets 040755 << 16 | 0x10.
            if (item.folder) {
                info.externalAttributes = MODE_FOLDER << 16 | DOS_FOLDER;
            } else {
                info.externalAttributes = (item.executable ? MODE_EXECUTABLE : MODE_FILE) << 16;
                // Folders are never encrypted. The traditional cipher keeps the method and CRC,
                // while AES takes the original method, then sets AES_METHOD and zeroes the CRC.
                if (options.password && options.traditionalEncryption) {
                    info.flags |= ZIP_FLAG_ENCRYPTED;
                    data = encryptEntry(data, file.crc, *options.password);
                } else if (options.password) {
                    info.flags |= ZIP_FLAG_ENCRYPTED;
                    data = encryptEntryAes(data, info.method, *options.password, &info.extra);
                    info.method = AES_METHOD;
                    info.crc = 0;
                }
            }
            writer.add(info, data);
            // Only entry data after compression and encryption is counted, without headers.
            storedBytes += data.size();
        });
    Bytes archive = writer.finish();
    if (nonAscii)
        progressStep(progress, "note: " + std::to_string(nonAscii) +
                                   (nonAscii == 1 ? " name is" : " names are") +
                                   " not ASCII; they are stored in UTF-8 with the UTF-8 "
                                   "flag, which ZIP readers and the self-extractor follow");
    // Only the first renamed name is quoted, so several give 'writes "X" as "Y" and so on'.
    if (!renamed.empty())
        progressStep(progress, "note: Windows cannot hold " + std::to_string(renamed.size()) +
                                   (renamed.size() == 1 ? " name" : " names") +
                                   " as stored; the self-extractor writes " + renamed[0] +
                                   (renamed.size() > 1 ? " and so on" : ""));
    progressStep(progress, "compressed " + megabytes(totalBytes) + " into " +
                               megabytes(storedBytes) + " in " + elapsed(progress));
    return archive;
}
