// Fault injection for the POSIX platform layer, for tests and fuzzers. The file,
// folder and memory calls of the layer ask here before they act, so that a test
// can make the n-th call of a kind fail (or move one byte less than asked), give
// the disk a capacity, watch every call, and stop a run that makes far more calls
// than any honest one could. Nothing here changes behaviour until a test asks.
// One set of faults per process; not thread-safe (the engine has one thread).
#pragma once

#include <stdint.h>

#include <functional>

enum FaultKind {
    FAULT_OPEN,          // openFileRead
    FAULT_READ,          // readFile
    FAULT_WRITE,         // writeFile: the engine's writes
    FAULT_CREATE_FILE,   // createFile
    FAULT_CREATE_FOLDER, // createFolder
    FAULT_ALLOC,         // allocZeroed
    FAULT_WRITE_OUT,     // the file system's writes of gathered output (writeToSystem)
    FAULT_FIND_PATH,     // findPath: finds nothing
    FAULT_DRIVE_TYPE,    // driveType: 0, unknown
    FAULT_ABORT_POLL,    // pollAbort: the user asks to abort and confirms
    FAULT_REPLACE_FILE,  // replaceFile
    FAULT_KIND_COUNT
};

// The n-th call of kind from now (1 = the next) fails; with shortByOne a read or
// a write moves one byte less than asked instead (a call for 0 bytes then fails).
// n = 0 clears the fault of that kind. Each kind has one pending fault.
void failCallAt(FaultKind kind, uint32_t n, bool shortByOne = false);
// Clears every fault, counter, capacity, observer and limit.
void clearFaults();
// Calls of kind since the last clearFaults (or since the start).
uint32_t callCount(FaultKind kind);
// Bytes that writes may add from now on; a write beyond them is short, as on a
// full disk (and fails when nothing at all fits). UINT64_MAX: no limit.
void setWriteCapacity(uint64_t bytes);
// Allocations larger than this fail, as they would in a 32-bit process whose heap
// has no room for them (a 64-bit host would hand out gigabytes). 0: no ceiling.
void setAllocationCeiling(uint32_t bytes);
// Sees every call before its fault is decided: the kind and the byte count asked
// for (reads and writes; the size for allocations; 0 otherwise).
void setCallObserver(const std::function<void(FaultKind, uint32_t)>& observer);
// After this many calls of all kinds since clearFaults the process aborts with a
// message: a run that would never end. 0: no limit.
void setCallLimit(uint64_t calls);

// Blocks of allocZeroed that are still live, so that a harness running the whole
// program many times in one process can release what an unwind left behind.
void trackBlocks(bool on);
// Frees every block allocated while tracking and not freed since; returns how many.
uint32_t releaseTrackedBlocks();

// For the platform layer. faultedCount: the count a read or write should move
// (count, count - 1, or -1 for a failure). failsNow: the call of kind fails.
int64_t faultedCount(FaultKind kind, uint32_t count);
bool failsNow(FaultKind kind, uint32_t size = 0);
// Takes a write's requested count down to what the capacity still holds.
uint32_t capacityFor(uint32_t count);
void noteWritten(uint32_t count);
void noteAllocated(void* block);
void noteFreed(void* block);
