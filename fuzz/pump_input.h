// What the decoder fuzz targets share: a run with the input pump on the input,
// from memory (all of it at once) or from a file that the pump refills 2048 bytes
// at a time, so that the readers' careful paths run at every refill. The file
// lives in memory where it can (/dev/shm): rewriting a disk file for every input
// is slow.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "pipeline/archive_input.h"
#include "platform/platform.h"
#include "posix_platform.h"

// A file of this process for the inputs, removed at exit; name: the target's.
inline std::string fuzzInputPath(const char* name) {
    static std::string path;
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = std::string(folder) + "/" + name + "_" + std::to_string(getpid());
    atexit([] { unlink(path.c_str()); });
    return path;
}

template <typename Run> auto fromMemory(const uint8_t* data, size_t size, Run run) {
    startMemoryInput(data, uint32_t(size));
    auto outcome = run();
    endMemoryInput();
    return outcome;
}

template <typename Run>
auto fromFile(const std::string& path, const uint8_t* data, size_t size, Run run) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    archiveFile = openFileRead(windowsPathOf(path).c_str(), true);
    if (archiveFile == FILE_ERROR) abort();
    inputRemaining = uint32_t(size);
    inputCount = 0;
    auto outcome = run();
    closeFile(archiveFile);
    archiveFile = 0;
    return outcome;
}
