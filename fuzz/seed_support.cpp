/*
 * Builds the small tree the seed programs share, runs tools on it and writes checked seed files.
 * startSeeds must come first: it makes the seed folder and the scratch tree that madeBy's commands
 * run in. writeSeed puts the target's header in front of each output and checks the written file.
 */
#include "seed_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "hardening_support.h"

namespace {

// Lines of seed and a number (i * 7919 % 1000; i = 1 gives "alpha 919"), cut to exactly n bytes.
Bytes text(size_t n, const std::string& seed) {
    Bytes b;
    for (size_t i = 0; b.size() < n; i++) {
        std::string line = seed + " " + std::to_string(i * 7919 % 1000) + "\n";
        b.insert(b.end(), line.begin(), line.end());
    }
    b.resize(n);
    return b;
}

} // namespace

SeedRun startSeeds(int argc, char** argv, const std::string& what) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SEED-FOLDER\n", argv[0]);
        exit(2);
    }
    SeedRun run{argv[1], scratchFolder(what), ""};
    std::error_code error;
    std::filesystem::create_directories(run.out, error);
    run.tree = run.work + "/tree";
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"a.txt", text(100, "alpha")},
        {"d/b.txt", text(5000, "beta")},
        {"d/c.bin", noise(300, 7)},
        {"d/e/empty.txt", {}},
    };
    for (const auto& [name, bytes] : files) {
        std::string path = run.tree + "/" + name;
        // Makes each parent folder in turn (for d/e/empty.txt: tree, tree/d, tree/d/e); mkdir's
        // result is ignored, so existing folders do no harm.
        for (size_t slash = 0; (slash = path.find('/', slash + 1)) != std::string::npos;)
            mkdir(path.substr(0, slash).c_str(), 0777);
        writeHostFile(path, bytes);
    }
    return run;
}

Bytes madeBy(const std::string& folder, const std::string& file, const std::string& command) {
    // Removed first, so a command that writes nothing cannot return the file of an earlier build.
    remove(file.c_str());
    // Any nonzero exit, a missing tool included, gives an empty result.
    if (system(("cd '" + folder + "' && " + command + " >/dev/null 2>&1").c_str()) != 0) return {};
    return readHostFile(file);
}

void writeSeed(const std::string& folder, const std::string& name, Bytes header,
               const Bytes& body) {
    header.insert(header.end(), body.begin(), body.end());
    writeHostFile(folder + "/" + name, header);
    // The file is read back, so a short write is caught and ends the run with status 1.
    if (readHostFile(folder + "/" + name) != header) {
        fprintf(stderr, "could not write %s/%s\n", folder.c_str(), name.c_str());
        exit(1);
    }
}
