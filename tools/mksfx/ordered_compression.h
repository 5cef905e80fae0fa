// Compressing the files of a list on several threads while the calling thread
// takes the results in the list's order, so that what is made of them does not
// depend on the timing: the same archive from one thread as from many. Workers
// take files in list order; a file is started only while the files started and
// not yet taken hold at most a window of bytes (a larger file alone), which
// bounds the memory whatever the size of the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "entry_compression.h"
#include "progress.h"
#include "source_tree.h"
#include "tools/common/stub_image.h"

struct CompressedFile {
    EncodedEntry entry; // as stored: compressed, or the file itself
    uint32_t crc = 0, size = 0;
};

// Calls take(index, file) on the calling thread for every item in order, a
// folder with an empty file. threads 0: one per processor. A file that cannot be
// read or held is refused when its turn comes, so the refusal is the first in
// list order, as with one thread; a refusal by take stops the workers too. The
// bar counts the bytes of the files compressed so far, in any order.
void compressInOrder(const std::vector<SourceItem>& items, const CompressionChoice& choice,
                     unsigned threads, Progress& progress,
                     const std::function<void(size_t, CompressedFile&)>& take);
