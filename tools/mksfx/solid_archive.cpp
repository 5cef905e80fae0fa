/*
 * Builds the --solid archive. Each source file is read to find its kind of machine code, and the
 * items are sorted. buildArchive packs them into an inner ZIP at level 0 without a password, and
 * encodeSolidStream turns that ZIP into one XZ stream, starting a new part at the local header
 * where each kind of machine code begins. The stream is the single XZ entry of an outer ZIP,
 * encrypted when a password is set. The encoder's callback drives the progress bar, which maps
 * encoded bytes of the inner archive to the files' bytes and a count of files.
 */
#include "solid_archive.h"

#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "lzma/zip_methods.h"
#include "refusal.h"
#include "stored_names.h"
#include "zip_encryption.h"
#include "zip_writer.h"

namespace {

// The stub reads the inner archive with 32-bit sizes.
const uint64_t INNER_SIZE_LIMIT = 0xFFFFFFFF;
// Octal: a regular file, readable by everyone and writable by its owner; the entry below shifts it
// into the upper 16 bits of its last field.
const uint32_t MODE_FILE = 0100644;

// The lowercased text after the last dot of the last path component, or "" when that component has
// none: "Docs/Read.ME" gives "me", "a.b/c" gives "", "x/.bashrc" gives "bashrc", "file." gives "".
std::string extensionOf(const std::string& name) {
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A source item with its sort keys worked out once, so the comparator reads no files.
struct Ordered {
    SourceItem item;
    MachineCode code;
    std::string extension;
};

// Folders first, in the tree's order; then the files, machine code last and
// grouped by its kind, each group by extension and name.
std::vector<Ordered> solidOrder(const std::vector<SourceItem>& items) {
    std::vector<Ordered> ordered;
    for (const SourceItem& item : items) {
        MachineCode code = MachineCode::none;
        if (!item.folder) {
            Bytes data;
            // Every file is read whole just to classify it; a file that cannot be read refuses the
            // build.
            if (!readWholeFile(item.hostPath, &data)) refuse(item.hostPath + ": cannot be read");
            code = machineCodeOf(data);
        }
        ordered.push_back({item, code, extensionOf(item.storedName)});
    }
    // The sort is stable and the comparator calls any two folders equal, so folders keep the
    // tree's order; files are ordered by MachineCode's enum order, then extension, then stored
    // name.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        if (a.item.folder != b.item.folder) return a.item.folder;
        if (a.item.folder) return false;
        if (a.code != b.code) return a.code < b.code;
        if (a.extension != b.extension) return a.extension < b.extension;
        return a.item.storedName < b.item.storedName;
    });
    return ordered;
}

} // namespace

SolidArchive buildSolidArchive(const std::vector<SourceItem>& items, const ArchiveOptions& options,
                               const std::string& innerName) {
    std::vector<Ordered> ordered = solidOrder(items);
    std::vector<SourceItem> sorted;
    for (const Ordered& o : ordered)
        sorted.push_back(o.item);

    uint64_t filesTotal;
    Progress progress = startTreeProgress(items, options.quiet, " as one stream", &filesTotal);
    // A copy of the options that leaves compression to the XZ stream: level 0, no password, sizes
    // within 32 bits, and no progress output of its own.
    ArchiveOptions stored = options;
    stored.compression.levels = {0};
    stored.compression.method = EntryMethod::deflate;
    stored.password.reset();
    stored.sizeLimit = INNER_SIZE_LIMIT;
    stored.quiet = true;
    // The built bytes are parsed back to learn each entry's local header offset.
    ZipArchive inner = readZip(buildArchive(sorted, stored));
    // A block starts where each kind of machine code starts.
    std::vector<StreamPart> parts = {{0, MachineCode::none}};
    size_t entry = 0;
    for (const Ordered& o : ordered) {
        // Pairs entries with ordered by index, so the inner archive must hold exactly these items
        // in the order given.
        const ZipEntry& e = inner.entries[entry++];
        if (o.code != parts.back().code) parts.push_back({e.localHeader, o.code});
    }
    // When the first entry already has a machine-code kind, both parts start at 0:
    // {0,none},{0,x86} loses its empty first part.
    if (parts.size() > 1 && parts[1].start == 0) parts.erase(parts.begin());
    // The bar counts the files' bytes: the inner archive's scaled, and the files
    // whose local header the encoder has passed.
    std::vector<uint32_t> fileStarts;
    for (const ZipEntry& e : inner.entries)
        if (e.name.empty() || e.name.back() != '/') fileStarts.push_back(e.localHeader);
    // At least 1, so an empty inner archive cannot divide by zero.
    uint64_t innerSize = std::max<uint64_t>(1, inner.bytes.size());
    std::function<void(uint64_t)> shown = [&](uint64_t encoded) {
        uint32_t files = uint32_t(std::upper_bound(fileStarts.begin(), fileStarts.end(), encoded) -
                                  fileStarts.begin());
        // Until the end is reached, the last header passed belongs to a file still being encoded.
        // With starts 0, 500, 2000 and 800 bytes encoded, upper_bound gives 2 and 1 file counts as
        // done.
        if (encoded < innerSize) files = files ? files - 1 : 0;
        progressUpdate(progress, encoded * filesTotal / innerSize, files);
    };
    Bytes stream = encodeSolidStream(inner.bytes, parts, options.compression.dictionaryLimit,
                                     options.threads, shown);
    progressStep(progress, "compressed the inner archive of " + megabytes(inner.bytes.size()) +
                               " into one stream of " + megabytes(stream.size()) + " in " +
                               elapsed(progress));

    // The one entry takes the newest modification time among all items.
    int64_t newest = 0;
    for (const SourceItem& item : items)
        newest = std::max(newest, item.modified);
    int64_t seconds = entryTime(newest, options.times);
    DosTime time = toDosTime(seconds);
    // The CRC and the declared size are those of the inner archive, which is what the XZ stream
    // decodes to.
    uint32_t crc = uint32_t(libdeflate_crc32(0, inner.bytes.data(), inner.bytes.size()));
    ZipEntryInfo info{
        innerName,      0, XZ_METHOD, time.time, time.date, crc, uint32_t(inner.bytes.size()),
        MODE_FILE << 16};
    info.versionNeeded = versionNeededFor(XZ_METHOD);
    info.extra = utcTimeField(seconds);
    if (needsUtf8Flag(innerName)) info.flags |= ZIP_FLAG_UTF8;
    // Traditional encryption uses the CRC and keeps the XZ method. AES receives XZ_METHOD and the
    // extra field to record it in, and the entry's method becomes AES_METHOD, with CRC 0.
    if (options.password && options.traditionalEncryption) {
        info.flags |= ZIP_FLAG_ENCRYPTED;
        stream = encryptEntry(stream, crc, *options.password);
    } else if (options.password) {
        info.flags |= ZIP_FLAG_ENCRYPTED;
        stream = encryptEntryAes(stream, XZ_METHOD, *options.password, &info.extra);
        info.method = AES_METHOD;
        info.crc = 0;
    }
    ZipWriter writer(options.sizeLimit);
    writer.add(info, stream);
    // The inner bytes are released; only its entry list is returned.
    inner.bytes = Bytes();
    return {writer.finish(), filesTotal, std::move(inner)};
}
