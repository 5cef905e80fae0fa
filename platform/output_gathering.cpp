#include "output_gathering.h"

#include <string.h>

// The one file whose output is held, and its piece; written by gatherOutput and
// the write-outs. The piece is zero-filled data, not part of the program file.
static FileHandle gatherFile;      // 0: nothing held
static uint32_t gatherFill;        // bytes held
static bool gatherFailed;          // a write-out of gatherFile came up short
static uint8_t gatherPiece[OUTPUT_GATHER_SIZE];

// After a failure nothing more goes to the file: it keeps the prefix it has.
static bool writeOut() {
    if (gatherFill && !gatherFailed &&
        writeToSystem(gatherFile, gatherPiece, gatherFill) != int32_t(gatherFill))
        gatherFailed = true;
    gatherFill = 0;
    return !gatherFailed;
}

bool writeOutGathered(FileHandle file) {
    if (!gatherFile || (file && file != gatherFile)) return true;
    return writeOut();
}

bool endGathering(FileHandle file) {
    if (file != gatherFile) return true;
    bool written = writeOut();
    gatherFile = 0;
    gatherFailed = false;
    return written;
}

int32_t gatherOutput(FileHandle file, const void* bytes, uint32_t count) {
    if (file != gatherFile) {
        endGathering(gatherFile);
        gatherFile = file;
    }
    if (gatherFailed) return -1;
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    for (uint32_t left = count; left;) {
        uint32_t part = OUTPUT_GATHER_SIZE - gatherFill;
        if (part > left) part = left;
        memcpy(gatherPiece + gatherFill, from, part);
        gatherFill += part;
        from += part;
        left -= part;
        if (gatherFill == OUTPUT_GATHER_SIZE && !writeOut()) return -1;
    }
    return int32_t(count);
}
