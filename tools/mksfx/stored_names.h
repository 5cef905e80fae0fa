// The names the stub can extract, checked before a build starts: at most 200
// bytes, nothing the engine's own unsafe-name check refuses (climbing out, drives,
// streams, devices), no character Windows cannot have in a file name, and UTF-8
// (the archive marks such names with the UTF-8 flag, general purpose bit 11).
// hostPath goes into the refusal so the user sees which file it is.
#pragma once

#include <string>

const size_t STORED_NAME_LIMIT = 200;

void checkStoredName(const std::string& storedName, const std::string& hostPath);

// True when the name has a byte outside ASCII.
bool needsUtf8Flag(const std::string& storedName);
