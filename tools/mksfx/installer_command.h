// The installer command as mksfx checks it before it writes anything.
#pragma once

#include <string>

#include "zip_archive.h"

// Refuses a command whose program the stub would not start (empty, absolute, on a
// drive, or climbing out of the unzip folder); notes on stderr, unless quiet, a
// program that is not among the archive's entries.
void checkInstallerCommand(const std::string& command, const ZipArchive& zip, bool quiet);
