// The LZMA decoder: the range decoder, the adaptive model of literals, matches and
// repeats, LZMA2's chunks, and the raw and ZIP forms of LZMA. The window is the
// dictionary, a ring that the decoded bytes leave through windowSink when it is
// full and when a stream (or an .xz block) ends.
//
// Design choices:
// - The range decoder normalises after every bit, so it takes exactly the bytes
//   the encoder wrote: a stream ends where its last symbol's bytes end, and the
//   pump is left there. A proper end leaves the code at zero.
// - Input comes straight from the pump's chunk; only when that is used up does a
//   slow path (one pointer in, one out) refill it. An LZMA2 chunk's compressed
//   size limits what its range decoder may take. A byte asked for beyond the input
//   reads as zero and is counted; the decode stops at the next symbol and nothing
//   decoded after it is handed on.
// - The hot loop keeps the range decoder and the window's state in locals that
//   never have their address taken, so stores into the window cannot force them
//   back to memory, and the bit decoder is inlined. To keep that small, most kinds
//   of decision have one place in the loop: one length decode for matches and
//   repeats, one tree per distance part. Plain literals, the commonest symbol,
//   have a tree of their own (2 to 3 percent faster for 128 bytes in the PE32
//   stub); a matched literal's loop also takes its bits after the first that
//   differs.
// - Every distance is checked against the bytes since the last dictionary reset
//   and the ring's size, and every length against the output still allowed, before
//   a byte is written.
// - The ring is the dictionary, at least 4 KiB, cut to the output bound (at least
//   a byte). Positions for lc/lp/pb count from the last dictionary reset. An
//   uncompressed LZMA2 chunk only adds to the dictionary; the LZMA state and its
//   repeats go on into the next chunk unless that resets them.
// - Matches that neither wrap nor fill the ring are copied by 8-byte words, the
//   rest a byte at a time.
#include "lzma_decoder.h"

#include <string.h>

#include "lzma_internal.h"
#include "pipeline/archive_input.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"

#define ALWAYS_INLINE __attribute__((always_inline)) inline
#define NO_INLINE __attribute__((noinline))
// A build for size (the stubs') still builds the decode loop for speed: that
// runs the loop about 1.3 times as fast for some 300 bytes (PE32). Jump
// threading stays off: it would copy the bit decoder's paths for 900 more.
#if defined(__OPTIMIZE_SIZE__) && !defined(__clang__)
#define HOT_LOOP __attribute__((optimize("O2", "no-thread-jumps", "no-align-loops", "no-align-jumps")))
#else
#define HOT_LOOP
#endif

ByteSink windowSink;

namespace {

// The probability model: 11-bit probabilities of a zero, in one block. Offsets of
// its parts; a length model holds two choice bits, 16 low and 16 middle trees of
// 3 bits (one per position state) and one high tree of 8 bits.
const uint32_t LEN_CHOICE = 0, LEN_CHOICE2 = 1, LEN_LOW = 2, LEN_MID = LEN_LOW + 128,
               LEN_HIGH = LEN_MID + 128, LEN_PROBS = LEN_HIGH + 256;
const uint32_t IS_MATCH = 0;                           // [state][position state]
const uint32_t IS_REP = IS_MATCH + 12 * 16;            // [state]
const uint32_t IS_REP0 = IS_REP + 12;                  // [state]: rep0 or another
const uint32_t IS_REP1 = IS_REP0 + 12;                 // [state]: rep1 or rep2/rep3
const uint32_t IS_REP2 = IS_REP1 + 12;                 // [state]: rep2 or rep3
const uint32_t IS_REP0_LONG = IS_REP2 + 12;            // [state][position state]
const uint32_t DISTANCE_SLOT = IS_REP0_LONG + 12 * 16; // [length state][64]
const uint32_t DISTANCE_LOW = DISTANCE_SLOT + 4 * 64;  // reverse trees of slots 4 to 13
const uint32_t DISTANCE_ALIGN = DISTANCE_LOW + 114;    // the low 4 bits from slot 14 on
const uint32_t MATCH_LENGTH = DISTANCE_ALIGN + 16;
const uint32_t REP_LENGTH = MATCH_LENGTH + LEN_PROBS;
const uint32_t LITERALS = REP_LENGTH + LEN_PROBS; // 0x300 for each literal context
const uint32_t LITERAL_PROBS = 0x300;
// LZMA2 allows lc + lp up to 4; its model is made that large once for the stream.
const uint32_t LZMA2_MODEL = LITERALS + (LITERAL_PROBS << 4);

const uint32_t TOP = 1u << 24;
const uint32_t PROBABILITY_ONE = 1u << 11;
const uint32_t MOVE_BITS = 5;
const uint32_t END_MARKER = 0xFFFFFFFF;
const uint32_t LITERAL_STATES = 7; // states below: the last symbol was a literal
const uint32_t MINIMUM_DICTIONARY = 4096;
const uint32_t WINDOW_SPARE = 8; // a word copy may run this far past its end

// The range decoder's state that the hot loop holds in registers.
struct Coder {
    uint32_t range, code;
    const uint8_t* in; // the next byte, in the pump's chunk
};

// The decoder's state between calls; the hot loop works on copies.
Coder coder;
const uint8_t* coderEnd; // where coder.in must stop: the chunk's end, or the LZMA2 chunk's
uint32_t coderMissing;   // bytes asked for beyond the input, read as zero
uint32_t budget; // input the range decoder may still take beyond coderEnd
uint16_t* model;
uint32_t modelSize; // probabilities allocated
uint8_t* window;
uint32_t windowCapacity; // bytes allocated, spare excluded
uint32_t windowSize;     // the ring in use
uint32_t windowPos;      // next byte of the ring to write
uint32_t pendingFrom;    // first byte of the ring not handed on yet
uint32_t sinceReset;     // bytes since the dictionary was reset
uint32_t lzmaState;
uint32_t reps[4];
uint32_t literalBits, positionMask, stateMask; // lc; 2^lp - 1; 2^pb - 1
uint32_t modelInUse;                           // probabilities that lc and lp ask for
uint32_t producedBytes;

enum Stop { STOP_DONE, STOP_MARKER, STOP_ERROR };

const uint8_t NO_INPUT = 0; // what a byte beyond the input reads as

// Commits what the range decoder took to the pump; past the input nothing is
// left to commit, and coder.in no longer points into the pump's chunk.
void commitInput(const uint8_t* in) {
    if (coderMissing) return;
    inputCount -= int32_t(in - inputCursor);
    inputCursor = in;
}

// Where the coder's next byte is, when the chunk in hand is used up: the pump
// refills, within the budget. Beyond the input, a zero byte that is counted.
// One pointer in and out keeps the hot loop's many callers small.
NO_INLINE const uint8_t* nextInput(const uint8_t* in) {
    commitInput(in);
    if (!coderMissing && budget != 0 && (inputCount != 0 || refillInput() != 0)) {
        uint32_t n = uint32_t(inputCount) < budget ? uint32_t(inputCount) : budget;
        budget -= n;
        coderEnd = inputCursor + n;
        return inputCursor;
    }
    coderMissing++;
    coderEnd = &NO_INPUT + 1;
    return &NO_INPUT;
}

// Shifts the next input byte into the code.
ALWAYS_INLINE void shiftIn(Coder& c) {
    if (c.in == coderEnd) c.in = nextInput(c.in);
    c.code = c.code << 8 | *c.in++;
}

ALWAYS_INLINE void normalize(Coder& c) {
    if (c.range < TOP) {
        c.range <<= 8;
        shiftIn(c);
    }
}

ALWAYS_INLINE uint32_t decodeBit(Coder& c, uint16_t* probability) {
    uint32_t p = *probability;
    uint32_t bound = (c.range >> 11) * p;
    uint32_t bit;
    if (c.code < bound) {
        c.range = bound;
        *probability = uint16_t(p + ((PROBABILITY_ONE - p) >> MOVE_BITS));
        bit = 0;
    } else {
        c.range -= bound;
        c.code -= bound;
        *probability = uint16_t(p - (p >> MOVE_BITS));
        bit = 1;
    }
    normalize(c);
    return bit;
}

// A symbol of `bits` bits, most significant first; node k's children are 2k, 2k+1.
ALWAYS_INLINE uint32_t decodeTree(Coder& c, uint16_t* probabilities, uint32_t bits) {
    uint32_t node = 1, top = 1u << bits;
    do
        node = node << 1 | decodeBit(c, probabilities + node);
    while (node < top);
    return node - top;
}

// The same tree, its bits least significant first.
ALWAYS_INLINE uint32_t decodeReverse(Coder& c, uint16_t* probabilities, uint32_t bits) {
    uint32_t node = 1, value = 0;
    for (uint32_t k = 0; k < bits; k++) {
        uint32_t bit = decodeBit(c, probabilities + node);
        node = node << 1 | bit;
        value |= bit << k;
    }
    return value;
}

// Bits of even odds, most significant first.
ALWAYS_INLINE uint32_t decodeDirect(Coder& c, uint32_t bits) {
    uint32_t value = 0;
    do {
        c.range >>= 1;
        uint32_t bit = c.code >= c.range;
        if (bit) c.code -= c.range;
        value = value << 1 | bit;
        normalize(c);
    } while (--bits);
    return value;
}

// One tree for the three kinds of length, so that the decode loop holds one copy.
ALWAYS_INLINE uint32_t decodeLength(Coder& c, uint16_t* probabilities, uint32_t positionState) {
    uint32_t base = 2, bits = 3;
    uint16_t* tree = probabilities + LEN_LOW + 8 * positionState;
    if (decodeBit(c, probabilities + LEN_CHOICE)) {
        if (!decodeBit(c, probabilities + LEN_CHOICE2)) {
            tree = probabilities + LEN_MID + 8 * positionState;
            base = 10;
        } else {
            tree = probabilities + LEN_HIGH;
            base = 18;
            bits = 8;
        }
    }
    return base + decodeTree(c, tree, bits);
}

// A literal, plain or after a match: in the latter its bits follow those of
// matchByte (the byte at rep0) while they agree, with probabilities of their own.
// offset is 0x100 while they agree and 0 after, so one loop does both kinds.
ALWAYS_INLINE uint32_t decodeLiteral(Coder& c, uint16_t* probabilities, uint32_t matchByte,
                                     uint32_t offset) {
    uint32_t symbol = 1;
    do {
        matchByte <<= 1;
        uint32_t matchBit = matchByte & offset;
        uint32_t bit = decodeBit(c, probabilities + offset + matchBit + symbol);
        symbol = symbol << 1 | bit;
        offset &= matchBit ^ (bit - 1);
    } while (symbol < 0x100);
    return symbol & 0xFF;
}

ALWAYS_INLINE uint32_t decodeDistance(Coder& c, uint16_t* probs, uint32_t length) {
    uint32_t lengthState = length < 5 ? length - 2 : 3;
    uint32_t slot = decodeTree(c, probs + DISTANCE_SLOT + 64 * lengthState, 6);
    if (slot < 4) return slot;
    uint32_t bits = (slot >> 1) - 1;
    uint32_t distance = (2 | (slot & 1)) << bits;
    uint16_t* reverse = probs + DISTANCE_LOW + distance - slot - 1;
    if (slot >= 14) {
        distance += decodeDirect(c, bits - 4) << 4;
        reverse = probs + DISTANCE_ALIGN;
        bits = 4;
    }
    return distance + decodeReverse(c, reverse, bits);
}

// Hands on the ring from pendingFrom to its end, unless it holds bytes decoded
// from missing input.
NO_INLINE bool handOnRing(uint32_t missing) {
    if (missing) return false;
    windowSink(window + pendingFrom, windowSize - pendingFrom);
    pendingFrom = 0;
    return true;
}

ALWAYS_INLINE uint64_t loadWord(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

ALWAYS_INLINE void storeWord(uint8_t* p, uint64_t v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// A copy with the result of one byte at a time, the source behind the target. At
// least 8 bytes apart, whole words move; the last may pass the end, so the word
// found there is put back after.
ALWAYS_INLINE void copyWithin(uint8_t* to, const uint8_t* from, uint32_t count) {
    if (to - from >= 8) {
        uint8_t* const end = to + count;
        const uint64_t after = loadWord(end);
        do {
            storeWord(to, loadWord(from));
            to += 8;
            from += 8;
        } while (to < end);
        storeWord(end, after);
        return;
    }
    do
        *to++ = *from++;
    while (--count);
}

const uint8_t AFTER_LITERAL[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

// Decodes symbols until room bytes are out, then stops, unless untilMarker: then
// only the end marker or an error stops it. STOP_ERROR: damaged or missing input,
// a distance beyond the dictionary, output beyond room, or a ring that could not
// be handed on.
HOT_LOOP Stop decodeSymbols(uint32_t room, bool untilMarker) {
    Coder c = coder;
    uint16_t* const probs = model;
    uint8_t* const ring = window;
    const uint32_t size = windowSize;
    const uint32_t lc = literalBits, lpMask = positionMask, pbMask = stateMask;
    uint32_t pos = windowPos, total = sinceReset, state = lzmaState;
    uint32_t rep0 = reps[0], rep1 = reps[1], rep2 = reps[2], rep3 = reps[3];
    uint32_t previous = total ? ring[(pos ? pos : size) - 1] : 0;
    Stop stop = STOP_DONE;
    for (;;) {
        if (coderMissing) {
            stop = STOP_ERROR;
            break;
        }
        if (!room && !untilMarker) break;
        const uint32_t positionState = total & pbMask;
        if (!decodeBit(c, probs + IS_MATCH + 16 * state + positionState)) {
            if (!room) {
                stop = STOP_ERROR;
                break;
            }
            uint16_t* literal = probs + LITERALS +
                                LITERAL_PROBS * (((total & lpMask) << lc) + (previous >> (8 - lc)));
            if (state < LITERAL_STATES) {
                previous = decodeTree(c, literal, 8) & 0xFF;
            } else {
                uint32_t matchByte = ring[pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1];
                previous = decodeLiteral(c, literal, matchByte, 0x100);
            }
            state = AFTER_LITERAL[state];
            ring[pos] = uint8_t(previous);
            total++;
            room--;
            if (++pos == size) {
                if (!handOnRing(coderMissing)) {
                    stop = STOP_ERROR;
                    break;
                }
                pos = 0;
            }
            continue;
        }
        // Every kind of match but the short repeat decodes its length at one place.
        uint32_t length = 1;
        uint16_t* lengthModel = probs + REP_LENGTH;
        const bool newDistance = !decodeBit(c, probs + IS_REP + state);
        if (newDistance) {
            lengthModel = probs + MATCH_LENGTH;
            state = state < LITERAL_STATES ? 7 : 10;
        } else if (!decodeBit(c, probs + IS_REP0 + state)) {
            if (!decodeBit(c, probs + IS_REP0_LONG + 16 * state + positionState)) {
                lengthModel = nullptr;
                state = state < LITERAL_STATES ? 9 : 11;
            } else {
                state = state < LITERAL_STATES ? 8 : 11;
            }
        } else {
            uint32_t distance;
            if (!decodeBit(c, probs + IS_REP1 + state)) {
                distance = rep1;
            } else {
                if (!decodeBit(c, probs + IS_REP2 + state)) {
                    distance = rep2;
                } else {
                    distance = rep3;
                    rep3 = rep2;
                }
                rep2 = rep1;
            }
            rep1 = rep0;
            rep0 = distance;
            state = state < LITERAL_STATES ? 8 : 11;
        }
        if (lengthModel) length = decodeLength(c, lengthModel, positionState);
        if (newDistance) {
            uint32_t distance = decodeDistance(c, probs, length);
            if (distance == END_MARKER) {
                stop = STOP_MARKER;
                break;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
        }
        if (rep0 >= total || rep0 >= size || length > room) {
            stop = STOP_ERROR;
            break;
        }
        room -= length;
        total += length;
        uint32_t from = pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1;
        if (from < pos && length < size - pos) {
            copyWithin(ring + pos, ring + from, length);
            pos += length;
            previous = ring[pos - 1];
            continue;
        }
        // Runs that neither the source nor the target wraps within, a byte at a
        // time (the source may overlap the target).
        bool handedOn = true;
        do {
            uint32_t run = length;
            if (run > size - pos) run = size - pos;
            if (run > size - from) run = size - from;
            length -= run;
            uint8_t* to = ring + pos;
            const uint8_t* source = ring + from;
            pos += run;
            from += run;
            do
                *to++ = *source++;
            while (--run);
            previous = to[-1];
            if (from == size) from = 0;
            if (pos == size) {
                handedOn = handOnRing(coderMissing);
                pos = 0;
            }
        } while (length && handedOn);
        if (!handedOn) {
            stop = STOP_ERROR;
            break;
        }
    }
    coder = c;
    windowPos = pos;
    sinceReset = total;
    lzmaState = state;
    reps[0] = rep0;
    reps[1] = rep1;
    reps[2] = rep2;
    reps[3] = rep3;
    return stop;
}

// A new range decoder over at most limit bytes of input: a zero byte, then the
// code's four.
bool startCoder(uint32_t limit) {
    budget = limit;
    coder.range = 0xFFFFFFFF;
    coder.code = 0;
    coderMissing = 0;
    coder.in = coderEnd = inputCursor;
    for (int k = 0; k < 5; k++) {
        shiftIn(coder);
        if (k == 0 && coder.code) return false;
    }
    return !coderMissing;
}

// The range decoder ended properly: no input missing, the code at zero.
bool coderFinished() {
    commitInput(coder.in);
    return !coderMissing && coder.code == 0;
}

// lc, lp and pb from their byte; false when it is out of range or, for LZMA2,
// lc + lp passes 4.
bool takeProperties(uint32_t byte, bool lzma2) {
    if (byte >= 9 * 5 * 5) return false;
    uint32_t lc = byte % 9, lp = byte / 9 % 5, pb = byte / 45;
    if (lzma2 && lc + lp > 4) return false;
    literalBits = lc;
    modelInUse = LITERALS + (LITERAL_PROBS << (lc + lp));
    positionMask = (1u << lp) - 1;
    stateMask = (1u << pb) - 1;
    return true;
}

void resetState() {
    for (uint32_t k = 0; k < modelInUse; k++)
        model[k] = PROBABILITY_ONE / 2;
    lzmaState = 0;
    reps[0] = reps[1] = reps[2] = reps[3] = 0;
}

// The window and a model of the given size; the ring as large as the dictionary,
// at least 4 KiB, but no larger than bound (and at least a byte).
int prepare(uint32_t dictionarySize, uint32_t bound, uint32_t probabilities) {
    uint32_t size = dictionarySize < MINIMUM_DICTIONARY ? MINIMUM_DICTIONARY : dictionarySize;
    if (size > bound) size = bound ? bound : 1;
    if (size > 0xFFFFFFFF - WINDOW_SPARE) return LZMA_DECODE_NO_MEMORY;
    if (size > windowCapacity) {
        freeBlock(window);
        windowCapacity = 0;
        window = static_cast<uint8_t*>(allocZeroed(size + WINDOW_SPARE));
        if (!window) return LZMA_DECODE_NO_MEMORY;
        windowCapacity = size;
    }
    if (probabilities > modelSize) {
        freeBlock(model);
        modelSize = 0;
        model = static_cast<uint16_t*>(allocZeroed(probabilities * 2));
        if (!model) return LZMA_DECODE_NO_MEMORY;
        modelSize = probabilities;
    }
    windowSize = size;
    windowPos = pendingFrom = sinceReset = 0;
    return LZMA_DECODE_OK;
}

// Hands on what the ring holds beyond what was handed on.
void handOnPending() {
    if (windowPos > pendingFrom) windowSink(window + pendingFrom, windowPos - pendingFrom);
    pendingFrom = windowPos;
}

// The stream of a raw LZMA decode after its properties byte. At size, a code of
// zero is the end; any other code must hold the end marker, where one may come.
int decodeRaw(uint8_t properties, uint32_t dictionarySize, uint32_t size, LzmaEnding ending) {
    if (!takeProperties(properties, false)) return LZMA_DECODE_DATA_ERROR;
    int result = prepare(dictionarySize, size, modelInUse);
    if (result) return result;
    resetState();
    if (!startCoder(0xFFFFFFFF)) return LZMA_DECODE_DATA_ERROR;
    bool ended;
    if (ending == LZMA_ENDS_WITH_MARKER) {
        ended = decodeSymbols(size, true) == STOP_MARKER;
    } else {
        ended = decodeSymbols(size, false) == STOP_DONE;
        if (ended && ending == LZMA_ENDS_AT_SIZE_OR_MARKER && coder.code != 0)
            ended = decodeSymbols(0, true) == STOP_MARKER;
    }
    if (!ended || !coderFinished()) return LZMA_DECODE_DATA_ERROR;
    handOnPending();
    return LZMA_DECODE_OK;
}

// Copies an uncompressed chunk from the pump into the ring.
bool copyUncompressed(uint32_t count) {
    while (count) {
        uint32_t part = windowSize - windowPos;
        if (part > count) part = count;
        if (!readInput(window + windowPos, part)) return false;
        windowPos += part;
        sinceReset += part;
        count -= part;
        if (windowPos == windowSize) {
            handOnRing(0);
            windowPos = 0;
        }
    }
    return true;
}

} // namespace

ByteSink decodedOutput = putOutput;

void deliverOutput(const uint8_t* bytes, uint32_t count) {
    producedBytes += count;
    decodedOutput(bytes, count);
}

void beginDecode(ByteSink sink) {
    releaseLzmaMemory();
    windowSink = sink;
    producedBytes = 0;
    coderMissing = 0;
}

bool readInput(uint8_t* bytes, uint32_t count) {
    while (count) {
        if (inputCount == 0 && refillInput() == 0) return false;
        uint32_t n = uint32_t(inputCount) < count ? uint32_t(inputCount) : count;
        memcpy(bytes, inputCursor, n);
        inputCursor += n;
        inputCount -= int32_t(n);
        bytes += n;
        count -= n;
    }
    return true;
}

int prepareLzma2(uint32_t dictionarySize, uint32_t bound) {
    return prepare(dictionarySize, bound, LZMA2_MODEL);
}

// Chunks: a control byte, then for data the size less one (big-endian); LZMA
// chunks also the compressed size less one and, when they bring new properties,
// their byte. The first chunk resets the dictionary, and a dictionary reset needs
// new properties before the next LZMA chunk.
int decodeLzma2(uint32_t bound, uint32_t* compressed, uint32_t* uncompressed) {
    uint32_t in = 0, out = 0;
    bool needDictionaryReset = true, needProperties = true;
    for (;;) {
        // Each chunk's output leaves at once: a reader of the output (the
        // progress, a solid archive's walk) need not wait for the ring to fill.
        handOnPending();
        uint8_t header[6];
        if (!readInput(header, 1)) return LZMA_DECODE_DATA_ERROR;
        const uint32_t control = header[0];
        if (control == 0) break;
        const bool lzma = control >= 0x80;
        const uint32_t headerSize = !lzma ? 3 : control >= 0xC0 ? 6 : 5;
        if ((!lzma && control > 2) || !readInput(header + 1, headerSize - 1))
            return LZMA_DECODE_DATA_ERROR;
        uint32_t size = ((lzma ? control & 0x1F : 0) << 16 | header[1] << 8 | header[2]) + 1;
        if (control == 1 || control >= 0xE0) {
            needDictionaryReset = false;
            needProperties = true;
            sinceReset = 0;
        }
        if (needDictionaryReset || size > bound - out) return LZMA_DECODE_DATA_ERROR;
        in += headerSize;
        out += size;
        if (!lzma) {
            if (!copyUncompressed(size)) return LZMA_DECODE_DATA_ERROR;
            in += size;
            continue;
        }
        if (control >= 0xC0) {
            if (!takeProperties(header[5], true)) return LZMA_DECODE_DATA_ERROR;
            needProperties = false;
        }
        if (needProperties) return LZMA_DECODE_DATA_ERROR;
        if (control >= 0xA0) resetState();
        uint32_t packed = (header[3] << 8 | header[4]) + 1;
        in += packed;
        if (!startCoder(packed) || decodeSymbols(size, false) != STOP_DONE || !coderFinished() ||
            budget != 0 || coder.in != coderEnd)
            return LZMA_DECODE_DATA_ERROR;
    }
    handOnPending();
    *compressed = in + 1;
    *uncompressed = out;
    return LZMA_DECODE_OK;
}

int lzmaDecode(uint8_t properties, uint32_t dictionarySize, uint32_t size, LzmaEnding ending) {
    beginDecode(deliverOutput);
    int result = decodeRaw(properties, dictionarySize, size, ending);
    releaseLzmaMemory();
    return result;
}

// The header: the writer's version (2 bytes), the size of the properties (2
// bytes, 5), the properties byte and the dictionary size (4 bytes).
int lzmaDecodeZipEntry(uint32_t size, bool markerFlag) {
    beginDecode(deliverOutput);
    uint8_t header[9];
    int result = LZMA_DECODE_DATA_ERROR;
    if (readInput(header, sizeof header) && header[2] == 5 && header[3] == 0)
        result = decodeRaw(header[4], readLittleEndian32(header + 5), size,
                           markerFlag ? LZMA_ENDS_AT_SIZE_OR_MARKER : LZMA_ENDS_AT_SIZE);
    releaseLzmaMemory();
    return result;
}

int lzma2Decode(uint32_t dictionarySize, uint32_t bound) {
    beginDecode(deliverOutput);
    uint32_t compressed, uncompressed;
    int result = prepareLzma2(dictionarySize, bound);
    if (!result) result = decodeLzma2(bound, &compressed, &uncompressed);
    releaseLzmaMemory();
    return result;
}

uint32_t lzmaProducedBytes() {
    return producedBytes;
}

void releaseLzmaMemory() {
    freeBlock(window);
    freeBlock(model);
    window = nullptr;
    model = nullptr;
    windowCapacity = modelSize = 0;
}
