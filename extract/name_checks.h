// Stored names that must not become paths: anything that climbs out of the target
// folder, names a drive or stream, or names a device that Windows would open
// instead of a file. Checked on every local entry before anything of it is made.
#pragma once

// True when name (as stored, "/" or "\" separated) is refused.
bool isUnsafeName(const char* name);
