#include "inflate_support.h"

#include <dirent.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "extract/archive_input.h"
#include "extract/output_sink.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "posix_platform.h"
#include "sink_spy.h"

GuardedBlock::GuardedBlock(size_t size) : size_(size) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t body = (size + page - 1) / page * page;
    mapped_ = body + page;
    mapping_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    uint8_t* base = static_cast<uint8_t*>(mapping_);
    mprotect(base + body, page, PROT_NONE);
    data_ = base + body - size;
}

GuardedBlock::~GuardedBlock() { munmap(mapping_, mapped_); }

void setUpEngine() {
    static GuardedBlock windowBlock(WINDOW_BLOCK_SIZE), inputBlock(IO_BLOCK_SIZE),
        outputBlock(IO_BLOCK_SIZE);
    window = windowBlock.data();
    inputBuffer = inputBlock.data();
    outputBuffer = outputBlock.data();
    buildCrcTable();
}

namespace {

struct TempFile {
    std::string path;
    explicit TempFile(const Bytes& content) {
        char name[] = "/tmp/inflate_test_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        if (!content.empty() && write(fd, content.data(), content.size()) != ssize_t(content.size()))
            throw std::runtime_error("write failed");
        close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
};

} // namespace

InflateRun runInflate(const Bytes& stream, Source source, size_t destinationSize) {
    setUpEngine();
    InflateRun run;
    // Untouched pages of a large mapping cost nothing; the guard follows its end.
    GuardedBlock destination(destinationSize ? destinationSize : size_t(96) << 20);
    startMemoryOutput(destination.data(), uint32_t(destination.size()));
    SinkSpy spy(&run.handedOn, &run.handOvers);

    if (source == Source::memory) {
        GuardedBlock block(stream.size());
        if (!stream.empty()) memcpy(block.data(), stream.data(), stream.size());
        startMemoryInput(block.data(), uint32_t(stream.size()));
        run.result = inflate();
        run.inputLeft = inputCount;
        endMemoryInput();
    } else {
        TempFile file(stream);
        archiveFile = openFileRead(windowsPathOf(file.path).c_str(), true);
        if (archiveFile == FILE_ERROR) throw std::runtime_error("can't open " + file.path);
        inputRemaining = uint32_t(stream.size());
        inputCount = 0;
        inputCursor = inputBuffer;
        run.result = inflate();
        closeFile(archiveFile);
        archiveFile = 0;
    }
    run.missingBytes = inflateMissingBytes();
    // The sink must have put exactly what it was handed into the destination.
    size_t stored = std::min(run.handedOn.size(), destination.size());
    if (memcmp(destination.data(), run.handedOn.data(), stored) != 0 ||
        uint32_t(outputCursor - destination.data()) != stored)
        throw std::runtime_error("the sink's destination differs from what it was handed");
    endMemoryOutput();
    return run;
}

Bytes zlibDeflate(const Bytes& data, int level, int strategy, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    Bytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    out.resize(z.total_out);
    return out;
}

Bytes libdeflateCompress(const Bytes& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) throw std::runtime_error("libdeflate_alloc_compressor failed");
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    if (n == 0) throw std::runtime_error("libdeflate compression failed");
    out.resize(n);
    return out;
}

static uint32_t le(const Bytes& b, size_t at, int width) {
    uint32_t v = 0;
    for (int k = width - 1; k >= 0; k--) v = (v << 8) | b.at(at + k);
    return v;
}

static Bytes readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes sevenZipDeflate(const Bytes& data) {
    char folder[] = "/tmp/inflate_7z_XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    std::string dir = folder;
    {
        std::ofstream(dir + "/data", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    std::string command = "cd " + dir + " && 7z a -tzip -mx=9 -mm=Deflate out.zip data >/dev/null 2>&1";
    int rc = system(command.c_str());
    Bytes zip = rc == 0 ? readWhole(dir + "/out.zip") : Bytes();
    system(("rm -rf " + dir).c_str());
    if (zip.size() < 30 || le(zip, 0, 4) != 0x04034b50) return Bytes();
    if (le(zip, 8, 2) != 8) return Bytes(); // tiny or incompressible data is stored
    // 7z writes the sizes into the local header (no data descriptor for a file).
    uint32_t compressed = le(zip, 18, 4);
    size_t start = 30 + le(zip, 26, 2) + le(zip, 28, 2);
    if (start + compressed > zip.size()) throw std::runtime_error("7z zip too short");
    return Bytes(zip.begin() + long(start), zip.begin() + long(start + compressed));
}

bool zlibInflate(const Bytes& stream, Bytes* out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    Bytes result;
    uint8_t chunk[65536];
    int rc;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = ::inflate(&z, Z_NO_FLUSH);
        result.insert(result.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (out) *out = result;
    return rc == Z_STREAM_END;
}

namespace {

uint64_t nextRandom(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Regular files of a folder, in name order, concatenated until limit bytes.
Bytes concatenateFolder(const std::string& folder, const std::string& suffix, size_t limit) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    Bytes all;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        Bytes content = readWhole(path);
        all.insert(all.end(), content.begin(), content.end());
        if (all.size() >= limit) break;
    }
    return all;
}

// Repeats source to size bytes; a generated stand-in when source is empty.
Bytes cycle(const Bytes& source, size_t size, uint64_t seed) {
    Bytes out(size);
    if (source.empty()) {
        for (size_t k = 0; k < size; k++) out[k] = uint8_t("etaoin shrdlu\n"[nextRandom(seed) % 14]);
        return out;
    }
    for (size_t k = 0; k < size; k++) out[k] = source[k % source.size()];
    return out;
}

} // namespace

Bytes makeData(DataKind kind, size_t size) {
    const size_t corpusLimit = size_t(8) << 20;
    uint64_t seed = 0x9E3779B97F4A7C15ull ^ size;
    switch (kind) {
    case DataKind::random: {
        Bytes out(size);
        for (uint8_t& b : out) b = uint8_t(nextRandom(seed) >> 24);
        return out;
    }
    case DataKind::zeros: return Bytes(size, 0);
    case DataKind::text: {
        static const Bytes headers = concatenateFolder("/usr/include", ".h", corpusLimit);
        return cycle(headers, size, seed);
    }
    case DataKind::binaries: {
        static const Bytes programs = concatenateFolder("/usr/bin", "", corpusLimit);
        return cycle(programs, size, seed);
    }
    }
    return Bytes();
}

const char* kindName(DataKind kind) {
    switch (kind) {
    case DataKind::random: return "random";
    case DataKind::text: return "text";
    case DataKind::zeros: return "zeros";
    case DataKind::binaries: return "binaries";
    }
    return "?";
}

uint32_t crcOf(const Bytes& data) {
    setUpEngine();
    crcValue = 0xFFFFFFFF;
    crcUpdate(data.data(), uint32_t(data.size()));
    return ~crcValue;
}

void BitWriter::bits(uint32_t value, int count) {
    for (int k = 0; k < count; k++) {
        pending_ |= ((value >> k) & 1) << pendingBits_;
        if (++pendingBits_ == 8) {
            out_.push_back(uint8_t(pending_));
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

void BitWriter::code(uint32_t code, int length) {
    for (int k = length - 1; k >= 0; k--) bits((code >> k) & 1, 1);
}

void BitWriter::fixedLiteral(int symbol) {
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
}

void BitWriter::fixedDistance(int symbol) { code(uint32_t(symbol), 5); }

void BitWriter::alignToByte() {
    if (pendingBits_) bits(0, 8 - pendingBits_);
}

void BitWriter::storedBlock(bool final, const Bytes& data) {
    bits(final ? 1 : 0, 1);
    bits(0, 2);
    alignToByte();
    bits(uint32_t(data.size()), 16);
    bits(uint32_t(~data.size()) & 0xFFFF, 16);
    for (uint8_t b : data) byte(b);
}

Bytes BitWriter::done() const {
    Bytes out = out_;
    if (pendingBits_) out.push_back(uint8_t(pending_));
    return out;
}

Bytes fromHex(const std::string& hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int v = isdigit(uint8_t(c)) ? c - '0' : isxdigit(uint8_t(c)) ? (tolower(c) - 'a' + 10) : -1;
        if (v < 0) continue;
        if (high < 0) high = v;
        else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

std::vector<uint32_t> canonicalCodes(const std::vector<uint16_t>& lengths) {
    int count[16] = {0};
    for (uint16_t l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[16] = {0}, code = 0;
    for (int bits = 1; bits < 16; bits++) {
        code = (code + uint32_t(count[bits - 1])) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}
