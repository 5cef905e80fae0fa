// Reading the archive: the open archive file, disk changes of a spanned set, and
// the InputPump that hands an entry's data (or a block in memory) to its reader one
// byte at a time, refilling 2048 bytes at a time and never past the entry's data.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

const uint32_t PUMP_BUFFER_SIZE = 2048;
const uint32_t IO_BLOCK_SIZE = 2068; // allocated size of the input and output buffers

extern FileHandle archiveFile; // the self-extractor or the current volume; 0 none
extern uint16_t currentDisk;   // disk whose volume is open; 1 at start

extern uint8_t* inputBuffer;       // 2068 bytes from start-up; the pump uses 2048
extern const uint8_t* inputCursor; // next byte to deliver
extern int32_t inputCount;         // bytes at inputCursor not yet delivered
extern uint32_t inputRemaining;    // compressed bytes of the entry not yet read
extern int inputFromMemory;        // set while a resource block in memory is the source:
                                   // then nothing is ever read from the archive

// Where the walk reads the archive: the archive file, or a source that produces
// its bytes (a solid archive's inner archive, as it is decoded). A source
// returns the count read, short only at its end; with bytes null it skips them.
typedef int32_t (*ArchiveSource)(uint8_t* bytes, uint32_t count);
extern ArchiveSource archiveSource; // null: the archive file
int32_t readArchive(void* bytes, uint32_t count);
// Forward over distance bytes. In the file, larger moves than the 31-bit seek
// range are made in steps, so that a hostile size never turns into a backward
// move and a walk that never ends.
void skipArchive(uint32_t distance);

// All of the pump's state, for a caller that runs two pumps in turn: a decoder
// that reads an entry while the walk reads what it decodes.
struct InputPumpState {
    uint8_t* buffer;
    const uint8_t* cursor;
    int32_t count;
    uint32_t remaining;
    ArchiveSource source;
    int password; // passwordNeeded
    int aes;      // aesActive
};
// Exchanges the pump's state with *other.
void swapInputPump(InputPumpState* other);

uint32_t refillInput();
// Reads count bytes that follow the entry's data (an AES entry's authentication
// code) as they are, across a volume change like the data.
void readEntryBytes(uint8_t* bytes, uint32_t count);
// Ends an AES entry: what the pump holds was authenticated as it came in; the
// rest of the data is read and authenticated without being decrypted, then the
// code is read. True when authentic.
bool authenticateAesRest();

// Delivers the next byte into out and returns 8, or returns 0 at the end of the data.
inline int nextByte(uint16_t* out) {
    if (inputCount == 0 && refillInput() == 0) return 0;
    *out = *inputCursor++;
    inputCount--;
    return 8;
}

// Sets the pump to deliver a block in memory, and restores the archive source.
void startMemoryInput(const uint8_t* block, uint32_t length);
void endMemoryInput();

// Moves file to offset from its start; true only when it landed exactly there. An
// offset past 2 GiB never does (the failed seek's -1 must not pass for 0xFFFFFFFF).
bool seekExactly(FileHandle file, uint32_t offset);

void openArchive();
void changeDisk(uint16_t wanted, int exeNames);
const uint16_t NO_DISK = 0xFFFF;
uint16_t readDiskNumber(const char* drive);
// Reads exactly length bytes into text and terminates it; short: read error 1.
void readNameField(uint32_t length, char* text);
