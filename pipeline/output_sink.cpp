#include "output_sink.h"

#include <string.h>

#include "abort.h"
#include "crc32.h"
#include "platform/dialog.h"

uint8_t* outputBuffer;
uint8_t* outputCursor;
int32_t outputFill;
int memoryMode;
uint8_t* memoryLimit;
int memoryOverrun;

FileHandle outputFile;
char entryName[UTF8_PATH_SIZE];
char outputName[UTF8_PATH_SIZE];

uint32_t bytesWritten;
uint64_t entryOutput;
uint32_t progressMark;
uint32_t filesUnzipped;
uint32_t progressTotal;
int crcWanted = 1;

const int32_t SINK_SIZE = 2048;
const uint32_t PROGRESS_STEP = 0x10000;

void startMemoryOutput(uint8_t* block, uint32_t size) {
    outputCursor = block;
    outputFill = 0;
    memoryLimit = block + size;
    memoryOverrun = 0;
    memoryMode = 1;
}

void endMemoryOutput() { memoryMode = 0; }

// In memory mode the destination's size bounds the copy: what would land past it
// is dropped and noted, so a damaged resource stream can never overrun its block.
static void putMemory(const uint8_t* bytes, uint32_t n) {
    uint32_t room = uint32_t(memoryLimit - outputCursor);
    if (n > room) {
        n = room;
        memoryOverrun = 1;
    }
    memcpy(outputCursor, bytes, n);
    outputCursor += n;
}

void putOutput(const uint8_t* bytes, uint32_t n) {
    if (memoryMode) {
        putMemory(bytes, n);
        return;
    }
    while (n) {
        uint32_t part = uint32_t(SINK_SIZE - outputFill);
        if (part > n) part = n;
        memcpy(outputCursor, bytes, part);
        outputCursor += part;
        outputFill += int32_t(part);
        bytes += part;
        n -= part;
        if (outputFill == SINK_SIZE) flushOutput();
    }
}

// A 64-by-32-bit division done bit by bit: it runs once per 64 KiB of output, and
// spares the stub the compiler's 64-bit division routines.
static uint64_t divide(uint64_t dividend, uint32_t divisor) {
    uint64_t quotient = 0, remainder = 0;
    for (int bit = 63; bit >= 0; bit--) {
        remainder = remainder << 1 | ((dividend >> bit) & 1);
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= uint64_t(1) << bit;
        }
    }
    return quotient;
}

uint32_t meterPercent() {
    if (progressTotal == 0) return 0;
    return uint32_t(divide(uint64_t(bytesWritten) * 100, progressTotal));
}

void flushOutput() {
    if (memoryMode) {
        outputFill = 0;
        return;
    }
    bytesWritten += uint32_t(outputFill);
    entryOutput += uint32_t(outputFill);
    if (bytesWritten >= progressMark + PROGRESS_STEP) {
        progressMark = bytesWritten;
        showProgressStep(meterPercent());
    }
    if (crcWanted) crcUpdate(outputBuffer, uint32_t(outputFill));
    checkWrite(writeFile(outputFile, outputBuffer, uint32_t(outputFill)), outputFill);
    outputCursor = outputBuffer;
    outputFill = 0;
}
