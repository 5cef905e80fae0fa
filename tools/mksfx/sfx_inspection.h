// Looking into a finished self-extractor without running it. --list prints the
// record's settings, the text block and the entries (size, stored size, method,
// time, name); --test also makes the stub's start-up checks (stub CRC, end record)
// and decodes every entry with the engine's own inflater, decryption and CRC-32,
// in memory, writing nothing: each entry's data must end where the entry says.
// Both walk the records in file order from archiveOffset, as the stub does; a file
// cut short fails unless it is the first volume of a spanned set.
#pragma once

#include <string>

// Exit statuses: 0 fine, 1 a failure was found (or the file is no self-extractor).
int listSelfExtractor(const std::string& path);
int testSelfExtractor(const std::string& path, const std::string& passwordFile);
