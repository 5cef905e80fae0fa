/*
 * Compresses one entry's data. The Compressor allocates one libdeflate compressor per nonzero
 * level up front. compress tries each of them, then LZMA and XZ when the method asks, keeps the
 * smallest result, and stores the data when nothing is smaller.
 */
#include "entry_compression.h"

#include <libdeflate.h>

#include "lzma/zip_methods.h"
#include "lzma_compression.h"
#include "refusal.h"

namespace {

const uint16_t DEFLATE_METHOD = 8;

// Keeps the trial when it is smaller than best: candidates are tried in the order
// of how many readers take them, so that a tie goes to the more readable one.
void keepSmaller(EncodedEntry&& trial, EncodedEntry* best) {
    if (trial.data.size() < best->data.size()) *best = std::move(trial);
}

} // namespace

Compressor::Compressor(const CompressionChoice& choice)
    : method(choice.method), dictionaryLimit(choice.dictionaryLimit) {
    if (method == EntryMethod::lzma || method == EntryMethod::xz) return;
    for (int level : choice.levels) {
        // Level 0 needs no compressor because the stored data is compress's starting candidate.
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

EncodedEntry Compressor::compress(const Bytes& data) {
    // Starts as the stored data (method 0), so an output must be strictly smaller to replace it.
    EncodedEntry best{data, 0, 0};
    Bytes trial;
    for (libdeflate_compressor* c : compressors) {
        trial.resize(libdeflate_deflate_compress_bound(c, data.size()));
        size_t size =
            libdeflate_deflate_compress(c, data.data(), data.size(), trial.data(), trial.size());
        // A size of 0 means libdeflate produced nothing, and the trial is ignored.
        if (size && size < best.data.size()) {
            trial.resize(size);
            best = EncodedEntry{std::move(trial), DEFLATE_METHOD, 0};
        }
    }
    if (method == EntryMethod::lzma || method == EntryMethod::smallest) {
        // encodeLzmaEntry reports the general purpose bits that the LZMA data needs.
        EncodedEntry lzma{Bytes(), LZMA_METHOD, 0};
        lzma.data = encodeLzmaEntry(data, dictionaryLimit, &lzma.flags);
        keepSmaller(std::move(lzma), &best);
    }
    if (method == EntryMethod::xz || method == EntryMethod::smallest)
        keepSmaller(EncodedEntry{encodeXzEntry(data, dictionaryLimit), XZ_METHOD, 0}, &best);
    return best;
}
