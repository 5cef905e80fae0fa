// Writes the seed corpus of fuzz_whole_run into the folder given: archives that
// Info-ZIP zip (deflated, stored, encrypted), 7z (also AES), Python's zipfile
// (also streamed, with data descriptors) and mksfx --solid make at this moment
// from a small tree, each wrapped in the target's archive mode (with and without
// a password file) and in its record mode. A tool that is missing just gives no
// seeds.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hardening_support.h"
#include "whole_run.h"

namespace {

Bytes text(size_t n, const std::string& seed) {
    Bytes b;
    for (size_t i = 0; b.size() < n; i++) {
        std::string line = seed + " " + std::to_string(i * 7919 % 1000) + "\n";
        b.insert(b.end(), line.begin(), line.end());
    }
    b.resize(n);
    return b;
}

// Runs command in the tree folder and returns the archive it wrote (empty on failure).
Bytes made(const std::string& tree, const std::string& archive, const std::string& command) {
    remove(archive.c_str());
    if (system(("cd '" + tree + "' && " + command + " >/dev/null 2>&1").c_str()) != 0) return {};
    return readHostFile(archive);
}

void write(const std::string& folder, const std::string& name, const Bytes& header,
           const Bytes& archive) {
    Bytes seed = header;
    seed.insert(seed.end(), archive.begin(), archive.end());
    writeHostFile(folder + "/" + name, seed);
    if (readHostFile(folder + "/" + name) != seed) {
        fprintf(stderr, "could not write %s/%s\n", folder.c_str(), name.c_str());
        exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SEED-FOLDER\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out, error);
    std::string work = scratchFolder("seeds");
    std::string tree = work + "/tree";
    std::vector<std::pair<std::string, Bytes>> files = {
        {"a.txt", text(100, "alpha")},
        {"d/b.txt", text(5000, "beta")},
        {"d/c.bin", noise(300, 7)},
        {"d/e/empty.txt", {}},
    };
    for (const auto& [name, bytes] : files) {
        std::string path = tree + "/" + name;
        for (size_t slash = 0; (slash = path.find('/', slash + 1)) != std::string::npos;)
            mkdir(path.substr(0, slash).c_str(), 0777);
        writeHostFile(path, bytes);
    }
    std::string zip = work + "/seed.zip";
    const std::string python =
        "python3 -c 'import sys, zipfile, os\n"
        "class Pipe:\n"
        "    def __init__(self, f): self.f = f\n"
        "    def write(self, b): return self.f.write(b)\n"
        "    def flush(self): self.f.flush()\n"
        "streamed = sys.argv[2] == \"streamed\"\n"
        "f = open(sys.argv[1], \"wb\")\n"
        "z = zipfile.ZipFile(Pipe(f) if streamed else f, \"w\", zipfile.ZIP_DEFLATED)\n"
        "for root, dirs, names in sorted(os.walk(\".\")):\n"
        "    for n in sorted(names): z.write(os.path.join(root, n))\n"
        "z.close()' '" +
        zip + "' ";
    const std::vector<std::pair<std::string, std::string>> makers = {
        {"zip-deflated", "zip -q -r -X '" + zip + "' ."},
        {"zip-stored", "zip -q -r -X -0 '" + zip + "' ."},
        {"zip-encrypted", "zip -q -r -X -P fuzz '" + zip + "' ."},
        {"7z", "7z a -tzip '" + zip + "' ."},
        {"7z-aes128-stored", "7z a -tzip -mx=0 -mem=AES128 -pfuzz '" + zip + "' ."},
        {"7z-aes256", "7z a -tzip -mem=AES256 -pfuzz '" + zip + "' ."},
        {"python", python + "plain"},
        {"python-streamed", python + "streamed"},
        // A solid archive: its region from the first local header on, and with the
        // solid flag in its record-mode seed.
        {"mksfx-solid", std::string(MKSFX_PATH) + " --quiet --solid --stub '" + SFX_STUB_PATH +
                            "' --out '" + zip +
                            ".exe' . && python3 -c 'import sys, zipfile\n"
                            "d = open(sys.argv[1], \"rb\").read()\n"
                            "at = zipfile.ZipFile(sys.argv[1]).infolist()[0].header_offset\n"
                            "open(sys.argv[2], \"wb\").write(d[at:])' '" +
                            zip + ".exe' '" + zip + "'"},
    };
    int written = 0;
    for (const auto& [name, command] : makers) {
        Bytes archive = made(tree, zip, command);
        if (archive.empty()) continue;
        // Archive mode: controls, two bytes of box answers, a fault (kind 7: none).
        write(out, name + "-archive", {0x00, 0x00, 0x00, 0x00, 0x07, 0x00}, archive);
        write(out, name + "-archive-password", {0x00, 0x0B, 0x55, 0x55, 0x07, 0x00}, archive);
        write(out, name + "-archive-write-fault", {0x00, 0x01, 0x00, 0x00, 0x0A, 0x02}, archive);
        // Record mode: no distances, totalSize, flags, completion mark, options,
        // answers, then the length of a text block.
        Bytes block = textBlock("C:\\DEFAULT", "", "", "", "seed");
        uint8_t solidFlag = name == "mksfx-solid" ? 0x08 : 0; // 0x8000000
        Bytes header = {0x01,      0,    0,    0,    0,    0,    0,
                        0xFF,      0x0F, 0,    0,    0x02, 0x08, 0,
                        solidFlag, 0xFF, 0xFF, 0x04, 0x00, 0x00, uint8_t(block.size()),
                        0};
        header.insert(header.end(), block.begin(), block.end());
        write(out, name + "-record", header, archive);
        written += 4;
    }
    removeTree(work);
    printf("%d seeds in %s\n", written, out.c_str());
    return 0;
}
