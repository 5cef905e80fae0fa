// Looking into a finished self-extractor without running it. --list prints the
// record's settings, the text block and the entries (size, stored size, method,
// time, name); --test also makes the stub's start-up checks (stub CRC, end record)
// and decodes every entry with the engine's own inflater, decryption and CRC-32,
// in memory, writing nothing: each entry's data must end where the entry says.
// Both walk the records in file order from archiveOffset, as the stub does; a file
// cut short fails unless it is the first volume of a spanned set.
#pragma once

#include <string>

#include "tools/common/stub_image.h"

// The file's bytes are read whole by the caller; name is what the messages call
// the file. A size, offset or count the file gives is believed only as far as
// the bytes behind it go. Exit statuses: 0 fine, 1 a failure was found (or the
// file is no self-extractor, a Refusal).
int listSelfExtractor(const std::string& name, Bytes image);
// password: "" when none was given.
int testSelfExtractor(const std::string& name, Bytes image, const std::string& password);

// A solid entry's inner archive (what its XZ stream decodes to), its entries
// listed and then tested as --list and --test do; the number of failures.
int inspectInnerArchive(Bytes inner);
