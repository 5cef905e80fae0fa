#include "entry_compression.h"

#include <libdeflate.h>

#include "refusal.h"

Compressor::Compressor(const std::vector<int>& levels) {
    for (int level : levels) {
        if (level == 0) continue;
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        if (!c) refuse("out of memory for the compressor");
        compressors.push_back(c);
    }
}

Compressor::~Compressor() {
    for (libdeflate_compressor* c : compressors)
        libdeflate_free_compressor(c);
}

uint16_t Compressor::compress(const Bytes& data, Bytes* out) {
    Bytes best, trial;
    for (libdeflate_compressor* c : compressors) {
        trial.resize(libdeflate_deflate_compress_bound(c, data.size()));
        size_t size =
            libdeflate_deflate_compress(c, data.data(), data.size(), trial.data(), trial.size());
        if (size && size < data.size() && (best.empty() || size < best.size())) {
            trial.resize(size);
            std::swap(best, trial);
        }
    }
    if (best.empty()) {
        *out = data;
        return 0;
    }
    *out = std::move(best);
    return 8;
}
