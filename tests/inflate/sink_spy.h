// Seams the test binary gets from the linker (--wrap): a spy on the sink's
// putOutput, which sees every hand-over of the inflater, and control over the
// heap behind allocZeroed, to exhaust it on purpose and count what is live.
#pragma once

#include <stdint.h>

#include <vector>

// Records hand-overs while it lives (bytes and the n of each call).
class SinkSpy {
  public:
    SinkSpy(std::vector<uint8_t>* bytes, std::vector<uint32_t>* calls);
    ~SinkSpy();
};

// From now on, the allocation after the next `successes` ones fails; -1: never.
void failAllocationsAfter(int successes);
// Blocks from allocZeroed not yet freed, counted since the last reset.
void resetLiveBlocks();
long liveBlocks();
