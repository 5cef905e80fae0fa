#include "progress.h"

#include <cstdio>

#include <unistd.h>

namespace {

const int BAR_WIDTH = 30;
const auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void clearBar(Progress& p) {
    if (!p.barShown) return;
    std::fprintf(stderr, "\r%*s\r", 79, "");
    p.barShown = false;
}

} // namespace

std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

std::string elapsed(const Progress& p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", secondsSince(p.started));
    return text;
}

Progress startProgress(bool quiet, uint64_t totalBytes, uint32_t totalFiles) {
    Progress p;
    p.quiet = quiet;
    p.terminal = isatty(2);
    p.totalBytes = totalBytes;
    p.totalFiles = totalFiles;
    p.started = p.lastDrawn = std::chrono::steady_clock::now();
    return p;
}

void progressStep(Progress& p, const std::string& text) {
    if (p.quiet) return;
    clearBar(p);
    std::fprintf(stderr, "mksfx: %s\n", text.c_str());
}

void progressUpdate(Progress& p, uint64_t bytesDone, uint32_t filesDone) {
    if (p.quiet || !p.terminal) return;
    auto now = std::chrono::steady_clock::now();
    if (now - p.lastDrawn < REDRAW_INTERVAL) return;
    p.lastDrawn = now;
    double fraction = p.totalBytes ? double(bytesDone) / double(p.totalBytes) : 1.0;
    if (fraction > 1) fraction = 1;
    int filled = int(fraction * BAR_WIDTH);
    double seconds = secondsSince(p.started);
    double rate = seconds > 0 ? double(bytesDone) / 1e6 / seconds : 0;
    std::fprintf(stderr, "\r[%s%s] %3d%% %s of %s, %u/%u files, %.1f MB/s ",
                 std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(BAR_WIDTH - filled), '.').c_str(), int(fraction * 100),
                 megabytes(bytesDone).c_str(), megabytes(p.totalBytes).c_str(), filesDone,
                 p.totalFiles, rate);
    std::fflush(stderr);
    p.barShown = true;
}
