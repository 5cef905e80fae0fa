// Fuzz target for the Inflater. Each input is inflated twice, from memory (the
// whole input at once) and from a file through the input pump (2048-byte refills,
// so the reader's careful path runs at every refill), into a bounded memory
// destination; the two runs must agree. When zlib finds a complete stream in the
// input, ours must too, with the same output. (The other way round differs on
// purpose: zlib refuses distances before the stream start and a leading repeat of
// the previous code length, which this decoder takes as zeros.)
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "inflate/inflater.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"
#include "posix_platform.h"
#include "pump_input.h"

namespace {

const uint32_t OUTPUT_LIMIT = 256 << 10;

struct Outcome {
    int result;
    uint32_t produced;
    bool overrun;
};

uint8_t* destination;
std::string inputPath;

void setUp() {
    window = static_cast<uint8_t*>(malloc(WINDOW_BLOCK_SIZE));
    inputBuffer = static_cast<uint8_t*>(calloc(1, IO_BLOCK_SIZE));
    outputBuffer = static_cast<uint8_t*>(calloc(1, IO_BLOCK_SIZE));
    destination = static_cast<uint8_t*>(malloc(OUTPUT_LIMIT));
    buildCrcTable();
    inputPath = fuzzInputPath("fuzz_inflate");
}

// One run from a clean window, as in a fresh process.
Outcome run(uint8_t* into) {
    memset(window, 0, WINDOW_BLOCK_SIZE);
    startMemoryOutput(into, OUTPUT_LIMIT);
    Outcome o;
    o.result = inflate();
    o.produced = uint32_t(outputCursor - into);
    o.overrun = memoryOverrun != 0;
    endMemoryOutput();
    return o;
}

// zlib's output when it finds a complete stream within the limit; else false.
bool zlibDecodes(const uint8_t* data, size_t size, uint8_t* into, uint32_t* produced) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = into;
    z.avail_out = OUTPUT_LIMIT;
    int rc = ::inflate(&z, Z_FINISH);
    *produced = uint32_t(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setUp(), true);
    (void)ready;
    static uint8_t* second = static_cast<uint8_t*>(malloc(OUTPUT_LIMIT));

    Outcome a = fromMemory(data, size, [] { return run(destination); });
    if (a.result < 0 || a.result > 2) abort();
    Outcome b = fromFile(inputPath, data, size, [] { return run(second); });
    if (a.result != b.result || a.produced != b.produced || a.overrun != b.overrun ||
        memcmp(destination, second, a.produced) != 0) {
        fprintf(stderr, "memory and file runs differ: %d/%u vs %d/%u\n", a.result, a.produced,
                b.result, b.produced);
        abort();
    }
    uint32_t zlibProduced;
    if (zlibDecodes(data, size, second, &zlibProduced)) {
        if (a.result != INFLATE_OK || a.overrun || a.produced != zlibProduced ||
            memcmp(destination, second, zlibProduced) != 0) {
            fprintf(stderr, "zlib decodes the stream (%u bytes), ours gives %d (%u bytes)\n",
                    zlibProduced, a.result, a.produced);
            abort();
        }
    }
    return 0;
}
