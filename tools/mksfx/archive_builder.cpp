#include "archive_builder.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <libdeflate.h>

#include "entry_compression.h"
#include "progress.h"
#include "refusal.h"
#include "stored_names.h"
#include "zip_encryption.h"
#include "zip_writer.h"

namespace {

const uint32_t MODE_FOLDER = 040755, MODE_FILE = 0100644, MODE_EXECUTABLE = 0100755;
const uint32_t DOS_FOLDER = 0x10;

struct CompressedFile {
    Bytes data;
    uint16_t method = 0;
    uint32_t crc = 0, size = 0;
};

// Shared by the compressing threads; each result slot is written by one thread.
struct CompressionWork {
    const std::vector<SourceItem>* items;
    std::vector<CompressedFile> results;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> bytesDone{0};
    std::atomic<uint32_t> filesDone{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::string error; // the first refusal, under errorLock
};

void compressFile(const SourceItem& item, Compressor& compressor, CompressedFile* out) {
    Bytes data;
    if (!readWholeFile(item.hostPath, &data)) refuse(item.hostPath + ": " + std::strerror(errno));
    if (data.size() > 0xFFFFFFFF)
        refuse(item.hostPath + ": the file is 4 GiB or larger; a ZIP entry without Zip64 "
                               "holds less");
    out->size = uint32_t(data.size());
    out->crc = libdeflate_crc32(0, data.data(), data.size());
    out->method = compressor.compress(data, &out->data);
}

void compressWorker(CompressionWork& work, const std::vector<int>& levels) {
    try {
        Compressor compressor(levels);
        for (size_t i; !work.failed && (i = work.next++) < work.items->size();) {
            const SourceItem& item = (*work.items)[i];
            if (item.folder) continue;
            compressFile(item, compressor, &work.results[i]);
            work.bytesDone += item.size;
            work.filesDone++;
        }
    } catch (const Refusal& r) {
        std::lock_guard<std::mutex> hold(work.errorLock);
        if (!work.failed.exchange(true)) work.error = r.what();
    }
}

std::vector<CompressedFile> compressAll(const std::vector<SourceItem>& items,
                                        const std::vector<int>& levels, Progress& progress) {
    CompressionWork work;
    work.items = &items;
    work.results.resize(items.size());
    unsigned threads =
        std::max(1u, std::min(std::thread::hardware_concurrency(), unsigned(progress.totalFiles)));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; t++)
        workers.emplace_back(compressWorker, std::ref(work), std::cref(levels));
    while (work.filesDone < progress.totalFiles && !work.failed) {
        progressUpdate(progress, work.bytesDone, work.filesDone);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& worker : workers)
        worker.join();
    if (work.failed) refuse(work.error);
    return std::move(work.results);
}

} // namespace

Bytes buildArchive(const std::vector<SourceItem>& items, const ArchiveOptions& options) {
    uint64_t totalBytes = 0;
    uint32_t files = 0;
    for (const SourceItem& item : items)
        if (!item.folder) {
            totalBytes += item.size;
            files++;
        }
    Progress progress = startProgress(options.quiet, totalBytes, files);
    size_t folders = items.size() - files;
    progressStep(progress, std::to_string(files) + (files == 1 ? " file and " : " files and ") +
                               std::to_string(folders) +
                               (folders == 1 ? " folder, " : " folders, ") + megabytes(totalBytes) +
                               " to compress");
    std::vector<CompressedFile> compressed = compressAll(items, options.levels, progress);

    ZipWriter writer(options.sizeLimit);
    uint64_t storedBytes = 0;
    size_t nonAscii = 0;
    std::vector<std::string> renamed; // "stored" as "written", for the note
    for (size_t i = 0; i < items.size(); i++) {
        const SourceItem& item = items[i];
        CompressedFile& file = compressed[i];
        int64_t seconds = entryTime(item.modified, options.times);
        DosTime time = toDosTime(seconds);
        ZipEntryInfo info{item.storedName, 0,        file.method, time.time,
                          time.date,       file.crc, file.size,   0};
        info.extra = utcTimeField(seconds);
        if (needsUtf8Flag(item.storedName)) {
            info.flags |= ZIP_FLAG_UTF8;
            nonAscii++;
        }
        std::string written = windowsName(item.storedName);
        if (written != item.storedName)
            renamed.push_back("\"" + item.storedName + "\" as \"" + written + "\"");
        if (item.folder) {
            info.externalAttributes = MODE_FOLDER << 16 | DOS_FOLDER;
        } else {
            info.externalAttributes = (item.executable ? MODE_EXECUTABLE : MODE_FILE) << 16;
            if (options.password && options.traditionalEncryption) {
                info.flags |= ZIP_FLAG_ENCRYPTED;
                file.data = encryptEntry(file.data, file.crc, *options.password);
            } else if (options.password) {
                info.flags |= ZIP_FLAG_ENCRYPTED;
                file.data = encryptEntryAes(file.data, info.method, *options.password, &info.extra);
                info.method = AES_METHOD;
                info.crc = 0;
            }
        }
        writer.add(info, file.data);
        storedBytes += file.data.size();
        Bytes().swap(file.data);
    }
    Bytes archive = writer.finish();
    if (nonAscii)
        progressStep(progress, "note: " + std::to_string(nonAscii) +
                                   (nonAscii == 1 ? " name is" : " names are") +
                                   " not ASCII; they are stored in UTF-8 with the UTF-8 "
                                   "flag, which ZIP readers and the self-extractor follow");
    if (!renamed.empty())
        progressStep(progress, "note: Windows cannot hold " + std::to_string(renamed.size()) +
                                   (renamed.size() == 1 ? " name" : " names") +
                                   " as stored; the self-extractor writes " + renamed[0] +
                                   (renamed.size() > 1 ? " and so on" : ""));
    progressStep(progress, "compressed " + megabytes(totalBytes) + " into " +
                               megabytes(storedBytes) + " in " + elapsed(progress));
    return archive;
}
