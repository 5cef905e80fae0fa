// The version resource (RT_VERSION, id 1) that Properties -> Details shows: a
// VS_VERSIONINFO block with the fixed file information, one string table for
// US English in UTF-16 (codepage 1200, "040904B0") and the Translation that
// points to it. Every block's length leaves out the padding behind it; strings
// are counted in characters, their terminator included.
#pragma once

#include <string>
#include <vector>

#include "resource_tree.h"

// "KEY=VALUE" as --version-info gives them, in their order; refuses an unknown
// key (naming the known ones), a key given twice and text that is not UTF-8.
Bytes buildVersionInfo(const std::vector<std::string>& assignments);

// Puts the block in place of every version resource, as id 1 in US English.
void replaceVersionInfo(std::vector<Resource>& resources, const Bytes& block);

// For --list: "FileVersion = 1.2" lines and the fixed versions, read from the
// first version resource; empty when there is none.
std::vector<std::string> describeVersionInfo(const std::vector<Resource>& resources);
