/*
 * Forwards each putOutput call to the real one after appending its n and bytes to the vectors the
 * living SinkSpy registered; with none registered, calls pass straight through.
 */
#include "sink_spy.h"

extern "C" void __real__Z9putOutputPKhj(const uint8_t* bytes, uint32_t n);

namespace {
std::vector<uint8_t>* spyBytes;
std::vector<uint32_t>* spyCalls;
} // namespace

SinkSpy::SinkSpy(std::vector<uint8_t>* bytes, std::vector<uint32_t>* calls) {
    spyBytes = bytes;
    spyCalls = calls;
}

SinkSpy::~SinkSpy() { spyBytes = nullptr, spyCalls = nullptr; }

// putOutput(const uint8_t*, uint32_t)
extern "C" void __wrap__Z9putOutputPKhj(const uint8_t* bytes, uint32_t n) {
    if (spyCalls) spyCalls->push_back(n);
    if (spyBytes) spyBytes->insert(spyBytes->end(), bytes, bytes + n);
    __real__Z9putOutputPKhj(bytes, n);
}
