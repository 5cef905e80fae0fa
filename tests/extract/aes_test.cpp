// AES entries that 7z encrypted, unzipped in process: the password flow (right,
// wrong, missing), damage in every part of an entry (salt, data, code, a cut),
// fields this reader does not know, the first vendor version's CRC, and archives
// that mix AES, traditional and plain entries. An entry that fails is never left
// behind.
#include <sys/stat.h>

#include <functional>

#include "extract_harness.h"
#include "pipeline/abort.h"

namespace {

const char* BOX = "box [Tarvix Self-Extractor] error ok: ";
const std::string SECRET = [] {
    std::string text;
    for (int i = 0; i < 400; i++)
        text += "line " + std::to_string(i) + " of the secret\n";
    return text;
}();

uint16_t get16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t get32(const Bytes& b, size_t at) {
    return get16(b, at) | uint32_t(get16(b, at + 2)) << 16;
}
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}

// Where the parts of the archive's first entry lie.
struct FirstEntry {
    size_t aesField; // the field's 7 data bytes
    size_t data;     // the salt, then the verifier, the data and the code
    size_t end;      // after the code
};

FirstEntry firstEntry(const Bytes& zip) {
    FirstEntry e{0, 0, 0};
    size_t extra = 30 + get16(zip, 26);
    e.data = extra + get16(zip, 28);
    e.end = e.data + get32(zip, 18);
    for (size_t p = extra; p + 4 <= e.data; p += 4 + get16(zip, p + 2))
        if (get16(zip, p) == 0x9901) e.aesField = p + 4;
    return e;
}

struct AesTest : ExtractionTest {
    bool have7z() { return toolExists("7z"); }

    // 7z's archive of src with the given switches; added to the last one unless fresh.
    Bytes sevenZip(const std::string& switches, const std::string& files, bool fresh = true) {
        if (fresh) runCommand("rm -f " + shellQuoted(hostPath("e.zip")));
        EXPECT_EQ(runCommand("cd " + shellQuoted(hostPath("src")) + " && 7z a -bd -tzip " +
                             switches + " ../e.zip " + files + " >/dev/null"),
                  0);
        return readBytes(hostPath("e.zip"));
    }

    bool exists(const std::string& relative) {
        struct stat st;
        return stat(hostPath(relative).c_str(), &st) == 0;
    }
};

TEST_F(AesTest, DamageAndPasswordsEachGiveTheirMessage) {
    if (!have7z()) FAIL() << "7z is not installed (make deps installs it)";
    runCommand("mkdir -p " + shellQuoted(hostPath("src")));
    writeBytes(hostPath("src/secret.txt"), textBytes(SECRET));
    const Bytes zip = sevenZip("-mx=5 -mem=AES256 -psecret", "secret.txt");
    const FirstEntry e = firstEntry(zip);
    ASSERT_NE(e.aesField, 0u);
    ASSERT_EQ(zip[e.aesField + 4], 3); // AES-256: 16 bytes of salt
    const size_t encrypted = e.data + 18, code = e.end - 10;
    const std::string damaged =
        "ZIP damaged: file C:\\\\OUT\\\\secret.txt fails its authentication and was not kept.  "
        "Possible cause: file transfer error.";
    struct Case {
        const char* what;
        std::string password;
        std::function<void(Bytes&)> change;
        std::vector<std::string>
            boxes; // any of them (backslashes doubled, as the transcript has them)
        bool kept;
    } cases[] = {
        {"the right password", "secret", [](Bytes&) {}, {}, true},
        {"a wrong password", "Secret", [](Bytes&) {}, {"Incorrect password specified"}, false},
        {"no password", "", [](Bytes&) {}, {"No password specified"}, false},
        {"a data byte flipped",
         "secret",
         [&](Bytes& b) { b[encrypted + 100] ^= 1; },
         {damaged},
         false},
        {"a code byte flipped", "secret", [&](Bytes& b) { b[code + 9] ^= 0x80; }, {damaged}, false},
        // Other keys: the verifier stops it, but for 1 case in 65,536 the code does.
        {"a salt byte flipped",
         "secret",
         [&](Bytes& b) { b[e.data + 3] ^= 4; },
         {"Incorrect password specified", damaged},
         false},
        {"the entry cut",
         "secret",
         [&](Bytes& b) { b.resize(encrypted + 300); },
         {"Error reading C:\\\\e.zip.  Possible cause: bad disk or file transfer error. <2>"},
         false},
        {"an unknown strength",
         "secret",
         [&](Bytes& b) { b[e.aesField + 4] = 4; },
         {"Unsupported encryption of secret.txt (AES version 2, strength 4)"},
         false},
        {"an unknown vendor version",
         "secret",
         [&](Bytes& b) { put16(b, e.aesField, 3); },
         {"Unsupported encryption of secret.txt (AES version 3, strength 3)"},
         false},
        // The first version's CRC is checked as well; the second's 0 is not.
        {"version 1 with its CRC",
         "secret",
         [&](Bytes& b) {
             put16(b, e.aesField, 1);
             put32(b, 14, crcOf(textBytes(SECRET)));
         },
         {},
         true},
        {"version 1 with a wrong CRC",
         "secret",
         [&](Bytes& b) { put16(b, e.aesField, 1); },
         {"ZIP damaged: file C:\\\\OUT\\\\secret.txt: Bad CRC " +
          [] {
              char text[64];
              snprintf(text, sizeof text, "%08x (should be 00000000).", crcOf(textBytes(SECRET)));
              return std::string(text);
          }() +
          "  Possible cause: file transfer error."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = zip;
        c.change(changed);
        useArchive("e.zip", changed);
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
        password = c.password;
        RunResult r = run();
        if (c.boxes.empty()) {
            EXPECT_EQ(r.code, 0) << r.transcript;
        } else {
            EXPECT_EQ(r.code, ABORT_FAILED) << r.transcript;
            bool known = false;
            for (const std::string& box : c.boxes)
                known |= r.lastBox() == BOX + box + " -> ok";
            EXPECT_TRUE(known) << r.lastBox();
        }
        EXPECT_EQ(exists("OUT/secret.txt"), c.kept);
        if (c.boxes.empty()) {
            EXPECT_EQ(readBytes(hostPath("OUT/secret.txt")), textBytes(SECRET));
        }
    }
}

// Plain, traditional and AES entries in one archive, each opened as its kind.
TEST_F(AesTest, MixedArchives) {
    if (!have7z()) FAIL() << "7z is not installed (make deps installs it)";
    runCommand("mkdir -p " + shellQuoted(hostPath("src")));
    const std::map<std::string, std::string> files = {{"plain.txt", "plain\n"},
                                                      {"old.txt", SECRET + "old"},
                                                      {"aes128.txt", SECRET + "128"},
                                                      {"aes256.txt", std::string(5000, 'x')},
                                                      {"last.txt", "last\n"}};
    for (const auto& [name, content] : files)
        writeBytes(hostPath("src/" + name), textBytes(content));
    sevenZip("", "plain.txt");
    sevenZip("-mem=ZipCrypto -psecret", "old.txt", false);
    sevenZip("-mem=AES128 -psecret", "aes128.txt", false);
    sevenZip("-mx=0 -mem=AES256 -psecret", "aes256.txt", false);
    useArchive("e.zip", sevenZip("", "last.txt", false));
    password = "secret";
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    for (const auto& [name, content] : files)
        EXPECT_EQ(readBytes(hostPath("OUT/" + name)), textBytes(content)) << name;
}

} // namespace
