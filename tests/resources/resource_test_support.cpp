/*
 * Builds the inputs that the resource tests give the loaders: a one-time engine setup, raw deflate
 * streams made with zlib or a hand-built stored block, and an output buffer whose guard tail shows
 * any write past its size. prepareEngine is meant to run before any loader call and may be called
 * again freely, since both its allocation and its scratch file are made only once.
 */
#include "resource_test_support.h"

#include <stdio.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "inflate/inflater.h"
#include "platform/platform.h"
#include "posix_platform.h"

void prepareEngine() {
    // The window is allocated only while it is still null, so each test that calls this reuses the
    // same window.
    if (!window) window = static_cast<uint8_t*>(allocZeroed(WINDOW_BLOCK_SIZE));
    static FILE* scratch = tmpfile();
    setTranscript(scratch);
}

std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data) {
    z_stream z{};
    // Window bits of -15 give raw deflate with no zlib header or checksum, which is the form the
    // inflater reads; level 9 is the strongest compression.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound sizes the output so that one Z_FINISH call always fits; a result other than
    // Z_STREAM_END therefore counts as a failure.
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::vector<uint8_t> storedBlock(const std::vector<uint8_t>& data) {
    // The length is cut to 16 bits, so data over 65535 bytes gives a wrong header; for 5 bytes the
    // header is 01 05 00 FA FF.
    uint16_t length = uint16_t(data.size());
    uint16_t complement = uint16_t(~length);
    std::vector<uint8_t> out(5 + data.size());
    out[0] = 0x01; // the final block, stored
    out[1] = uint8_t(length), out[2] = uint8_t(length >> 8);
    out[3] = uint8_t(complement), out[4] = uint8_t(complement >> 8);
    std::copy(data.begin(), data.end(), out.begin() + 5);
    return out;
}

GuardedBuffer::GuardedBuffer(size_t size, uint8_t fill)
    : bytes(size + GUARD, GUARD_BYTE), size(size) {
    // Only the first size bytes take fill, and the GUARD bytes after them keep GUARD_BYTE for
    // guardIntact to check.
    std::fill(bytes.begin(), bytes.begin() + long(size), fill);
}

bool GuardedBuffer::guardIntact() const {
    for (size_t i = size; i < bytes.size(); i++)
        if (bytes[i] != GUARD_BYTE) return false;
    return true;
}
