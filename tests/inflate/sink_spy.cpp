#include "sink_spy.h"

#include <stdlib.h>

#include <set>

extern "C" {
void __real__Z9putOutputPKhj(const uint8_t* bytes, uint32_t n);
void* __real_calloc(size_t count, size_t size);
void __real_free(void* block);
}

namespace {
std::vector<uint8_t>* spyBytes;
std::vector<uint32_t>* spyCalls;
int allocationsLeft = -1;
std::set<void*>* liveSet;
} // namespace

SinkSpy::SinkSpy(std::vector<uint8_t>* bytes, std::vector<uint32_t>* calls) {
    spyBytes = bytes;
    spyCalls = calls;
}

SinkSpy::~SinkSpy() { spyBytes = nullptr, spyCalls = nullptr; }

void failAllocationsAfter(int successes) { allocationsLeft = successes; }

void resetLiveBlocks() {
    if (!liveSet) liveSet = new std::set<void*>;
    liveSet->clear();
}

long liveBlocks() { return liveSet ? long(liveSet->size()) : 0; }

extern "C" {
// putOutput(const uint8_t*, uint32_t)
void __wrap__Z9putOutputPKhj(const uint8_t* bytes, uint32_t n) {
    if (spyCalls) spyCalls->push_back(n);
    if (spyBytes) spyBytes->insert(spyBytes->end(), bytes, bytes + n);
    __real__Z9putOutputPKhj(bytes, n);
}

void* __wrap_calloc(size_t count, size_t size) {
    if (allocationsLeft == 0) return nullptr;
    if (allocationsLeft > 0) allocationsLeft--;
    void* block = __real_calloc(count, size);
    if (liveSet && block) liveSet->insert(block);
    return block;
}

void __wrap_free(void* block) {
    if (liveSet) liveSet->erase(block);
    __real_free(block);
}
}
