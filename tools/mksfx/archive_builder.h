// Turns the collected files and folders into a ZIP archive in memory: every
// file read, its CRC taken and compressed on as many threads as asked (see
// ordered_compression.h: the archive is the same whatever the number), encrypted
// when asked, and written in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dos_time.h"
#include "entry_compression.h"
#include "progress.h"
#include "source_tree.h"
#include "tools/common/stub_image.h"

struct ArchiveOptions {
    CompressionChoice compression; // tried on every file; the smallest result is kept
    TimePolicy times;
    std::optional<std::string> password; // encrypts every file
    bool traditionalEncryption = false;  // with the old cipher instead of AES-256
    bool quiet = false;
    uint64_t sizeLimit = 0; // the archive may not pass it
    unsigned threads = 0;   // compressing; 0: one per processor
};

Bytes buildArchive(const std::vector<SourceItem>& items, const ArchiveOptions& options);

// A build's progress over the files of items, its first line said ("7 files and
// 4 folders, 0.6 MB to compress" and how); *totalBytes: the files' bytes.
Progress startTreeProgress(const std::vector<SourceItem>& items, bool quiet, const std::string& how,
                           uint64_t* totalBytes);
