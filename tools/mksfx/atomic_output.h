// Writing the finished self-extractor: under a temporary name in the same
// folder, renamed to its own name only when complete. A failure, or an
// interrupt (Ctrl-C, SIGTERM, SIGHUP) while the file is written, removes the
// temporary file, so no half-written executable is ever left under any name.
#pragma once

#include <string>

#include "tools/common/stub_image.h"

// Refuses (after cleaning up) when the file cannot be written.
void writeAtomically(const std::string& path, const Bytes& bytes);
