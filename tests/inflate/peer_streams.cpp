/*
 * Produces raw deflate streams from zlib, libdeflate and the 7z command, judges streams with
 * zlib's inflater, and generates test data. The library compressors size their output by the
 * library's bound, shrink it to what was written, and throw on failure. sevenZipDeflate instead
 * returns empty when 7z fails or stores the data. makeData seeds from the size alone, so within a
 * process a kind and size give the same bytes; the text and binaries corpora are read once from
 * system folders and cycled.
 */
#include "peer_streams.h"

#include <dirent.h>
#include <libdeflate.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

Bytes zlibDeflate(const Bytes& data, int level, int strategy, int windowBits) {
    z_stream z{};
    // A negative windowBits asks zlib for raw deflate with no header or trailer; memLevel 8 is
    // zlib's default.
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    Bytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // A single Z_FINISH call must end the stream, which the bound-sized buffer allows; otherwise
    // this throws.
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
    // libdeflate returns 0 when the result does not fit the buffer.
    size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    if (n == 0) throw std::runtime_error("libdeflate compression failed");
    out.resize(n);
    return out;
}

// Reads width bytes little-endian starting at at; bytes 50 4B 03 04 give 0x04034B50. at() throws
// std::out_of_range past the end.
static uint32_t le(const Bytes& b, size_t at, int width) {
    uint32_t v = 0;
    for (int k = width - 1; k >= 0; k--) v = (v << 8) | b.at(at + k);
    return v;
}

static Bytes readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields empty Bytes.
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
    // 7z's output is discarded; only its exit status and the archive matter.
    std::string command = "cd " + dir + " && 7z a -tzip -mx=9 -mm=Deflate out.zip data >/dev/null 2>&1";
    int rc = system(command.c_str());
    Bytes zip = rc == 0 ? readWhole(dir + "/out.zip") : Bytes();
    system(("rm -rf " + dir).c_str());
    // The offsets follow the zip local file header: method at 8, compressed size at 18, name and
    // extra lengths at 26 and 28, and the data right after the 30 fixed bytes.
    if (zip.size() < 30 || le(zip, 0, 4) != 0x04034b50) return Bytes();
    if (le(zip, 8, 2) != 8) return Bytes(); // tiny or incompressible data is stored
    // 7z writes the sizes into the local header (no data descriptor for a file).
    uint32_t compressed = le(zip, 18, 4);
    // With a 4-byte name and no extra field, the data starts at 34.
    size_t start = 30 + le(zip, 26, 2) + le(zip, 28, 2);
    if (start + compressed > zip.size()) throw std::runtime_error("7z zip too short");
    return Bytes(zip.begin() + long(start), zip.begin() + long(start + compressed));
}

bool zlibInflate(const Bytes& stream, Bytes* out) {
    z_stream z{};
    // -15 selects raw inflate with a 32 KiB window, which also accepts streams made with smaller
    // windows.
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    Bytes result;
    uint8_t chunk[65536];
    int rc;
    // Drains output 64 KiB at a time while inflate returns Z_OK. It stops on Z_STREAM_END, on an
    // error, or on Z_BUF_ERROR when the input ends early, keeping whatever came out so far.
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

// A 64-bit xorshift with shifts 13, 7 and 17; a zero state stays zero.
uint64_t nextRandom(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

namespace {

// Regular files of a folder, in name order, concatenated until limit bytes.
Bytes concatenateFolder(const std::string& folder, const std::string& suffix, size_t limit) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // An empty suffix matches every name.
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
        // lstat skips symbolic links as well as anything else that is not a regular file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        Bytes content = readWhole(path);
        all.insert(all.end(), content.begin(), content.end());
        // The check comes after appending, so the result may pass limit by up to one file.
        if (all.size() >= limit) break;
    }
    return all;
}

// Repeats source to size bytes; a generated stand-in when source is empty.
Bytes cycle(const Bytes& source, size_t size, uint64_t seed) {
    Bytes out(size);
    if (source.empty()) {
        // Each byte is one of the string's 14 characters.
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
        // Takes bits 24 to 31 of each step.
        for (uint8_t& b : out) b = uint8_t(nextRandom(seed) >> 24);
        return out;
    }
    case DataKind::zeros: return Bytes(size, 0);
    case DataKind::text: {
        // Static, so the folder is read only on the first call and reused for every size.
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

