// The Inflater: raw deflate into the 32 KiB window, handed to the output sink when
// the window is full and once at the end of the stream.
//
// Design choices:
// - The bit reader holds up to 63 bits (31 compact). It takes bytes greedily, but only bytes the
//   input pump already holds; it asks the pump for a byte (which may read the file,
//   decrypt, or change disks) only where a field's bits are really needed, so the
//   pump refills exactly when a one-byte-at-a-time reader would.
// - One decode loop serves both variants (see INFLATE_FAST_PATHS). Each symbol
//   starts with a top-up of the bit buffer by one word load; every field then
//   checks its bits are held, and only when a top-up could not give them (the end
//   of the pump's chunk) does the reader go a byte at a time, through the pump.
// - Running out of input: a byte asked for after the source ran dry is counted and
//   reads as zero bits. Asking is harmless (the last code's lookup may look past
//   the stream); using its bits is not: the stream then fails with 1, checked at
//   every such request, before every hand-over and at the end, so nothing decoded
//   from missing input is ever handed on, and decoding cannot run on.
// - Matches are copied as if byte by byte, split at the window end, never changing
//   a byte of the window beyond the match (those bytes are still history).
#include "inflater.h"

#include <string.h>

#include "huffman.h"
#include "pipeline/archive_input.h"
#include "pipeline/output_sink.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the bit reader loads little-endian words"
#endif

// Speed or size. Both variants run the same decode loop; they differ in the width
// of the bit buffer and in how matches are copied. By default the buffer is 64
// bits, so one top-up holds a whole symbol (length, distance and their extra bits:
// 48 bits), and matches are copied by 8-byte words. The stub, where every byte of
// code counts, builds with INFLATE_FAST_PATHS=0: a 32-bit buffer, topped up once
// more before the distance, and matches copied by 4-byte words. Results, hand-overs
// and pump positions are the same either way; the tests run both.
#ifndef INFLATE_FAST_PATHS
#define INFLATE_FAST_PATHS 1
#endif
#if INFLATE_FAST_PATHS
typedef uint64_t BitWord;
#else
typedef uint32_t BitWord;
#endif
const uint32_t WORD_BYTES = sizeof(BitWord);
const uint32_t WORD_BITS = 8 * WORD_BYTES;

#define ALWAYS_INLINE __attribute__((always_inline)) inline
#define NO_INLINE __attribute__((noinline))

uint8_t* window;

namespace {

struct BitReader {
    BitWord buffer;        // bits from the least significant end; above count: zero, or
                           // the next input bits already (reloading them is harmless)
    uint32_t count;        // valid bits in buffer, at most WORD_BITS - 1
    const uint8_t* cursor; // the pump's inputCursor, while the inflater runs
    int32_t avail;         // the pump's inputCount, while the inflater runs
};

// The inflater's state; one stream at a time. Hot loops work on local copies.
BitReader reader;             // written by every step that takes bits
uint32_t windowPos;           // next byte of window to write, 0 to 32767 between steps
uint32_t missingBytes;        // bytes asked for after the source ran dry
const uint8_t* chunkStart;    // first byte of the pump's current chunk that is ours
HuffmanEntry* blockTables[3]; // tables of the current block, released when it ends

// The primary widths each table is asked for (the build may raise or lower them).
const int32_t dynamicLiteralBits = 9;
const int32_t dynamicDistanceBits = 6;
const int32_t fixedLiteralBits = 7;
const int32_t fixedDistanceBits = 5;
const int32_t codeLengthBits = 7;

const uint32_t MAX_LITERAL_CODES = 286;
const uint32_t MAX_DISTANCE_CODES = 30;

template <typename Word> ALWAYS_INLINE Word load(const uint8_t* p) {
    Word v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <typename Word> ALWAYS_INLINE void store(uint8_t* p, Word v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// The next n bits (n <= 16). A shift rather than a load from bitMask: it keeps a
// memory access off the chain from one code to the next.
ALWAYS_INLINE uint32_t peek(const BitReader& r, uint32_t n) {
    return uint32_t(r.buffer & ((BitWord(1) << n) - 1));
}

ALWAYS_INLINE void consume(BitReader& r, uint32_t n) {
    r.buffer >>= n;
    r.count -= n;
}

ALWAYS_INLINE bool pastEnd(const BitReader& r) { return r.count < 8 * missingBytes; }

// Fills the buffer to at least WORD_BITS - 8 bits with one load, when the pump's
// chunk holds a whole word (GUARDED: the caller knows it does); never asks the pump
// to refill.
template <bool GUARDED = false> ALWAYS_INLINE void topUp(BitReader& r) {
    if (GUARDED || r.avail >= int32_t(WORD_BYTES)) {
        r.buffer |= load<BitWord>(r.cursor) << r.count;
        uint32_t n = (WORD_BITS - 1 - r.count) >> 3;
        r.cursor += n;
        r.avail -= int32_t(n);
        r.count += 8 * n;
    }
}

// One byte through the pump's nextByte, which may refill (the reader calls it only
// when the chunk is used up). False when a missing byte's bits have been used.
ALWAYS_INLINE BitReader pullFromPump(BitReader r, bool* ok) {
    inputCursor = r.cursor;
    inputCount = r.avail;
    uint16_t byte;
    int got = nextByte(&byte);
    r.cursor = inputCursor;
    r.avail = inputCount;
    if (got) {
        chunkStart = r.cursor - 1; // asked only when the chunk was used up: a new one
        r.buffer |= BitWord(byte) << r.count;
    } else {
        missingBytes++;
        r.buffer &= (BitWord(1) << r.count) - 1;
    }
    r.count += 8;
    *ok = !pastEnd(r);
    return r;
}

// The slow side of need: the rest of the chunk, then the pump, a byte at a time.
NO_INLINE BitReader refill(BitReader r, uint32_t n, bool* ok) {
    topUp(r);
    *ok = true;
    while (r.count < n) {
        if (r.avail > 0) {
            r.buffer |= BitWord(*r.cursor++) << r.count;
            r.avail--;
            r.count += 8;
        } else {
            r = pullFromPump(r, ok);
            if (!*ok) break;
        }
    }
    return r;
}

// Makes sure n bits (n <= 16) are held.
ALWAYS_INLINE bool need(BitReader& r, uint32_t n) {
    if (r.count >= n) return true;
    bool ok;
    r = refill(r, n, &ok);
    return ok;
}

// The window is full: hand it on, unless it holds bytes decoded from missing input.
// It takes the bit count, not the reader: a reader whose address escaped would have
// to be reloaded after every store into the window.
NO_INLINE bool handOnWindow(uint32_t bitCount) {
    if (bitCount < 8 * missingBytes) return false;
    putOutput(window, WINDOW_SIZE);
    return true;
}

void releaseBlockTables() {
    for (HuffmanEntry*& table : blockTables) {
        freeHuffmanTable(table);
        table = nullptr;
    }
}

// Forward copy with the result of a byte-by-byte copy: an overlapping source behind
// the destination repeats the bytes just written. While the source stays a word
// behind, whole words move, the last one running up to a word past the end; the
// word that lay there is read first and put back, so only the n bytes change (the
// window block's spare bytes give the room). n is at least 1 and the destination
// and source end by the window's end.
ALWAYS_INLINE void copyForward(uint8_t* dst, const uint8_t* src, uint32_t n) {
    uint8_t* const end = dst + n;
    if (dst < src || dst - src >= int32_t(WORD_BYTES)) {
        const BitWord behind = load<BitWord>(end);
        do {
            store<BitWord>(dst, load<BitWord>(src));
            src += WORD_BYTES;
            dst += WORD_BYTES;
        } while (dst < end);
        store<BitWord>(end, behind);
        return;
    }
    if (INFLATE_FAST_PATHS && dst == src + 1) {
        memset(dst, *src, n);
        return;
    }
    do {
        *dst++ = *src++;
    } while (dst < end);
}

// Copies length bytes from distance back, split where the source or the
// destination meets the window end.
ALWAYS_INLINE bool copyMatch(const BitReader& r, uint8_t* win, uint32_t& wp, uint32_t length,
                             uint32_t distance) {
    while (length) {
        uint32_t src = (wp - distance) & (WINDOW_SIZE - 1);
        uint32_t chunk = WINDOW_SIZE - (src > wp ? src : wp);
        if (chunk > length) chunk = length;
        copyForward(win + wp, win + src, chunk);
        wp += chunk;
        length -= chunk;
        if (wp == WINDOW_SIZE) {
            if (!handOnWindow(r.count)) return false;
            wp = 0;
        }
    }
    return true;
}

// need(), unless the caller has made sure the bits are held.
template <bool GUARDED> ALWAYS_INLINE bool held(BitReader& r, uint32_t n) {
    return GUARDED || need(r, n);
}

// Looks a code up and drops its bits; null for an invalid code.
template <bool GUARDED>
ALWAYS_INLINE const HuffmanEntry* decodeSymbol(BitReader& r, const HuffmanEntry* table,
                                               uint32_t width) {
    if (!held<GUARDED>(r, width)) return nullptr;
    const HuffmanEntry* e = table + peek(r, width);
    while (e->op > OP_LINK_BASE) {
        if (e->op == OP_INVALID) return nullptr;
        consume(r, e->bits);
        uint32_t n = e->op - OP_LINK_BASE;
        if (!held<GUARDED>(r, n)) return nullptr;
        e = e->subtable + peek(r, n);
    }
    consume(r, e->bits);
    return e;
}

// The base in an entry plus its extra bits; false when the input has run out.
template <bool GUARDED>
ALWAYS_INLINE bool addExtra(BitReader& r, const HuffmanEntry* e, uint32_t& value) {
    uint32_t extra = e->op;
    if (!held<GUARDED>(r, extra)) return false;
    value = e->value + peek(r, extra);
    consume(r, extra);
    return true;
}

ALWAYS_INLINE bool putLiteral(const BitReader& r, uint8_t* win, uint32_t& wp,
                              const HuffmanEntry* e) {
    win[wp++] = uint8_t(e->value);
    if (wp != WINDOW_SIZE) return true;
    wp = 0;
    return handOnWindow(r.count);
}

// The guard of the unchecked symbol: the chunk holds the input of a few top-ups
// (each moves the cursor at most a word less one byte and loads a word), and the
// window has room for two literals or a longest match without filling.
const int32_t GUARD_INPUT = 16;
const uint32_t GUARD_WINDOW_POS = WINDOW_SIZE - 259;

enum Step { STEP_GO, STEP_END_OF_BLOCK, STEP_BAD };

// One literal/length symbol with what follows it. A top-up leaves at least
// WORD_BITS - 8 bits: 56 hold a whole symbol (48 bits) or two literal codes, 24
// hold a length code and its extra bits (20) or a distance code, so a 32-bit
// buffer is topped up again before the distance and before its extra bits.
// GUARDED: under the guard above, every field's bits are known to be held and the
// window cannot fill; otherwise each field is checked and the window handed on.
template <bool GUARDED>
ALWAYS_INLINE Step decodeStep(BitReader& r, uint8_t* win, uint32_t& wp, const HuffmanEntry* lit,
                              const HuffmanEntry* dist, uint32_t lb, uint32_t db) {
    topUp<GUARDED>(r);
    const HuffmanEntry* e = decodeSymbol<GUARDED>(r, lit, lb);
    if (!e) return STEP_BAD;
    if (e->op == OP_LITERAL) {
        if (!GUARDED) return putLiteral(r, win, wp, e) ? STEP_GO : STEP_BAD;
        win[wp++] = uint8_t(e->value);
        if (WORD_BITS < 64) return STEP_GO;
        // Literals come in runs: take the next code before topping up again.
        e = decodeSymbol<GUARDED>(r, lit, lb);
        if (!e) return STEP_BAD;
        if (e->op == OP_LITERAL) {
            win[wp++] = uint8_t(e->value);
            return STEP_GO;
        }
        topUp<GUARDED>(r);
    }
    if (e->op == OP_END_OF_BLOCK) return STEP_END_OF_BLOCK;
    uint32_t length, distance;
    if (!addExtra<GUARDED>(r, e, length)) return STEP_BAD;
    if (!dist) return STEP_BAD; // the block has no distance code
    if (WORD_BITS < 64) topUp<GUARDED>(r);
    e = decodeSymbol<GUARDED>(r, dist, db);
    if (!e) return STEP_BAD;
    if (GUARDED && WORD_BITS < 64) topUp<GUARDED>(r);
    if (!addExtra<GUARDED>(r, e, distance)) return STEP_BAD;
    // Straight in only while the window can't fill: a literal before the match may
    // have taken its last free byte, and a full window is handed on by copyMatch.
    if (GUARDED && distance <= wp && wp + length < WINDOW_SIZE) {
        copyForward(win + wp, win + wp - distance, length);
        wp += length;
        return STEP_GO;
    }
    return copyMatch(r, win, wp, length, distance) ? STEP_GO : STEP_BAD;
}

int inflateCodes(const HuffmanEntry* lit, const HuffmanEntry* dist, int32_t litBits,
                 int32_t distBits) {
    if (!lit) return INFLATE_FORMAT_ERROR; // the block has no literal/length code
    BitReader r = reader;
    uint32_t wp = windowPos;
    uint8_t* const win = window; // a local: stores through it can't change it
    const uint32_t lb = uint32_t(litBits), db = uint32_t(distBits);
    Step step;
    do {
        step = STEP_GO;
        if (INFLATE_FAST_PATHS)
            while (r.avail >= GUARD_INPUT && wp <= GUARD_WINDOW_POS) {
                step = decodeStep<true>(r, win, wp, lit, dist, lb, db);
                if (step != STEP_GO) break;
            }
        if (step == STEP_GO) step = decodeStep<false>(r, win, wp, lit, dist, lb, db);
    } while (step == STEP_GO);
    reader = r;
    windowPos = wp;
    return step == STEP_END_OF_BLOCK ? INFLATE_OK : INFLATE_FORMAT_ERROR;
}

// Reads n bits (n <= 16) into value; false when the input has run out.
bool readBits(uint32_t n, uint32_t* value) {
    if (!need(reader, n)) return false;
    *value = peek(reader, n);
    consume(reader, n);
    return true;
}

int inflateStored() {
    consume(reader, reader.count & 7);
    uint32_t length, complement;
    if (!readBits(16, &length) || !readBits(16, &complement)) return INFLATE_FORMAT_ERROR;
    if (length != (~complement & 0xFFFF)) return INFLATE_FORMAT_ERROR;
    // The reader now holds whole bytes only; they come first, then the pump's.
    BitReader r = reader;
    uint32_t wp = windowPos;
    int result = INFLATE_OK;
    while (length) {
        if (r.count >= 8) {
            window[wp++] = uint8_t(r.buffer);
            consume(r, 8);
            length--;
        } else if (r.avail > 0) {
            uint32_t chunk = WINDOW_SIZE - wp;
            if (chunk > length) chunk = length;
            if (chunk > uint32_t(r.avail)) chunk = uint32_t(r.avail);
            memcpy(window + wp, r.cursor, chunk);
            r.buffer = 0; // it may hold the bytes just copied, read ahead
            r.cursor += chunk;
            r.avail -= int32_t(chunk);
            wp += chunk;
            length -= chunk;
        } else if (!need(r, 8)) {
            result = INFLATE_FORMAT_ERROR;
            break;
        }
        if (wp == WINDOW_SIZE) {
            if (!handOnWindow(r.count)) {
                result = INFLATE_FORMAT_ERROR;
                break;
            }
            wp = 0;
        }
    }
    reader = r;
    windowPos = wp;
    return result;
}

int inflateFixed() {
    uint16_t lengths[HUFFMAN_MAX_SYMBOLS];
    uint32_t s = 0;
    for (; s < 144; s++) lengths[s] = 8;
    for (; s < 256; s++) lengths[s] = 9;
    for (; s < 280; s++) lengths[s] = 7;
    for (; s < 288; s++) lengths[s] = 8;
    int32_t litBits = fixedLiteralBits, distBits = fixedDistanceBits;
    int result = buildHuffmanTable(lengths, 288, 257, lengthBases, lengthExtraBits, &blockTables[0],
                                   &litBits);
    if (result != HUFFMAN_COMPLETE) return result;
    for (s = 0; s < 30; s++) lengths[s] = 5;
    // Two of the 32 five-bit codes are unused: incomplete, as expected.
    result = buildHuffmanTable(lengths, 30, 0, distanceBases, distanceExtraBits, &blockTables[1],
                               &distBits);
    if (result > HUFFMAN_INCOMPLETE) return result;
    return inflateCodes(blockTables[0], blockTables[1], litBits, distBits);
}

int inflateDynamic() {
    uint32_t nl, nd, nb;
    if (!readBits(5, &nl) || !readBits(5, &nd) || !readBits(4, &nb)) return INFLATE_FORMAT_ERROR;
    nl += 257;
    nd += 1;
    nb += 4;
    if (nl > MAX_LITERAL_CODES || nd > MAX_DISTANCE_CODES) return INFLATE_FORMAT_ERROR;

    uint16_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES];
    for (uint32_t j = 0; j < 19; j++) {
        uint32_t length = 0;
        if (j < nb && !readBits(3, &length)) return INFLATE_FORMAT_ERROR;
        lengths[codeLengthOrder[j]] = uint16_t(length);
    }
    int32_t width = codeLengthBits;
    int result = buildHuffmanTable(lengths, 19, 19, nullptr, nullptr, &blockTables[2], &width);
    if (result != HUFFMAN_COMPLETE) return result;
    const HuffmanEntry* codeLengths = blockTables[2];
    if (!codeLengths) return INFLATE_FORMAT_ERROR;

    // Every entry of this table is final (its width is at least the longest code);
    // the value is read without looking at op, so the one-code case's unused slot
    // gives the one symbol.
    const uint32_t total = nl + nd;
    uint32_t n = 0;
    uint16_t previous = 0;
    while (n < total) {
        if (!need(reader, uint32_t(width))) return INFLATE_FORMAT_ERROR;
        const HuffmanEntry& e = codeLengths[peek(reader, uint32_t(width))];
        consume(reader, e.bits);
        uint32_t symbol = e.value;
        if (symbol < 16) {
            lengths[n++] = previous = uint16_t(symbol);
            continue;
        }
        uint32_t repeat, value = 0;
        if (symbol == 16) {
            if (!readBits(2, &repeat)) return INFLATE_FORMAT_ERROR;
            repeat += 3;
            value = previous;
        } else if (symbol == 17) {
            if (!readBits(3, &repeat)) return INFLATE_FORMAT_ERROR;
            repeat += 3;
        } else {
            if (!readBits(7, &repeat)) return INFLATE_FORMAT_ERROR;
            repeat += 11;
        }
        if (n + repeat > total) return INFLATE_FORMAT_ERROR;
        while (repeat--) lengths[n++] = uint16_t(value);
        previous = uint16_t(value);
    }
    freeHuffmanTable(blockTables[2]);
    blockTables[2] = nullptr;

    int32_t litBits = dynamicLiteralBits, distBits = dynamicDistanceBits;
    result = buildHuffmanTable(lengths, uint16_t(nl), 257, lengthBases, lengthExtraBits,
                               &blockTables[0], &litBits);
    if (result != HUFFMAN_COMPLETE) return result;
    result = buildHuffmanTable(lengths + nl, uint16_t(nd), 0, distanceBases, distanceExtraBits,
                               &blockTables[1], &distBits);
    if (result != HUFFMAN_COMPLETE) return result;
    return inflateCodes(blockTables[0], blockTables[1], litBits, distBits);
}

// One block; sets *final from its header. The block's tables go when it ends.
int inflateBlock(uint32_t* final) {
    uint32_t type;
    if (!readBits(1, final) || !readBits(2, &type)) return INFLATE_FORMAT_ERROR;
    int result;
    switch (type) {
    case 0: result = inflateStored(); break;
    case 1: result = inflateFixed(); break;
    case 2: result = inflateDynamic(); break;
    default: result = INFLATE_UNSUPPORTED; break;
    }
    releaseBlockTables();
    return result;
}

// The pump is left right after the last byte whose bits were used: whole bytes the
// reader took ahead go back, as far as they are still in the pump's chunk.
void giveBackWholeBytes() {
    uint32_t missingBits = 8 * missingBytes;
    uint32_t k = reader.count > missingBits ? (reader.count - missingBits) / 8 : 0;
    uint32_t inChunk = uint32_t(reader.cursor - chunkStart);
    if (k > inChunk) k = inChunk;
    inputCursor = reader.cursor - k;
    inputCount = reader.avail + int32_t(k);
}

} // namespace

int inflate() {
    releaseBlockTables(); // a stream abandoned by an unwind leaves its block's tables
    windowPos = 0;
    missingBytes = 0;
    reader.buffer = 0;
    reader.count = 0;
    reader.cursor = chunkStart = inputCursor;
    reader.avail = inputCount;
    int result;
    uint32_t final = 0;
    do {
        result = inflateBlock(&final);
    } while (result == INFLATE_OK && !final);
    giveBackWholeBytes();
    // Whatever went wrong after the input ran out, the input running out is the cause.
    if (pastEnd(reader)) return INFLATE_FORMAT_ERROR;
    if (result != INFLATE_OK) return result;
    if (windowPos) putOutput(window, windowPos);
    return INFLATE_OK;
}

uint32_t inflateMissingBytes() { return missingBytes; }
