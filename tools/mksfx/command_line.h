// The mksfx command line: options to BuildSettings, and the help text.
#pragma once

#include "settings.h"

enum class ParseResult { build, list, test, version, help, usageError };

// On usageError the reason has been printed to stderr.
ParseResult parseCommandLine(int argc, char** argv, BuildSettings* settings);
void printUsage(bool full);
