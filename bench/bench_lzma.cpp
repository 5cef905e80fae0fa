// Decoding the same LZMA, LZMA2 and .xz streams with our decoder (memory source,
// memory destination) and liblzma (one call into the whole destination); MB/s of
// output for each, our ratio to liblzma, and the median ratio. Every decoder's
// output is checked once before it is timed.
//
// bench_lzma [seconds per decoder and stream, default 0.4] [part of a stream's name]
#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "lzma/lzma_decoder.h"
#include "lzma_peers.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/output_sink.h"

namespace {

// The container form selects both our decoder's entry point and which liblzma decoder is set up.
enum class Form { lzma, lzma2, xz };

// dictionary and properties are kept because the raw lzma and lzma2 decoders are given them as
// arguments; the xz path uses neither.
struct Stream {
    std::string name;
    Form form;
    uint32_t dictionary;
    uint8_t properties;
    Bytes data, encoded;
};

// A recipe's preset and extreme flag are resolved once into lc, lp, pb and dictionary size, which
// both the encoder and the decoders then share. check and filter only take effect for the xz form.
std::vector<Stream> makeStreams() {
    const size_t MiB = size_t(1) << 20;
    struct Recipe {
        DataKind kind;
        size_t size;
        Form form;
        uint32_t preset;
        bool extreme;
        // The xz check id; it indexes the checks name table below. The recipes use 0, 1, 4 and 10.
        uint32_t check;
        // A nonzero value is passed as the xz branch filter and adds " x86" to the name.
        uint32_t filter;
    };
    const Recipe recipes[] = {
        {DataKind::text, 8 * MiB, Form::xz, 6, false, 4, 0},
        {DataKind::binaries, 8 * MiB, Form::xz, 6, false, 4, 0},
        {DataKind::binaries, 8 * MiB, Form::xz, 6, false, 4, 4},
        {DataKind::text, 8 * MiB, Form::xz, 9, true, 1, 0},
        {DataKind::binaries, 8 * MiB, Form::xz, 1, false, 1, 0},
        {DataKind::text, 8 * MiB, Form::xz, 0, false, 10, 0},
        {DataKind::random, 4 * MiB, Form::xz, 6, false, 4, 0},
        {DataKind::zeros, 16 * MiB, Form::xz, 6, false, 4, 0},
        {DataKind::text, 8 * MiB, Form::lzma, 6, false, 0, 0},
        {DataKind::binaries, 8 * MiB, Form::lzma2, 6, false, 0, 0},
    };
    std::vector<Stream> streams;
    for (const Recipe& r : recipes) {
        Stream s;
        s.form = r.form;
        s.data = makeData(r.kind, r.size);
        LzmaSettings settings;
        settings.preset = r.preset;
        settings.extreme = r.extreme;
        int lc, lp, pb;
        resolveSettings(settings, &lc, &lp, &pb, &s.dictionary);
        // liblzma() below unpacks this byte as lc = p % 9, lp = p / 9 % 5, pb = p / 45, and its
        // check only passes if the packing agrees. For example, 93 unpacks to lc 3, lp 0, pb 2.
        s.properties = propertiesByte(lc, lp, pb);
        std::string how = std::to_string(r.preset) + (r.extreme ? "e" : "");
        if (r.form == Form::lzma) {
            s.encoded = encodeLzma(s.data, settings, true);
            how = "lzma" + how;
        } else if (r.form == Form::lzma2) {
            s.encoded = encodeLzma2(s.data, settings);
            how = "lzma2 " + how;
        } else {
            XzSettings x;
            x.lzma = settings;
            x.check = r.check;
            x.branchFilter = r.filter;
            s.encoded = encodeXz(s.data, x);
            // Names indexed by check id, with empty strings for ids the recipes never use; r.check
            // must stay within 0 to 10.
            const char* checks[] = {"none", "crc32", "", "", "crc64", "", "", "", "", "", "sha256"};
            how = "xz" + how + " " + checks[r.check] + (r.filter ? " x86" : "");
        }
        // For example, a text recipe of 8 MiB at preset 9 with the extreme flag and check 1 is
        // named kindName(text) followed by "8M xz9e crc32".
        s.name = std::string(kindName(r.kind)) + " " + std::to_string(r.size >> 20) + "M " + how;
        streams.push_back(std::move(s));
    }
    return streams;
}

// Decoders take the whole Stream because they need its form, dictionary and properties besides the
// encoded bytes.
typedef std::function<size_t(const Stream& s, uint8_t* out, size_t room)> Decoder;

// Each form's decoder is given the expected output size. Success needs LZMA_DECODE_OK and no
// memoryOverrun; otherwise the result is 0.
size_t ours(const Stream& s, uint8_t* out, size_t room) {
    startMemoryInput(s.encoded.data(), uint32_t(s.encoded.size()));
    startMemoryOutput(out, uint32_t(room));
    int result = s.form == Form::lzma
                     ? lzmaDecode(s.properties, s.dictionary, s.data.size(), LZMA_ENDS_WITH_MARKER)
                 : s.form == Form::lzma2 ? lzma2Decode(s.dictionary, s.data.size())
                                         : xzDecode(s.data.size());
    size_t produced = size_t(outputCursor - out);
    endMemoryOutput();
    endMemoryInput();
    return result == LZMA_DECODE_OK && !memoryOverrun ? produced : 0;
}

size_t liblzma(const Stream& s, uint8_t* out, size_t room) {
    lzma_stream z = LZMA_STREAM_INIT;
    lzma_options_lzma o = {};
    o.dict_size = s.dictionary;
    // The packed properties byte is unpacked into liblzma's lc, lp and pb fields; see makeStreams.
    o.lc = s.properties % 9;
    o.lp = s.properties / 9 % 5;
    o.pb = s.properties / 45;
    lzma_filter filters[] = {{s.form == Form::lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, &o},
                             {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret rc =
        s.form == Form::xz ? lzma_stream_decoder(&z, UINT64_MAX, 0) : lzma_raw_decoder(&z, filters);
    // A decoder that fails to initialise returns 0, which check reports as wrong output.
    if (rc != LZMA_OK) return 0;
    z.next_in = s.encoded.data();
    z.avail_in = s.encoded.size();
    z.next_out = out;
    z.avail_out = room;
    // One LZMA_FINISH call over the whole input and destination; only LZMA_STREAM_END counts as
    // success.
    rc = lzma_code(&z, LZMA_FINISH);
    size_t produced = z.total_out;
    lzma_end(&z);
    return rc == LZMA_STREAM_END ? produced : 0;
}

void check(const Decoder& decode, const Stream& s, Bytes& out) {
    std::fill(out.begin(), out.end(), 0);
    if (decode(s, out.data(), out.size()) != s.data.size() ||
        memcmp(out.data(), s.data.data(), s.data.size()) != 0) {
        fprintf(stderr, "bench_lzma: wrong output for %s\n", s.name.c_str());
        exit(1);
    }
}

std::vector<double> measure(const std::vector<Decoder>& decoders, const Stream& s, double seconds) {
    // The 64 spare bytes make an overlong result show as a wrong count instead of exactly filling
    // the buffer.
    Bytes out(s.data.size() + 64);
    for (const Decoder& d : decoders)
        check(d, s, out);
    // At least 3 rounds per decoder, in turns; outputs are checked only before timing.
    return bestRates(decoders.size(), s.data.size(), seconds, 3,
                     [&](size_t k) { decoders[k](s, out.data(), out.size()); });
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 0.4;
    const char* only = argc > 2 ? argv[2] : nullptr;
    static uint8_t pumpBlock[IO_BLOCK_SIZE], sinkBlock[IO_BLOCK_SIZE];
    // Our decoders read and write through these two static blocks, which must be in place before
    // the first decode.
    inputBuffer = pumpBlock;
    outputBuffer = sinkBlock;
    buildCrcTable();

    printf("lzma (%s): output MB/s; ours, liblzma %s; best processor time of runs over %.1f s "
           "each\n",
           BENCH_VARIANT, lzma_version_string(), seconds);
    printf("%-32s %7s %9s %9s %9s\n", "stream", "ratio", "ours", "liblzma", "ours/lib");
    std::vector<double> toLiblzma;
    for (const Stream& s : makeStreams()) {
        if (only && s.name.find(only) == std::string::npos) continue;
        // ours comes first and liblzma second, so the ratio is mbs[0] / mbs[1].
        std::vector<double> mbs = measure({ours, liblzma}, s, seconds);
        toLiblzma.push_back(mbs[0] / mbs[1]);
        printf("%-32s %6.1f%% %9.1f %9.1f %9.2f\n", s.name.c_str(),
               100.0 * double(s.encoded.size()) / double(s.data.size()), mbs[0], mbs[1],
               mbs[0] / mbs[1]);
        fflush(stdout);
    }
    printf("median ratio: ours/liblzma %.2f\n", median(toLiblzma));
    return 0;
}
