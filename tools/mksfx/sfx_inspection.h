// Looking into a finished self-extractor without running it. --list prints the
// record's settings, the text block and the entries (size, stored size, method,
// time, name); --test also checks the stub CRC and decodes every entry with the
// engine's own inflater, decryption and CRC-32, in memory, writing nothing.
// Both walk the local headers in file order from archiveOffset, as the stub does.
#pragma once

#include <string>

// Exit statuses: 0 fine, 1 a failure was found (or the file is no self-extractor).
int listSelfExtractor(const std::string& path);
int testSelfExtractor(const std::string& path, const std::string& passwordFile);
