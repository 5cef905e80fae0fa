// --solid: every file in one stream. The files and folders become an inner ZIP
// of stored entries, ordered so that like files sit together (machine code by
// its kind last, then by extension and name); the inner ZIP becomes one .xz
// stream with a block of its own, behind a branch filter, for each kind of
// machine code; and that stream is the one entry (method 95, encrypted when
// asked) of the archive the self-extractor carries. A ZIP reader that takes XZ
// entries opens the self-extractor and finds the inner ZIP.
#pragma once

#include <string>
#include <vector>

#include "archive_builder.h"
#include "zip_archive.h"

struct SolidArchive {
    Bytes archive;       // the outer ZIP
    uint64_t filesTotal; // the files' sizes: what the stub's meter counts
    ZipArchive inner;    // the inner archive's entries (its bytes let go)
};

// innerName: the one entry's name (a ".zip").
SolidArchive buildSolidArchive(const std::vector<SourceItem>& items, const ArchiveOptions& options,
                               const std::string& innerName);
