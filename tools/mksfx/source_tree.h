// The files and folders a self-extractor is built from. Each given path is
// stored under its own name (relative to its parent), folders recursively with
// their entries sorted by name, so the same input always lists the same way.
// Symbolic links are followed; a link back to a folder being walked is refused,
// as is everything the stub could not hold (see stored_names.h), before anything
// is read or written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SourceItem {
    std::string storedName; // forward slashes; a folder's ends in "/"
    std::string hostPath;   // where to read it
    bool folder;
    bool executable;  // any execute bit; only for the Unix mode in the archive
    uint64_t size;    // 0 for a folder; a file is read again when compressed
    int64_t modified; // seconds since the epoch
};

// A file that is the same file as skipPath (the output of an earlier build inside
// the input tree) is left out.
std::vector<SourceItem> collectSources(const std::vector<std::string>& paths,
                                       const std::string& skipPath);
