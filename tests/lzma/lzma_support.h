// What the LZMA decoder's tests share: one decode run through the input pump
// (from memory, or from a file refilled 2048 bytes at a time) into a memory
// destination against a guard page.
#pragma once

#include <stdint.h>

#include <functional>

#include "inflate_support.h"
#include "lzma_streams.h"

struct DecodeRun {
    int result = -1;
    Bytes output;          // what reached the destination
    uint64_t produced = 0; // lzmaProducedBytes()
    int32_t inputLeft = 0; // bytes the pump still held, or had still to read
    bool overrun = false;  // the sink cut output at the destination's end
};

// Runs decode (a call of one of the decoders) over stream.
DecodeRun runDecoder(const std::function<int()>& decode, const Bytes& stream,
                     Source source = Source::memory, size_t destinationSize = 0);
