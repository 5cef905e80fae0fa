// The table builder: the edge cases as a table, then random codes checked slot by
// slot against the canonical code assignment, then exhausted memory.
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "faults.h"
#include "inflate/huffman.h"
#include "inflate_support.h"
#include "pipeline/abort.h"
#include "posix_platform.h"

namespace {

typedef std::vector<uint16_t> Lengths;

// Expands (count, length) pairs in order: {{5, 0}, {1, 1}, {13, 0}} gives 19 lengths with only
// symbol 5 of length 1.
Lengths repeat(std::initializer_list<std::pair<int, int>> runs) {
    Lengths out;
    for (auto run : runs) out.insert(out.end(), size_t(run.first), uint16_t(run.second));
    return out;
}

// The fixed literal/length code: symbols 0-143 take 8 bits, 144-255 take 9, 256-279 take 7 and
// 280-287 take 8, 288 lengths in all.
Lengths fixedLiteralLengths() { return repeat({{144, 8}, {112, 9}, {24, 7}, {8, 8}}); }

// Symbols below simpleCount decode as themselves; symbol s at or above it takes bases and
// extraBits at s - simpleCount. With simpleCount 0, every distance symbol goes through the tables.
struct Alphabet {
    uint16_t simpleCount;
    const uint16_t* bases;
    const uint16_t* extraBits;
};
const Alphabet codeLengthAlphabet{19, nullptr, nullptr};
const Alphabet literalAlphabet{257, lengthBases, lengthExtraBits};
const Alphabet distanceAlphabet{0, distanceBases, distanceExtraBits};
const Alphabet allSimple{HUFFMAN_MAX_SYMBOLS, nullptr, nullptr};

struct Built {
    int result;
    int32_t width;
    HuffmanEntry* table;
    // Counted as FAULT_ALLOC calls since startCounting, so every allocation the build makes is
    // included.
    long blocks; // allocations of the build
};

// Counts the build's allocations; tracks its blocks so that a leak shows.
void startCounting() {
    clearFaults();
    trackBlocks(true);
    // Frees what earlier tests left tracked, so a later count of zero speaks for this build alone.
    releaseTrackedBlocks();
}

Built build(const Lengths& lengths, const Alphabet& a, int32_t requested) {
    startCounting();
    Built b;
    // In and out: the requested width goes in, and the builder overwrites it with the width it
    // used.
    b.width = requested;
    b.result = buildHuffmanTable(lengths.data(), uint16_t(lengths.size()), a.simpleCount, a.bases,
                                 a.extraBits, &b.table, &b.width);
    b.blocks = long(callCount(FAULT_ALLOC));
    return b;
}

// The entry that a stream beginning with pattern (first bit lowest) reaches, and
// the bits it takes in all; null for an invalid code.
const HuffmanEntry* lookUp(const HuffmanEntry* table, int32_t width, uint32_t pattern, int* used) {
    const HuffmanEntry* e = &table[pattern & bitMask[width]];
    int consumed = 0;
    while (e->op > OP_LINK_BASE) {
        if (e->op == OP_INVALID) return nullptr;
        consumed += e->bits;
        e = &e->subtable[(pattern >> consumed) & bitMask[e->op - OP_LINK_BASE]];
    }
    *used = consumed + e->bits;
    return e;
}

// Canonical codes bit-reversed, so that the first code bit is the lowest.
std::vector<uint32_t> streamOrderCodes(const Lengths& lengths) {
    std::vector<uint32_t> codes = canonicalCodes(lengths);
    for (size_t s = 0; s < lengths.size(); s++) {
        uint32_t reversed = 0;
        for (int k = 0; k < lengths[s]; k++) reversed |= ((codes[s] >> k) & 1) << (lengths[s] - 1 - k);
        codes[s] = reversed;
    }
    return codes;
}

// Every pattern of maxLen bits reaches the symbol whose code begins it, or an
// invalid entry when no code does.
void expectDecodesCanonically(const Lengths& lengths, const Alphabet& a, const Built& b) {
    int maxLen = 0;
    for (uint16_t l : lengths) maxLen = std::max(maxLen, int(l));
    std::vector<uint32_t> codes = streamOrderCodes(lengths);
    std::vector<int> owner(size_t(1) << maxLen, -1);
    for (size_t s = 0; s < lengths.size(); s++) {
        int l = lengths[s];
        if (!l) continue;
        for (uint32_t rest = 0; rest < (1u << (maxLen - l)); rest++)
            owner[codes[s] | (rest << l)] = int(s);
    }
    for (uint32_t pattern = 0; pattern < owner.size(); pattern++) {
        int used = 0;
        const HuffmanEntry* e = lookUp(b.table, b.width, pattern, &used);
        int s = owner[pattern];
        // Symbols with 99 extra bits (286 and 287) are invalid codes by design.
        bool invalid = s < 0 || (s >= a.simpleCount && a.extraBits[s - a.simpleCount] == OP_INVALID);
        if (invalid) {
            ASSERT_EQ(e, nullptr) << "pattern " << pattern << " claims no code";
            continue;
        }
        ASSERT_NE(e, nullptr) << "pattern " << pattern << " symbol " << s;
        ASSERT_EQ(used, lengths[size_t(s)]);
        // In allSimple only 256 symbols have lengths, so all of them are literals; 256 is
        // end-of-block only in the literal alphabet.
        if (s < a.simpleCount) {
            ASSERT_EQ(e->value, s);
            ASSERT_EQ(e->op, s < 256 ? OP_LITERAL : OP_END_OF_BLOCK);
        } else {
            ASSERT_EQ(e->value, a.bases[s - a.simpleCount]);
            ASSERT_EQ(e->op, uint8_t(a.extraBits[s - a.simpleCount]));
        }
    }
}

struct TableCase {
    const char* name;
    Lengths lengths;
    Alphabet alphabet;
    int32_t requestedWidth;
    int result;
    int32_t width;  // returned width
    bool hasTable;
};

class HuffmanCases : public ::testing::TestWithParam<TableCase> {};

// An over-subscribed code must allocate nothing and return no table; every other result must leave
// no tracked block once its table is freed.
TEST_P(HuffmanCases, BuildsAsDescribed) {
    const TableCase& c = GetParam();
    Built b = build(c.lengths, c.alphabet, c.requestedWidth);
    EXPECT_EQ(b.result, c.result);
    if (c.result == HUFFMAN_OVERSUBSCRIBED) {
        EXPECT_EQ(b.table, nullptr);
        EXPECT_EQ(b.blocks, 0);
        return;
    }
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.table != nullptr, c.hasTable);
    if (b.table) expectDecodesCanonically(c.lengths, c.alphabet, b);
    freeHuffmanTable(b.table);
    EXPECT_EQ(releaseTrackedBlocks(), 0u);
}

// Worked widths: 256 codes of 8 bits raise a requested 7 to 8; lengths 1, 2, 3, 3 lower a
// requested 9 to 3. Thirty 5-bit codes fill 30 of 32 slots, so the code is incomplete; three 1-bit
// codes need 3 of 2 slots, so it is over-subscribed. Lengths 1 to 14 once and 15 twice sum exactly
// to 1, so that code is complete.
const TableCase tableCases[] = {
    {"AllZero", Lengths(19, 0), codeLengthAlphabet, 7, HUFFMAN_COMPLETE, 0, false},
    {"OneCodeOfLength1", repeat({{5, 0}, {1, 1}, {13, 0}}), codeLengthAlphabet, 7, HUFFMAN_COMPLETE, 1, true},
    {"OneCodeOfLength2", repeat({{5, 0}, {1, 2}, {13, 0}}), codeLengthAlphabet, 7, HUFFMAN_INCOMPLETE, 2, true},
    {"ThreeCodesOfLength1", repeat({{3, 1}, {16, 0}}), codeLengthAlphabet, 7, HUFFMAN_OVERSUBSCRIBED, 0, false},
    {"FixedLiteral", fixedLiteralLengths(), literalAlphabet, 7, HUFFMAN_COMPLETE, 7, true},
    {"FixedDistance", Lengths(30, 5), distanceAlphabet, 5, HUFFMAN_INCOMPLETE, 5, true},
    {"WidthRaisedToShortest", Lengths(256, 8), allSimple, 7, HUFFMAN_COMPLETE, 8, true},
    {"WidthLoweredToLongest", repeat({{1, 1}, {1, 2}, {2, 3}}), codeLengthAlphabet, 9, HUFFMAN_COMPLETE, 3, true},
    {"IncompleteWithGaps", repeat({{1, 0}, {1, 2}, {3, 0}, {1, 3}, {1, 4}, {12, 0}}), codeLengthAlphabet, 7,
     HUFFMAN_INCOMPLETE, 4, true},
    {"LongCodesThreeLevels", repeat({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8},
                                     {1, 9}, {1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 14}, {2, 15}}),
     distanceAlphabet, 6, HUFFMAN_COMPLETE, 6, true},
};

INSTANTIATE_TEST_SUITE_P(Huffman, HuffmanCases, ::testing::ValuesIn(tableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             return std::string(info.param.name);
                         });

// A single 1-bit code makes a table of width 1 with one allocation: slot 0 decodes symbol 5, slot
// 1 is invalid.
TEST(Huffman, OneCodeCaseHasTwoEntriesSecondInvalid) {
    Built b = build(repeat({{5, 0}, {1, 1}, {13, 0}}), codeLengthAlphabet, 7);
    ASSERT_EQ(b.blocks, 1);
    EXPECT_EQ(b.table[0].op, OP_LITERAL);
    EXPECT_EQ(b.table[0].value, 5);
    EXPECT_EQ(b.table[1].op, OP_INVALID);
    EXPECT_EQ(b.table[1].value, 5); // what the code-length reader takes
    EXPECT_EQ(b.table[1].bits, 1);
    freeHuffmanTable(b.table);
}

TEST(Huffman, FixedTablesHaveTheDescribedSlots) {
    Built lit = build(fixedLiteralLengths(), literalAlphabet, 7);
    // Symbol 256 has the 7-bit code of all zeros, so it sits at slot 0 and takes 7 bits.
    EXPECT_EQ(lit.table[0].op, OP_END_OF_BLOCK); // code 0000000
    EXPECT_EQ(lit.table[0].bits, 7);
    // 286 and 287 are 11000110 and 11000111: below the primary slot of 1100011.
    int used;
    for (uint32_t code : {0xC6u, 0xC7u}) {
        uint32_t reversed = 0;
        for (int k = 0; k < 8; k++) reversed |= ((code >> k) & 1) << (7 - k);
        EXPECT_EQ(lookUp(lit.table, lit.width, reversed, &used), nullptr) << code;
    }
    // Sub-tables of the fixed literal code are 2 and 4 entries wide only.
    long subtableEntries = 0;
    // 128 = 2^7 primary slots, the width used for the fixed literal table.
    for (int k = 0; k < 128; k++)
        if (lit.table[k].op > OP_LINK_BASE && lit.table[k].op != OP_INVALID) {
            int width = lit.table[k].op - OP_LINK_BASE;
            EXPECT_TRUE(width == 1 || width == 2) << k;
            subtableEntries += 1 << width;
        }
    // 152 eight-bit codes in pairs below 76 prefixes, 112 nine-bit codes in fours below 28.
    EXPECT_EQ(subtableEntries, 76 * 2 + 28 * 4);
    freeHuffmanTable(lit.table);

    Built dist = build(Lengths(30, 5), distanceAlphabet, 5);
    // Codes 30 and 31, 11110 and 11111, are unused; reversed they are 01111 = 15 and 11111 = 31,
    // the only invalid slots.
    for (int k = 0; k < 32; k++)
        EXPECT_EQ(dist.table[k].op == OP_INVALID, k == 15 || k == 31) << k;
    freeHuffmanTable(dist.table);
}

// Random codes: complete ones made by splitting leaves, then made incomplete or
// over-subscribed; alphabets and requested widths as the inflater uses them.
TEST(Huffman, RandomCodesDecodeCanonically) {
    // A fixed seed makes the 600 rounds the same on every run.
    std::mt19937 random(20240611);
    const Alphabet* alphabets[] = {&codeLengthAlphabet, &literalAlphabet, &distanceAlphabet};
    const uint16_t sizes[] = {19, 288, 30};
    const int32_t widths[] = {7, 9, 6};
    int outcomes[3] = {0, 0, 0};
    for (int round = 0; round < 600; round++) {
        int kind = round % 3;
        uint16_t size = sizes[kind];
        std::vector<int> leaves = {0};
        int wanted = 1 + int(random() % size);
        // Splitting a leaf at depth d into two at d + 1 keeps the code complete; a split stops at
        // depth 15.
        while (int(leaves.size()) < wanted) {
            size_t pick = random() % leaves.size();
            if (leaves[pick] == 15) break;
            int depth = ++leaves[pick];
            leaves.push_back(depth);
        }
        // Only reached when wanted is 1: the single depth-0 leaf gets a random length, complete
        // only when that length is 1.
        if (leaves.size() == 1) leaves[0] = 1 + int(random() % 15);
        int twist = int(random() % 3);
        // Dropping a leaf leaves the code incomplete; adding one at any length makes it
        // over-subscribed.
        if (twist == 1 && leaves.size() > 2) leaves.pop_back();
        if (twist == 2 && int(leaves.size()) < size) leaves.push_back(1 + int(random() % 15));
        Lengths lengths(size, 0);
        std::vector<uint16_t> symbols(size);
        for (uint16_t s = 0; s < size; s++) symbols[s] = s;
        std::shuffle(symbols.begin(), symbols.end(), random);
        for (size_t k = 0; k < leaves.size(); k++) lengths[symbols[k]] = uint16_t(leaves[k]);

        Built b = build(lengths, *alphabets[kind], widths[kind]);
        // Indexes outcomes by the result, so results are taken to be 0, 1 or 2, and each must come
        // up more than 50 times.
        outcomes[b.result]++;
        if (b.result == HUFFMAN_OVERSUBSCRIBED) {
            ASSERT_EQ(b.blocks, 0);
            continue;
        }
        expectDecodesCanonically(lengths, *alphabets[kind], b);
        if (HasFatalFailure()) return;
        freeHuffmanTable(b.table);
        ASSERT_EQ(releaseTrackedBlocks(), 0u);
    }
    EXPECT_GT(outcomes[0], 50);
    EXPECT_GT(outcomes[1], 50);
    EXPECT_GT(outcomes[2], 50);
}

TEST(Huffman, ReleaseFreesTheWholeChain) {
    Built b = build(fixedLiteralLengths(), literalAlphabet, 7);
    ASSERT_EQ(b.result, HUFFMAN_COMPLETE);
    // 1 + 76 + 28 = 105 allocations for the fixed literal table.
    EXPECT_EQ(b.blocks, 1 + 76 + 28); // the primary table, then its sub-tables
    freeHuffmanTable(b.table);
    EXPECT_EQ(releaseTrackedBlocks(), 0u);
    // A null table must be accepted and do nothing.
    freeHuffmanTable(nullptr);
}

// Out of memory at each allocation of a build: the message, the unwind, and
// nothing left allocated.
TEST(Huffman, ExhaustedMemoryReleasesAndReportsFatally) {
    FILE* sink = tmpfile();
    setTranscript(sink);
    Lengths lengths = fixedLiteralLengths();
    // Fails the primary table allocation, the first sub-table's and the 20th sub-table's, so
    // unwinds happen with 0, 1 and 20 blocks already allocated.
    for (uint32_t successes : {0, 1, 20}) {
        startCounting();
        int boxesBefore = boxCount();
        failCallAt(FAULT_ALLOC, successes + 1);
        HuffmanEntry* table = nullptr;
        int32_t width = 7;
        // volatile so its value holds after control comes back to the checkpoint; it stays -1
        // because the failing build never returns.
        volatile int returned = -1;
        // Gives 0 on the first pass; when the build unwinds, control comes back here with the
        // abort code, so the build is skipped.
        int code = ARM_ABORT_CHECKPOINT();
        if (code == 0)
            returned = buildHuffmanTable(lengths.data(), 288, 257, lengthBases, lengthExtraBits,
                                         &table, &width);
        clearFaults();
        EXPECT_EQ(code, ABORT_FAILED) << successes;
        EXPECT_EQ(returned, -1);
        EXPECT_EQ(boxCount(), boxesBefore + 1);
        EXPECT_EQ(lastBoxText(), "not enough memory");
        EXPECT_EQ(releaseTrackedBlocks(), 0u) << successes;
    }
    trackBlocks(false);
    setTranscript(nullptr);
    fclose(sink);
}

} // namespace
