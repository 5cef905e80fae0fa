#include "lzma_compression.h"

#include <lzma.h>

#include <algorithm>
#include <string>

#include "lzma/zip_methods.h"
#include "refusal.h"

namespace {

const uint32_t PRESET = 9 | LZMA_PRESET_EXTREME;
// Method 14's version bytes (major, minor) name the release of the encoder
// family that wrote the stream; readers ignore them.
const uint8_t LZMA_VERSION_BYTES[2] = {9, 20};
const uint16_t LZMA_PROPERTIES_SIZE = 5;

const uint16_t PE_MACHINE_I386 = 0x014C, PE_MACHINE_AMD64 = 0x8664, PE_MACHINE_ARM64 = 0xAA64;
const uint16_t ELF_MACHINE_386 = 3, ELF_MACHINE_X86_64 = 62, ELF_MACHINE_AARCH64 = 183;

uint16_t little16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

lzma_options_lzma presetFor(const Bytes& data, uint32_t dictionaryLimit) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, PRESET)) refuse("liblzma does not know preset 9 extreme");
    options.dict_size =
        dictionarySizeFor(data.size(), std::min(options.dict_size, dictionaryLimit));
    return options;
}

void check(lzma_ret result) {
    if (result == LZMA_OK || result == LZMA_STREAM_END) return;
    if (result == LZMA_MEM_ERROR) refuse("out of memory for the LZMA encoder");
    refuse("liblzma refused to encode (error " + std::to_string(int(result)) + ")");
}

// Runs a set-up encoder over the whole of data, growing the output as it goes
// (the raw encoder has no bound to size it by in advance).
Bytes runEncoder(lzma_stream& stream, const Bytes& data, Bytes out) {
    size_t start = out.size();
    out.resize(start + data.size() / 2 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data() + start;
    stream.avail_out = out.size() - start;
    lzma_ret result;
    while ((result = lzma_code(&stream, LZMA_FINISH)) == LZMA_OK) {
        if (stream.avail_out) continue;
        size_t used = out.size();
        out.resize(used * 2);
        stream.next_out = out.data() + used;
        stream.avail_out = out.size() - used;
    }
    size_t end = out.size() - stream.avail_out;
    lzma_end(&stream);
    check(result);
    out.resize(end);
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
    lzma_options_lzma options = presetFor(data, dictionaryLimit);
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
    lzma_options_lzma options = presetFor(data, dictionaryLimit);
    lzma_filter filters[3], *next = filters;
    MachineCode code = machineCodeOf(data);
    if (code == MachineCode::x86) *next++ = {LZMA_FILTER_X86, nullptr};
#ifdef LZMA_FILTER_ARM64
    if (code == MachineCode::arm64) *next++ = {LZMA_FILTER_ARM64, nullptr};
#endif
    *next++ = {LZMA_FILTER_LZMA2, &options};
    *next = {LZMA_VLI_UNKNOWN, nullptr};
    // CRC-32 rather than none keeps the stream checkable on its own, at the cost of
    // code the stub has anyway; CRC-64 or SHA-256 would cost it time (and code)
    // and catch nothing the entry's own CRC-32 misses.
    lzma_stream stream = LZMA_STREAM_INIT;
    check(lzma_stream_encoder(&stream, filters, LZMA_CHECK_CRC32));
    return runEncoder(stream, data, Bytes());
}
