// Hand-made streams for the format's corners, each with its expected result and,
// where it has one, zlib's verdict on the same bytes as a control; truncation at
// every byte; where output is handed on; what the pump is asked for.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <string>

#include "faults.h"
#include "inflate/inflater.h"
#include "inflate_support.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "pipeline/output_sink.h"
#include "posix_platform.h"

namespace {

typedef std::vector<uint16_t> Lengths;

struct CodeLength {
    int symbol; // 0 to 18
    int extra;  // the repeat field of 16, 17 and 18
};

// A dynamic block header. The code-length code gives 4 bits to symbols 0 to 12 and
// 5 to 13 to 18 (complete), unless clLengths says otherwise.
struct DynamicBlock {
    Lengths lit, dist; // the codes the block will use
    std::vector<uint32_t> litCodes, distCodes;

    void header(BitWriter& w, bool final, const std::vector<CodeLength>& sequence, int nl, int nd,
                Lengths clLengths = Lengths()) {
        if (clLengths.empty())
            for (int s = 0; s < 19; s++) clLengths.push_back(s <= 12 ? 4 : 5);
        std::vector<uint32_t> clCodes = canonicalCodes(clLengths);
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        w.bits(final, 1);
        w.bits(2, 2);
        w.bits(uint32_t(nl - 257), 5);
        w.bits(uint32_t(nd - 1), 5);
        w.bits(19 - 4, 4);
        for (int j = 0; j < 19; j++) w.bits(clLengths[size_t(order[j])], 3);
        static const int extraBits[3] = {2, 3, 7};
        for (const CodeLength& c : sequence) {
            w.code(clCodes[size_t(c.symbol)], clLengths[size_t(c.symbol)]);
            if (c.symbol >= 16) w.bits(uint32_t(c.extra), extraBits[c.symbol - 16]);
        }
    }
    // A header that sends lit and dist plainly, one code length each.
    void header(BitWriter& w, bool final) {
        std::vector<CodeLength> sequence;
        for (uint16_t l : lit) sequence.push_back({l, 0});
        for (uint16_t l : dist) sequence.push_back({l, 0});
        header(w, final, sequence, int(lit.size()), int(dist.size()));
    }
    void setCodes(Lengths literal, Lengths distance) {
        lit = literal;
        dist = distance;
        litCodes = canonicalCodes(lit);
        distCodes = canonicalCodes(dist);
    }
    void literal(BitWriter& w, int symbol) { w.code(litCodes[size_t(symbol)], lit[size_t(symbol)]); }
    void distance(BitWriter& w, int symbol) { w.code(distCodes[size_t(symbol)], dist[size_t(symbol)]); }
};

Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

Bytes repeated(uint8_t b, size_t n) { return Bytes(n, b); }

// Stored blocks of distinct bytes up to size, none final.
void storedPrefix(BitWriter& w, const Bytes& data) {
    for (size_t at = 0; at < data.size(); at += 65535) {
        size_t n = std::min<size_t>(65535, data.size() - at);
        w.storedBlock(false, Bytes(data.begin() + long(at), data.begin() + long(at + n)));
    }
}

// A fixed block with one match (length symbol, its extra, distance symbol, its extra).
void fixedMatch(BitWriter& w, int lengthSymbol, uint32_t lengthExtra, int lengthExtraBits,
                int distanceSymbol, uint32_t distanceExtra, int distanceExtraBits) {
    w.fixedLiteral(lengthSymbol);
    w.bits(lengthExtra, lengthExtraBits);
    w.fixedDistance(distanceSymbol);
    w.bits(distanceExtra, distanceExtraBits);
}

// The body of a dynamic block: literal/length symbols, distance symbols, raw bits.
struct Item {
    enum Kind { literal, distance, rawBits } kind;
    uint32_t value;
    int bits;
};
Item L(int symbol) { return {Item::literal, uint32_t(symbol), 0}; }
Item D(int symbol) { return {Item::distance, uint32_t(symbol), 0}; }
Item raw(uint32_t value, int bits) { return {Item::rawBits, value, bits}; }

// One final dynamic block: the literal/length lengths given per symbol (the rest
// 0, nl just covers the highest), the distance lengths, and the body.
Bytes dynamicStream(std::map<int, int> literalLengths, Lengths distance, std::vector<Item> body) {
    int nl = 257;
    for (auto entry : literalLengths) nl = std::max(nl, entry.first + 1);
    Lengths lit(size_t(nl), 0);
    for (auto entry : literalLengths) lit[size_t(entry.first)] = uint16_t(entry.second);
    DynamicBlock b;
    b.setCodes(lit, distance);
    BitWriter w;
    b.header(w, true);
    for (const Item& item : body) {
        if (item.kind == Item::literal) b.literal(w, int(item.value));
        else if (item.kind == Item::distance) b.distance(w, int(item.value));
        else w.bits(item.value, item.bits);
    }
    return w.done();
}

// 19 code-length code lengths, symbol to length, the rest 0.
Lengths codeLengthCode(std::map<int, int> lengths) {
    Lengths cl(19, 0);
    for (auto entry : lengths) cl[size_t(entry.first)] = uint16_t(entry.second);
    return cl;
}

// A dynamic block header for 257 + 1 lengths with the given code-length code (empty:
// the complete default) and code-length sequence, then zero bits.
Bytes codeLengthStream(const Lengths& codeLengthLengths, std::vector<CodeLength> sequence) {
    BitWriter w;
    DynamicBlock().header(w, true, sequence, 257, 1, codeLengthLengths);
    w.bits(0, 32);
    return w.done();
}

enum class Control {
    same,       // zlib gives the same verdict (and the same output when it succeeds)
    zlibRejects // a deliberate difference: zlib refuses what this decoder accepts
};

struct StreamCase {
    const char* name;
    std::function<Bytes()> make;
    int result;
    std::function<Bytes()> output; // expected output when the result is 0
    Control control;
};

Bytes pseudoRandom(size_t n, uint32_t seed) {
    Bytes out(n);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

// Bytes whose matches are easy to get wrong: distinct enough that a misplaced
// copy shows.
const Bytes& history() {
    static const Bytes h = pseudoRandom(WINDOW_SIZE + 100, 7);
    return h;
}

Bytes withMatch(const Bytes& before, size_t distance, size_t length) {
    Bytes out = before;
    for (size_t k = 0; k < length; k++) out.push_back(out[out.size() - distance]);
    return out;
}

const StreamCase streamCases[] = {
    {"EmptyStoredBlockThenMore",
     [] {
         BitWriter w;
         w.storedBlock(false, Bytes());
         w.storedBlock(true, text("abc"));
         return w.done();
     },
     INFLATE_OK, [] { return text("abc"); }, Control::same},
    {"StoredNlenEqualsLen",
     [] {
         BitWriter w;
         w.bits(1, 1), w.bits(0, 2), w.alignToByte(), w.bits(3, 16), w.bits(3, 16);
         w.byte('a'), w.byte('b'), w.byte('c');
         return w.done();
     },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"BlockType3",
     [] {
         BitWriter w;
         w.bits(1, 1), w.bits(3, 2), w.bits(0, 13);
         return w.done();
     },
     INFLATE_UNSUPPORTED, nullptr, Control::same},
    {"Hlit30", [] { BitWriter w; w.bits(1, 1), w.bits(2, 2), w.bits(30, 5), w.bits(0, 9), w.bits(0, 57); return w.done(); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"Hlit31", [] { BitWriter w; w.bits(1, 1), w.bits(2, 2), w.bits(31, 5), w.bits(0, 9), w.bits(0, 57); return w.done(); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"Hdist30", [] { BitWriter w; w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(30, 5), w.bits(0, 61); return w.done(); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"Hdist31", [] { BitWriter w; w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(31, 5), w.bits(0, 61); return w.done(); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"LeadingRepeatOfPreviousRepeatsZero",
     [] {
         // Literals 'a' and end of block, one bit each; no distance codes.
         Lengths lit(257, 0);
         lit['a'] = 1, lit[256] = 1;
         DynamicBlock b;
         b.setCodes(lit, Lengths(1, 0));
         BitWriter w;
         // 6 zeros by the leading 16, 91 more up to 'a', 'a', 158 zeros up to end
         // of block, end of block, and the one distance length.
         std::vector<CodeLength> seq = {{16, 3}, {18, 91 - 11}, {1, 0}, {18, 127},
                                        {17, 7}, {17, 7},       {1, 0}, {0, 0}};
         b.header(w, true, seq, 257, 1);
         b.literal(w, 'a'), b.literal(w, 'a'), b.literal(w, 256);
         return w.done();
     },
     INFLATE_OK, [] { return text("aa"); }, Control::zlibRejects},
    {"Distance1Length258",
     [] {
         BitWriter w;
         w.bits(1, 1), w.bits(1, 2);
         w.fixedLiteral('x');
         fixedMatch(w, 285, 0, 0, 0, 0, 0);
         w.fixedLiteral(256);
         return w.done();
     },
     INFLATE_OK, [] { return repeated('x', 259); }, Control::same},
    {"MatchDestinationCrossesWindowEnd",
     [] {
         BitWriter w;
         storedPrefix(w, Bytes(history().begin(), history().begin() + WINDOW_SIZE - 100));
         w.bits(1, 1), w.bits(1, 2);
         fixedMatch(w, 285, 0, 0, 19, 1000 - 769, 8); // length 258, distance 1000
         w.fixedLiteral(256);
         return w.done();
     },
     INFLATE_OK,
     [] { return withMatch(Bytes(history().begin(), history().begin() + WINDOW_SIZE - 100), 1000, 258); },
     Control::same},
    {"MatchSourceCrossesWindowEnd",
     [] {
         BitWriter w;
         storedPrefix(w, Bytes(history().begin(), history().begin() + WINDOW_SIZE + 50));
         w.bits(1, 1), w.bits(1, 2);
         fixedMatch(w, 284, 30, 5, 15, 200 - 193, 6); // length 257, distance 200
         w.fixedLiteral(256);
         return w.done();
     },
     INFLATE_OK,
     [] { return withMatch(Bytes(history().begin(), history().begin() + WINDOW_SIZE + 50), 200, 257); },
     Control::same},
    {"LongestDistanceOverlapsItself",
     [] {
         BitWriter w;
         storedPrefix(w, Bytes(history().begin(), history().begin() + WINDOW_SIZE + 7));
         w.bits(1, 1), w.bits(1, 2);
         fixedMatch(w, 285, 0, 0, 29, 8191, 13); // distance 32768
         w.fixedLiteral(256);
         return w.done();
     },
     INFLATE_OK,
     [] { return withMatch(Bytes(history().begin(), history().begin() + WINDOW_SIZE + 7), 32768, 258); },
     Control::same},
    {"FixedLength286", [] { BitWriter w; w.bits(1, 1), w.bits(1, 2), w.fixedLiteral('a'), w.fixedLiteral(286), w.bits(0, 16); return w.done(); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"FixedLength287", [] { BitWriter w; w.bits(1, 1), w.bits(1, 2), w.fixedLiteral('a'), w.fixedLiteral(287), w.bits(0, 16); return w.done(); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"FixedDistance30", [] { BitWriter w; w.bits(1, 1), w.bits(1, 2), w.fixedLiteral('a'), w.fixedLiteral(257), w.fixedDistance(30), w.bits(0, 16); return w.done(); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"FixedDistance31", [] { BitWriter w; w.bits(1, 1), w.bits(1, 2), w.fixedLiteral('a'), w.fixedLiteral(257), w.fixedDistance(31), w.bits(0, 16); return w.done(); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"OneDistanceCodeOfLength1",
     [] { return dynamicStream({{'a', 1}, {256, 2}, {257, 2}}, {1}, {L('a'), L(257), D(0), L(256)}); },
     INFLATE_OK, [] { return text("aaaa"); }, Control::same},
    {"OneDistanceCodeUnusedHalf",
     [] { return dynamicStream({{'a', 1}, {256, 2}, {257, 2}}, {1}, {L('a'), L(257), raw(1, 1), L(256)}); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"NoDistanceCodesOnlyLiterals", [] { return dynamicStream({{'a', 1}, {256, 1}}, {0}, {L('a'), L(256)}); },
     INFLATE_OK, [] { return text("a"); }, Control::same},
    {"NoDistanceCodesButAMatch",
     [] { return dynamicStream({{'a', 1}, {256, 2}, {257, 2}}, {0}, {L('a'), L(257), raw(0, 8), L(256)}); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"NoLiteralCodes", [] { return dynamicStream({}, {1}, {raw(0, 16)}); }, INFLATE_FORMAT_ERROR, nullptr,
     Control::same},
    {"NoCodeLengthCodes", [] { return codeLengthStream(codeLengthCode({}), {}); }, INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"CodeLengthCodeIncomplete", [] { return codeLengthStream(codeLengthCode({{0, 2}, {1, 2}, {18, 2}}), {}); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"CodeLengthCodeOversubscribed", [] { return codeLengthStream(codeLengthCode({{0, 1}, {1, 1}, {18, 1}}), {}); },
     INFLATE_UNSUPPORTED, nullptr, Control::same},
    {"RepeatRunsPastTheLengths", // 276 zeros for 258 lengths
     [] { return codeLengthStream(Lengths(), {{18, 127}, {18, 127}, {18, 0}}); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"LiteralCodeOversubscribed", [] { return dynamicStream({{'a', 1}, {'b', 1}, {256, 1}}, {1}, {raw(0, 16)}); },
     INFLATE_UNSUPPORTED, nullptr, Control::same},
    {"LiteralCodeIncomplete", [] { return dynamicStream({{'a', 2}, {256, 2}}, {1}, {L('a'), L(256)}); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"DistanceCodeIncomplete", [] { return dynamicStream({{'a', 1}, {256, 1}}, {2, 2}, {L('a'), L(256)}); },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"ShortEndOfBlockLooksOnePastTheStream",
     [] {
         // The primary width is 9 and end of block takes 2 bits: its lookup asks
         // for a byte the stream doesn't have.
         Lengths lit(257, 0);
         lit['a'] = 1, lit[256] = 2;
         for (int s = 0; s <= 128; s++) lit[size_t(s)] = s == 'a' ? 1 : 9;
         DynamicBlock b;
         b.setCodes(lit, Lengths{0});
         BitWriter w;
         b.header(w, true);
         b.literal(w, 'a'), b.literal(w, 'b'), b.literal(w, 256);
         w.alignToByte();
         return w.done();
     },
     INFLATE_OK, [] { return text("ab"); }, Control::same},
    {"EndsWithoutFinalBlock",
     [] {
         BitWriter w;
         w.storedBlock(false, text("abc"));
         return w.done();
     },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"Empty", [] { return Bytes(); }, INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"StoredLengthBeyondTheInput",
     [] {
         BitWriter w;
         w.bits(1, 1), w.bits(0, 2), w.alignToByte(), w.bits(60000, 16), w.bits(~60000u & 0xFFFF, 16);
         w.byte('a');
         return w.done();
     },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
    {"ZeroBitsForever",
     [] {
         // Zero bits decode as literals here, without end: the input must run out.
         Lengths lit(257, 0);
         lit[0] = 1, lit[256] = 1;
         DynamicBlock b;
         b.setCodes(lit, Lengths{0});
         BitWriter w;
         b.header(w, true);
         w.bits(0, 24);
         return w.done();
     },
     INFLATE_FORMAT_ERROR, nullptr, Control::same},
};

class StreamCases : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamCases, ResultOutputAndControl) {
    const StreamCase& c = GetParam();
    Bytes stream = c.make();
    for (Source source : {Source::memory, Source::file}) {
        InflateRun run = runInflate(stream, source);
        EXPECT_EQ(run.result, c.result) << (source == Source::file ? "file" : "memory");
        if (c.result == INFLATE_OK) {
            EXPECT_TRUE(run.handedOn == c.output()) << "output differs";
            EXPECT_LE(run.missingBytes, 1u);
        }
    }
    Bytes zlibOut;
    bool zlibAccepts = zlibInflate(stream, &zlibOut);
    if (c.control == Control::zlibRejects) {
        EXPECT_FALSE(zlibAccepts);
    } else {
        EXPECT_EQ(zlibAccepts, c.result == INFLATE_OK);
        if (zlibAccepts) {
            EXPECT_TRUE(zlibOut == c.output());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamCases, ::testing::ValuesIn(streamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return std::string(info.param.name);
                         });

const StreamCase& caseNamed(const char* name) {
    for (const StreamCase& c : streamCases)
        if (strcmp(c.name, name) == 0) return c;
    throw std::runtime_error(name);
}

TEST(Streams, LookaheadPastTheEndIsAskedForButHarmless) {
    InflateRun run = runInflate(caseNamed("ShortEndOfBlockLooksOnePastTheStream").make());
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_EQ(run.missingBytes, 1u);
}

TEST(Streams, ExactlyOneWindowIsHandedOnOnce) {
    BitWriter w;
    storedPrefix(w, Bytes(history().begin(), history().begin() + WINDOW_SIZE - 10));
    w.storedBlock(true, Bytes(history().begin() + WINDOW_SIZE - 10, history().begin() + WINDOW_SIZE));
    InflateRun run = runInflate(w.done());
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_EQ(run.handOvers, std::vector<uint32_t>{WINDOW_SIZE});
    EXPECT_TRUE(run.handedOn == Bytes(history().begin(), history().begin() + WINDOW_SIZE));
}

TEST(Streams, FailureHandsOnNothingSinceTheLastFullWindow) {
    BitWriter w;
    storedPrefix(w, Bytes(history().begin(), history().begin() + WINDOW_SIZE + 5));
    w.bits(1, 1), w.bits(3, 2), w.bits(0, 5);
    InflateRun run = runInflate(w.done());
    EXPECT_EQ(run.result, INFLATE_UNSUPPORTED);
    EXPECT_EQ(run.handOvers, std::vector<uint32_t>{WINDOW_SIZE});
}

TEST(Streams, DistanceBeforeTheFirstStreamCopiesZeros) {
    setUpEngine();
    memset(window, 0, WINDOW_BLOCK_SIZE); // as start-up allocates it
    BitWriter w;
    w.bits(1, 1), w.bits(1, 2);
    w.fixedLiteral('a');
    fixedMatch(w, 258, 0, 0, 9, 11, 3); // length 4, distance 25 + 11
    w.fixedLiteral(256);
    InflateRun run = runInflate(w.done());
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_TRUE(run.handedOn == (Bytes{'a', 0, 0, 0, 0}));
}

TEST(Streams, DistanceBeforeTheStreamCopiesTheWindowAsItStands) {
    // zlib refuses this (too far back); the window simply keeps the last stream.
    BitWriter first;
    first.storedBlock(true, text("0123456789"));
    ASSERT_EQ(runInflate(first.done()).result, INFLATE_OK);
    BitWriter w;
    w.bits(1, 1), w.bits(1, 2);
    fixedMatch(w, 258, 0, 0, 4, 0, 1); // length 4, distance 5
    w.fixedLiteral(256);
    Bytes stream = w.done();
    InflateRun run = runInflate(stream);
    EXPECT_EQ(run.result, INFLATE_OK);
    // Window positions 32763 to 32766, from before the first stream: zeros, or
    // whatever an earlier test left; the same bytes either way.
    EXPECT_TRUE(run.handedOn == Bytes(window + WINDOW_SIZE - 5, window + WINDOW_SIZE - 1));
    EXPECT_FALSE(zlibInflate(stream));
}

TEST(Streams, PumpIsNotRefilledPastTheStream) {
    // The stream ends on a refill boundary; the entry's data goes on. Nothing
    // beyond the stream may be read from the file.
    BitWriter w;
    Bytes data = pseudoRandom(4096 - 5 - 5, 3);
    w.storedBlock(false, Bytes(data.begin(), data.begin() + 2000));
    w.storedBlock(true, Bytes(data.begin() + 2000, data.end()));
    Bytes stream = w.done();
    ASSERT_EQ(stream.size(), 4096u);
    Bytes withTail = stream;
    withTail.resize(4096 + 100, 0xEE);
    InflateRun run = runInflate(withTail, Source::file);
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_EQ(inputRemaining, 100u);
    EXPECT_EQ(run.missingBytes, 0u);
}

TEST(Streams, PumpStandsRightAfterTheStream) {
    // Whatever the reader took ahead goes back: what follows the stream in the
    // block is still there for the caller.
    for (const Bytes& stream : {zlibDeflate(makeData(DataKind::text, 5000), 6, Z_DEFAULT_STRATEGY),
                                caseNamed("ShortEndOfBlockLooksOnePastTheStream").make(),
                                caseNamed("Distance1Length258").make()}) {
        Bytes withTail = stream;
        withTail.insert(withTail.end(), 10, 0xEE);
        InflateRun run = runInflate(withTail);
        EXPECT_EQ(run.result, INFLATE_OK);
        EXPECT_EQ(run.inputLeft, 10);
    }
}

// Memory running out while a block's distance table is built unwinds past the
// inflater with the literal table still allocated; the next stream releases it.
TEST(Streams, TablesOfAnAbandonedStreamGoWithTheNext) {
    Bytes stream = zlibDeflate(makeData(DataKind::text, 3000), 6, Z_DEFAULT_STRATEGY);
    clearFaults();
    ASSERT_EQ(runInflate(stream).result, INFLATE_OK);
    uint32_t allocations = callCount(FAULT_ALLOC);
    ASSERT_GE(allocations, 3u);

    FILE* transcript = tmpfile();
    setTranscript(transcript);
    clearFaults();
    trackBlocks(true);
    releaseTrackedBlocks();
    failCallAt(FAULT_ALLOC, allocations); // the distance table's last
    // Nothing with a destructor may be alive between the checkpoint and the unwind.
    Bytes destination(8000);
    startMemoryInput(stream.data(), uint32_t(stream.size()));
    startMemoryOutput(destination.data(), uint32_t(destination.size()));
    volatile int result = -1;
    int code = ARM_ABORT_CHECKPOINT();
    if (code == 0) result = inflate();
    endMemoryOutput();
    endMemoryInput();
    clearFaults();
    EXPECT_EQ(code, ABORT_FAILED);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(lastBoxText(), "not enough memory");

    EXPECT_EQ(runInflate(caseNamed("Distance1Length258").make()).result, INFLATE_OK);
    EXPECT_EQ(releaseTrackedBlocks(), 0u);
    trackBlocks(false);
    setTranscript(nullptr);
    fclose(transcript);
}

TEST(Streams, MemoryDestinationIsNeverOverrun) {
    Bytes data = makeData(DataKind::text, 100000);
    Bytes stream = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    InflateRun run = runInflate(stream, Source::memory, 5000);
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_EQ(memoryOverrun, 1);
}

// Every prefix of a few streams: the result is 1, or 0 exactly when zlib also
// finds the whole stream in it; what was handed on is a prefix of the output;
// nothing hangs, nothing is read or written outside its buffer.
TEST(Streams, TruncatedAtEveryByte) {
    Bytes data = makeData(DataKind::text, 20000);
    Bytes mixed;
    {
        BitWriter w;
        w.storedBlock(false, Bytes(data.begin(), data.begin() + 300));
        w.bits(0, 1), w.bits(1, 2);
        for (int k = 0; k < 50; k++) w.fixedLiteral(data[size_t(k)]);
        fixedMatch(w, 285, 0, 0, 3, 0, 0);
        w.fixedLiteral(256);
        w.storedBlock(true, text("end"));
        mixed = w.done();
    }
    const Bytes streams[] = {zlibDeflate(data, 9, Z_DEFAULT_STRATEGY), libdeflateCompress(data, 12),
                             zlibDeflate(Bytes(data.begin(), data.begin() + 5000), 6, Z_FIXED), mixed};
    for (const Bytes& stream : streams) {
        InflateRun whole = runInflate(stream);
        ASSERT_EQ(whole.result, INFLATE_OK);
        for (size_t cut = 0; cut < stream.size(); cut++) {
            Bytes prefix(stream.begin(), stream.begin() + long(cut));
            bool complete = zlibInflate(prefix);
            for (Source source : {Source::memory, Source::file}) {
                if (source == Source::file && cut % 97 != 0) continue;
                InflateRun run = runInflate(prefix, source);
                ASSERT_EQ(run.result, complete ? INFLATE_OK : INFLATE_FORMAT_ERROR)
                    << "cut at " << cut << " of " << stream.size();
                ASSERT_LE(run.handedOn.size(), whole.handedOn.size());
                ASSERT_TRUE(std::equal(run.handedOn.begin(), run.handedOn.end(), whole.handedOn.begin()));
                // A failing need asks for at most three bytes that aren't there.
                ASSERT_LE(run.missingBytes, complete ? 1u : 3u);
            }
        }
    }
}

} // namespace
