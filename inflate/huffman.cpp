// Building and releasing the multi-level Huffman tables. Each build makes one
// chain of zero-filled allocations, primary table first; every allocation holds a
// header entry (link to the next table of the chain) followed by the table proper.
// A sub-table is only as wide as the codes under its prefix need, so most of a
// code resolves in the primary lookup and long codes cost one step per level.
#include "huffman.h"

#include "pipeline/abort.h"
#include "platform/platform.h"

const char NOT_ENOUGH_MEMORY_TEXT[] = "not enough memory";

const uint16_t bitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                              0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                              0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

const uint16_t lengthBases[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
// 99 in the last two rows makes 286 and 287 decode as invalid codes.
const uint16_t lengthExtraBits[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t distanceBases[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t distanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void freeHuffmanTable(HuffmanEntry* table) {
    while (table) {
        HuffmanEntry* header = table - 1;
        table = header->subtable;
        freeBlock(header);
    }
}

// Invariants of the walk below: the code is complete once the dummy codes are
// counted, so every slot of every table gets an entry; codes arrive in canonical
// order, so the first code under a new prefix has all later bits zero and its link
// index stays inside the parent; a deeper table only ever hangs below a table of
// the full width l, so that w = l * h is the number of bits resolved above level h.
int buildHuffmanTable(const uint16_t* lengths, uint16_t count, uint16_t simpleCount,
                      const uint16_t* bases, const uint16_t* extraBits, HuffmanEntry** table,
                      int32_t* lookupBits) {
    *table = nullptr;
    if (count > HUFFMAN_MAX_SYMBOLS) return HUFFMAN_OVERSUBSCRIBED;

    // Codes still to place, per length.
    int32_t lengthCount[HUFFMAN_MAX_BITS + 2];
    for (int L = 0; L <= HUFFMAN_MAX_BITS + 1; L++) lengthCount[L] = 0;
    for (uint32_t s = 0; s < count; s++) {
        if (lengths[s] > HUFFMAN_MAX_BITS) return HUFFMAN_OVERSUBSCRIBED;
        lengthCount[lengths[s]]++;
    }
    if (lengthCount[0] == count) {
        *lookupBits = 0;
        return HUFFMAN_COMPLETE;
    }

    int minLen = 1, maxLen = HUFFMAN_MAX_BITS;
    while (lengthCount[minLen] == 0) minLen++;
    while (lengthCount[maxLen] == 0) maxLen--;
    int l = *lookupBits;
    if (l < minLen) l = minLen;
    if (l > maxLen) l = maxLen;
    *lookupBits = l;

    int32_t y = 1 << minLen;
    for (int L = minLen; L < maxLen; L++) {
        y -= lengthCount[L];
        if (y < 0) return HUFFMAN_OVERSUBSCRIBED;
        y <<= 1;
    }
    y -= lengthCount[maxLen];
    if (y < 0) return HUFFMAN_OVERSUBSCRIBED;
    const int32_t dummyCodes = y;
    lengthCount[maxLen] += dummyCodes;

    // Used symbols by length, then by symbol number.
    uint16_t sorted[HUFFMAN_MAX_SYMBOLS];
    uint16_t offset[HUFFMAN_MAX_BITS + 2];
    offset[1] = 0;
    for (int L = 1; L <= HUFFMAN_MAX_BITS; L++)
        offset[L + 1] = uint16_t(offset[L] + (L == maxLen ? lengthCount[L] - dummyCodes : lengthCount[L]));
    const uint32_t usedSymbols = offset[HUFFMAN_MAX_BITS + 1];
    for (uint16_t s = 0; s < count; s++)
        if (lengths[s]) sorted[offset[lengths[s]]++] = s;

    HuffmanEntry* levelTable[HUFFMAN_MAX_BITS + 1]; // open tables, per level
    uint32_t levelSize[HUFFMAN_MAX_BITS + 1];       // their entry counts
    uint32_t prefix[HUFFMAN_MAX_BITS + 1];          // code bits that select each one
    HuffmanEntry* lastHeader = nullptr;
    int h = -1, w = -l;
    uint32_t code = 0; // bit-reversed: the first code bit in bit 0
    prefix[0] = 0;
    uint32_t next = 0; // index into sorted
    uint16_t lastValue = 0;

    for (int k = minLen; k <= maxLen; k++) {
        while (lengthCount[k] > 0) {
            while (k > w + l) {
                h++;
                w += l;
                int z = maxLen - w < l ? maxLen - w : l;
                int j = k - w;
                int32_t f = int32_t(1) << j;
                if (f > lengthCount[k]) {
                    f -= lengthCount[k];
                    int L = k;
                    while (j < z) {
                        j++;
                        f <<= 1;
                        L++;
                        if (lengthCount[L] >= f) break;
                        f -= lengthCount[L];
                    }
                }
                uint32_t size = uint32_t(1) << j;
                HuffmanEntry* header =
                    static_cast<HuffmanEntry*>(allocZeroed((size + 1) * sizeof(HuffmanEntry)));
                if (!header) {
                    freeHuffmanTable(*table);
                    *table = nullptr;
                    showFatal(NOT_ENOUGH_MEMORY_TEXT);
                }
                HuffmanEntry* t = header + 1;
                if (lastHeader) lastHeader->subtable = t;
                else *table = t;
                lastHeader = header;
                levelTable[h] = t;
                levelSize[h] = size;
                if (h > 0) {
                    prefix[h] = code;
                    HuffmanEntry& link = levelTable[h - 1][code >> (w - l)];
                    link.op = uint8_t(OP_LINK_BASE + j);
                    link.bits = uint8_t(l);
                    link.subtable = t;
                }
            }

            HuffmanEntry entry = {};
            entry.bits = uint8_t(k - w);
            if (next >= usedSymbols) {
                // A dummy code fills a slot no real code claims. Its value is only
                // ever read by the code-length reader, for the one-code case.
                entry.op = OP_INVALID;
                entry.value = lastValue;
            } else {
                uint16_t s = sorted[next++];
                if (s < simpleCount) {
                    entry.value = s;
                    entry.op = s < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                } else {
                    entry.value = bases[s - simpleCount];
                    entry.op = uint8_t(extraBits[s - simpleCount] & 0xFF);
                }
                lastValue = entry.value;
            }
            for (uint32_t index = code >> w; index < levelSize[h]; index += uint32_t(1) << (k - w))
                levelTable[h][index] = entry;

            uint32_t mask = uint32_t(1) << (k - 1);
            while (code & mask) {
                code ^= mask;
                mask >>= 1;
            }
            code |= mask;
            while ((code & ((uint32_t(1) << w) - 1)) != prefix[h]) {
                h--;
                w -= l;
            }
            lengthCount[k]--;
        }
    }
    return dummyCodes != 0 && maxLen != 1 ? HUFFMAN_INCOMPLETE : HUFFMAN_COMPLETE;
}
