// Stored names and what Windows makes of them. Names that would put data outside
// the target folder are refused; names that Windows cannot hold as they are get
// renamed, so that the run goes on. Both are done on every local entry before
// anything of it is made, the same way on every platform.
#pragma once

#include <stdint.h>

enum NameVerdict { NAME_WRITTEN = 0, NAME_UNSAFE = 1, NAME_TOO_LONG = 2 };
// Renames in place what Windows cannot hold. NAME_UNSAFE (the name climbs out of
// the target folder) and NAME_TOO_LONG (the result would not fit in size bytes)
// leave name unchanged. dbcsName: the name is in the ANSI code page, whose
// double-byte characters are kept whole. name holds at most 260 characters.
NameVerdict makeWindowsName(char* name, uint32_t size, bool dbcsName);
// True when name (as stored, "/" or "\" separated) climbs out of the target folder.
bool isUnsafeName(const char* name);
