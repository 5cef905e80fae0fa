// Raw deflate (RFC 1951) decoding through a 32 KiB history window. Input comes one
// byte at a time from the input pump's nextByte; the window goes to the output
// sink's putOutput whenever it is full and once at the end. The caller sets up
// both before calling inflate.
#pragma once

#include <stdint.h>

const uint32_t WINDOW_SIZE = 32768;
const uint32_t WINDOW_BLOCK_SIZE = 32776; // the history and 8 spare bytes

extern uint8_t* window; // allocated once by start-up; content persists between streams

enum { INFLATE_OK = 0, INFLATE_FORMAT_ERROR = 1, INFLATE_UNSUPPORTED = 2 };
// 0: final block decoded and handed on; 1: format error, or the input ran out
// (more than the lookahead of the stream's last code); 2: block type 3 or
// over-subscribed code lengths.
int inflate();

// Bytes the last inflate asked for after its source had run dry (at most a
// lookahead's worth when the stream was complete). For tests and diagnostics.
uint32_t inflateMissingBytes();
