// Helpers shared by the resource tests: the engine state the loaders expect from
// start-up, raw deflate streams made with zlib, and a guarded output buffer.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Allocates the inflater's window once, as start-up does, and sends message boxes
// to a scratch transcript instead of the test's output.
void prepareEngine();
std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data);
// One stored deflate block holding data (at most 65535 bytes).
std::vector<uint8_t> storedBlock(const std::vector<uint8_t>& data);

// A block of size bytes followed by guard bytes that nothing may touch.
struct GuardedBuffer {
    static constexpr size_t GUARD = 64;
    static constexpr uint8_t GUARD_BYTE = 0x5A;
    std::vector<uint8_t> bytes;
    size_t size;
    GuardedBuffer(size_t size, uint8_t fill);
    uint8_t* data() { return bytes.data(); }
    bool guardIntact() const;
};
