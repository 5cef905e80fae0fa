// What the seed programs share: a small tree of files made at this moment, tools
// run on it, and seed files written with the target's header in front.
#pragma once

#include <string>

#include "whole_run.h"

struct SeedRun {
    std::string out;  // the seed folder named on the command line, made
    std::string work; // a scratch folder, named after what
    std::string tree; // work/tree: a.txt, d/b.txt, d/c.bin, d/e/empty.txt
};
// Exits with the usage when the command line names no seed folder.
SeedRun startSeeds(int argc, char** argv, const std::string& what);
// Runs command in folder and returns the file it wrote (empty on failure).
Bytes madeBy(const std::string& folder, const std::string& file, const std::string& command);
// Writes header and then body as folder/name; exits when that fails.
void writeSeed(const std::string& folder, const std::string& name, Bytes header, const Bytes& body);
