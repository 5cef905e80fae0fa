// Compressing one entry's data: raw deflate by libdeflate, at one level or at
// several with the smallest result kept. An entry is stored when deflate does
// not make it smaller. One Compressor per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/common/stub_image.h"

const int LEVEL_MAX = 12;

struct libdeflate_compressor;

class Compressor {
  public:
    explicit Compressor(const std::vector<int>& levels); // each 0 to 12; 0 stores
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Returns the ZIP method (0 stored, 8 deflated); *out holds the entry's data.
    uint16_t compress(const Bytes& data, Bytes* out);

  private:
    std::vector<libdeflate_compressor*> compressors; // one per level above 0
};
