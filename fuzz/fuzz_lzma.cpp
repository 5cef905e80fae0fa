// Differential fuzz target for the LZMA decoder: ours and liblzma on the same
// stream must give the same bytes, or both refuse it. An input is an 8-byte
// header, then the stream:
//   0: the form: 0 raw LZMA, 1 raw LZMA2, 2 .xz
//   1: raw LZMA's properties byte
//   2: the dictionary size, 4 KiB << (byte % 9)
//   3: raw LZMA's ending: 0 at its size, 1 at its size or a marker, 2 at a marker
//   4-7: raw LZMA's size, little-endian, at most OUTPUT_LIMIT
// Ours decodes twice, from memory and from a file through the pump (2048-byte
// refills), into a bounded memory destination; the two must agree exactly.
// fuzz_lzma_compact is this target over the decoder as the stubs compile it.
#include <lzma.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "lzma/lzma_decoder.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"
#include "posix_platform.h"
#include "pump_input.h"

namespace {

const uint32_t OUTPUT_LIMIT = 256 << 10;
const uint64_t LIBLZMA_MEMORY = 16 << 20;
const size_t HEADER = 8;

struct Params {
    uint32_t form;
    uint8_t properties;
    uint32_t dictionary;
    LzmaEnding ending;
    uint64_t size;
};

Params paramsOf(const uint8_t* data) {
    Params p;
    p.form = data[0] % 3;
    p.properties = data[1];
    p.dictionary = 4096u << (data[2] % 9);
    p.ending = LzmaEnding(data[3] % 3);
    p.size = (uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
              uint32_t(data[7]) << 24) %
             (OUTPUT_LIMIT + 1);
    if (p.ending == LZMA_ENDS_WITH_MARKER) p.size = OUTPUT_LIMIT;
    return p;
}

struct Outcome {
    int result;
    uint32_t produced;
};

uint8_t* destination;
uint8_t* second;
std::string inputPath;

void setUp() {
    inputBuffer = static_cast<uint8_t*>(calloc(1, IO_BLOCK_SIZE));
    outputBuffer = static_cast<uint8_t*>(calloc(1, IO_BLOCK_SIZE));
    destination = static_cast<uint8_t*>(malloc(OUTPUT_LIMIT + 1));
    second = static_cast<uint8_t*>(malloc(OUTPUT_LIMIT + 1));
    buildCrcTable();
    inputPath = fuzzInputPath("fuzz_lzma");
}

int decode(const Params& p) {
    switch (p.form) {
    case 0:
        return lzmaDecode(p.properties, p.dictionary, p.size, p.ending);
    case 1:
        return lzma2Decode(p.dictionary, OUTPUT_LIMIT);
    default:
        return xzDecode(OUTPUT_LIMIT);
    }
}

Outcome run(const Params& p, uint8_t* into) {
    startMemoryOutput(into, OUTPUT_LIMIT);
    Outcome o;
    o.result = decode(p);
    o.produced = uint32_t(outputCursor - into);
    if (memoryOverrun || o.produced != lzmaProducedBytes()) {
        fprintf(stderr, "output went past the bound, or was counted wrong\n");
        abort();
    }
    endMemoryOutput();
    return o;
}

enum Verdict { ACCEPTS, REFUSES, CANNOT_SAY };

// liblzma's verdict and output; CANNOT_SAY when it would need more memory or
// output than we allow, or can't take the parameters at all (lc + lp > 4).
Verdict liblzma(const Params& p, const uint8_t* data, size_t size, uint8_t* into,
                uint32_t* produced) {
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_options_lzma o = {};
    o.dict_size = p.dictionary;
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret rc;
    if (p.form == 0) {
        if (p.properties >= 225) return REFUSES;
        o.lc = p.properties % 9;
        o.lp = p.properties / 9 % 5;
        o.pb = p.properties / 45;
        if (o.lc + o.lp > 4) return CANNOT_SAY;
        o.ext_flags = p.ending == LZMA_ENDS_AT_SIZE_OR_MARKER ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
        lzma_set_ext_size(o, p.ending == LZMA_ENDS_WITH_MARKER ? UINT64_MAX : p.size);
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        rc = lzma_raw_decoder(&s, filters);
    } else if (p.form == 1) {
        filters[0].id = LZMA_FILTER_LZMA2;
        rc = lzma_raw_decoder(&s, filters);
    } else {
        rc = lzma_stream_decoder(&s, LIBLZMA_MEMORY, LZMA_CONCATENATED);
    }
    if (rc != LZMA_OK) abort();
    s.next_in = data;
    s.avail_in = size;
    s.next_out = into;
    s.avail_out = OUTPUT_LIMIT + 1;
    rc = lzma_code(&s, LZMA_FINISH);
    *produced = uint32_t(s.total_out);
    lzma_end(&s);
    if (rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR || *produced > OUTPUT_LIMIT)
        return CANNOT_SAY;
    return rc == LZMA_STREAM_END ? ACCEPTS : REFUSES;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setUp(), true);
    (void)ready;
    if (size < HEADER) return 0;
    Params p = paramsOf(data);
    data += HEADER;
    size -= HEADER;

    Outcome a = fromMemory(data, size, [&] { return run(p, destination); });
    if (a.result < 0 || a.result > LZMA_DECODE_NO_MEMORY) abort();
    Outcome b = fromFile(inputPath, data, size, [&] { return run(p, second); });
    if (a.result != b.result || a.produced != b.produced ||
        memcmp(destination, second, a.produced) != 0) {
        fprintf(stderr, "memory and file runs differ: %d/%u vs %d/%u\n", a.result, a.produced,
                b.result, b.produced);
        abort();
    }
    uint32_t produced;
    Verdict verdict = liblzma(p, data, size, second, &produced);
    if (verdict == ACCEPTS && (a.result != LZMA_DECODE_OK || a.produced != produced ||
                               memcmp(destination, second, produced) != 0)) {
        fprintf(stderr, "liblzma decodes the stream (%u bytes), ours gives %d (%u bytes)\n",
                produced, a.result, a.produced);
        abort();
    }
    if (verdict == REFUSES && a.result == LZMA_DECODE_OK) {
        fprintf(stderr, "liblzma refuses the stream, ours decodes it (%u bytes)\n", a.produced);
        abort();
    }
    return 0;
}
