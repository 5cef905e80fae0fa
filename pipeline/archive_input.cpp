#include "archive_input.h"

#include "abort.h"
#include "aes_decryption.h"
#include "decryption.h"
#include "startup/process_state.h"

FileHandle archiveFile;
uint16_t currentDisk = 1;

uint8_t* inputBuffer;
const uint8_t* inputCursor;
int32_t inputCount;
uint32_t inputRemaining;
int inputFromMemory;
ArchiveSource archiveSource;

int32_t readArchive(void* bytes, uint32_t count) {
    if (archiveSource) return archiveSource(static_cast<uint8_t*>(bytes), count);
    return readFile(archiveFile, bytes, count);
}

void skipArchive(uint32_t distance) {
    if (archiveSource) {
        archiveSource(nullptr, distance);
        return;
    }
    const uint32_t step = 0x7FFFFFFF;
    while (distance > step) {
        seekFile(archiveFile, int32_t(step), SEEK_FROM_CURRENT);
        distance -= step;
    }
    if (distance) seekFile(archiveFile, int32_t(distance), SEEK_FROM_CURRENT);
}

void swapInputPump(InputPumpState* other) {
    InputPumpState now = {inputBuffer,   inputCursor,    inputCount, inputRemaining,
                          archiveSource, passwordNeeded, aesActive};
    inputBuffer = other->buffer;
    inputCursor = other->cursor;
    inputCount = other->count;
    inputRemaining = other->remaining;
    archiveSource = other->source;
    passwordNeeded = other->password;
    aesActive = other->aes;
    *other = now;
}

void startMemoryInput(const uint8_t* block, uint32_t length) {
    inputCursor = block;
    inputCount = int32_t(length);
    inputFromMemory = 1;
}

void endMemoryInput() {
    inputCursor = nullptr;
    inputCount = 0;
    inputFromMemory = 0;
}

bool seekExactly(FileHandle file, uint32_t offset) {
    if (offset > 0x7FFFFFFF) return false;
    return seekFile(file, int32_t(offset), SEEK_FROM_START) == int32_t(offset);
}

void openArchive() {
    archiveFile = openFileRead(archivePath, true);
    if (archiveFile == FILE_ERROR) {
        archiveFile = 0;
        showHeaderCorrupt();
    }
}

// Reads up to n bytes of the entry's data into buffer, going on to the next volume
// of a spanned set when this one ends; at least one byte, or a read error.
static uint32_t readEntryData(uint8_t* buffer, uint32_t n) {
    int32_t r = readArchive(buffer, n);
    if (!spannedArchive || r == -1) {
        if (r != int32_t(n)) showReadError(2);
    } else if (uint32_t(r) < n) {
        changeDisk(uint16_t(currentDisk + 1), exeVolumes);
        if (r == 0) r = readFile(archiveFile, buffer, n);
        // A next volume that yields nothing at all is as broken as a failed read.
        if (r <= 0) showReadError(2);
    }
    inputRemaining -= uint32_t(r);
    return uint32_t(r);
}

uint32_t refillInput() {
    // A resource stream may ask for one byte past its end; that byte must come
    // from nowhere, least of all from an entry skipped earlier.
    if (inputFromMemory || inputRemaining == 0) {
        inputCount = 0;
        return 0;
    }
    uint32_t n = inputRemaining < PUMP_BUFFER_SIZE ? inputRemaining : PUMP_BUFFER_SIZE;
    uint32_t r = readEntryData(inputBuffer, n);
    inputCursor = inputBuffer;
    if (aesActive)
        aesDecryptBytes(inputBuffer, r);
    else if (passwordNeeded)
        decryptBytes(inputBuffer, r);
    inputCount = int32_t(r);
    return r;
}

void readEntryBytes(uint8_t* bytes, uint32_t count) {
    inputRemaining = count;
    while (inputRemaining)
        bytes += readEntryData(bytes, inputRemaining);
}

bool authenticateAesRest() {
    inputCount = 0;
    while (inputRemaining) {
        uint32_t n = inputRemaining < PUMP_BUFFER_SIZE ? inputRemaining : PUMP_BUFFER_SIZE;
        aesAuthenticateBytes(inputBuffer, readEntryData(inputBuffer, n));
    }
    uint8_t code[AES_CODE_SIZE];
    readEntryBytes(code, AES_CODE_SIZE);
    return endAesEntry(code);
}
