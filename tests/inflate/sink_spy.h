// A seam the test binary gets from the linker (--wrap): a spy on the sink's
// putOutput, which sees every hand-over of the inflater.
#pragma once

#include <stdint.h>

#include <vector>

// Records hand-overs while it lives (bytes and the n of each call).
class SinkSpy {
  public:
    SinkSpy(std::vector<uint8_t>* bytes, std::vector<uint32_t>* calls);
    ~SinkSpy();
};
