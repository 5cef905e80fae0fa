// The decoder's failures reach the walk at its next read: a damaged stream is
// the damaged-file message for the file being written (or the solid entry's
// own name between files), an unwind inside the decoder (a read error, with
// its box shown) leaves the walk with the same code.
#include "decoded_archive.h"

#include <string.h>

#include "lzma/lzma_decoder.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "pipeline/output_sink.h"
#include "platform/coroutine.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/process_state.h"

static uint32_t outputBound;
static const uint8_t* decoded; // bytes handed on, not read by the walk yet
static uint32_t decodedLeft;
static int decoderOpen;
static int decoderEnded;
static int decoderResult; // an LZMA_DECODE_ result, or minus an unwind code
static int stopDecoder;   // set for the decoder's last turn after an unwind
static InputPumpState otherPump;
static JumpBuffer otherResume; // the abort checkpoint of the side not running
static uint8_t walkBuffer[IO_BLOCK_SIZE];

// The decoder's last stage: its bytes wait for the walk.
static void handToWalk(const uint8_t* bytes, uint32_t count) {
    decoded = bytes;
    decodedLeft = count;
    yieldCoroutine();
    if (stopDecoder) leaveToCheckpoint(ABORT_FAILED);
}

static void runDecoder() {
    int code = ARM_ABORT_CHECKPOINT();
    if (code == 0)
        decoderResult = xzDecode(outputBound);
    else
        decoderResult = -code;
    decodedLeft = 0;
    decoderEnded = 1;
}

static void changeSides() {
    swapInputPump(&otherPump);
    JumpBuffer resume;
    memcpy(&resume, &abortCheckpoint.resume, sizeof(JumpBuffer));
    memcpy(&abortCheckpoint.resume, &otherResume, sizeof(JumpBuffer));
    memcpy(&otherResume, &resume, sizeof(JumpBuffer));
}

static void decoderTurn() {
    changeSides();
    resumeCoroutine();
    changeSides();
}

static void failDecoding() {
    if (decoderResult < 0) leaveToCheckpoint(-decoderResult);
    int text = decoderResult == LZMA_DECODE_NO_MEMORY     ? CAT_NO_MEMORY
               : decoderResult == LZMA_DECODE_UNSUPPORTED ? CAT_UNSUPPORTED_METHOD
                                                          : CAT_DATA_DAMAGED;
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(text), outputName);
    showFatal(messageBuffer);
}

// The walk's archive source.
static int32_t readDecoded(uint8_t* bytes, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (decodedLeft == 0) {
            if (!decoderEnded) decoderTurn();
            if (decoderEnded && decoderResult != LZMA_DECODE_OK) failDecoding();
            if (decodedLeft == 0) break;
        }
        uint32_t part = count - done < decodedLeft ? count - done : decodedLeft;
        if (bytes) memcpy(bytes + done, decoded, part);
        decoded += part;
        decodedLeft -= part;
        done += part;
    }
    return int32_t(done);
}

bool openDecodedArchive(uint32_t bound) {
    if (!startCoroutine(runDecoder)) return false;
    outputBound = bound;
    decodedLeft = 0;
    decoderEnded = stopDecoder = 0;
    decoderOpen = 1;
    decodedOutput = handToWalk;
    // The walk's pump: its own buffer, the decoded bytes as its archive, nothing
    // to decrypt.
    otherPump = {walkBuffer, nullptr, 0, 0, readDecoded, 0, 0};
    swapInputPump(&otherPump);
    return true;
}

// Stops the decoder where it waits (its last turn unwinds it), and gives the
// pump back to the entry and the decoded bytes back to the output sink.
static void endDecoder() {
    if (!decoderEnded) {
        stopDecoder = 1;
        decoderTurn();
    }
    endCoroutine();
    swapInputPump(&otherPump);
    decodedOutput = putOutput;
    decoderOpen = 0;
}

int closeDecodedArchive() {
    while (!decoderEnded && decodedLeft == 0)
        decoderTurn();
    int result = decodedLeft ? LZMA_DECODE_DATA_ERROR : decoderResult;
    endDecoder();
    if (result < 0) leaveToCheckpoint(-result);
    return result;
}

void abandonDecodedArchive() {
    if (decoderOpen) endDecoder();
}
