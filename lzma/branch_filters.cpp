// The filters convert absolute targets back to relative ones by subtracting the
// instruction's position, in the very cases the encoder added it:
// - x86: a byte E8 or E9 whose 4-byte operand ends in 00 or FF (a near target),
//   unless an opcode byte among the 3 before it was left alone in a way that makes
//   this byte likely part of that instruction (the encoder kept the same record).
//   Where it was, the converted value is checked once more at the byte of that
//   earlier operand and, if it too looks like a near target, the conversion is
//   undone on the bits below it and done again. The 25th bit is spread over the
//   operand's top byte, which is how the encoder keeps it within 00/FF.
// - ARM64: BL carries a 26-bit word offset; ADRP a 21-bit page offset, converted
//   only where it lies within +-512 MiB (the encoder's own limit), so that the
//   rest of the bits stay as they were.
#include "branch_filters.h"

#include <string.h>

namespace {

// As large as an LZMA2 chunk's output commonly is: each piece passed on is a
// turn of the solid walk, which natively is a thread's hand-over.
const uint32_t FILTER_BUFFER_SIZE = 65536;

// The stage; one block at a time. Uninitialised data, not part of the file.
uint8_t filterBuffer[FILTER_BUFFER_SIZE]; // bytes not yet passed on, from filterPosition
uint32_t filterFill;                      // bytes in filterBuffer
uint32_t filterPosition;                  // position of filterBuffer[0]
uint32_t filterId;                        // FILTER_X86 or FILTER_ARM64
X86FilterState x86History;                // the x86 filter's memory
ByteSink filterNext;                      // where converted bytes go

// An operand's top byte that a near target has.
inline bool nearTop(uint32_t byte) {
    return byte == 0 || byte == 0xFF;
}

void storeLittleEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

} // namespace

uint32_t decodeX86(uint8_t* data, uint32_t size, uint32_t position, X86FilterState* history) {
    // For the skipped bits seen from an opcode: whether an instruction may start
    // here at all (only with a single earlier opcode byte), and how many bytes back
    // that opcode byte is (its operand's top byte then lies at 4 - that).
    static const uint8_t MAY_CONVERT[8] = {1, 1, 1, 0, 1, 0, 0, 0};
    static const uint8_t BYTES_BACK[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    uint32_t skipped = history->skipped, lastSeen = history->lastSeen;
    uint32_t i = 0;
    for (; i + 4 < size; i++) {
        if ((data[i] & 0xFE) != 0xE8) continue;
        uint32_t here = position + i;
        uint32_t gap = here - lastSeen;
        lastSeen = here;
        if (gap > 3) {
            skipped = 0;
        } else {
            skipped = (skipped << (gap - 1)) & 7;
            if (skipped && (!MAY_CONVERT[skipped] || nearTop(data[i + 4 - BYTES_BACK[skipped]]))) {
                skipped = (skipped << 1 & 7) | 1;
                continue;
            }
        }
        if (!nearTop(data[i + 4])) {
            skipped = (skipped << 1 & 7) | 1;
            continue;
        }
        uint32_t value = readLittleEndian32(data + i + 1), target;
        for (;;) {
            target = value - (here + 5);
            if (!skipped) break;
            uint32_t shift = 32 - 8 * BYTES_BACK[skipped];
            if (!nearTop((target >> (shift - 8)) & 0xFF)) break;
            value = target ^ ((1u << shift) - 1);
        }
        target = (target & 0x01FFFFFF) | (0u - (target >> 24 & 1)) << 24;
        storeLittleEndian32(data + i + 1, target);
        i += 4;
    }
    history->skipped = skipped;
    history->lastSeen = lastSeen;
    return size < 5 ? 0 : i;
}

uint32_t decodeArm64(uint8_t* data, uint32_t size, uint32_t position) {
    uint32_t i = 0;
    for (; i + 4 <= size; i += 4) {
        uint32_t pc = position + i;
        uint32_t instruction = readLittleEndian32(data + i);
        if ((instruction >> 26) == 0x25) { // BL
            instruction = 0x94000000 | ((instruction - (pc >> 2)) & 0x03FFFFFF);
        } else if ((instruction & 0x9F000000) == 0x90000000) { // ADRP
            uint32_t page = ((instruction >> 29) & 3) | ((instruction >> 3) & 0x001FFFFC);
            if ((page + 0x00020000) & 0x001C0000) continue;
            page -= pc >> 12;
            instruction = (instruction & 0x9000001F) | (page & 3) << 29 | (page & 0x0003FFFC) << 3 |
                          ((0u - (page & 0x00020000)) & 0x00E00000);
        } else {
            continue;
        }
        storeLittleEndian32(data + i, instruction);
    }
    return i;
}

void startBranchFilter(uint32_t id, uint32_t startOffset, ByteSink next) {
    filterId = id;
    filterNext = next;
    filterFill = 0;
    filterPosition = startOffset;
    x86History.skipped = 0;
    x86History.lastSeen = startOffset - 5; // far enough: nothing was left alone
}

void branchFilterBytes(const uint8_t* bytes, uint32_t count) {
    while (count) {
        uint32_t n = FILTER_BUFFER_SIZE - filterFill;
        if (n > count) n = count;
        memcpy(filterBuffer + filterFill, bytes, n);
        filterFill += n;
        bytes += n;
        count -= n;
        uint32_t done = filterId == FILTER_X86
                            ? decodeX86(filterBuffer, filterFill, filterPosition, &x86History)
                            : decodeArm64(filterBuffer, filterFill, filterPosition);
        if (done) filterNext(filterBuffer, done);
        filterFill -= done;
        filterPosition += done;
        memmove(filterBuffer, filterBuffer + done, filterFill);
    }
}

void finishBranchFilter() {
    if (filterFill) filterNext(filterBuffer, filterFill);
    filterFill = 0;
}
