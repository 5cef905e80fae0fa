// Writes the seed corpus of fuzz_whole_run into the folder given: archives that
// Info-ZIP zip (deflated, stored, encrypted), 7z (also AES), Python's zipfile
// (also streamed, with data descriptors) and mksfx --solid make at this moment
// from a small tree, each wrapped in the target's archive mode (with and without
// a password file) and in its record mode. A tool that is missing just gives no
// seeds.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "seed_support.h"
#include "whole_run.h"

int main(int argc, char** argv) {
    SeedRun run = startSeeds(argc, argv, "seeds");
    const std::string &out = run.out, &work = run.work, &tree = run.tree;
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
        Bytes archive = madeBy(tree, zip, command);
        if (archive.empty()) continue;
        // Archive mode: controls, two bytes of box answers, a fault (kind 7: none).
        writeSeed(out, name + "-archive", {0x00, 0x00, 0x00, 0x00, 0x07, 0x00}, archive);
        writeSeed(out, name + "-archive-password", {0x00, 0x0B, 0x55, 0x55, 0x07, 0x00}, archive);
        writeSeed(out, name + "-archive-write-fault", {0x00, 0x01, 0x00, 0x00, 0x0A, 0x02},
                  archive);
        // Record mode: no distances, totalSize, flags, completion mark, options,
        // answers, then the length of a text block.
        Bytes block = textBlock("C:\\DEFAULT", "", "", "", "seed");
        uint8_t solidFlag = name == "mksfx-solid" ? 0x08 : 0; // 0x8000000
        Bytes header = {0x01,      0,    0,    0,    0,    0,    0,
                        0xFF,      0x0F, 0,    0,    0x02, 0x08, 0,
                        solidFlag, 0xFF, 0xFF, 0x04, 0x00, 0x00, uint8_t(block.size()),
                        0};
        header.insert(header.end(), block.begin(), block.end());
        writeSeed(out, name + "-record", header, archive);
        written += 4;
    }
    removeTree(work);
    printf("%d seeds in %s\n", written, out.c_str());
    return 0;
}
