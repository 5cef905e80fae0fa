// Streams no compressor writes, coded symbol by symbol: distances at and past the
// bytes decoded so far and past the dictionary, repeats before any output, a match
// past the size, an end marker inside an LZMA2 chunk, and LZMA2 chunks that change
// properties or keep the state across chunk boundaries. liblzma's verdict is the
// control for each, and its output the expected one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzma/lzma_decoder.h"
#include "lzma_peers.h"
#include "lzma_support.h"

namespace {

// Codes chosen symbols (it does not search for matches). Its model follows the
// decoder's: the state, the four repeat distances, the position since the last
// dictionary reset and the bytes since then.
class SymbolEncoder {
  public:
    // Setting the properties also resets every model, because the literal model's size depends on
    // lc and lp.
    SymbolEncoder(int lc, int lp, int pb) { setProperties(lc, lp, pb); }

    // Switches lc, lp and pb and then resets the state, as a chunk that brings new properties
    // does. The output, the dictionary position and the range coder are kept.
    void setProperties(int lc, int lp, int pb) {
        lc_ = lc;
        lp_ = lp;
        pb_ = pb;
        resetState();
    }

    // Every probability starts at 1024, half of the 11-bit scale 2048, so the first coded bit of
    // each model costs one bit either way. A length model holds two choice bits, 16 position
    // states times 8 low entries, 16 times 8 middle entries and 256 high entries: 2 + 256 + 256 =
    // 514. The coded bytes, the output and resetAt_ are left alone, so a state reset keeps the
    // dictionary.
    void resetState() {
        auto fresh = [](std::vector<uint16_t>& v, size_t n) { v.assign(n, 1024); };
        fresh(isMatch_, 12 * 16);
        fresh(isRep_, 12);
        fresh(isRep0_, 12);
        fresh(isRep1_, 12);
        fresh(isRep2_, 12);
        fresh(isRep0Long_, 12 * 16);
        fresh(slots_, 4 * 64);
        fresh(align_, 16);
        for (auto& tree : lowDistance_)
            fresh(tree, 64);
        for (auto* length : {&matchLength_, &repLength_})
            fresh(*length, 2 + 16 * 8 * 2 + 256);
        // There is one 0x300-entry block per literal context, 2^(lc+lp) blocks; with lc 3 and lp 0
        // that is 8 blocks.
        fresh(literals_, size_t(0x300) << (lc_ + lp_));
        state_ = 0;
        reps_[0] = reps_[1] = reps_[2] = reps_[3] = 0;
    }

    // Later positions count from here, and byteBack reads zeros for anything before it, so a match
    // reaching back past this point decodes to zeros here while a decoder must reject it.
    void resetDictionary() { resetAt_ = output_.size(); }

    void literal(uint8_t byte) {
        // The position is counted from the last dictionary reset, so right after a reset the
        // previous byte is taken as 0 even if output_ holds earlier bytes.
        uint32_t pos = position();
        encodeBit(isMatch_[16 * state_ + (pos & mask(pb_))], 0);
        uint32_t previous = pos ? output_.back() : 0;
        // The context is the low lp bits of the position, shifted up, plus the top lc bits of the
        // previous byte. For example, with lc 3, lp 0 and a previous byte of 0x63, 0x63 >> 5 = 3
        // selects the block at 0x300 * 3 = 0x900.
        uint16_t* probs =
            literals_.data() + 0x300 * (((pos & mask(lp_)) << lc_) + (previous >> (8 - lc_)));
        uint32_t node = 1;
        // States 7 and above follow a match or repeat. The literal is then coded against the byte
        // at the last distance, for as long as its bits agree with that byte's bits.
        bool matched = state_ >= 7;
        uint32_t matchByte = matched ? byteBack(reps_[0] + 1) : 0;
        for (int k = 7; k >= 0; k--) {
            uint32_t bit = byte >> k & 1;
            if (matched) {
                uint32_t matchBit = matchByte >> k & 1;
                // The matched models sit at 0x100 or 0x200 past the plain tree, chosen by the
                // match byte's bit. Once a bit differs, the remaining bits use the plain tree.
                encodeBit(probs[0x100 + 0x100 * matchBit + node], bit);
                matched = bit == matchBit;
            } else {
                encodeBit(probs[node], bit);
            }
            node = node << 1 | bit;
        }
        // After a literal, states 0 to 3 become 0, states 4 to 9 drop by 3 and states 10 and 11
        // drop by 6.
        state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
        output_.push_back(byte);
    }

    // distance: 1 for the byte just decoded.
    void match(uint32_t distance, uint32_t length) {
        uint32_t posState = position() & mask(pb_);
        // A new match codes isMatch 1 and isRep 0, then the length and then the distance. The
        // length comes first because the distance slot model depends on it.
        encodeBit(isMatch_[16 * state_ + posState], 1);
        encodeBit(isRep_[state_], 0);
        encodeLength(matchLength_, length, posState);
        encodeDistance(distance - 1, length);
        // The repeat distances are stored less one and shift down by one, so the oldest is dropped
        // and the new match becomes rep0.
        reps_[3] = reps_[2];
        reps_[2] = reps_[1];
        reps_[1] = reps_[0];
        reps_[0] = distance - 1;
        state_ = state_ < 7 ? 7 : 10;
        copy(length);
    }

    // One of the last four distances again; which = 0 to 3.
    void repeat(int which, uint32_t length) {
        uint32_t posState = position() & mask(pb_);
        encodeBit(isMatch_[16 * state_ + posState], 1);
        encodeBit(isRep_[state_], 1);
        // The bits isRep0, isRep1 and isRep2 pick which of the four distances is used. For which
        // 0, an isRep0Long bit of 1 separates a long repeat from a short one.
        encodeBit(isRep0_[state_], which > 0);
        if (which == 0) {
            encodeBit(isRep0Long_[16 * state_ + posState], 1);
        } else {
            encodeBit(isRep1_[state_], which > 1);
            if (which > 1) encodeBit(isRep2_[state_], which > 2);
            // The chosen distance moves to the front, and the ones before it each move back one
            // place.
            uint32_t distance = reps_[which];
            for (int k = which; k > 0; k--)
                reps_[k] = reps_[k - 1];
            reps_[0] = distance;
        }
        encodeLength(repLength_, length, posState);
        state_ = state_ < 7 ? 8 : 11;
        copy(length);
    }

    // One byte from the last distance.
    void shortRepeat() {
        uint32_t posState = position() & mask(pb_);
        encodeBit(isMatch_[16 * state_ + posState], 1);
        encodeBit(isRep_[state_], 1);
        encodeBit(isRep0_[state_], 0);
        // An isRep0Long bit of 0 means one byte from rep0 with no length coded; the repeat
        // distances are unchanged.
        encodeBit(isRep0Long_[16 * state_ + posState], 0);
        state_ = state_ < 7 ? 9 : 11;
        copy(1);
    }

    // The marker is a length-2 match whose distance value is all ones, which is slot 63. Neither
    // the output nor the state changes, since nothing follows it.
    void endMarker() {
        uint32_t posState = position() & mask(pb_);
        encodeBit(isMatch_[16 * state_ + posState], 1);
        encodeBit(isRep_[state_], 0);
        encodeLength(matchLength_, 2, posState);
        encodeDistance(0xFFFFFFFF, 2);
    }

    // The range coder's bytes since the last finish; the next symbols start anew.
    Bytes finish() {
        // Five shifts push out the cached byte and the four significant bytes of low_. The coder
        // is then reset, while the models and the output are kept, so the next chunk continues the
        // same state with a fresh range coder.
        for (int k = 0; k < 5; k++)
            shiftLow();
        Bytes out;
        out.swap(coded_);
        low_ = 0;
        range_ = 0xFFFFFFFF;
        cache_ = 0;
        cacheSize_ = 1;
        return out;
    }

    // Everything the symbols decode to (a distance past the start reads zeros).
    const Bytes& output() const { return output_; }
    uint32_t position() const { return uint32_t(output_.size() - resetAt_); }

  private:
    static uint32_t mask(int bits) { return (1u << bits) - 1; }

    uint8_t byteBack(uint32_t distance) const {
        // A distance past the start of the dictionary yields 0, which mirrors the memset window of
        // a fresh decoder.
        return distance <= position() ? output_[output_.size() - distance] : 0;
    }

    // The bytes are pushed one at a time, so a length longer than the distance re-reads bytes it
    // has just pushed. For example, match(3, 7) after "abc" yields "abcabca".
    void copy(uint32_t length) {
        for (uint32_t k = 0; k < length; k++)
            output_.push_back(byteBack(reps_[0] + 1));
    }

    void shiftLow() {
        // A byte can go out only once no later carry can change it. That holds if the top byte of
        // low is below 0xFF, or if a carry has already happened. The cached byte gets the carry,
        // and each pending 0xFF byte becomes 0xFF plus the carry, so 0x00 after a carry.
        if (uint32_t(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            uint8_t carry = uint8_t(low_ >> 32), held = cache_;
            do {
                // Because cache_ starts at 0 with cacheSize_ at 1, every coded stream begins with
                // a zero byte.
                coded_.push_back(uint8_t(held + carry));
                held = 0xFF;
            } while (--cacheSize_);
            cache_ = uint8_t(low_ >> 24);
        }
        cacheSize_++;
        low_ = (low_ & 0x00FFFFFF) << 8;
    }

    void encodeBit(uint16_t& probability, uint32_t bit) {
        // A 0 bit keeps the lower part, bound, and raises the probability by 1/32 of its distance
        // to 2048. A 1 bit takes the upper part and lowers the probability by 1/32.
        uint32_t bound = (range_ >> 11) * probability;
        if (bit) {
            low_ += bound;
            range_ -= bound;
            probability -= probability >> 5;
        } else {
            range_ = bound;
            probability += (2048 - probability) >> 5;
        }
        // Normalization keeps range_ at 2^24 or above, emitting one byte of low per shift.
        for (; range_ < (1u << 24); range_ <<= 8)
            shiftLow();
    }

    // These bits are coded at an even probability, most significant bit first, with no model.
    void encodeDirect(uint32_t value, int bits) {
        for (int k = bits - 1; k >= 0; k--) {
            range_ >>= 1;
            if (value >> k & 1) low_ += range_;
            for (; range_ < (1u << 24); range_ <<= 8)
                shiftLow();
        }
    }

    // The tree is coded most significant bit first; node starts at 1 and grows to index entries 1
    // to 2^bits − 1.
    void encodeTree(uint16_t* probs, int bits, uint32_t value) {
        uint32_t node = 1;
        for (int k = bits - 1; k >= 0; k--) {
            encodeBit(probs[node], value >> k & 1);
            node = node << 1 | (value >> k & 1);
        }
    }

    // This is the same kind of tree coded least significant bit first, which is how the low
    // distance bits and the align bits are laid out.
    void encodeReverse(uint16_t* probs, int bits, uint32_t value) {
        uint32_t node = 1;
        for (int k = 0; k < bits; k++) {
            encodeBit(probs[node], value >> k & 1);
            node = node << 1 | (value >> k & 1);
        }
    }

    void encodeLength(std::vector<uint16_t>& model, uint32_t length, uint32_t posState) {
        // Values 0 to 7 use the low tree of the position state, 8 to 15 the middle tree, and 16 to
        // 271 the shared high tree, so lengths run from 2 to 273. For example, length 20 gives
        // value 18, both choice bits 1, and 2 in the high tree.
        uint32_t value = length - 2;
        encodeBit(model[0], value >= 8);
        if (value < 8) return encodeTree(&model[2 + 8 * posState], 3, value);
        encodeBit(model[1], value >= 16);
        if (value < 16) return encodeTree(&model[2 + 128 + 8 * posState], 3, value - 8);
        encodeTree(&model[2 + 256], 8, value - 16);
    }

    void encodeDistance(uint32_t value, uint32_t length) {
        // Lengths 2, 3 and 4 pick slot models 0 to 2; anything longer uses 3.
        uint32_t lengthState = length < 5 ? length - 2 : 3;
        uint32_t slot = value;
        // The slot is twice the index of the top bit plus the bit below it. For example, distance
        // 1000 is value 999 = 0b1111100111: top 9, next bit 1, so slot 19, 8 extra bits, rest 999
        // − 768 = 231.
        if (value >= 4) {
            int top = 31 - __builtin_clz(value);
            slot = 2 * uint32_t(top) + (value >> (top - 1) & 1);
        }
        encodeTree(&slots_[64 * lengthState], 6, slot);
        if (slot < 4) return;
        int bits = int(slot >> 1) - 1;
        uint32_t rest = value - ((2 | (slot & 1)) << bits);
        // Slots 4 to 13 have their own reverse trees in lowDistance_. From slot 14 up, all but the
        // low 4 bits are coded directly and those 4 use the align tree.
        if (slot < 14) return encodeReverse(lowDistance_[slot].data(), bits, rest);
        encodeDirect(rest >> 4, bits - 4);
        encodeReverse(align_.data(), 4, rest & 15);
    }

    int lc_ = 0, lp_ = 0, pb_ = 0;
    std::vector<uint16_t> isMatch_, isRep_, isRep0_, isRep1_, isRep2_, isRep0Long_, slots_, align_,
        matchLength_, repLength_, literals_;
    std::vector<uint16_t> lowDistance_[14];
    uint32_t state_ = 0, reps_[4] = {};
    Bytes output_;
    size_t resetAt_ = 0;
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    // This counts the cached byte plus the pending 0xFF bytes that a carry might still change.
    uint64_t cacheSize_ = 1;
    Bytes coded_;
};

// Every case passes this dictionary size to both decoders. A match of exactly this distance is
// valid, and one more is not.
const uint32_t DICTIONARY = 4096;

void literals(SymbolEncoder& e, const char* text) {
    for (; *text; text++)
        e.literal(uint8_t(*text));
}

struct RawCase {
    const char* name;
    std::function<void(SymbolEncoder&)> symbols;
    // valid is what liblzma must also report. For an invalid case the expected output, which
    // contains zeros from byteBack, is never compared.
    bool marker; // the stream ends with a marker (else: at its size)
    bool valid;
};

const RawCase RAW_CASES[] = {
    {"a match from the first byte",
     [](SymbolEncoder& e) {
         literals(e, "abc");
         // At position 3, distance 3 reaches byte 0 exactly, the earliest byte allowed.
         e.match(3, 7);
     },
     false, true},
    {"a match from before the first byte",
     [](SymbolEncoder& e) {
         literals(e, "abc");
         e.match(4, 2);
     },
     false, false},
    {"a repeat before any output", [](SymbolEncoder& e) { e.repeat(0, 3); }, false, false},
    {"a short repeat before any output", [](SymbolEncoder& e) { e.shortRepeat(); }, false, false},
    {"repeats, short repeats and literals after matches",
     [](SymbolEncoder& e) {
         literals(e, "abcdefghij");
         e.match(5, 4);
         e.literal('x');
         e.match(9, 3);
         e.repeat(1, 6);
         e.shortRepeat();
         e.repeat(2, 2);
         e.repeat(3, 9);
         e.literal('q');
         e.repeat(0, 20);
     },
     true, true},
    {"a match of the whole dictionary",
     [](SymbolEncoder& e) {
         // The added k / 251 shifts the sequence as k grows, so equal bytes a fixed distance apart
         // are rare and a copy from the wrong place shows.
         for (uint32_t k = 0; k < DICTIONARY + 10; k++)
             e.literal(uint8_t(k * 7 + k / 251));
         e.match(DICTIONARY, 273);
         // These are distances from the whole dictionary down to 19 less, each up to the
         // dictionary's edge.
         for (int k = 0; k < 20; k++)
             e.match(DICTIONARY - uint32_t(k), 200 + uint32_t(k));
     },
     false, true},
    {"a match past the dictionary",
     [](SymbolEncoder& e) {
         for (uint32_t k = 0; k < DICTIONARY + 10; k++)
             e.literal(uint8_t(k * 7 + k / 251));
         e.match(DICTIONARY + 1, 2);
     },
     false, false},
    {"nothing but an end marker", [](SymbolEncoder&) {}, true, true},
};

TEST(Crafted, RawDistancesAndRepeats) {
    for (const RawCase& c : RAW_CASES) {
        SCOPED_TRACE(c.name);
        SymbolEncoder e(3, 0, 2);
        c.symbols(e);
        if (c.marker) e.endMarker();
        Bytes stream = e.finish();
        const Bytes& expected = e.output();
        // With a marker, liblzma is told the size is unknown, while the decoder under test still
        // receives the exact size.
        uint32_t size = uint32_t(expected.size());
        const uint8_t properties = propertiesByte(3, 0, 2);
        Bytes control;
        bool accepts = liblzmaDecodeLzma(stream, properties, DICTIONARY,
                                         c.marker ? UINT64_MAX : size, false, &control);
        ASSERT_EQ(accepts, c.valid) << "the control disagrees with the case";
        if (accepts) {
            ASSERT_TRUE(control == expected);
        }
        LzmaEnding ending = c.marker ? LZMA_ENDS_WITH_MARKER : LZMA_ENDS_AT_SIZE;
        for (Source source : {Source::memory, Source::file}) {
            SCOPED_TRACE(source == Source::memory ? "from memory" : "from a file");
            DecodeRun run = runDecoder(
                [&] { return lzmaDecode(properties, DICTIONARY, size, ending); }, stream, source);
            if (!c.valid) {
                EXPECT_EQ(run.result, LZMA_DECODE_DATA_ERROR);
                continue;
            }
            ASSERT_EQ(run.result, LZMA_DECODE_OK);
            EXPECT_TRUE(run.output == expected);
            EXPECT_EQ(run.inputLeft, 0);
        }
    }
}

// A match that would pass the size it is told, at its size, and the marker stream
// told it all.
TEST(Crafted, MatchPastTheSize) {
    SymbolEncoder e(3, 0, 2);
    literals(e, "abcde");
    // The match would bring the output to 15 bytes, past the 12 told. Nothing may be produced
    // before the error is reported.
    e.match(2, 10);
    Bytes stream = e.finish();
    const uint8_t properties = propertiesByte(3, 0, 2);
    EXPECT_FALSE(liblzmaDecodeLzma(stream, properties, DICTIONARY, 12, false));
    DecodeRun run = runDecoder(
        [&] { return lzmaDecode(properties, DICTIONARY, 12, LZMA_ENDS_AT_SIZE); }, stream);
    EXPECT_EQ(run.result, LZMA_DECODE_DATA_ERROR);
    EXPECT_EQ(run.produced, 0u);
}

// An LZMA chunk: control byte, sizes less one, properties when it brings them.
Bytes lzmaChunk(uint8_t control, uint32_t unpacked, const Bytes& packed, int properties = -1) {
    // Both sizes are stored less one, big-endian. Bits 16 and up of the unpacked size go in the
    // low bits of the control byte.
    uint32_t u = unpacked - 1, p = uint32_t(packed.size()) - 1;
    Bytes out = {uint8_t(control | (u >> 16)), uint8_t(u >> 8), uint8_t(u), uint8_t(p >> 8),
                 uint8_t(p)};
    if (properties >= 0) out.push_back(uint8_t(properties));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// The chunk of what symbols code; an LZMA chunk's range coder starts anew.
Bytes chunkOf(SymbolEncoder& e, uint8_t control, const std::function<void()>& symbols,
              int properties = -1) {
    size_t before = e.output().size();
    symbols();
    // The unpacked size is how much the output grew, and finish flushes the range coder, so each
    // chunk's coded bytes stand alone.
    return lzmaChunk(control, uint32_t(e.output().size() - before), e.finish(), properties);
}

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const int PROPERTIES = propertiesByte(3, 0, 2);

struct ChunkCase {
    const char* name;
    std::function<Bytes(SymbolEncoder&)> chunks; // the stream without its end chunk
    bool valid;
};

const ChunkCase CHUNK_CASES[] = {
    {"new properties without a dictionary reset",
     [](SymbolEncoder& e) {
         Bytes first = chunkOf(
             e, 0xE0,
             [&] {
                 literals(e, "abcdefghijklmnop");
                 e.match(16, 20);
             },
             PROPERTIES);
         return join(first, chunkOf(
                                e, 0xC0,
                                [&] {
                                    // This chunk's 0xC0 resets the state along with the new
                                    // properties, and setProperties does the same here. The match
                                    // reaches 30 back into the 36 bytes of the first chunk.
                                    e.setProperties(0, 2, 1);
                                    e.match(30, 9);
                                    literals(e, "xyz");
                                    e.repeat(0, 4);
                                    e.match(3, 40);
                                },
                                propertiesByte(0, 2, 1)));
     },
     true},
    {"the state and repeats kept across chunks",
     [](SymbolEncoder& e) {
         Bytes first = chunkOf(
             e, 0xE0,
             [&] {
                 literals(e, "the quick brown fox ");
                 e.match(10, 6);
                 e.match(17, 3);
             },
             PROPERTIES);
         // After a match: a matched literal.
         return join(first, chunkOf(e, 0x80, [&] {
                         e.literal('!');
                         e.repeat(1, 5);
                         e.shortRepeat();
                     }));
     },
     true},
    {"a state reset keeps the dictionary",
     [](SymbolEncoder& e) {
         Bytes first = chunkOf(
             e, 0xE0, [&] { literals(e, "0123456789"); }, PROPERTIES);
         return join(first, chunkOf(e, 0xA0, [&] {
                         e.resetState();
                         e.match(10, 30);
                     }));
     },
     true},
    {"a dictionary reset forgets the bytes before",
     [](SymbolEncoder& e) {
         Bytes first = chunkOf(
             e, 0xE0, [&] { literals(e, "0123456789"); }, PROPERTIES);
         e.resetDictionary();
         // A 0xE0 chunk resets the state as well as the dictionary. After the reset, match(2, 3)
         // at position 1 reaches before the start.
         e.resetState();
         return join(first, chunkOf(
                                e, 0xE0,
                                [&] {
                                    e.literal('a');
                                    e.match(2, 3);
                                },
                                PROPERTIES));
     },
     false},
    {"an end marker inside a chunk",
     [](SymbolEncoder& e) {
         literals(e, "abc");
         uint32_t size = e.position();
         e.endMarker();
         // The chunk's size stops at "abc", but its data goes on to a marker, which both decoders
         // must refuse.
         return lzmaChunk(0xE0, size, e.finish(), PROPERTIES);
     },
     false},
};

TEST(Crafted, Lzma2Chunks) {
    for (const ChunkCase& c : CHUNK_CASES) {
        SCOPED_TRACE(c.name);
        SymbolEncoder e(3, 0, 2);
        Bytes stream = c.chunks(e);
        // A zero control byte ends the LZMA2 stream.
        stream.push_back(0);
        Bytes control;
        bool accepts = liblzmaDecodeLzma2(stream, DICTIONARY, &control);
        ASSERT_EQ(accepts, c.valid) << "the control disagrees with the case";
        if (accepts) {
            ASSERT_TRUE(control == e.output());
        }
        for (Source source : {Source::memory, Source::file}) {
            SCOPED_TRACE(source == Source::memory ? "from memory" : "from a file");
            DecodeRun run =
                runDecoder([&] { return lzma2Decode(DICTIONARY, 1 << 20); }, stream, source);
            if (!c.valid) {
                EXPECT_EQ(run.result, LZMA_DECODE_DATA_ERROR);
                continue;
            }
            ASSERT_EQ(run.result, LZMA_DECODE_OK);
            EXPECT_TRUE(run.output == e.output());
            EXPECT_EQ(run.inputLeft, 0);
        }
    }
}

} // namespace
