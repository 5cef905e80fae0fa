// Inflating the same raw deflate streams with our Inflater (memory source, memory
// destination, as the resource loaders use it), zlib's inflate (raw, one call into
// the whole destination) and libdeflate's decompressor; MB/s of output for each,
// our ratio to each peer, and the median ratios. Every decoder's output is checked
// once before it is timed.
//
// bench_inflate [seconds per decoder and stream, default 0.4] [part of a stream's name]
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "inflate/inflater.h"
#include "peer_streams.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/output_sink.h"

namespace {

// One benchmark case: the label printed in the table, the original bytes every decoder's output
// must match, and their raw deflate encoding.
struct Stream {
    std::string name;
    Bytes data, deflated;
};

// Each recipe pairs a data kind and size with a compressor. The name is the kind's name, the size
// in whole MiB and the compressor label; for example, the first recipe gives kindName(text)
// followed by "4M zlib6". main's filter matches substrings of this name.
std::vector<Stream> makeStreams() {
    const size_t MiB = size_t(1) << 20;
    struct Recipe {
        DataKind kind;
        size_t size;
        const char* by;
        // Returns a raw deflate stream (no zlib header), since zlibs decodes with windowBits -15
        // and every decoder must pass check on it.
        std::function<Bytes(const Bytes&)> compress;
    };
    const Recipe recipes[] = {
        {DataKind::text, 4 * MiB, "zlib6", [](const Bytes& d) { return zlibDeflate(d, 6, Z_DEFAULT_STRATEGY); }},
        {DataKind::binaries, 4 * MiB, "zlib6", [](const Bytes& d) { return zlibDeflate(d, 6, Z_DEFAULT_STRATEGY); }},
        {DataKind::random, 4 * MiB, "zlib6", [](const Bytes& d) { return zlibDeflate(d, 6, Z_DEFAULT_STRATEGY); }},
        {DataKind::zeros, 4 * MiB, "zlib6", [](const Bytes& d) { return zlibDeflate(d, 6, Z_DEFAULT_STRATEGY); }},
        {DataKind::text, 4 * MiB, "zlib1", [](const Bytes& d) { return zlibDeflate(d, 1, Z_DEFAULT_STRATEGY); }},
        {DataKind::binaries, 4 * MiB, "zlib9", [](const Bytes& d) { return zlibDeflate(d, 9, Z_DEFAULT_STRATEGY); }},
        {DataKind::text, 4 * MiB, "libdeflate12", [](const Bytes& d) { return libdeflateCompress(d, 12); }},
        {DataKind::binaries, 4 * MiB, "libdeflate6", [](const Bytes& d) { return libdeflateCompress(d, 6); }},
        {DataKind::text, 2 * MiB, "zlibHuffmanOnly", [](const Bytes& d) { return zlibDeflate(d, 6, Z_HUFFMAN_ONLY); }},
        {DataKind::binaries, 2 * MiB, "zlibFixed", [](const Bytes& d) { return zlibDeflate(d, 6, Z_FIXED); }},
    };
    std::vector<Stream> streams;
    for (const Recipe& r : recipes) {
        Stream s;
        s.data = makeData(r.kind, r.size);
        s.deflated = r.compress(s.data);
        s.name = std::string(kindName(r.kind)) + " " + std::to_string(r.size >> 20) + "M " + r.by;
        streams.push_back(std::move(s));
    }
    return streams;
}

// A decoder writes at most room bytes into out and returns the count produced, or 0 on any
// failure; check rejects any count other than the original size.
typedef std::function<size_t(const Bytes& in, uint8_t* out, size_t room)> Decoder;

// Works through global memory input and output state, so each start call is paired with its end
// call. The produced count is read from outputCursor before those end calls run. The result is 0
// if inflate does not return INFLATE_OK or if memoryOverrun was set.
size_t ours(const Bytes& in, uint8_t* out, size_t room) {
    startMemoryInput(in.data(), uint32_t(in.size()));
    startMemoryOutput(out, uint32_t(room));
    int result = inflate();
    size_t produced = size_t(outputCursor - out);
    endMemoryOutput();
    endMemoryInput();
    return result == INFLATE_OK && !memoryOverrun ? produced : 0;
}

size_t zlibs(const Bytes& in, uint8_t* out, size_t room) {
    z_stream z{};
    // Negative windowBits selects raw deflate with a 32 KiB window and no header or trailer.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out;
    z.avail_out = uInt(room);
    // The whole input and the whole destination are given at once, so a single Z_FINISH call must
    // reach Z_STREAM_END; any other code counts as failure.
    int rc = ::inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    return rc == Z_STREAM_END ? produced : 0;
}

// Allocated once in main, reused by every libdeflates call, and freed at the end of main.
libdeflate_decompressor* peer;

size_t libdeflates(const Bytes& in, uint8_t* out, size_t room) {
    size_t produced = 0;
    return libdeflate_deflate_decompress(peer, in.data(), in.size(), out, room, &produced) ==
                   LIBDEFLATE_SUCCESS
               ? produced
               : 0;
}

// The output is zero-filled first, so bytes left by the previous decoder cannot pass for this
// one's output. Both the count and every byte must match; any mismatch ends the process with
// status 1.
void check(const Decoder& decode, const Stream& s, Bytes& out) {
    std::fill(out.begin(), out.end(), 0);
    if (decode(s.deflated, out.data(), out.size()) != s.data.size() ||
        memcmp(out.data(), s.data.data(), s.data.size()) != 0) {
        fprintf(stderr, "bench_inflate: wrong output for %s\n", s.name.c_str());
        exit(1);
    }
}

std::vector<double> measure(const std::vector<Decoder>& decoders, const Stream& s, double seconds) {
    // Room is 64 bytes larger than the expected output, so an overlong result shows up as a wrong
    // count instead of filling the buffer exactly.
    Bytes out(s.data.size() + 64);
    for (const Decoder& d : decoders) check(d, s, out);
    // Each decoder runs at least 5 rounds, taking turns. The same out buffer is reused, and
    // results are not checked again while timed.
    return bestRates(decoders.size(), s.data.size(), seconds, 5,
                     [&](size_t k) { decoders[k](s.deflated, out.data(), out.size()); });
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 0.4;
    const char* only = argc > 2 ? argv[2] : nullptr;
    static uint8_t windowBlock[WINDOW_BLOCK_SIZE];
    // The Inflater's window points at this static block; it must be set before the first inflate
    // call.
    window = windowBlock;
    buildCrcTable();
    peer = libdeflate_alloc_decompressor();

    printf("inflate (%s): output MB/s; ours, zlib %s, libdeflate; best processor time of runs "
           "over %.1f s each\n",
           BENCH_VARIANT, zlibVersion(), seconds);
    printf("%-28s %7s %9s %9s %11s %9s %9s\n", "stream", "ratio", "ours", "zlib", "libdeflate",
           "/zlib", "/libdefl");
    std::vector<double> toZlib, toLibdeflate;
    for (const Stream& s : makeStreams()) {
        // A stream whose name lacks the given substring is skipped and adds nothing to the
        // medians.
        if (only && s.name.find(only) == std::string::npos) continue;
        // The order ours, zlib, libdeflate fixes the indexes 0, 1 and 2 of mbs used below.
        std::vector<double> mbs = measure({ours, zlibs, libdeflates}, s, seconds);
        double o = mbs[0], z = mbs[1], l = mbs[2];
        toZlib.push_back(o / z);
        toLibdeflate.push_back(o / l);
        printf("%-28s %6.1f%% %9.0f %9.0f %11.0f %9.2f %9.2f\n", s.name.c_str(),
               100.0 * double(s.deflated.size()) / double(s.data.size()), o, z, l, o / z, o / l);
        // Flushed after each row so results appear as each stream finishes, even when output is
        // piped.
        fflush(stdout);
    }
    printf("median ratio: ours/zlib %.2f, ours/libdeflate %.2f\n", median(toZlib), median(toLibdeflate));
    libdeflate_free_decompressor(peer);
    return 0;
}
