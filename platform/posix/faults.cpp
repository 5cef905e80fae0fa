// The fault table behind faults.h: one pending fault and one counter per kind,
// a write capacity, an observer and a call limit. The counters run from the last
// clearFaults, and "the n-th call from now" is fixed when the fault is set.
#include "faults.h"

#include <stdio.h>
#include <stdlib.h>

#include <set>

#include "posix_platform.h"

namespace {
struct PendingFault {
    uint32_t at = 0;         // the count of the call that fails; 0: none
    bool shortByOne = false; // moves one byte less instead of failing
};

uint32_t calls[FAULT_KIND_COUNT];       // calls of each kind since clearFaults
PendingFault pending[FAULT_KIND_COUNT]; // written by failCallAt
uint64_t capacity = UINT64_MAX;         // bytes writes may still add
uint64_t totalCalls;                    // every kind, for the call limit
uint64_t callLimit;                     // 0: none
uint32_t allocationCeiling;             // 0: none
std::function<void(FaultKind, uint32_t)> observer;
bool tracking; // trackBlocks
std::set<void*>& liveBlocks() {
    static std::set<void*> blocks; // never destroyed before the last free
    return blocks;
}

// Counts the call and says whether it is the one that fails.
const PendingFault* count(FaultKind kind, uint32_t size) {
    if (observer) observer(kind, size);
    calls[kind]++;
    if (callLimit && ++totalCalls > callLimit) {
        fprintf(stderr, "faults: more than %llu platform calls in one run: it never ends\n",
                (unsigned long long)callLimit);
        abort();
    }
    if (pending[kind].at == 0 || calls[kind] != pending[kind].at) return nullptr;
    pending[kind].at = 0;
    return &pending[kind];
}
} // namespace

void failCallAt(FaultKind kind, uint32_t n, bool shortByOne) {
    pending[kind].at = n ? calls[kind] + n : 0;
    pending[kind].shortByOne = shortByOne;
}

void clearFaults() {
    for (int k = 0; k < FAULT_KIND_COUNT; k++) {
        calls[k] = 0;
        pending[k] = PendingFault();
    }
    capacity = UINT64_MAX;
    totalCalls = 0;
    callLimit = 0;
    allocationCeiling = 0;
    observer = nullptr;
}

uint32_t callCount(FaultKind kind) {
    return calls[kind];
}
void setWriteCapacity(uint64_t bytes) {
    capacity = bytes;
}
void setCallObserver(const std::function<void(FaultKind, uint32_t)>& watcher) {
    observer = watcher;
}
void setCallLimit(uint64_t limit) {
    callLimit = limit;
    totalCalls = 0;
}

// The write-fault hook the extraction tests have always used.
void failWriteAt(int n, bool shortByOne) {
    failCallAt(FAULT_WRITE, n > 0 ? uint32_t(n) : 0, shortByOne);
}

int64_t faultedCount(FaultKind kind, uint32_t size) {
    const PendingFault* fault = count(kind, size);
    if (!fault) return size;
    if (!fault->shortByOne || size == 0) return -1;
    return int64_t(size) - 1;
}

void setAllocationCeiling(uint32_t bytes) {
    allocationCeiling = bytes;
}

bool failsNow(FaultKind kind, uint32_t size) {
    bool fault = count(kind, size) != nullptr;
    return fault || (kind == FAULT_ALLOC && allocationCeiling && size > allocationCeiling);
}

uint32_t capacityFor(uint32_t size) {
    return size < capacity ? size : uint32_t(capacity);
}

void noteWritten(uint32_t size) {
    if (capacity != UINT64_MAX) capacity -= size < capacity ? size : capacity;
}

void trackBlocks(bool on) {
    tracking = on;
}

uint32_t releaseTrackedBlocks() {
    uint32_t n = uint32_t(liveBlocks().size());
    for (void* block : liveBlocks())
        free(block);
    liveBlocks().clear();
    return n;
}

void noteAllocated(void* block) {
    if (tracking && block) liveBlocks().insert(block);
}

void noteFreed(void* block) {
    if (block) liveBlocks().erase(block);
}
