/*
 * Drives liblzma and the 7z command to make reference streams and to judge streams, so the
 * decoder's tests have an outside control. Every encoder and decoder here feeds its lzma_stream
 * through codeAll, which grows the output buffer until lzma_code returns something other than
 * LZMA_OK. Encoders throw unless the stream ends properly; decoders report that as a bool.
 * Settings pass through optionsOf, which starts from a preset and overrides only the fields that
 * were given. The 7z path zips the data inside a fresh temporary folder and reads the entry back
 * out of the ZIP's first local header.
 */
#include "lzma_peers.h"

#include <lzma.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Runs a coder over all of in with action, growing out as it needs; the last
// lzma_code result.
lzma_ret codeAll(lzma_stream* s, const Bytes& in, Bytes* out, lzma_action action = LZMA_FINISH) {
    // Output is appended after whatever out already holds, with room first set to half the input
    // plus 4096 bytes: 10000 input bytes into an empty out start with 9096.
    size_t used = out->size();
    s->next_in = in.data();
    s->avail_in = in.size();
    if (out->size() < used + in.size() / 2 + 4096) out->resize(used + in.size() / 2 + 4096);
    for (;;) {
        s->next_out = out->data() + used;
        s->avail_out = out->size() - used;
        lzma_ret rc = lzma_code(s, action);
        used = out->size() - s->avail_out;
        if (rc != LZMA_OK) {
            out->resize(used);
            return rc;
        }
        // A full buffer doubles and the call repeats. Under LZMA_FINISH or LZMA_FULL_FLUSH only a
        // non-OK result leaves the loop, while LZMA_RUN stops once all input is taken and room is
        // left.
        if (s->avail_out == 0) {
            out->resize(out->size() * 2);
        } else if (s->avail_in == 0 && action == LZMA_RUN) {
            out->resize(used);
            return rc;
        }
    }
}

lzma_options_lzma optionsOf(const LzmaSettings& settings) {
    lzma_options_lzma o;
    if (lzma_lzma_preset(&o, settings.preset | (settings.extreme ? LZMA_PRESET_EXTREME : 0)))
        throw std::runtime_error("lzma_lzma_preset failed");
    // Zero or negative values keep the preset's own choice.
    if (settings.dictionary) o.dict_size = settings.dictionary;
    if (settings.lc >= 0) o.lc = uint32_t(settings.lc);
    if (settings.lp >= 0) o.lp = uint32_t(settings.lp);
    if (settings.pb >= 0) o.pb = uint32_t(settings.pb);
    return o;
}

Bytes encodeRaw(const Bytes& data, const lzma_filter* filters) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK)
        throw std::runtime_error("lzma_raw_encoder failed");
    Bytes out;
    lzma_ret rc = codeAll(&s, data, &out);
    lzma_end(&s);
    // Anything but LZMA_STREAM_END is thrown, so a returned stream is complete.
    if (rc != LZMA_STREAM_END) throw std::runtime_error("raw encoding did not finish");
    return out;
}

// The decoder's whole output; true at its stream end.
bool decodeAll(lzma_stream* s, const Bytes& stream, Bytes* out) {
    Bytes produced;
    lzma_ret rc = codeAll(s, stream, &produced);
    // The stream is ended before the verdict, so its memory is released whether decoding succeeded
    // or failed; partial output still reaches out when out is given.
    lzma_end(s);
    if (out) *out = produced;
    return rc == LZMA_STREAM_END;
}

Bytes readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le(const Bytes& b, size_t at, int width) {
    uint32_t v = 0;
    // Reads width bytes little-endian, walking from the highest byte down: 50 4B 03 04 gives
    // 0x04034B50. .at throws past the end.
    for (int k = width - 1; k >= 0; k--)
        v = (v << 8) | b.at(at + size_t(k));
    return v;
}

} // namespace

LzmaSettings lzmaSettings(uint32_t preset, bool extreme, uint32_t dictionary, int lc, int lp,
                          int pb) {
    return LzmaSettings{preset, extreme, dictionary, lc, lp, pb};
}

XzSettings xzSettings(uint32_t check, uint32_t branchFilter, uint32_t startOffset, size_t blockSize,
                      bool sizesInHeaders, const LzmaSettings& lzma) {
    return XzSettings{lzma, check, branchFilter, startOffset, blockSize, sizesInHeaders};
}

uint8_t propertiesByte(int lc, int lp, int pb) {
    // lc 3, lp 0, pb 2 give 93; liblzmaDecodeLzma splits it back with % 9, / 9 % 5 and / 45.
    return uint8_t((pb * 5 + lp) * 9 + lc);
}

void resolveSettings(const LzmaSettings& settings, int* lc, int* lp, int* pb,
                     uint32_t* dictionary) {
    lzma_options_lzma o = optionsOf(settings);
    *lc = int(o.lc);
    *lp = int(o.lp);
    *pb = int(o.pb);
    *dictionary = o.dict_size;
}

Bytes encodeLzma(const Bytes& data, const LzmaSettings& settings, bool endMarker) {
    lzma_options_lzma o = optionsOf(settings);
    o.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    return encodeRaw(data, filters);
}

Bytes encodeLzma2(const Bytes& data, const LzmaSettings& settings) {
    lzma_options_lzma o = optionsOf(settings);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    return encodeRaw(data, filters);
}

Bytes encodeXz(const Bytes& data, const XzSettings& settings) {
    lzma_options_lzma o = optionsOf(settings.lzma);
    lzma_options_bcj bcj = {settings.startOffset};
    lzma_filter filters[3];
    size_t n = 0;
    // The branch filter, when asked for, comes first and takes its start offset from bcj. LZMA2
    // always ends the chain, so three slots are enough.
    if (settings.branchFilter) filters[n++] = {settings.branchFilter, &bcj};
    filters[n++] = {LZMA_FILTER_LZMA2, &o};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    lzma_check check = lzma_check(settings.check);
    lzma_stream s = LZMA_STREAM_INIT;
    Bytes out;
    lzma_ret rc;
    if (settings.sizesInHeaders) {
        lzma_mt mt = {};
        mt.threads = 1;
        mt.block_size = settings.blockSize;
        mt.filters = filters;
        mt.check = check;
        if (lzma_stream_encoder_mt(&s, &mt) != LZMA_OK)
            throw std::runtime_error("lzma_stream_encoder_mt failed");
        rc = codeAll(&s, data, &out);
    } else {
        if (lzma_stream_encoder(&s, filters, check) != LZMA_OK)
            throw std::runtime_error("lzma_stream_encoder failed");
        // Each full flush ends a block.
        size_t step = settings.blockSize ? settings.blockSize : data.size();
        size_t at = 0;
        // Each full step is flushed as its own block and the rest is finished as the last one; the
        // strict > keeps that last block from being empty. For example, 250000 bytes with
        // blockSize 100000 make blocks of 100000, 100000 and 50000, while 200000 bytes make two.
        // step is 0 only for empty data with no blockSize, which skips the loop.
        for (; step && data.size() - at > step; at += step) {
            Bytes part(data.begin() + long(at), data.begin() + long(at + step));
            if (codeAll(&s, part, &out, LZMA_FULL_FLUSH) != LZMA_STREAM_END)
                throw std::runtime_error("full flush did not end");
        }
        rc = codeAll(&s, Bytes(data.begin() + long(at), data.end()), &out);
    }
    lzma_end(&s);
    if (rc != LZMA_STREAM_END) throw std::runtime_error("xz encoding did not finish");
    return out;
}

bool liblzmaDecodeLzma(const Bytes& stream, uint8_t properties, uint32_t dictionary, uint64_t size,
                       bool markerAllowed, Bytes* out) {
    lzma_options_lzma o = {};
    // A byte of 225 or more would mean pb 5 or more, so it is refused before liblzma sees it.
    if (properties >= 225) return false;
    o.lc = properties % 9;
    o.lp = properties / 9 % 5;
    o.pb = properties / 45;
    o.dict_size = dictionary;
    o.ext_flags = markerAllowed ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_set_ext_size(o, size);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    return decodeAll(&s, stream, out);
}

bool liblzmaDecodeLzma2(const Bytes& stream, uint32_t dictionary, Bytes* out) {
    lzma_options_lzma o = {};
    // Raw LZMA2 carries lc, lp and pb in its chunks, so only the dictionary size is set.
    o.dict_size = dictionary;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    return decodeAll(&s, stream, out);
}

bool liblzmaDecodeXz(const Bytes& stream, Bytes* out) {
    lzma_stream s = LZMA_STREAM_INIT;
    // No memory limit; LZMA_CONCATENATED lets several streams, with padding between them, decode
    // as one input.
    if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return false;
    return decodeAll(&s, stream, out);
}

SevenZipLzma sevenZipLzmaEntry(const Bytes& data, const std::string& parameters) {
    char folder[] = "/tmp/lzma_7z_XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    std::string dir = folder;
    {
        // The temporary stream is closed at the end of the scope, before 7z reads the file.
        std::ofstream(dir + "/data", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    std::string command =
        "cd " + dir + " && 7z a -tzip -mm=LZMA" + parameters + " out.zip data >/dev/null 2>&1";
    int rc = system(command.c_str());
    // A failed command, such as when 7z is missing, leaves zip empty, and the header check below
    // then returns an empty entry.
    Bytes zip = rc == 0 ? readWhole(dir + "/out.zip") : Bytes();
    if (system(("rm -rf " + dir).c_str()) != 0) throw std::runtime_error("rm failed");
    SevenZipLzma entry;
    // Only a ZIP local header (signature 0x04034B50) whose method at offset 8 is 14, LZMA, is
    // taken; a stored file yields an empty entry.
    if (zip.size() < 30 || le(zip, 0, 4) != 0x04034b50 || le(zip, 8, 2) != 14) return entry;
    uint32_t compressed = le(zip, 18, 4);
    // The data follow the 30-byte fixed header, the name (its length is at 26) and the extra field
    // (its length is at 28); their size comes from offset 18.
    size_t start = 30 + le(zip, 26, 2) + le(zip, 28, 2);
    if (start + compressed > zip.size()) throw std::runtime_error("7z zip too short");
    entry.entryData = Bytes(zip.begin() + long(start), zip.begin() + long(start + compressed));
    entry.flags = uint16_t(le(zip, 6, 2));
    return entry;
}
