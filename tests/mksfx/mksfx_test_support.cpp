/*
 * Runs the mksfx tests' commands and reads what they leave behind. run executes a shell command
 * through popen, collects stdout and stderr as one text and returns the exit status; quote turns
 * any string into one single-quoted shell word. objdump parses the mingw objdump header listing
 * into a PeView. MksfxTest::SetUp picks the stub and creates a fresh temporary folder holding the
 * input tree, and TearDown deletes it. shell runs commands from inside that folder, and mksfx,
 * trees, facts and the expect helpers all go through shell, so relative paths in their commands
 * resolve against the scratch folder.
 */
#include "mksfx_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/wait.h>

CommandResult run(const std::string& command) {
    CommandResult result{-1, ""};
    // The command runs in a subshell with 2>&1, so both streams of every part of a compound
    // command reach output in the order they were written.
    FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    // Reading to end of file before pclose keeps the child from blocking on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    // A child that did not exit normally, for example one killed by a signal, reports -1, as a
    // failed popen does; otherwise this is the exit code from 0 to 255.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's gives
// 'it'\''s'; an empty text gives ''.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

uint64_t PeView::hex(const std::string& field) const {
    auto found = fields.find(field);
    // A missing field yields UINT64_MAX, which no expected value matches; stored values are hex
    // digits only, since the field pattern admits nothing else.
    return found == fields.end() ? UINT64_MAX : std::stoull(found->second, nullptr, 16);
}

PeView objdump(const std::string& path) {
    PeView view;
    CommandResult headers = run("x86_64-w64-mingw32-objdump -p -h " + quote(path));
    std::istringstream lines(headers.output);
    std::string line;
    // A header line such as "SizeOfImage 00009000" gives the name and its hex value.
    std::regex field(R"(^(\w+)\s+([0-9a-fA-F]+)\b.*)");
    // A section row holds index, name, size (8 hex digits), VMA (8 to 16 digits, for PE32 or
    // PE32+), LMA (skipped) and file offset.
    std::regex section(
        R"(^\s*\d+\s+(\S+)\s+([0-9a-f]{8})\s+([0-9a-f]{8,16})\s+[0-9a-f]{8,16}\s+([0-9a-f]{8})\s.*)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, section)) {
            Section s{m[1], std::stoull(m[2], nullptr, 16), std::stoull(m[3], nullptr, 16),
                      std::stoull(m[4], nullptr, 16), ""};
            // objdump prints a section's flags on the line after its row; reading that line here
            // also keeps it from being matched as a field.
            std::getline(lines, s.flags);
            view.sections.push_back(s);
        } else if (std::regex_match(line, m, field) && !view.fields.count(m[1]))
            view.fields[m[1]] = m[2];
    }
    return view;
}

void MksfxTest::SetUp() {
    // The tests about the executable format run once per stub; SFX_STUB picks one.
    const char* chosen = std::getenv("SFX_STUB");
    // An empty SFX_STUB counts as unset.
    stub = chosen && *chosen ? chosen : SFX_STUB_PATH;
    ASSERT_TRUE(std::filesystem::exists(stub))
        << "the stub " << stub << " is missing: build it (make build), or point the "
        << "CMake cache variable SFX_STUB at one";
    std::string pattern = std::filesystem::temp_directory_path().string() + "/mksfx-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder, so folder takes the final name;
    // if it fails, folder stays empty and TearDown removes nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    // The input tree: text, a compressible binary of several input chunks, an
    // empty file and a nested folder.
    std::filesystem::create_directories(path("files/sub/deeper"));
    std::ofstream(path("files/readme.txt")) << "A small text file.\nSecond line.\n";
    // Opening the stream creates a zero-byte file.
    std::ofstream(path("files/empty.txt"));
    std::ofstream binary(path("files/sub/data.bin"), std::ios::binary);
    // A fixed seed makes the content identical on every run; each byte is (state >> 16) % 23 +
    // 'a', one of the 23 letters a to w.
    uint32_t state = 12345;
    for (int i = 0; i < 70000; i++) {
        state = state * 1103515245 + 12345;
        binary.put(char((state >> 16) % 23 + 'a'));
    }
}

void MksfxTest::TearDown() {
    // The guard covers a SetUp that stopped before the folder existed.
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

CommandResult MksfxTest::shell(const std::string& command) const {
    std::string expanded = command;
    const std::string placeholder = "{fixture}";
    std::string script = "python3 " + quote(std::string(FIXTURE_SCRIPTS) + "/make_fixture.py");
    // Every "{fixture}" is replaced, and the loop ends because the replacement never contains the
    // placeholder: "{fixture} empty in.zip" becomes "python3 '<scripts>/make_fixture.py' empty
    // in.zip".
    for (size_t at; (at = expanded.find(placeholder)) != std::string::npos;)
        expanded.replace(at, placeholder.size(), script);
    // With &&, the command runs only if cd succeeded.
    return run("cd " + quote(folder) + " && " + expanded);
}

void MksfxTest::expectRefused(const CommandResult& result, int status,
                              const std::string& message) const {
    EXPECT_EQ(result.status, status) << result.output;
    EXPECT_NE(result.output.find(message), std::string::npos)
        << "expected \"" << message << "\" in: " << result.output;
    EXPECT_FALSE(std::filesystem::exists(path("out.exe")));
    // rfind at position 0 is a prefix test, so any name starting with out.exe fails, including
    // temporaries such as out.exe.tmp.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().rfind("out.exe", 0), std::string::npos)
            << "left behind: " << entry.path();
}

CommandResult MksfxTest::mksfx(const std::string& arguments) const {
    // Extra arguments follow the stub, so a second --stub among them comes later on the command
    // line.
    return shell(std::string(MKSFX_PATH) + " --stub " + quote(stub) + " " + arguments);
}

std::map<std::string, std::string> MksfxTest::facts(const std::string& sfx) const {
    std::map<std::string, std::string> values;
    CommandResult result =
        shell("python3 " + quote(std::string(FIXTURE_SCRIPTS) + "/sfx_facts.py") + " facts " +
              quote(sfx));
    EXPECT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    std::string key, value;
    // Output is read as whitespace-separated key and value pairs; a repeated key keeps its last
    // value.
    while (lines >> key >> value)
        values[key] = value;
    return values;
}

uint64_t MksfxTest::number(const std::map<std::string, std::string>& facts,
                           const std::string& key) {
    auto found = facts.find(key);
    EXPECT_NE(found, facts.end()) << key;
    // Unlike PeView::hex, values are decimal; a missing key is recorded as a failure and gives
    // UINT64_MAX.
    return found == facts.end() ? UINT64_MAX : std::stoull(found->second);
}

CommandResult MksfxTest::trees(const std::string& arguments) const {
    return shell("python3 " + quote(std::string(FIXTURE_SCRIPTS) + "/source_trees.py") + " " +
                 arguments);
}

void MksfxTest::expectReadersAccept(const std::string& file, const std::string& password,
                                    bool aes) const {
    std::string f = quote(file), p = quote(password);
    if (!aes) {
        // unzip takes the password as a separate word after -P; an empty password adds no option.
        CommandResult unzip = shell("unzip -t " + (password.empty() ? "" : "-P " + p + " ") + f);
        EXPECT_EQ(unzip.status, 0) << unzip.output;
        EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
        CommandResult python = trees("testzip " + f + " " + (password.empty() ? "" : p));
        EXPECT_EQ(python.status, 0) << python.output;
    }
    // 7z takes the password joined to -p, as in -p'secret'.
    CommandResult sevenZip = shell("7z t -tzip " + (password.empty() ? "" : "-p" + p + " ") + f);
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.output;
    EXPECT_NE(sevenZip.output.find("Everything is Ok"), std::string::npos) << sevenZip.output;
    // The file is written even for an empty password, but it is passed only when a password is
    // given.
    std::ofstream(path("readers-password")) << password << "\n";
    CommandResult tested = shell(std::string(MKSFX_PATH) + " --test " + f +
                                 (password.empty() ? "" : " --password-file readers-password"));
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors in"), std::string::npos) << tested.output;
}

void MksfxTest::expectEngineReproduces(const std::string& file, const std::string& tree,
                                       const std::string& passwordFile) const {
    static int runs = 0;
    // The counter spans the whole test program, so every call gets its own folder (engine-1,
    // engine-2, ...) and mkdir never meets an existing one.
    std::string target = "engine-" + std::to_string(++runs);
    CommandResult unzipped =
        shell("mkdir " + target + " && " + std::string(SFXRUN_PATH) + " --drive C=" + target +
              (passwordFile.empty() ? "" : " --password-file " + passwordFile) + " " + quote(file) +
              " '/AUTO C:\\x' </dev/null");
    EXPECT_NE(unzipped.output.find("unzipped successfully"), std::string::npos) << unzipped.output;
    CommandResult same = trees("same " + quote(tree) + " " + target + "/x/" + quote(tree));
    EXPECT_EQ(same.status, 0) << same.output;
}
