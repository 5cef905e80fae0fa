// What a build tells the user while it runs, on stderr: on a terminal a bar
// for the compression (bytes done of the total, files, rate) redrawn at most ten
// times a second, elsewhere one line per step; nothing at all with --quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
    bool quiet = false;
    bool terminal = false;
    uint64_t totalBytes = 0;
    uint32_t totalFiles = 0;
    std::chrono::steady_clock::time_point started, lastDrawn;
    bool barShown = false;
};

Progress startProgress(bool quiet, uint64_t totalBytes, uint32_t totalFiles);
// One finished step: a line of its own (the bar, if shown, is cleared first).
void progressStep(Progress& p, const std::string& text);
// The compression's state; draws the bar only on a terminal, and not too often.
void progressUpdate(Progress& p, uint64_t bytesDone, uint32_t filesDone);

std::string megabytes(uint64_t bytes);
// Seconds since the start, one decimal.
std::string elapsed(const Progress& p);
