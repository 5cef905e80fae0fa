// The OutputSink: the one place all uncompressed output passes. In file mode every
// full 2048-byte buffer moves the progress, runs the CRC, is written and followed
// by the abort poll; in memory mode the bytes just run on through a caller's block.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

extern uint8_t* outputBuffer;  // 2068 bytes from start-up; the sink uses 2048
extern uint8_t* outputCursor;  // where the next byte goes
extern int32_t outputFill;     // bytes stored since the last flush, 0 to 2048
extern int memoryMode;         // set by the resource loaders around an inflation
extern uint8_t* memoryLimit;   // memory mode: first byte the sink must not write
extern int memoryOverrun;      // memory mode: output was cut at memoryLimit

extern FileHandle outputFile;           // the file being written; 0 none
extern char entryName[UTF8_PATH_SIZE];  // stored name, then the output path
extern char outputName[UTF8_PATH_SIZE]; // the name messages and the status text use

extern uint32_t bytesWritten;  // grows by 2048 at each full file-mode flush
extern uint64_t entryOutput;   // bytes of the current entry written; extractEntry zeroes it
extern uint32_t progressMark;  // bytesWritten at the last progress step
extern uint32_t filesUnzipped; // file entries extracted in this run
extern uint32_t progressTotal; // the record's totalSize, set by runExtraction
extern int crcWanted;          // the entry's CRC is checked, so the sink computes it

// Takes the first n bytes of bytes (the inflater's window).
void putOutput(const uint8_t* bytes, uint32_t n);
void flushOutput();
// bytesWritten * 100 / progressTotal without overflow; 0 when progressTotal is 0.
uint32_t meterPercent();
// Sets the sink to write into a block in memory of the given size, and back.
void startMemoryOutput(uint8_t* block, uint32_t size);
void endMemoryOutput();
