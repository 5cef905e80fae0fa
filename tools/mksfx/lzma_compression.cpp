#include "lzma_compression.h"

#include <lzma.h>

#include <algorithm>
#include <string>
#include <thread>

#include "lzma/zip_methods.h"
#include "refusal.h"

namespace {

const uint32_t PRESET = 9 | LZMA_PRESET_EXTREME;
// The solid stream's: extreme's deeper search took a quarter to a third more
// time for at most 0.5 percent in size on the benchmarks' trees (Debian's
// documentation; nothing on generated mixed files).
const uint32_t SOLID_PRESET = 9;
// Method 14's version bytes (major, minor) name the release of the encoder
// family that wrote the stream; readers ignore them.
const uint8_t LZMA_VERSION_BYTES[2] = {9, 20};
const uint16_t LZMA_PROPERTIES_SIZE = 5;

const uint16_t PE_MACHINE_I386 = 0x014C, PE_MACHINE_AMD64 = 0x8664, PE_MACHINE_ARM64 = 0xAA64;
const uint16_t ELF_MACHINE_386 = 3, ELF_MACHINE_X86_64 = 62, ELF_MACHINE_AARCH64 = 183;

uint16_t little16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// A solid stream's encoders together take at most this share of the memory;
// fewer threads then, each about eleven dictionaries and three blocks.
const uint64_t MEMORY_SHARE_DIVISOR = 2;
const uint32_t PROGRESS_MS = 100;
// Input handed to the encoder at a time, so that progress is heard from the
// single-threaded one too; how the input is handed does not change the stream.
const size_t PROGRESS_SLICE = size_t(1) << 20;

// The preset with a dictionary that holds size bytes.
lzma_options_lzma presetFor(uint64_t size, uint32_t dictionaryLimit, uint32_t preset = PRESET) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset)) refuse("liblzma does not know preset 9");
    options.dict_size = dictionarySizeFor(size, std::min(options.dict_size, dictionaryLimit));
    return options;
}

void check(lzma_ret result) {
    if (result == LZMA_OK || result == LZMA_STREAM_END) return;
    if (result == LZMA_MEM_ERROR) refuse("out of memory for the LZMA encoder");
    refuse("liblzma refused to encode (error " + std::to_string(int(result)) + ")");
}

// Codes what the stream's input holds until liblzma reports the action done (or,
// for LZMA_RUN, has taken all of it), growing out as it goes (the raw encoder
// has no bound to size it by in advance); *used: out's bytes written. progress,
// when given, hears the input encoded so far after every return of lzma_code.
void codeUntilDone(lzma_stream& stream, Bytes& out, size_t* used, lzma_action action,
                   const std::function<void(uint64_t)>* progress = nullptr) {
    for (;;) {
        if (*used == out.size()) out.resize(out.size() * 2 + 4096);
        stream.next_out = out.data() + *used;
        stream.avail_out = out.size() - *used;
        lzma_ret result = lzma_code(&stream, action);
        *used = out.size() - stream.avail_out;
        if (progress) {
            uint64_t encoded, written;
            lzma_get_progress(&stream, &encoded, &written);
            (*progress)(encoded);
        }
        if (result == LZMA_STREAM_END || (action == LZMA_RUN && !stream.avail_in)) return;
        if (result != LZMA_OK) {
            lzma_end(&stream);
            check(result);
        }
    }
}

// Runs a set-up encoder over the whole of data, after what out holds.
Bytes runEncoder(lzma_stream& stream, const Bytes& data, Bytes out) {
    size_t used = out.size();
    out.resize(used + data.size() / 2 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    codeUntilDone(stream, out, &used, LZMA_FINISH);
    lzma_end(&stream);
    out.resize(used);
    return out;
}

// A branch filter for code (none for MachineCode::none), then LZMA2 with options.
void xzChain(MachineCode code, lzma_options_lzma* options, lzma_filter* filters) {
    lzma_filter* next = filters;
    if (code == MachineCode::x86) *next++ = {LZMA_FILTER_X86, nullptr};
#ifdef LZMA_FILTER_ARM64
    if (code == MachineCode::arm64) *next++ = {LZMA_FILTER_ARM64, nullptr};
#endif
    *next++ = {LZMA_FILTER_LZMA2, options};
    *next = {LZMA_VLI_UNKNOWN, nullptr};
}

// Runs a set-up stream encoder over data, a block from each start to the next,
// ended by between (the last by the end of the stream); where the machine code
// changes, the filters change with it, which the encoder takes between blocks.
Bytes encodeBlocks(lzma_stream& stream, const Bytes& data, const std::vector<StreamPart>& blocks,
                   lzma_options_lzma* options, lzma_filter* filters, lzma_action between,
                   const std::function<void(uint64_t)>* progress) {
    Bytes out(data.size() / 2 + 4096);
    size_t used = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        bool last = i + 1 == blocks.size();
        size_t end = last ? data.size() : blocks[i + 1].start;
        if (i > 0 && blocks[i].code != blocks[i - 1].code) {
            xzChain(blocks[i].code, options, filters);
            lzma_ret updated = lzma_filters_update(&stream, filters);
            if (updated != LZMA_OK) lzma_end(&stream);
            check(updated);
        }
        size_t at = blocks[i].start;
        do { // once at least: an empty entry's stream is finished too
            size_t slice = progress ? std::min(PROGRESS_SLICE, end - at) : end - at;
            stream.next_in = data.data() + at;
            stream.avail_in = slice;
            at += slice;
            lzma_action action = at < end ? LZMA_RUN : last ? LZMA_FINISH : between;
            codeUntilDone(stream, out, &used, action, progress);
        } while (at < end);
    }
    lzma_end(&stream);
    out.resize(used);
    return out;
}

} // namespace

MachineCode machineCodeOf(const Bytes& data) {
    if (data.size() >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
        uint32_t header = uint32_t(little16(data, 0x3C)) | uint32_t(little16(data, 0x3E)) << 16;
        if (uint64_t(header) + 6 > data.size() || data[header] != 'P' || data[header + 1] != 'E' ||
            data[header + 2] || data[header + 3])
            return MachineCode::none;
        uint16_t machine = little16(data, header + 4);
        if (machine == PE_MACHINE_I386 || machine == PE_MACHINE_AMD64) return MachineCode::x86;
        return machine == PE_MACHINE_ARM64 ? MachineCode::arm64 : MachineCode::none;
    }
    if (data.size() >= 20 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' &&
        data[3] == 'F') {
        // EI_DATA: 1 little-endian, 2 big-endian.
        uint16_t machine = data[5] == 2 ? uint16_t(data[18] << 8 | data[19]) : little16(data, 18);
        if (machine == ELF_MACHINE_386 || machine == ELF_MACHINE_X86_64) return MachineCode::x86;
        return machine == ELF_MACHINE_AARCH64 ? MachineCode::arm64 : MachineCode::none;
    }
    return MachineCode::none;
}

uint32_t dictionarySizeFor(uint64_t size, uint32_t limit) {
    uint32_t chosen = LZMA_DICT_SIZE_MIN;
    while (chosen < size) {
        uint32_t next = (chosen & (chosen - 1)) == 0 ? chosen + chosen / 2 : chosen / 3 * 4;
        if (next > limit) break;
        chosen = next;
    }
    return chosen;
}

Bytes encodeLzmaEntry(const Bytes& data, uint32_t dictionaryLimit, uint16_t* flags) {
    lzma_options_lzma options = presetFor(data.size(), dictionaryLimit);
    // The entry's header holds the size, so the stream needs no end marker;
    // a liblzma without the extended filter always writes one, and the entry then
    // says so.
#ifdef LZMA_FILTER_LZMA1EXT
    options.ext_flags = 0; // no LZMA_LZMA1EXT_ALLOW_EOPM: no end marker
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    *flags = 0;
#else
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    *flags = LZMA_END_MARKER_FLAG;
#endif
    Bytes out(LZMA_VERSION_BYTES, LZMA_VERSION_BYTES + 2);
    append16(out, LZMA_PROPERTIES_SIZE);
    size_t properties = out.size();
    out.resize(properties + LZMA_PROPERTIES_SIZE);
    // Both filters share the properties: lc/lp/pb in one byte, then the dictionary size.
    lzma_filter plain = {LZMA_FILTER_LZMA1, &options};
    uint32_t size = 0;
    check(lzma_properties_size(&size, &plain));
    if (size != LZMA_PROPERTIES_SIZE) refuse("liblzma gives LZMA properties of an unknown size");
    check(lzma_properties_encode(&plain, out.data() + properties));
    lzma_stream stream = LZMA_STREAM_INIT;
    check(lzma_raw_encoder(&stream, filters));
    return runEncoder(stream, data, std::move(out));
}

Bytes encodeXzEntry(const Bytes& data, uint32_t dictionaryLimit) {
    return encodeXzParts(data, {{0, machineCodeOf(data)}}, dictionaryLimit);
}

// CRC-32 rather than none keeps the stream checkable on its own, at the cost of
// code the stub has anyway; CRC-64 or SHA-256 would cost it time (and code) and
// catch nothing the entries' own CRC-32 misses.
Bytes encodeXzParts(const Bytes& data, const std::vector<StreamPart>& parts,
                    uint32_t dictionaryLimit) {
    lzma_options_lzma options = presetFor(data.size(), dictionaryLimit);
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    xzChain(parts.front().code, &options, filters);
    lzma_stream stream = LZMA_STREAM_INIT;
    check(lzma_stream_encoder(&stream, filters, LZMA_CHECK_CRC32));
    return encodeBlocks(stream, data, parts, &options, filters, LZMA_FULL_FLUSH, nullptr);
}

std::vector<StreamPart> solidBlocks(const std::vector<StreamPart>& parts, size_t size,
                                    uint32_t dictionaryLimit) {
    size_t least = SOLID_BLOCK_DICTIONARIES * dictionaryLimit;
    std::vector<StreamPart> blocks;
    for (size_t i = 0; i < parts.size(); i++) {
        size_t start = parts[i].start;
        size_t length = (i + 1 == parts.size() ? size : parts[i + 1].start) - start;
        size_t count = std::max<size_t>(1, length / least);
        for (size_t k = 0; k < count; k++)
            blocks.push_back({start + size_t(uint64_t(length) * k / count), parts[i].code});
    }
    return blocks;
}

// liblzma's threaded encoder makes the blocks it is given, each the same bytes
// as on one thread; its own cut every block_size bytes never comes first, as
// block_size is the largest block. It holds about three times that for each
// thread; a stream of one block, which it would not speed up, goes through the
// single-threaded encoder, which holds nothing.
Bytes encodeSolidStream(const Bytes& data, const std::vector<StreamPart>& parts,
                        uint32_t dictionaryLimit, unsigned threads,
                        const std::function<void(uint64_t)>& progress) {
    std::vector<StreamPart> blocks = solidBlocks(parts, data.size(), dictionaryLimit);
    size_t largest = 1;
    for (size_t i = 0; i < blocks.size(); i++)
        largest = std::max(largest, (i + 1 == blocks.size() ? data.size() : blocks[i + 1].start) -
                                        blocks[i].start);
    lzma_options_lzma options = presetFor(largest, dictionaryLimit, SOLID_PRESET);
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    xzChain(blocks.front().code, &options, filters);
    if (!threads) threads = std::max(1u, std::thread::hardware_concurrency());
    lzma_mt mt = {};
    mt.threads = uint32_t(std::min<size_t>(threads, blocks.size()));
    mt.block_size = largest;
    mt.timeout = PROGRESS_MS;
    mt.filters = filters;
    mt.check = LZMA_CHECK_CRC32;
    // liblzma knows no memory size on some systems: 0, and no limit then.
    uint64_t memoryShare = lzma_physmem() / MEMORY_SHARE_DIVISOR;
    while (memoryShare && mt.threads > 1 && lzma_stream_encoder_mt_memusage(&mt) > memoryShare)
        mt.threads--;
    lzma_stream stream = LZMA_STREAM_INIT;
    check(blocks.size() == 1 ? lzma_stream_encoder(&stream, filters, LZMA_CHECK_CRC32)
                             : lzma_stream_encoder_mt(&stream, &mt));
    return encodeBlocks(stream, data, blocks, &options, filters, LZMA_FULL_BARRIER, &progress);
}
