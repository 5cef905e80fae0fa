// The names the stub can extract, checked before a build starts: at most 200
// bytes, nothing the engine's own unsafe-name check refuses (climbing out), no "\"
// (the stub's other separator), and UTF-8 (the archive marks such names with the
// UTF-8 flag, general purpose bit 11). Names that Windows cannot hold as they are
// (":", "?", "aux.c", a trailing dot) are taken: the stub renames them the way
// windowsName says. hostPath goes into the refusal so the user sees which file it is.
#pragma once

#include <string>

const size_t STORED_NAME_LIMIT = 200;

void checkStoredName(const std::string& storedName, const std::string& hostPath);

// The name the stub writes on Windows for a stored UTF-8 name.
std::string windowsName(const std::string& storedName);

// True when the name has a byte outside ASCII.
bool needsUtf8Flag(const std::string& storedName);
