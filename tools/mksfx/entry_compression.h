// Compressing one entry's data by the method asked for: raw deflate by
// libdeflate, at one level or at several with the smallest result kept; LZMA or
// XZ by liblzma (lzma_compression.h); or the smallest of all of them. An entry is
// stored when its method does not make it smaller. One Compressor per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "lzma_compression.h"
#include "tools/common/stub_image.h"

const int LEVEL_MAX = 12;

// --method: deflate, which every ZIP reader takes, is the default.
enum class EntryMethod { deflate, lzma, xz, smallest };

struct CompressionChoice {
    std::vector<int> levels; // deflate's, each 0 to 12; 0 stores
    EntryMethod method = EntryMethod::deflate;
    uint32_t dictionaryLimit = DICTIONARY_LIMIT_MAX; // the LZMA family's, in bytes
};

struct EncodedEntry {
    Bytes data;
    uint16_t method = 0; // ZIP method: 0 stored, 8 deflated, 14 LZMA, 95 XZ
    uint16_t flags = 0;  // general purpose bits the data needs
};

struct libdeflate_compressor;

class Compressor {
  public:
    explicit Compressor(const CompressionChoice& choice);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    EncodedEntry compress(const Bytes& data);

  private:
    std::vector<libdeflate_compressor*> compressors; // one per level above 0
    EntryMethod method;
    uint32_t dictionaryLimit;
};
