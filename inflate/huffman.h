// Multi-level decoding tables for the canonical Huffman codes of deflate. A table
// answers a lookup of a fixed number of bits (the primary width); longer codes go
// on in sub-tables reached through link entries. Tables are built per block and
// released when the block ends; nothing is cached.
//
// Code bits are taken from the least significant end of the bit buffer in stream
// order, so a table index holds the first code bit in its lowest position.
#pragma once

#include <stdint.h>

// The kinds of entry (op); 0 to 13 are lengths or distances with that many extra bits.
enum : uint8_t {
    OP_END_OF_BLOCK = 15,
    OP_LITERAL = 16,  // also every symbol of an all-simple alphabet
    OP_LINK_BASE = 16, // 17 to 32: a link to a sub-table indexed by op - 16 bits
    OP_INVALID = 99,
};

struct HuffmanEntry {
    uint8_t op;   // see above
    uint8_t bits; // code bits this entry accounts for at its level; a link: its table's width
    union {
        uint16_t value;          // literal byte, symbol, or base length or distance
        HuffmanEntry* subtable;  // links: the next-level table; headers: the next table
    };
};

const int HUFFMAN_MAX_BITS = 15;
const uint16_t HUFFMAN_MAX_SYMBOLS = 288;

// 2^n - 1 for n = 0 to 16.
extern const uint16_t bitMask[17];
// Symbols 257 to 287. 286 and 287 only exist in the fixed code and are invalid.
extern const uint16_t lengthBases[31];
extern const uint16_t lengthExtraBits[31];
// Symbols 0 to 29.
extern const uint16_t distanceBases[30];
extern const uint16_t distanceExtraBits[30];
// The order in which a dynamic block sends its code-length code lengths.
extern const uint8_t codeLengthOrder[19];

enum { HUFFMAN_COMPLETE = 0, HUFFMAN_INCOMPLETE = 1, HUFFMAN_OVERSUBSCRIBED = 2 };

// Builds the table for count code lengths (each 0 to 15, 0: no code). Symbols below
// simpleCount stand for themselves; the others take bases and extraBits, indexed by
// symbol - simpleCount. lookupBits is the requested primary width in, the width the
// caller must use out. Results: 0 complete (or one code of length 1); 1 incomplete,
// table built, the caller releases it; 2 over-subscribed, nothing allocated. All
// lengths 0: result 0, no table, width 0. Out of memory does not return.
int buildHuffmanTable(const uint16_t* lengths, uint16_t count, uint16_t simpleCount,
                      const uint16_t* bases, const uint16_t* extraBits, HuffmanEntry** table,
                      int32_t* lookupBits);
// Releases every table of the build that returned table; null does nothing.
void freeHuffmanTable(HuffmanEntry* table);

extern const char NOT_ENOUGH_MEMORY_TEXT[];
