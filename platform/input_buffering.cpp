#include "input_buffering.h"

#include <string.h>

// The piece holds the file's bytes from pieceStart on: pieceFill of them, the
// engine at pieceCursor. The system's position is pieceStart + pieceFill.
static FileHandle pieceFile; // 0: nothing buffered
static uint32_t pieceStart;
static uint32_t pieceFill;
static uint32_t pieceCursor;
static uint8_t piece[INPUT_PIECE_SIZE];

// Puts the system's position of the buffered file back where the engine left it.
static void releasePiece() {
    if (pieceFile && pieceCursor != pieceFill)
        seekInSystem(pieceFile, int32_t(pieceStart + pieceCursor), SEEK_FROM_START);
    pieceFile = 0;
}

int32_t bufferedRead(FileHandle file, void* buffer, uint32_t count) {
    if (file != pieceFile) {
        releasePiece();
        int32_t at = seekInSystem(file, 0, SEEK_FROM_CURRENT);
        if (at < 0) return -1;
        pieceFile = file;
        pieceStart = uint32_t(at);
        pieceFill = pieceCursor = 0;
    }
    uint8_t* to = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (pieceCursor == pieceFill) {
            int32_t got = readFromSystem(file, piece, INPUT_PIECE_SIZE);
            if (got < 0) {
                pieceFile = 0; // the system's position is not known any more
                return -1;
            }
            pieceStart += pieceFill;
            pieceFill = uint32_t(got);
            pieceCursor = 0;
            if (got == 0) break;
        }
        uint32_t part = pieceFill - pieceCursor;
        if (part > count - done) part = count - done;
        memcpy(to + done, piece + pieceCursor, part);
        pieceCursor += part;
        done += part;
    }
    return int32_t(done);
}

int32_t bufferedSeek(FileHandle file, int32_t offset, SeekOrigin origin) {
    if (file == pieceFile) {
        // Where the seek lands, from the piece's start; in 32 bits, a landing
        // outside the piece comes out larger than pieceFill.
        uint32_t landing = pieceCursor + uint32_t(offset);
        if (origin == SEEK_FROM_START) landing = offset < 0 ? ~0u : uint32_t(offset) - pieceStart;
        if (origin != SEEK_FROM_END && landing <= pieceFill) {
            pieceCursor = landing;
            return int32_t(pieceStart + landing);
        }
        // Anything else is the system's to answer, from where the engine left the file.
        releasePiece();
    }
    return seekInSystem(file, offset, origin);
}

void forgetBuffered(FileHandle file) {
    if (file == pieceFile) pieceFile = 0;
}
