#include "sfx_inspection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "extract/name_checks.h"
#include "inflate/inflater.h"
#include "language_block.h"
#include "lzma/lzma_decoder.h"
#include "lzma/zip_methods.h"
#include "pipeline/aes_decryption.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/decryption.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"
#include "record_writer.h"
#include "refusal.h"
#include "resources/identity.h"
#include "zip_encryption.h"

namespace {

const uint32_t LOCAL_HEADER_SIG = 0x04034B50, CENTRAL_HEADER_SIG = 0x02014B50;
const uint32_t END_RECORD_SIG = 0x06054B50, SPAN_MARKER_SIG = 0x08074B50;
const uint32_t TEMP_SPAN_MARKER_SIG = 0x30304B50;
const uint32_t LOCAL_HEADER_SIZE = 30, CENTRAL_HEADER_SIZE = 46, END_RECORD_SIZE = 22;
const uint32_t DESCRIPTOR_SIZE = 16;
const uint32_t NAME_LIMIT = 200; // the stub's limit for local and central names
const uint16_t FLAG_ENCRYPTED = 0x1, FLAG_DESCRIPTOR = 0x8;
// Deflate gives at most 258 bytes for two bits (a length and a distance code of
// one bit each): no stream makes more than this many bytes per input byte.
const uint64_t DEFLATE_MAX_RATIO = 1032;
// An LZMA match of 273 bytes takes at least 13 coded bits, each of which costs at
// least log2(2048/2017) of a bit with 11-bit probabilities: no LZMA, LZMA2 or .xz
// stream gives more than about 7,500 bytes per input byte.
const uint64_t LZMA_MAX_RATIO = 8192;

struct SelfExtractor {
    Bytes image;
    size_t recordOffset;
    SfxConfigRecord record;
    const char* whole = "the file"; // what the messages call the bytes walked
};

struct LocalEntry {
    std::string name;
    uint16_t flags, method, dosTime, dosDate;
    uint32_t crc, compressedSize, uncompressedSize;
    uint64_t dataOffset;
    AesField aes; // vendorVersion 0 when the entry has no AES field
    bool cutOff;  // the data (or its descriptor) runs past the end of this file
};

// The records the stub's walk meets, in file order, as far as this file holds them.
struct Walk {
    std::vector<LocalEntry> entries;
    std::string problem; // "" when the walk ends as the stub's would, without an error
    uint64_t end = 0;    // where the end record (and its comment) ends, when it was met
};

SelfExtractor load(const std::string& path, Bytes image) {
    SelfExtractor sfx;
    sfx.image = std::move(image);
    sfx.recordOffset = findConfigRecord(sfx.image);
    if (sfx.recordOffset == SIZE_MAX) refuse(path + ": not a self-extractor (no record)");
    std::memcpy(&sfx.record, &sfx.image[sfx.recordOffset], sizeof sfx.record);
    if (sfx.record.completionMark == 0) refuse(path + ": a bare stub, not a self-extractor");
    if (sfx.record.archiveOffset > sfx.image.size())
        refuse(path + ": the record's archiveOffset lies past the end of the file");
    return sfx;
}

bool spanned(const SfxConfigRecord& r) {
    return r.flags & SFXF_SPANNED;
}

bool archiveInFile(const SfxConfigRecord& r) {
    return !spanned(r) || (r.flags & SFXF_EXE_VOLUMES);
}

std::string cutShort(const SelfExtractor& sfx, const std::string& what, uint64_t at) {
    return what + " at offset " + std::to_string(at) + " runs past the end of " + sfx.whole + " (" +
           std::to_string(sfx.image.size()) + " bytes): " + sfx.whole + " is cut short";
}

bool isFolder(const LocalEntry& e) {
    return !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
}

// Reads the local header at `at` (whole, in the file) into *e.
void readLocalHeader(const Bytes& b, uint64_t at, LocalEntry* e) {
    e->flags = get16(b, at + 6);
    e->method = get16(b, at + 8);
    e->dosTime = get16(b, at + 10);
    e->dosDate = get16(b, at + 12);
    e->crc = get32(b, at + 14);
    e->compressedSize = get32(b, at + 18);
    e->uncompressedSize = get32(b, at + 22);
    uint64_t nameAt = at + LOCAL_HEADER_SIZE, nameLength = get16(b, at + 26);
    e->dataOffset = nameAt + nameLength + get16(b, at + 28);
    e->name.assign(b.begin() + long(nameAt), b.begin() + long(nameAt + nameLength));
    e->aes = AesField();
    for (uint64_t p = nameAt + nameLength; p + 4 <= e->dataOffset; p += 4 + get16(b, p + 2))
        if (get16(b, p) == AES_EXTRA_FIELD && get16(b, p + 2) >= sizeof e->aes &&
            p + 4 + sizeof e->aes <= e->dataOffset)
            std::memcpy(&e->aes, &b[p + 4], sizeof e->aes);
    uint64_t end = e->dataOffset + e->compressedSize;
    e->cutOff = end + ((e->flags & FLAG_DESCRIPTOR) ? DESCRIPTOR_SIZE : 0) > b.size();
}

// The stub's walk from archiveOffset, in memory: local headers with their data,
// central directory records stepped over, the end record ends it. A record or
// data that runs past the end of the file ends a spanned set's first volume (the
// rest is on the next one); in any other file it is an error, as in the stub.
Walk walkArchive(const SelfExtractor& sfx) {
    Walk walk;
    if (!archiveInFile(sfx.record)) return walk;
    const Bytes& b = sfx.image;
    bool volume = spanned(sfx.record);
    uint64_t at = sfx.record.archiveOffset;
    auto stop = [&](const std::string& problem) {
        if (!volume) walk.problem = problem;
        return walk;
    };
    for (;;) {
        if (at + 4 > b.size()) return stop(cutShort(sfx, "the next record", at));
        uint32_t signature = get32(b, at);
        if (signature == LOCAL_HEADER_SIG) {
            if (at + LOCAL_HEADER_SIZE > b.size() ||
                at + LOCAL_HEADER_SIZE + get16(b, at + 26) + get16(b, at + 28) > b.size())
                return stop(cutShort(sfx, "the local header", at));
            LocalEntry e;
            readLocalHeader(b, at, &e);
            walk.entries.push_back(e);
            if (e.cutOff) return stop(cutShort(sfx, e.name + ": its data", e.dataOffset));
            // A folder's data too is stepped over, whatever its sizes say.
            at = e.dataOffset + e.compressedSize +
                 ((e.flags & FLAG_DESCRIPTOR) ? DESCRIPTOR_SIZE : 0);
        } else if (signature == CENTRAL_HEADER_SIG && !volume) {
            if (at + CENTRAL_HEADER_SIZE > b.size())
                return stop(cutShort(sfx, "the central directory record", at));
            if (get16(b, at + 28) > NAME_LIMIT)
                return stop("the central directory record at offset " + std::to_string(at) +
                            " has a name longer than " + std::to_string(NAME_LIMIT) + " bytes");
            at += CENTRAL_HEADER_SIZE + get16(b, at + 28) + get16(b, at + 30) + get16(b, at + 32);
        } else if (signature == CENTRAL_HEADER_SIG) {
            return walk; // a spanned set's walk ends at its central directory
        } else if (signature == END_RECORD_SIG) {
            if (at + END_RECORD_SIZE > b.size()) return stop(cutShort(sfx, "the end record", at));
            walk.end = at + END_RECORD_SIZE + get16(b, at + 20);
            return walk;
        } else if (signature == TEMP_SPAN_MARKER_SIG || volume) {
            at += 4; // the stub reads past these, and past anything on a volume
        } else {
            return stop(
                std::string(signature == SPAN_MARKER_SIG ? "a spanning marker" : "no ZIP record") +
                " at offset " + std::to_string(at) +
                ", where the walk expects one, in an archive that is not spanned");
        }
    }
}

// The start-up check of the stub: the end record lies where the record says.
std::string endRecordProblem(const SelfExtractor& sfx) {
    uint32_t at = sfx.record.endRecordOffset;
    if (spanned(sfx.record) || at == 0) return "";
    if (uint64_t(at) + 4 <= sfx.image.size() && get32(sfx.image, at) == END_RECORD_SIG) return "";
    return "no end record at offset " + std::to_string(at) + ", where the record puts it (" +
           (uint64_t(at) + 4 > sfx.image.size()
                ? "the file ends at " + std::to_string(sfx.image.size()) + ": it is cut short"
                : std::string("the file was changed")) +
           "); the self-extractor refuses to start";
}

std::string dosTimeText(uint16_t date, uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                  (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

// The five strings of the text block (six in installer mode), or none.
std::vector<std::string> textBlock(const SelfExtractor& sfx) {
    std::vector<std::string> strings;
    uint32_t at = sfx.record.textBlockOffset, end = sfx.record.archiveOffset;
    if (at == 0 || at > end) return strings;
    size_t count = (sfx.record.flags & SFXF_INSTALLER) ? 6 : 5;
    while (strings.size() < count && at < end) {
        uint32_t stop = at;
        while (stop < end && sfx.image[stop])
            stop++;
        strings.emplace_back(sfx.image.begin() + at, sfx.image.begin() + stop);
        at = stop + 1;
    }
    return strings;
}

std::string flagNames(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {{SFXF_OVERWRITE, "overwrite"},
                 {SFXF_CAPTION, "caption"},
                 {SFXF_PASSWORD, "password"},
                 {SFXF_AUTO, "auto"},
                 {SFXF_CRC_AFTER_HEADERS, "crc-after-headers"},
                 {SFXF_SPANNED, "spanned"},
                 {SFXF_EXE_VOLUMES, "exe-volumes"},
                 {SFXF_SETUP_TITLE, "setup-title"},
                 {SFXF_PROMPT_ASK, "prompt-ask"},
                 {SFXF_PROMPT_OKCANCEL, "prompt-okcancel"},
                 {SFXF_INSTALLER, "installer"},
                 {SFXF_TEMP_FOLDER, "temp"},
                 {SFXF_SILENT, "silent"},
                 {SFXF_WAIT_PROGRAM, "wait-program"},
                 {SFXF_WAIT_NONE, "wait-none"},
                 {SFXF_SILENT_KEEP, "silent-keep"},
                 {SFXF_SOLID, "solid"}};
    std::string text;
    for (const auto& n : names)
        if (flags & n.bit) text += std::string(text.empty() ? "" : " ") + n.name;
    return text;
}

// "matches", "does not match" or "not checked".
std::string stubCrcState(const SelfExtractor& sfx) {
    if (sfx.record.stubCrc == 0) return "not checked";
    return computeStubCrc(sfx.image, sfx.recordOffset) == sfx.record.stubCrc ? "matches"
                                                                             : "does not match";
}

// Authenticates and decrypts an AES entry's data in place, leaving the compressed
// data alone in it; "" when it opened, else what is wrong.
std::string decryptAesEntry(const LocalEntry& e, const std::string& password, Bytes* data) {
    aesField = e.aes;
    if (!aesFieldKnown())
        return "AES version " + std::to_string(e.aes.vendorVersion) + ", strength " +
               std::to_string(e.aes.strength) + ": cannot be extracted";
    uint32_t head = aesSaltSize() + AES_VERIFIER_SIZE;
    if (data->size() < head + AES_CODE_SIZE)
        return "AES-encrypted, but shorter than its salt, verifier and code";
    AesStart started = startAesEntry(password.c_str(), data->data());
    if (started == AES_WRONG_PASSWORD) return "wrong password";
    if (started != AES_STARTED) return "no AES in this system";
    size_t end = data->size() - AES_CODE_SIZE;
    aesDecryptBytes(data->data() + head, uint32_t(end - head));
    if (!endAesEntry(data->data() + end)) return "fails its authentication";
    *data = Bytes(data->begin() + long(head), data->begin() + long(end));
    return "";
}

// Decodes a deflate, LZMA or XZ entry's data as the stub does, and judges where
// the stream ended and how much it gave: the stream must use up its data to the
// last byte and give the declared number of bytes.
std::string decodeEntry(const LocalEntry& e, uint16_t method, const Bytes& data, Bytes* plain) {
    std::string declared = std::to_string(e.uncompressedSize) + " bytes";
    // One byte more than declared shows a stream that runs on; a hostile size
    // asks no more memory than the data could ever give, and the block is left
    // unwritten (untouched pages cost nothing) until the decoder fills it.
    uint64_t ratio = method == 8 ? DEFLATE_MAX_RATIO : LZMA_MAX_RATIO;
    uint64_t room = std::min<uint64_t>(e.uncompressedSize, ratio * data.size());
    room = std::min<uint64_t>(room, UINT32_MAX - 1) + 1; // the sink counts in 32 bits
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(room)]);
    if (!block) return "not enough memory for the " + declared + " it declares";
    startMemoryInput(data.data(), uint32_t(data.size()));
    startMemoryOutput(block.get(), uint32_t(room));
    int result = 0;
    if (method == 8)
        result = inflate();
    else if (method == LZMA_METHOD)
        result = lzmaDecodeZipEntry(e.uncompressedSize, e.flags & LZMA_END_MARKER_FLAG);
    else
        result = xzDecode(e.uncompressedSize);
    size_t produced = size_t(outputCursor - block.get());
    bool overrun = memoryOverrun;
    uint32_t unread = uint32_t(inputCount);
    endMemoryOutput();
    endMemoryInput();
    if (method != 8) releaseLzmaMemory();
    const char* stream = method == 8 ? "deflate" : method == LZMA_METHOD ? "LZMA" : "XZ";
    if (method == 8 && result != INFLATE_OK && inflateMissingBytes())
        return "the deflate stream does not reach its final block within its " +
               std::to_string(data.size()) + " bytes";
    if (method != 8 && result == LZMA_DECODE_UNSUPPORTED)
        return "the XZ stream asks for a filter or check the self-extractor lacks";
    if (method != 8 && result == LZMA_DECODE_NO_MEMORY)
        return "not enough memory for the LZMA dictionary";
    if (result != 0) return std::string("the ") + stream + " stream is damaged";
    if (overrun || produced > e.uncompressedSize)
        return "decodes to more than the " + declared + " it declares";
    if (produced != e.uncompressedSize)
        return "decodes to " + std::to_string(produced) + " bytes, not the " + declared +
               " it declares";
    // Bytes behind the stream's end could hide anything (a local header the
    // walk never meets); the stub fails the entry as damaged.
    if (unread)
        return std::string("the ") + stream + " stream ends " + std::to_string(unread) +
               (unread == 1 ? " byte" : " bytes") + " before its data does";
    plain->assign(block.get(), block.get() + produced);
    return "";
}

// plain: the entry's bytes when it is sound.
std::string testEntry(const SelfExtractor& sfx, const LocalEntry& e, const std::string& password,
                      Bytes* plainOut = nullptr) {
    if (e.name.size() > NAME_LIMIT)
        return "the name is longer than " + std::to_string(NAME_LIMIT) + " bytes";
    if (isUnsafeName(e.name.c_str())) return "the self-extractor refuses this name as unsafe";
    if (isFolder(e)) return ""; // the stub ignores whatever data it has
    Bytes data(sfx.image.begin() + long(e.dataOffset),
               sfx.image.begin() + long(e.dataOffset + e.compressedSize));
    uint16_t method = e.method;
    bool crcStored = true;
    if ((e.flags & FLAG_ENCRYPTED) && e.method == AES_METHOD) {
        if (password.empty()) return "encrypted; give --password-file";
        std::string wrong = decryptAesEntry(e, password, &data);
        if (!wrong.empty()) return wrong;
        method = e.aes.method;
        crcStored = e.aes.vendorVersion == 1;
    } else if (e.flags & FLAG_ENCRYPTED) {
        if (password.empty()) return "encrypted; give --password-file";
        if (data.size() < ENCRYPTION_HEADER_SIZE)
            return "encrypted, but shorter than its 12-byte header";
        initKeys(password.c_str());
        decryptBytes(data.data(), uint32_t(data.size()));
        uint8_t check = encryptionCheckByte(e.flags & FLAG_DESCRIPTOR, e.dosTime, e.crc);
        if (data[ENCRYPTION_HEADER_SIZE - 1] != check) return "wrong password";
        data.erase(data.begin(), data.begin() + ENCRYPTION_HEADER_SIZE);
    }
    std::string declared = std::to_string(e.uncompressedSize) + " bytes";
    Bytes plain;
    if (method == 0) {
        if (data.size() != e.uncompressedSize)
            return "stored, " + std::to_string(data.size()) + " bytes of data for the " + declared +
                   " it declares";
        plain = std::move(data);
    } else if (method == 8 || method == LZMA_METHOD || method == XZ_METHOD) {
        std::string wrong = decodeEntry(e, method, data, &plain);
        if (!wrong.empty()) return wrong;
    } else {
        return "compression method " + std::to_string(method) + " cannot be extracted";
    }
    crcValue = 0xFFFFFFFF;
    crcUpdate(plain.data(), uint32_t(plain.size()));
    if (crcStored && ~crcValue != e.crc) return "bad CRC";
    if (plainOut) *plainOut = std::move(plain);
    return "";
}

bool solid(const SfxConfigRecord& r) {
    return r.flags & SFXF_SOLID;
}

// A solid entry's inner archive, walked as the stub walks it: as a file of its
// own that holds nothing but the archive.
SelfExtractor innerArchive(Bytes plain) {
    SelfExtractor inner;
    inner.image = std::move(plain);
    inner.recordOffset = 0;
    inner.record = SfxConfigRecord();
    inner.whole = "the inner archive";
    return inner;
}

// A solid archive's entry holds its inner archive as one XZ stream; the stub
// takes nothing else there.
std::string solidEntryProblem(const LocalEntry& e) {
    uint16_t method = e.method == AES_METHOD && e.aes.vendorVersion ? e.aes.method : e.method;
    if (isFolder(e) || method == XZ_METHOD) return "";
    return "a solid archive's entry must be XZ (method 95), not method " + std::to_string(method);
}

// What the stub refuses inside a solid archive, before anything else about the entry.
std::string innerEntryProblem(const LocalEntry& e) {
    if (!isFolder(e) && (e.method != 0 || (e.flags & FLAG_ENCRYPTED)))
        return "inside a solid archive the self-extractor takes only stored entries in the clear";
    return "";
}

// "<size> <stored> <method> <time>  <name>", a line of --list.
void printEntryLine(const SelfExtractor& sfx, const LocalEntry& e, const char* indent) {
    // An AES entry shows its real method and its strength ("deflated+AES256").
    uint16_t shown = e.method == AES_METHOD && e.aes.vendorVersion ? e.aes.method : e.method;
    std::string method = shown == 0             ? "stored"
                         : shown == 8           ? "deflated"
                         : shown == LZMA_METHOD ? "lzma"
                         : shown == XZ_METHOD   ? "xz"
                                                : std::to_string(shown);
    if (e.flags & FLAG_ENCRYPTED) method += "+";
    if (shown != e.method) method += "AES" + std::to_string(64 + 64 * e.aes.strength);
    std::printf("%10u %10u %-8s %s  %s%s%s\n", e.uncompressedSize, e.compressedSize, method.c_str(),
                dosTimeText(e.dosDate, e.dosTime).c_str(), indent, e.name.c_str(),
                !e.cutOff ? ""
                : spanned(sfx.record)
                    ? " (continues on the next volume)"
                    : (" (cut off: " + std::string(sfx.whole) + " ends inside it)").c_str());
}

// The entries of an inner archive, indented under its solid entry.
void listInnerEntries(Bytes plain) {
    SelfExtractor inner = innerArchive(std::move(plain));
    Walk walk = walkArchive(inner);
    for (const LocalEntry& ie : walk.entries)
        printEntryLine(inner, ie, "  ");
    if (!walk.problem.empty()) std::printf("\nProblem: %s\n", walk.problem.c_str());
}

void listSolidEntries(const SelfExtractor& sfx, const LocalEntry& e) {
    Bytes plain;
    std::string problem = (e.flags & FLAG_ENCRYPTED)
                              ? "its entries are encrypted: --test with --password-file "
                                "reads them"
                              : testEntry(sfx, e, "", &plain);
    if (!problem.empty()) {
        std::printf("%43s  (%s)\n", "", problem.c_str());
        return;
    }
    listInnerEntries(std::move(plain));
}

// Tests an inner archive's entries as the stub unzips them; the failures.
int testInnerEntries(Bytes plain, size_t* entries) {
    SelfExtractor inner = innerArchive(std::move(plain));
    Walk walk = walkArchive(inner);
    int failures = 0;
    for (const LocalEntry& e : walk.entries) {
        if (e.cutOff) continue; // the walk's problem says so
        std::string problem = innerEntryProblem(e);
        if (problem.empty()) problem = testEntry(inner, e, "");
        std::printf("%s  %s%s%s\n", problem.empty() ? "OK    " : "FAILED", e.name.c_str(),
                    problem.empty() ? "" : ": ", problem.c_str());
        if (!problem.empty()) failures++;
    }
    // The stub reads the stream to its end: nothing may follow the inner archive.
    if (walk.problem.empty() && walk.end < inner.image.size())
        walk.problem = "the stream goes on for " + std::to_string(inner.image.size() - walk.end) +
                       " bytes after the inner archive's end record";
    if (!walk.problem.empty()) {
        std::printf("FAILED  %s\n", walk.problem.c_str());
        failures++;
    }
    *entries += walk.entries.size();
    return failures;
}

// The engine's decoders need the CRC table and the inflater's window while an
// inspection runs; a refusal on the way out releases the window too.
struct Decoding {
    Decoding() {
        buildCrcTable();
        window = static_cast<uint8_t*>(allocZeroed(WINDOW_BLOCK_SIZE));
        if (!window) refuse("out of memory");
    }
    ~Decoding() {
        freeBlock(window);
        window = nullptr;
    }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;
};

} // namespace

int listSelfExtractor(const std::string& name, Bytes image) {
    SelfExtractor sfx = load(name, std::move(image));
    Decoding decoding;
    const SfxConfigRecord& r = sfx.record;
    std::printf("%s: self-extractor\n", name.c_str());
    std::printf("  flags          0x%X %s\n", r.flags, flagNames(r.flags).c_str());
    std::printf("  archive at     %u%s\n", r.archiveOffset,
                archiveInFile(r) ? "" : " (none: the archive lies on .ZIP volumes)");
    std::printf("  end record at  %u%s\n", r.endRecordOffset,
                r.endRecordOffset ? "" : " (not checked)");
    std::printf("  total size     %u\n", r.totalSize);
    std::printf("  stub CRC       0x%08X (%s)\n", r.stubCrc, stubCrcState(sfx).c_str());
    static const char* const labels[] = {"folder",  "reserved", "prompt",
                                         "caption", "info",     "command"};
    std::vector<std::string> text = textBlock(sfx);
    if (text.empty()) std::printf("  text block     none\n");
    for (size_t i = 0; i < text.size(); i++)
        std::printf("  %-14s \"%s\"\n", labels[i], text[i].c_str());
    if (r.flags & SFXF_INSTALLER) {
        uint32_t f = r.flags;
        std::printf("  installer      wait %s%s%s, silent runs %s existing files\n",
                    (f & SFXF_WAIT_NONE)      ? "none"
                    : (f & SFXF_WAIT_PROGRAM) ? "program"
                                              : "tree",
                    (f & SFXF_TEMP_FOLDER) ? ", temporary folder" : "",
                    (f & SFXF_SILENT) ? ", silent" : "",
                    (f & SFXF_SILENT_KEEP) ? "keep" : "overwrite");
    }
    uint32_t languagesEnd = r.textBlockOffset ? r.textBlockOffset : r.archiveOffset;
    std::string languages = "en (English, built in)";
    for (const std::string& l : languagesCarried(sfx.image, r.languageBlockOffset, languagesEnd))
        languages += "; " + l;
    std::printf("  languages      %s\n", languages.c_str());
    printIdentity(sfx.image);
    std::printf("\n%10s %10s %-8s %-19s  %s\n", "size", "stored", "method", "time", "name");
    Walk walk = walkArchive(sfx);
    for (const LocalEntry& e : walk.entries) {
        printEntryLine(sfx, e, "");
        if (solid(r) && !isFolder(e) && !e.cutOff) listSolidEntries(sfx, e);
    }
    for (const std::string& problem : {endRecordProblem(sfx), walk.problem})
        if (!problem.empty()) std::printf("\nProblem: %s\n", problem.c_str());
    return 0;
}

int testSelfExtractor(const std::string& name, Bytes image, const std::string& password) {
    SelfExtractor sfx = load(name, std::move(image));
    Decoding decoding;
    int failures = 0;
    std::string crcState = stubCrcState(sfx);
    if (crcState == "does not match") {
        std::printf(
            "FAILED  the stub CRC does not match: the file was changed after it was built\n");
        failures++;
    }
    // The stub's start-up checks come first: it refuses to start when one fails.
    std::string endRecord = endRecordProblem(sfx);
    if (!endRecord.empty()) {
        std::printf("FAILED  %s\n", endRecord.c_str());
        failures++;
    }
    Walk walk = walkArchive(sfx);
    size_t innerEntries = 0; // a solid archive's, counted with its own
    for (const LocalEntry& e : walk.entries) {
        if (e.cutOff) {
            // Out of a spanned set's first volume; in any other file, the walk's problem.
            if (spanned(sfx.record))
                std::printf("SKIPPED %s: continues on the next volume\n", e.name.c_str());
            continue;
        }
        Bytes plain;
        std::string problem = solid(sfx.record) ? solidEntryProblem(e) : "";
        if (problem.empty()) problem = testEntry(sfx, e, password, &plain);
        std::printf("%s  %s%s%s\n", problem.empty() ? "OK    " : "FAILED", e.name.c_str(),
                    problem.empty() ? "" : ": ", problem.c_str());
        if (!problem.empty()) failures++;
        if (problem.empty() && solid(sfx.record) && !isFolder(e))
            failures += testInnerEntries(std::move(plain), &innerEntries);
    }
    if (!walk.problem.empty()) {
        std::printf("FAILED  %s\n", walk.problem.c_str());
        failures++;
    }
    if (failures) {
        std::printf("%d problem%s found in %s\n", failures, failures == 1 ? "" : "s", name.c_str());
        return 1;
    }
    std::printf("No errors in %zu entries of %s\n", walk.entries.size() + innerEntries,
                name.c_str());
    return 0;
}

int inspectInnerArchive(Bytes inner) {
    Decoding decoding;
    listInnerEntries(inner);
    size_t entries = 0;
    return testInnerEntries(std::move(inner), &entries);
}
