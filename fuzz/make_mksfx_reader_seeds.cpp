// Writes the seed corpus of fuzz_mksfx_reader into the folder given, from a small
// tree made at this moment: self-extractors that mksfx makes of it (plain, solid,
// under both ciphers with the password "fuzz", LZMA and XZ entries) as whole files
// and as archive regions, the solid one's inner archive, and ZIPs of the tree made
// by Info-ZIP zip and Python's zipfile (also streamed, and with LZMA entries). A
// tool that is missing (the stub too) just gives no seeds.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "hardening_support.h"
#include "seed_support.h"

namespace {

const uint8_t RECORD_SIGNATURE[8] = {0x52, 0x51, 0x58, 0x01, 0x73, 0x66, 0x78, 0x02};
const size_t ARCHIVE_OFFSET_FIELD = 12, FLAGS_FIELD = 28, END_RECORD_FIELD = 20;

// A self-extractor's archive region behind the target's region header (its
// record's flags and end-record check); empty when it has no record.
Bytes region(const Bytes& sfx, Bytes* header) {
    for (size_t at = 0; at + 58 <= sfx.size(); at++) {
        if (memcmp(&sfx[at], RECORD_SIGNATURE, sizeof RECORD_SIGNATURE) != 0) continue;
        uint32_t archive = le32(sfx, at + ARCHIVE_OFFSET_FIELD);
        if (archive > sfx.size()) return {};
        *header = {0x01};
        for (int i = 0; i < 4; i++)
            header->push_back(sfx[at + FLAGS_FIELD + i]);
        header->push_back(le32(sfx, at + END_RECORD_FIELD) != 0);
        return Bytes(sfx.begin() + archive, sfx.end());
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    SeedRun run = startSeeds(argc, argv, "reader-seeds");
    const std::string &out = run.out, &work = run.work;
    writeHostFile(work + "/pw", {'f', 'u', 'z', 'z', '\n'});
    int written = 0;

    std::string sfx = work + "/seed.exe";
    const std::string mksfx =
        std::string(MKSFX_PATH) + " --quiet --stub '" + SFX_STUB_PATH + "' --out '" + sfx + "' ";
    const std::vector<std::pair<std::string, std::string>> builds = {
        {"plain", ""},
        {"solid", "--solid"},
        {"aes", "--encrypt --password-file pw"},
        {"traditional", "--encrypt-traditional --password-file pw"},
        {"solid-aes", "--solid --encrypt --password-file pw"},
        {"lzma", "--method lzma"},
        {"xz", "--method xz"},
    };
    for (const auto& [name, options] : builds) {
        Bytes file = madeBy(work, sfx, mksfx + options + " tree");
        if (file.empty()) continue;
        writeSeed(out, name + "-file", {0x00}, file);
        Bytes header, archive = region(file, &header);
        writeSeed(out, name + "-region", header, archive);
        written += 2;
    }
    // The solid entry's inner archive, decoded from its XZ stream.
    Bytes inner = madeBy(work, work + "/inner.zip",
                         mksfx +
                             "--solid tree && python3 -c 'import lzma, struct, sys\n"
                             "raw = open(sys.argv[1], \"rb\").read()\n"
                             "at = raw.index(b\"PK\\x03\\x04\")\n"
                             "size, n, e = struct.unpack_from(\"<IxxxxHH\", raw, at + 18)\n"
                             "data = raw[at + 30 + n + e:at + 30 + n + e + size]\n"
                             "open(sys.argv[2], \"wb\").write(lzma.decompress(data))' '" +
                             sfx + "' inner.zip");
    if (!inner.empty()) {
        writeSeed(out, "solid-inner", {0x02}, inner);
        written++;
    }

    std::string zip = work + "/seed.zip";
    const std::string python = "python3 -c 'import sys, zipfile, os\n"
                               "class Pipe:\n"
                               "    def __init__(self, f): self.f = f\n"
                               "    def write(self, b): return self.f.write(b)\n"
                               "    def flush(self): self.f.flush()\n"
                               "kind = sys.argv[2]\n"
                               "f = open(sys.argv[1], \"wb\")\n"
                               "method = {\"stored\": zipfile.ZIP_STORED, \"lzma\": "
                               "zipfile.ZIP_LZMA}.get(kind, zipfile.ZIP_DEFLATED)\n"
                               "z = zipfile.ZipFile(Pipe(f) if kind == \"streamed\" else f, "
                               "\"w\", method)\n"
                               "for root, dirs, names in sorted(os.walk(\"tree\")):\n"
                               "    z.write(root)\n"
                               "    for n in sorted(names): z.write(os.path.join(root, n))\n"
                               "z.close()' '" +
                               zip + "' ";
    const std::vector<std::pair<std::string, std::string>> zips = {
        {"zip", "zip -q -r -X '" + zip + "' tree"},
        {"python-stored", python + "stored"},
        {"python-streamed", python + "streamed"},
        {"python-lzma", python + "lzma"},
    };
    for (const auto& [name, command] : zips) {
        Bytes archive = madeBy(work, zip, command);
        if (archive.empty()) continue;
        writeSeed(out, name + "-zip", {0x03}, archive);
        writeSeed(out, name + "-region", {0x01, 0x00, 0x08, 0x00, 0x00, 0x01}, archive);
        written += 2;
        if (name == "python-stored") {
            writeSeed(out, name + "-inner", {0x02}, archive);
            written++;
        }
    }
    removeTree(work);
    printf("%d seeds in %s\n", written, out.c_str());
    return 0;
}
