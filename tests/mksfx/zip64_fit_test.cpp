// Archives with Zip64 records although they are small: Python's zipfile with
// force_zip64 (seekable and streamed, with 24-byte data descriptors), and zip -fz
// and zip from standard input (Zip64 end record and locator). mksfx writes them
// in the plain format, which unzip, 7z and the engine read as they read the input.
#include "mksfx_test_support.h"

namespace {

struct Zip64Case {
    const char* name;
    const char* make; // writes in.zip from the folder "files"
};

const char* const PYTHON_FORCED =
    "python3 -c 'import os, sys, zipfile\n"
    "class Pipe:\n"
    "    def __init__(self, f): self.f = f\n"
    "    def write(self, b): return self.f.write(b)\n"
    "    def flush(self): self.f.flush()\n"
    "out = open(\"in.zip\", \"wb\")\n"
    "with zipfile.ZipFile(Pipe(out) if sys.argv[1] == \"streamed\" else out, \"w\", 8) as z:\n"
    "    for root, dirs, names in sorted(os.walk(\"files\")):\n"
    "        for d in sorted(dirs): z.mkdir(os.path.join(root, d))\n"
    "        for n in sorted(names):\n"
    "            info = zipfile.ZipInfo.from_file(os.path.join(root, n))\n"
    "            info.compress_type = zipfile.ZIP_DEFLATED\n"
    "            with open(os.path.join(root, n), \"rb\") as f, z.open(info, \"w\", "
    "force_zip64=True) as to: to.write(f.read())\n"
    "' ";

const Zip64Case zip64Cases[] = {
    {"PythonForceZip64", "seekable"},
    {"PythonForceZip64Streamed", "streamed"},
    {"ZipForceZip64", "zip -q -r -fz in.zip files"},
};

void PrintTo(const Zip64Case& c, std::ostream* out) {
    *out << c.make;
}

class Zip64Fit : public MksfxTest, public ::testing::WithParamInterface<Zip64Case> {};

TEST_P(Zip64Fit, IsWrittenInThePlainFormat) {
    const Zip64Case& c = GetParam();
    std::string make = c.make;
    if (make == "seekable" || make == "streamed") make = PYTHON_FORCED + make;
    CommandResult made = shell(make);
    ASSERT_EQ(made.status, 0) << made.output;
    CommandResult built = mksfx("--zip in.zip --out out.exe");
    ASSERT_EQ(built.status, 0) << built.output;
    // Nothing of Zip64 is left: no locator in front of the end record, no Zip64
    // field, no size marker.
    CommandResult plain = shell(
        "python3 -c 'import struct, sys, zipfile\n"
        "data = open(\"out.exe\", \"rb\").read()\n"
        "assert data[-42:-38] != b\"PK\\x06\\x07\", \"locator\"\n"
        "for i in zipfile.ZipFile(\"out.exe\").infolist():\n"
        "    at = i.header_offset\n"
        "    sizes = struct.unpack_from(\"<II\", data, at + 18)\n"
        "    assert 0xFFFFFFFF not in sizes, i.filename\n"
        "    for extra in (i.extra, data[at + 30 + struct.unpack_from(\"<H\", data, at + 26)[0]:]"
        "[:struct.unpack_from(\"<H\", data, at + 28)[0]]):\n"
        "        p = 0\n"
        "        while p + 4 <= len(extra):\n"
        "            assert struct.unpack_from(\"<H\", extra, p)[0] != 1, i.filename\n"
        "            p += 4 + struct.unpack_from(\"<H\", extra, p + 2)[0]\n"
        "'");
    EXPECT_EQ(plain.status, 0) << plain.output;
    expectReadersAccept("out.exe", "");
    expectEngineReproduces("out.exe", "files", "");
}

INSTANTIATE_TEST_SUITE_P(, Zip64Fit, ::testing::ValuesIn(zip64Cases), CaseName());

// zip from standard input writes a Zip64 field for the entry whose size it can't know.
TEST_F(Zip64Fit, ZipFromStandardInput) {
    ASSERT_EQ(shell("zip -q in.zip - < files/readme.txt").status, 0);
    CommandResult built = mksfx("--zip in.zip --out out.exe");
    ASSERT_EQ(built.status, 0) << built.output;
    expectReadersAccept("out.exe", "");
    CommandResult unzipped = shell("unzip -p out.exe - | cmp - files/readme.txt");
    EXPECT_EQ(unzipped.status, 0) << unzipped.output;
}

} // namespace
