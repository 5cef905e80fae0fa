/*
 * Builds LZMA2 and .xz streams by hand and the catalogue of damaged streams the tests give to both
 * decoders. uncompressedChunks and buildXz write the formats byte by byte, computing every size
 * field, padding and CRC themselves. damagedStreams starts from streams made by liblzma or buildXz
 * and spoils one place in each. Where a CRC would otherwise catch the damage first, it uses
 * layoutOf and the mend helpers to rewrite that CRC. chunkStarts and layoutOf expect well-formed
 * input: a valid LZMA2 chunk sequence, or a one-block .xz with no stream padding.
 */
#include "lzma_streams.h"

#include <lzma.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <stdexcept>

#include "lzma_peers.h"

Bytes uncompressedChunks(const Bytes& data, bool dictionaryReset) {
    Bytes out;
    // Each chunk holds at most 65536 bytes. Its control byte is 1 (dictionary reset) for the first
    // chunk when asked, else 2, followed by size minus one, big-endian. For example, 70000 bytes
    // give 01 FF FF with 65536 bytes, then 02 11 6F with 4464. No end byte is written, and empty
    // data give empty output.
    for (size_t at = 0; at < data.size(); at += 65536) {
        size_t n = std::min<size_t>(65536, data.size() - at);
        out.push_back(at == 0 && dictionaryReset ? 1 : 2);
        out.push_back(uint8_t((n - 1) >> 8));
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    return out;
}

uint32_t xzCrc32(const uint8_t* bytes, size_t count) {
    return lzma_crc32(bytes, count, 0);
}

void putLittleEndian32(Bytes& bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; k++)
        bytes.at(at + size_t(k)) = uint8_t(value >> 8 * k);
}

Bytes xzNumber(uint64_t value) {
    Bytes out;
    // Seven bits per byte, lowest first, with the top bit set on every byte but the last: 300
    // becomes AC 02.
    for (; value >= 0x80; value >>= 7)
        out.push_back(uint8_t(value) | 0x80);
    out.push_back(uint8_t(value));
    return out;
}

size_t blockHeaderSize(const Bytes& xz, size_t at) {
    // The first byte is the header size in 4-byte units, minus one, so 2 means 12 bytes.
    return (size_t(xz.at(at)) + 1) * 4;
}

void mendBlockHeaderCrc(Bytes& xz, size_t at) {
    size_t size = blockHeaderSize(xz, at);
    putLittleEndian32(xz, at + size - 4, xzCrc32(xz.data() + at, size - 4));
}

namespace {

void append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Check ids 0, 1, 4 and 10 give an empty value, a 4-byte CRC32, an 8-byte CRC64 (both
// little-endian) and a 32-byte SHA-256; any other id throws.
Bytes checkOf(const Bytes& data, uint32_t check) {
    Bytes value;
    if (check == 1) {
        value.resize(4);
        putLittleEndian32(value, 0, lzma_crc32(data.data(), data.size(), 0));
    } else if (check == 4) {
        uint64_t v = lzma_crc64(data.data(), data.size(), 0);
        for (int k = 0; k < 8; k++)
            value.push_back(uint8_t(v >> 8 * k));
    } else if (check == 10) {
        sha256_ctx context;
        sha256_init(&context);
        sha256_update(&context, data.size(), data.data());
        value.resize(32);
        sha256_digest(&context, 32, value.data());
    } else if (check != 0) {
        throw std::runtime_error("no such check here");
    }
    return value;
}

} // namespace

Bytes buildXz(const std::vector<XzBlock>& blocks, uint32_t check) {
    // The magic, then the stream flags (a zero byte and the check id); the CRC32 of those two flag
    // bytes goes at offset 8.
    Bytes out = {0xFD, '7', 'z', 'X', 'Z', 0, 0, uint8_t(check)};
    Bytes flags(out.begin() + 6, out.end());
    out.resize(12);
    putLittleEndian32(out, 8, xzCrc32(flags.data(), 2));
    Bytes records;
    for (const XzBlock& block : blocks) {
        std::vector<XzFilter> filters = block.filters;
        if (filters.empty()) filters.push_back({0x21, {0x16}});
        // Byte 0 is filled in once the size is known. The flags hold the filter count minus one,
        // and 0xC0 adds both size fields.
        Bytes header = {0, uint8_t((filters.size() - 1) | (block.sizes ? 0xC0 : 0))};
        if (block.sizes) {
            append(header, xzNumber(block.compressed.size()));
            append(header, xzNumber(block.output.size()));
        }
        for (const XzFilter& f : filters) {
            append(header, xzNumber(f.id));
            append(header, xzNumber(f.properties.size()));
            append(header, f.properties);
        }
        // Zero padding makes the header plus its CRC a multiple of 4. LZMA2 alone, without sizes,
        // takes 5 bytes padded to 8, giving a size byte of 2 and a 12-byte header.
        while ((header.size() + 4) % 4)
            header.push_back(0);
        header[0] = uint8_t((header.size() + 4) / 4 - 1);
        header.resize(header.size() + 4);
        putLittleEndian32(header, header.size() - 4, xzCrc32(header.data(), header.size() - 4));
        append(out, header);
        append(out, block.compressed);
        // The stream header and the block headers are multiples of 4, so aligning the whole stream
        // also pads the compressed data to 4.
        while (out.size() % 4)
            out.push_back(0);
        // The check covers block.output, so the stream is only right when that matches what the
        // compressed data decode to.
        Bytes value = checkOf(block.output, check);
        append(out, value);
        // Each record holds the unpadded size (header, data and check, but no block padding) and
        // the uncompressed size.
        append(records, xzNumber(header.size() + block.compressed.size() + value.size()));
        append(records, xzNumber(block.output.size()));
    }
    Bytes index = {0};
    append(index, xzNumber(blocks.size()));
    append(index, records);
    while (index.size() % 4)
        index.push_back(0);
    index.resize(index.size() + 4);
    putLittleEndian32(index, index.size() - 4, xzCrc32(index.data(), index.size() - 4));
    append(out, index);
    Bytes footer(12);
    // The backward size is the index length in 4-byte units, minus one; the footer CRC then covers
    // bytes 4 to 9.
    putLittleEndian32(footer, 4, uint32_t(index.size() / 4 - 1));
    footer[8] = 0;
    footer[9] = uint8_t(check);
    footer[10] = 'Y';
    footer[11] = 'Z';
    putLittleEndian32(footer, 0, xzCrc32(footer.data() + 4, 6));
    append(out, footer);
    return out;
}

namespace {

// Where each chunk of an LZMA2 stream starts (the end chunk's too).
std::vector<size_t> chunkStarts(const Bytes& lzma2) {
    std::vector<size_t> starts;
    size_t at = 0;
    while (at < lzma2.size()) {
        starts.push_back(at);
        uint32_t control = lzma2[at];
        if (control == 0) break;
        // Control bytes below 0x80 are read as uncompressed chunks: 3 header bytes plus the size
        // field plus one.
        if (control < 0x80) {
            at += 3 + ((size_t(lzma2[at + 1]) << 8) | lzma2[at + 2]) + 1;
        } else {
            // The compressed-size field at bytes 3 and 4, plus one, follows a 6-byte header when
            // the control is 0xC0 or more (it then carries a properties byte), otherwise a 5-byte
            // one. For example, control 0xE0 with field 0x01FF spans 518 bytes.
            size_t packed = ((size_t(lzma2[at + 3]) << 8) | lzma2[at + 4]) + 1;
            at += (control >= 0xC0 ? 6 : 5) + packed;
        }
    }
    return starts;
}

Bytes cut(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + long(n));
}

// An LZMA2 stream of several chunks: LZMA chunks of text, then uncompressed noise.
Bytes chunkyLzma2() {
    Bytes text = makeData(DataKind::text, 150000), noise = makeData(DataKind::random, 20000);
    LzmaSettings s;
    s.dictionary = 65536;
    Bytes stream = encodeLzma2(text, s);
    // Drops liblzma's end byte so the noise chunks, which keep the dictionary (control 2), can
    // follow before a new end byte closes the stream.
    stream.pop_back();
    Bytes raw = uncompressedChunks(noise, false);
    stream.insert(stream.end(), raw.begin(), raw.end());
    stream.push_back(0);
    return stream;
}

// The offsets of a one-block .xz stream's parts.
struct XzLayout {
    size_t blockHeader, compressed, check, index, footer;
};

XzLayout layoutOf(const Bytes& xz, size_t compressedSize, size_t checkSize) {
    XzLayout l;
    l.blockHeader = FIRST_BLOCK_HEADER;
    l.compressed = l.blockHeader + blockHeaderSize(xz, l.blockHeader);
    // The check starts where the compressed data end, rounded up to 4: data starting at 24 and 13
    // bytes long put it at 40.
    l.check = (l.compressed + compressedSize + 3) / 4 * 4;
    l.index = l.check + checkSize;
    l.footer = xz.size() - 12;
    return l;
}

void mendIndexCrc(Bytes& xz, const XzLayout& l) {
    // The index CRC is the four bytes just before the footer and covers the index from its
    // indicator byte onward.
    putLittleEndian32(xz, l.footer - 4, xzCrc32(xz.data() + l.index, l.footer - 4 - l.index));
}

void mendFooterCrc(Bytes& xz, const XzLayout& l) {
    putLittleEndian32(xz, l.footer, xzCrc32(xz.data() + l.footer + 4, 6));
}

} // namespace

std::vector<Damaged> damagedStreams() {
    std::vector<Damaged> cases;
    auto add = [&](const std::string& name, DamagedForm form, const Bytes& stream,
                   uint64_t size = 0) {
        // size is used only by the at-size LZMA form.
        cases.push_back({name, form, stream, size});
    };

    // LZMA2: cut at every chunk's start and inside chunks; control bytes; resets.
    Bytes lzma2 = chunkyLzma2();
    std::vector<size_t> starts = chunkStarts(lzma2);
    for (size_t k = 0; k < starts.size(); k++) {
        // A cut at a chunk start, end chunk included, leaves no end byte; a cut 3 bytes further
        // leaves an LZMA chunk's header short or an uncompressed chunk's data missing.
        add("LZMA2 cut at chunk " + std::to_string(k), DamagedForm::lzma2, cut(lzma2, starts[k]));
        if (starts[k] + 3 < lzma2.size())
            add("LZMA2 cut inside chunk " + std::to_string(k), DamagedForm::lzma2,
                cut(lzma2, starts[k] + 3));
    }
    add("LZMA2 without its end chunk's byte", DamagedForm::lzma2, cut(lzma2, lzma2.size() - 1));
    for (uint8_t control : {0x03, 0x40, 0x7F}) {
        Bytes b = lzma2;
        // LZMA2 defines no control values from 3 to 0x7F; each is put on the second chunk.
        b[starts[1]] = control;
        add("LZMA2 control byte " + std::to_string(control), DamagedForm::lzma2, b);
    }
    {
        Bytes b = lzma2;
        b[0] = 0xC0; // properties and state, but no dictionary reset
        add("LZMA2 first chunk without dictionary reset", DamagedForm::lzma2, b);
        b = lzma2;
        // 0xA0 resets the state but brings no properties, which a first chunk must have.
        b[0] = 0xA0;
        add("LZMA2 first chunk without properties", DamagedForm::lzma2, b);
        Bytes raw = uncompressedChunks(makeData(DataKind::text, 100), false);
        raw.push_back(0);
        add("LZMA2 uncompressed first chunk without dictionary reset", DamagedForm::lzma2, raw);
        // b[5] is the first chunk's properties byte, since liblzma's first chunk has a 6-byte
        // header. Bytes of 225 or more are invalid, and 13 gives lc + lp = 5, over the LZMA2 limit
        // of 4.
        for (uint8_t properties : {225, 255, 13 /* lc 4, lp 1 */, 4 * 45 + 5 * 9 /* pb 5 */}) {
            b = lzma2;
            b[5] = properties;
            add("LZMA2 properties byte " + std::to_string(properties), DamagedForm::lzma2, b);
        }
        b = lzma2;
        b[4] ^= 1; // compressed size of the first chunk one off
        add("LZMA2 compressed size off by one", DamagedForm::lzma2, b);
        b = lzma2;
        b[2] ^= 1; // uncompressed size one off
        add("LZMA2 uncompressed size off by one", DamagedForm::lzma2, b);
        // After a dictionary reset by an uncompressed chunk, an LZMA chunk must bring
        // properties.
        Bytes reset = uncompressedChunks(makeData(DataKind::text, 100), true);
        Bytes next = encodeLzma2(makeData(DataKind::text, 5000), LzmaSettings());
        next[0] = 0xA0;
        reset.insert(reset.end(), next.begin(), next.end());
        add("LZMA2 chunk without properties after a dictionary reset", DamagedForm::lzma2, reset);
        // A range decoder's first byte must be zero.
        b = lzma2;
        b[6] = 1;
        add("LZMA2 range decoder's first byte", DamagedForm::lzma2, b);
    }

    // .xz: one stream of one block, each part damaged in turn.
    Bytes data = makeData(DataKind::binaries, 50000);
    for (uint32_t check : {1u, 4u, 10u}) {
        XzSettings s;
        s.check = check;
        Bytes xz = encodeXz(data, s);
        // The same data and settings encoded as raw LZMA2 give the block's compressed size, which
        // layoutOf needs to find the check.
        Bytes compressed = encodeLzma2(data, s.lzma);
        size_t checkSize = check == 1 ? 4 : check == 4 ? 8 : 32;
        XzLayout l = layoutOf(xz, compressed.size(), checkSize);
        Bytes b = xz;
        // The data still decode correctly, so only the comparison against the check can fail.
        b[l.check] ^= 0x20;
        add("xz wrong check " + std::to_string(check), DamagedForm::xz, b);
        b = xz;
        b[l.check + checkSize - 1] ^= 1;
        add("xz wrong check's last byte " + std::to_string(check), DamagedForm::xz, b);
    }
    XzSettings s;
    Bytes xz = encodeXz(data, s);
    XzLayout l = layoutOf(xz, encodeLzma2(data, s.lzma).size(), 8);
    // About 40 evenly spaced cuts, starting with the empty stream: a 20000-byte stream steps by
    // 501 and gives 40.
    for (size_t n = 0; n < xz.size(); n += xz.size() / 40 + 1)
        add("xz cut at " + std::to_string(n), DamagedForm::xz, cut(xz, n));
    add("xz without its last byte", DamagedForm::xz, cut(xz, xz.size() - 1));
    {
        Bytes b = xz;
        // Byte 8 begins the stream header's CRC32.
        b[8] ^= 1;
        add("xz stream header CRC", DamagedForm::xz, b);
        b = xz;
        b[l.blockHeader + blockHeaderSize(xz, l.blockHeader) - 1] ^= 1;
        add("xz block header CRC", DamagedForm::xz, b);
        b = xz;
        b[l.blockHeader + 1] ^= 0x40; // a compressed size field appears
        add("xz block header changed, CRC not", DamagedForm::xz, b);
        b = xz;
        b[l.footer] ^= 1;
        add("xz footer CRC", DamagedForm::xz, b);
        b = xz;
        b[l.footer - 1] ^= 1;
        add("xz index CRC", DamagedForm::xz, b);
        b = xz;
        b[l.footer + 11] = 'X';
        add("xz footer magic", DamagedForm::xz, b);
        b = xz;
        b[0] = 0xFE;
        add("xz header magic", DamagedForm::xz, b);
        b = xz;
        b[l.footer + 4] += 1; // backward size
        // The footer CRC is rewritten after this edit and the next, so only the field under test
        // is wrong.
        mendFooterCrc(b, l);
        add("xz backward size", DamagedForm::xz, b);
        b = xz;
        // The default check is CRC64 (4), so a footer check id of 1 disagrees with the header.
        b[l.footer + 9] = 1; // flags unlike the header's
        mendFooterCrc(b, l);
        add("xz footer flags", DamagedForm::xz, b);
        b = xz;
        // The index begins with its indicator byte, then the record count, a single byte here.
        b[l.index + 1] = 2; // two records for one block
        mendIndexCrc(b, l);
        add("xz index record count", DamagedForm::xz, b);
        // The record's uncompressed size: 50000 is 0xD0 0x86 0x03.
        size_t record = l.index + 2;
        // Skips the unpadded size, whose bytes keep the top bit set until its last one, to reach
        // the uncompressed size.
        while (b[record] & 0x80)
            record++;
        record++;
        b = xz;
        b[record] ^= 1;
        mendIndexCrc(b, l);
        add("xz index uncompressed size", DamagedForm::xz, b);
        b = xz;
        b[l.index + 2] ^= 4; // unpadded size
        mendIndexCrc(b, l);
        add("xz index unpadded size", DamagedForm::xz, b);
        b = xz;
        // The header: size, flags, LZMA2's id, properties size, dictionary byte,
        // 3 bytes of padding, CRC32.
        b[l.compressed - 10] = 0x0E; // an unknown filter id
        mendBlockHeaderCrc(b, l.blockHeader);
        add("xz unknown filter", DamagedForm::xz, b);
        b = xz;
        // LZMA2 defines no dictionary byte above 40.
        b[l.compressed - 8] = 41; // dictionary byte
        mendBlockHeaderCrc(b, l.blockHeader);
        add("xz dictionary byte 41", DamagedForm::xz, b);
        b = xz;
        b[l.compressed - 5] = 1; // header padding
        mendBlockHeaderCrc(b, l.blockHeader);
        add("xz header padding", DamagedForm::xz, b);
        b = xz;
        // 0x10 lies above the four check-id bits; the header CRC is rewritten so only the flag is
        // wrong.
        b[7] |= 0x10; // reserved stream flag
        putLittleEndian32(b, 8, xzCrc32(b.data() + 6, 2));
        add("xz reserved stream flag", DamagedForm::xz, b);
        b = xz;
        // Stream padding must come in whole groups of four zero bytes, which 3 zeros, or 4 ending
        // in 1, break.
        b.insert(b.end(), 3, 0);
        add("xz stream padding of 3", DamagedForm::xz, b);
        b = xz;
        b.insert(b.end(), {0, 0, 0, 1});
        add("xz stream padding not zero", DamagedForm::xz, b);
    }
    {
        // Block padding and sizes: a hand-made block of 5 compressed bytes.
        Bytes chunk = uncompressedChunks({'a'}, true);
        chunk.push_back(0);
        // The chunk is 01 00 00 'a' plus the end byte, 5 bytes in all; the block has sizes in its
        // header and a CRC32 check.
        Bytes made = buildXz({XzBlock{chunk, {'a'}, {}, true}}, 1);
        XzLayout m = layoutOf(made, chunk.size(), 4);
        Bytes b = made;
        // The 5 compressed bytes are followed by 3 padding bytes; the first one is set to 1.
        b[m.compressed + 5] = 1;
        add("xz block padding not zero", DamagedForm::xz, b);
        b = made;
        // After the flags come the one-byte compressed size (5) and uncompressed size (1).
        b[m.blockHeader + 2] = 6; // compressed size 6 in the header
        mendBlockHeaderCrc(b, m.blockHeader);
        add("xz compressed size in the header", DamagedForm::xz, b);
        b = made;
        b[m.blockHeader + 3] = 2; // uncompressed size 2
        mendBlockHeaderCrc(b, m.blockHeader);
        add("xz uncompressed size in the header", DamagedForm::xz, b);
    }

    // Raw LZMA: cut, told a size one short or one long, a bad first byte.
    Bytes text = makeData(DataKind::text, 30000);
    Bytes marked = encodeLzma(text, LzmaSettings(), true);
    Bytes plain = encodeLzma(text, LzmaSettings(), false);
    for (size_t n = 0; n < marked.size(); n += marked.size() / 10 + 1)
        add("LZMA with marker cut at " + std::to_string(n), DamagedForm::lzmaMarker,
            cut(marked, n));
    add("LZMA without its last byte", DamagedForm::lzmaMarker, cut(marked, marked.size() - 1));
    // The decoder is told 30001 bytes while the stream holds 30000.
    add("LZMA told one byte more", DamagedForm::lzmaAtSize, plain, text.size() + 1);
    Bytes b = plain;
    // The properties are passed separately, so byte 0 is already the range decoder's first byte.
    b[0] = 1;
    add("LZMA range decoder's first byte", DamagedForm::lzmaAtSize, b, text.size());
    return cases;
}
