// The branch filters of the .xz format, in the decoding direction: executable code
// whose relative branch targets the encoder made absolute gets them back relative.
// x86 (id 0x04): the 32-bit operands of CALL (E8) and JMP (E9); ARM64 (id 0x0A):
// the immediates of BL and ADRP. Positions count from the start of a block's
// output, plus the filter's start offset.
#pragma once

#include <stdint.h>

#include "lzma_internal.h"

const uint32_t FILTER_X86 = 0x04;
const uint32_t FILTER_ARM64 = 0x0A;

// What the x86 filter remembers from one call to the next.
struct X86FilterState {
    uint32_t skipped;  // bit k: the opcode byte k + 1 before the last one looked at was
                       // left alone; only the low 3 bits mean anything
    uint32_t lastSeen; // position of the last E8/E9 byte looked at
};

// Converts in place what of data[0, size) can be decided now, data[0] standing at
// position; returns how many bytes are final. x86 decides all but the last 4
// bytes (an operand may still follow); ARM64 takes whole 4-byte instructions.
uint32_t decodeX86(uint8_t* data, uint32_t size, uint32_t position, X86FilterState* history);
uint32_t decodeArm64(uint8_t* data, uint32_t size, uint32_t position);

// The filter as a stage of the output: bytes in, converted bytes on to next. The
// last bytes of a block, which no instruction can follow, pass unconverted.
void startBranchFilter(uint32_t id, uint32_t startOffset, ByteSink next);
void branchFilterBytes(const uint8_t* bytes, uint32_t count);
void finishBranchFilter();
