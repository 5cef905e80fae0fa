// Password files, through sfxrun as a deployment script would run a self-extractor:
// the stub's /PASSWORDFILE=path in the command tail and sfxrun's --password-file.
// Silent runs (right, wrong and missing passwords, files that can't be read or
// hold no usable first line, line ends, a byte order mark, a quoted path with a
// blank) with their exit codes, boxes and what is on disk, for AES and traditional
// entries; dialog runs that take the file instead of asking; and a non-ASCII
// password meeting entries that are flagged UTF-8 and entries that are not.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "extract_harness.h"
#include "pipeline/aes_decryption.h"
#include "pipeline/crc32.h"
#include "pipeline/decryption.h"

namespace {

const std::string CONTENT = "what the password protects\n";
const char* PASSWORD = "open sesame"; // mksfx takes printable ASCII; the blank is kept
const char* WRONG_PASSWORD = "open Sesame\n";
const uint16_t UTF8_FLAG = 0x800;

struct Outcome {
    int code;
    std::string transcript;
};

struct PasswordFileTest : ExtractionTest {
    void write(const std::string& relative, const std::string& bytes) {
        size_t cut = relative.rfind('/');
        if (cut != std::string::npos)
            runCommand("mkdir -p " + shellQuoted(hostPath(relative.substr(0, cut))));
        std::ofstream(hostPath(relative), std::ios::binary) << bytes;
    }

    // Wraps zip into relative (an .exe under root) around the bare stub.
    void wrap(const Bytes& zip, const std::string& relative) {
        writeBytes(hostPath("in.zip"), zip);
        ASSERT_EQ(runCommand(std::string(MKSFX_PATH) + " --quiet --stub " + SFX_STUB_PATH +
                             " --zip " + shellQuoted(hostPath("in.zip")) + " --out " +
                             shellQuoted(hostPath(relative))),
                  0);
    }

    // mksfx's own encryption of one file: AES-256, or the traditional cipher. The
    // traditional header's random bytes let one wrong password in 256 past the check
    // byte, and the CRC then stops it with another message; such a draw is made
    // again, so that the rows see the check's own message.
    void makeEncrypted(const std::string& relative, bool traditional) {
        write("src/secret.txt", CONTENT);
        write("mksfx-pw", std::string(PASSWORD) + "\n");
        write("probe-pw", WRONG_PASSWORD);
        for (int draw = 0; draw < 4; draw++) {
            ASSERT_EQ(runCommand(std::string(MKSFX_PATH) + " --quiet --stub " + SFX_STUB_PATH +
                                 " --folder C:\\OUT --encrypt --password-file " +
                                 shellQuoted(hostPath("mksfx-pw")) +
                                 (traditional ? " --encrypt-traditional" : "") + " --out " +
                                 shellQuoted(hostPath(relative)) + " " +
                                 shellQuoted(hostPath("src/secret.txt")) + " 2>/dev/null"),
                      0);
            if (!traditional) return;
            Outcome probe = run(relative, "--password-file " + shellQuoted(hostPath("probe-pw")),
                                "/SILENT C:\\OUT");
            if (probe.transcript.find("Bad CRC") == std::string::npos) return;
        }
    }

    Outcome run(const std::string& sfx, const std::string& options, const std::string& tail,
                const std::string& answers = "") {
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
        std::string transcript = hostPath("transcript");
        Outcome o;
        o.code = runCommand(std::string(SFXRUN_PATH) + " --drive C=" + shellQuoted(root) +
                            (answers.empty() ? "" : " --answers " + answers) + " " + options + " " +
                            shellQuoted(hostPath(sfx)) + " " + shellQuoted(tail) + " </dev/null >" +
                            shellQuoted(transcript) + " 2>&1");
        std::stringstream text;
        text << std::ifstream(transcript).rdbuf();
        o.transcript = text.str();
        return o;
    }

    // What the run left: the unzipped file's content, or "absent".
    std::string unzipped(const std::string& name = "secret.txt") {
        struct stat st;
        if (stat(hostPath("OUT/" + name).c_str(), &st) != 0) return "absent";
        Bytes b = readBytes(hostPath("OUT/" + name));
        return std::string(b.begin(), b.end());
    }
};

TEST_F(PasswordFileTest, SilentRunsTakeTheFirstLineOfTheFile) {
    const int DONE = 0, CANCELLED = 1, FAILED = 2;
    const std::string right = std::string(PASSWORD) + "\n";
    const std::string cannotRead = "Can't read the password file ";
    const std::string noLine = "is empty, not text, or longer than 1 KiB.";
    write("keys/pw.txt", right);
    write("my keys/pw.txt", right);
    write("crlf", std::string(PASSWORD) + "\r\n");
    write("bom", "\xEF\xBB\xBF" + right);
    write("no-end", PASSWORD);
    write("two-lines", right + "second line\n");
    write("wrong", WRONG_PASSWORD);
    write("empty-first", "\n" + right);
    write("utf16", std::string("\xFF\xFEo\0p\0e\0n\0\n\0", 12));
    write("long", std::string(1100, 'x') + "\n");
    runCommand("mkdir -p " + shellQuoted(hostPath("a-folder")));
    const std::string SILENT = "/SILENT C:\\OUT";
    struct Case {
        const char* what;
        std::string options, tail;
        int code;
        std::string message; // part of the silent box's text; "" when none
    } cases[] = {
        {"--password-file", "--password-file " + shellQuoted(hostPath("keys/pw.txt")), SILENT, DONE,
         ""},
        {"/PASSWORDFILE=", "", "/PASSWORDFILE=C:\\keys\\pw.txt " + SILENT, DONE, ""},
        {"any case, /AUTO after it", "", "/passwordfile=C:\\keys\\pw.txt /silent C:\\OUT", DONE,
         ""},
        {"a quoted path with a blank", "", "/PASSWORDFILE=\"C:\\my keys\\pw.txt\" " + SILENT, DONE,
         ""},
        {"a path with \"/\" and \"-\"", "", "-PASSWORDFILE=C:/keys/pw.txt " + SILENT, DONE, ""},
        {"CR LF", "", "/PASSWORDFILE=C:\\crlf " + SILENT, DONE, ""},
        {"a byte order mark", "", "/PASSWORDFILE=C:\\bom " + SILENT, DONE, ""},
        {"no line end", "", "/PASSWORDFILE=C:\\no-end " + SILENT, DONE, ""},
        {"the second line is not read", "", "/PASSWORDFILE=C:\\two-lines " + SILENT, DONE, ""},
        {"wrong", "", "/PASSWORDFILE=C:\\wrong " + SILENT, FAILED, "Incorrect password specified"},
        {"no password given", "", SILENT, CANCELLED, "No password specified"},
        {"a missing file", "", "/PASSWORDFILE=C:\\missing " + SILENT, FAILED,
         cannotRead + "C:\\\\missing"},
        {"a missing file, --password-file", "--password-file " + shellQuoted(hostPath("gone")),
         SILENT, FAILED, cannotRead + "C:\\\\gone"},
        {"a folder", "", "/PASSWORDFILE=C:\\a-folder " + SILENT, FAILED,
         cannotRead + "C:\\\\a-folder"},
        {"nothing after the =", "", "/PASSWORDFILE= " + SILENT, FAILED, cannotRead},
        {"a path longer than a path", "",
         "/PASSWORDFILE=C:\\" + std::string(300, 'k') + " " + SILENT, FAILED,
         cannotRead + "C:\\\\" + std::string(257, 'k') + " -> ok"},
        {"an empty first line", "", "/PASSWORDFILE=C:\\empty-first " + SILENT, FAILED, noLine},
        {"UTF-16", "", "/PASSWORDFILE=C:\\utf16 " + SILENT, FAILED, noLine},
        {"a first line beyond 1 KiB", "", "/PASSWORDFILE=C:\\long " + SILENT, FAILED, noLine},
    };
    for (bool traditional : {false, true}) {
        makeEncrypted("e.exe", traditional);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(traditional ? "traditional, " : "AES, ") + c.what);
            Outcome o = run("e.exe", c.options, c.tail);
            EXPECT_EQ(o.code, c.code) << o.transcript;
            EXPECT_EQ(unzipped(), c.code == DONE ? CONTENT : "absent");
            EXPECT_EQ(o.transcript.find("box ["), std::string::npos) << o.transcript;
            if (c.message.empty()) {
                EXPECT_EQ(o.transcript.find("silent ["), std::string::npos) << o.transcript;
            } else {
                EXPECT_NE(o.transcript.find(c.message), std::string::npos) << o.transcript;
            }
            EXPECT_EQ(o.transcript.find(PASSWORD), std::string::npos) << "the password shows";
        }
    }
}

// With a dialog the file's password is taken instead of asking; a wrong one ends
// the run as a typed one would, and a file that can't be read ends the program
// before the dialog.
TEST_F(PasswordFileTest, DialogRunsTakeTheFileInsteadOfAsking) {
    write("pw", std::string(PASSWORD) + "\n");
    write("wrong", WRONG_PASSWORD);
    const std::string BOX = "box [Tarvix Self-Extractor] error ok: ";
    struct Case {
        const char* what;
        std::string tail, answers;
        int code;
        std::string expect;
    } cases[] = {
        {"unattended", "/PASSWORDFILE=C:\\pw /AUTO C:\\OUT", "", 0,
         "status: 1 file(s) unzipped successfully"},
        {"the dialog's question first", "/PASSWORDFILE=C:\\pw", "yes", 0, "unzip? -> yes\nfolder"},
        {"wrong", "/PASSWORDFILE=C:\\wrong /AUTO C:\\OUT", "", 2,
         BOX + "Incorrect password specified -> ok\nstatus: Unzip Aborted"},
        {"unreadable", "/PASSWORDFILE=C:\\missing /AUTO C:\\OUT", "", 2,
         BOX + "Can't read the password file C:\\\\missing -> ok"},
    };
    for (bool traditional : {false, true}) {
        makeEncrypted("e.exe", traditional);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(traditional ? "traditional, " : "AES, ") + c.what);
            // Only the dialog's question may be answered: a password prompt finds nothing.
            Outcome o = run("e.exe", "", c.tail, c.answers.empty() ? "none" : c.answers);
            EXPECT_EQ(o.code, c.code) << o.transcript;
            EXPECT_EQ(unzipped(), c.code == 0 ? CONTENT : "absent");
            if (c.what == std::string("the dialog's question first")) {
                EXPECT_NE(o.transcript.find("unzip? -> yes"), std::string::npos) << o.transcript;
                EXPECT_NE(o.transcript.find("1 file(s) unzipped successfully"), std::string::npos)
                    << o.transcript;
            } else {
                EXPECT_NE(o.transcript.find(c.expect), std::string::npos) << o.transcript;
            }
            if (c.what == std::string("unreadable")) {
                EXPECT_EQ(o.transcript.find("dialog:"), std::string::npos) << o.transcript;
            }
        }
    }
}

// A stored entry encrypted with exactly these key bytes; the traditional cipher
// or AES-256 (second vendor version), flagged UTF-8 or not.
ZipEntry encryptedEntry(const std::string& keyBytes, bool aes, uint16_t flags) {
    ZipEntry e = storedEntry("secret.txt", textBytes(CONTENT));
    Bytes plain = e.data, out;
    if (aes) {
        aesField = AesField{2, {'A', 'E'}, 3, 0};
        out.assign(aesSaltSize() + AES_VERIFIER_SIZE, 0x5A);
        EXPECT_TRUE(startAesEncryption(keyBytes.c_str(), out.data()));
        size_t head = out.size();
        out.insert(out.end(), plain.begin(), plain.end());
        aesEncryptBytes(out.data() + head, uint32_t(plain.size()));
        out.resize(out.size() + AES_CODE_SIZE);
        endAesEncryption(out.data() + out.size() - AES_CODE_SIZE);
        const uint8_t* field = reinterpret_cast<const uint8_t*>(&aesField);
        e.extra = {0x01, 0x99, 7, 0};
        e.extra.insert(e.extra.end(), field, field + sizeof aesField);
        e.method = AES_METHOD;
        e.crc = 0;
    } else {
        buildCrcTable();
        out.assign(ENCRYPTION_HEADER_SIZE, 0x5A);
        out.back() = encryptionCheckByte(false, e.time, e.crc);
        out.insert(out.end(), plain.begin(), plain.end());
        initKeys(keyBytes.c_str());
        for (uint8_t& byte : out) {
            uint8_t p = byte;
            byte ^= decryptByte();
            updateKeys(p);
        }
    }
    e.data = out;
    e.compressedSize = uint32_t(out.size());
    e.flags = uint16_t(1 | flags);
    return e;
}

// The password's key bytes follow the entry: UTF-8 where the entry is flagged
// UTF-8, the ANSI code page (sfxrun's 1252) elsewhere, whatever the file's own
// encoding; the conversion runs both ways. Lines at the size limit.
TEST_F(PasswordFileTest, KeyBytesFollowTheEntrysEncoding) {
    const std::string ANSI = "Gr\xFC\xDF"
                             "e",
                      UTF8 = "Gr\xC3\xBC\xC3\x9F"
                             "e";
    const std::string longest(1023, 'x'), tooLong(1024, 'x');
    struct Case {
        const char* what;
        uint16_t flags;
        std::string keys, file;
        int code;
    } cases[] = {
        {"ANSI entry, UTF-8 file", 0, ANSI, UTF8 + "\n", 0},
        {"ANSI entry, UTF-8 file with a mark", 0, ANSI, "\xEF\xBB\xBF" + UTF8 + "\r\n", 0},
        {"ANSI entry, ANSI file", 0, ANSI, ANSI + "\n", 0},
        {"UTF-8 entry, UTF-8 file", UTF8_FLAG, UTF8, UTF8 + "\n", 0},
        {"UTF-8 entry, ANSI file", UTF8_FLAG, UTF8, ANSI + "\n", 0},
        {"UTF-8 entry, UTF-8 file with a mark", UTF8_FLAG, UTF8, "\xEF\xBB\xBF" + UTF8, 0},
        {"an ANSI entry's keys are never UTF-8", 0, UTF8, UTF8 + "\n", 2},
        {"1,023 bytes", 0, longest, longest + "\n", 0},
        {"1,024 bytes", 0, tooLong, tooLong, 2},
    };
    for (bool aes : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(aes ? "AES, " : "traditional, ") + c.what);
            wrap(zipArchive({encryptedEntry(c.keys, aes, c.flags)}), "e.exe");
            write("pw", c.file);
            Outcome o = run("e.exe", "", "/PASSWORDFILE=C:\\pw /SILENT C:\\OUT");
            EXPECT_EQ(o.code, c.code) << o.transcript;
            EXPECT_EQ(unzipped(), c.code == 0 ? CONTENT : "absent");
        }
    }
}

} // namespace
