/*
 * Builds the expected message texts by plain concatenation, reads little-endian fields with a
 * bounds check, makes repeatable sample files, zips a tree with the zip command-line tool, and
 * compares a folder on the host against a set of expected files. zipWithTool first writes the tree
 * under work/tree, then zips its top-level names into work/sample.zip. treeDifference walks a
 * folder after a run and returns the first mismatch it meets.
 */
#include "hardening_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

const char HEADER_ERROR[] =
    "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char DAMAGED[] = "Zip file is damaged, truncated, or has been changed since it was "
                       "created.   If you downloaded this file, try downloading again.";

std::string readErrorText(int code) {
    return "Error reading D:\\sample.exe.  Possible cause: bad disk or file transfer error. <" +
           std::to_string(code) + ">";
}

std::string writeErrorText(const std::string& outputName) {
    return "Error writing to " + outputName + ".  Possible cause: disk full.";
}

std::string cantCreateFolderText(const std::string& path) {
    return "Could not create \"" + path + "\" - unzip operation cancelled.";
}

std::string cantCreateFileText(const std::string& path) {
    return "Can't create output file: " + path;
}

// Each line feed becomes backslash-n and each backslash is doubled, so one backslash in a path
// shows as two.
std::string escapedBoxText(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += "  " + line + "\n";
    return out;
}

const char* faultKindName(FaultKind kind) {
    static const char* const names[] = {
        "open",           "read",       "write",     "file creation",
        "folder creation", "allocation", "write-out", "lookup",
        "drive type",      "abort poll", "replacement"};
    // Kinds at or past FAULT_KIND_COUNT give "?" instead of reading past the table, which is
    // indexed by the enum's value and so must follow its order.
    return kind < FAULT_KIND_COUNT ? names[kind] : "?";
}

uint32_t le16(const Bytes& b, size_t at) {
    // A field that runs past the end reads as 0 instead of failing; le32 builds on this, so a
    // field cut short keeps only its low half or becomes 0.
    return at + 2 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8) : 0;
}

uint32_t le32(const Bytes& b, size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

Bytes noise(size_t size, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, one byte from the low bits of each draw.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& c : bytes)
        c = uint8_t(random());
    return bytes;
}

std::map<std::string, Bytes> sampleTree() {
    auto text = [](size_t n, const char* seed) {
        Bytes b;
        for (size_t i = 0; b.size() < n; i++) {
            std::string line = std::string(seed) + " line " + std::to_string(i) + "\n";
            b.insert(b.end(), line.begin(), line.end());
        }
        b.resize(n);
        return b;
    };
    return {
        {"top.txt", text(3000, "top")},
        {"empty.txt", {}},
        {"docs/noise.bin", noise(5000, 20240101)},
        {"docs/deep/notes.txt", text(9000, "notes")},
        {"docs/deep/small.txt", text(10, "small")},
        {"last.txt", text(2048, "exactly one chunk")},
    };
}

Bytes zipWithTool(const std::string& work, const std::map<std::string, Bytes>& files,
                  const std::string& options) {
    // Empty means zip is not installed, and callers read it that way.
    if (system("command -v zip >/dev/null 2>&1") != 0) return {};
    std::string tree = work + "/tree";
    for (const auto& [name, bytes] : files) {
        std::string path = tree + "/" + name;
        // The search starts one past the last slash, so each parent folder is made in turn; mkdir
        // on a folder that already exists just fails and is ignored.
        for (size_t slash = 0; (slash = path.find('/', slash + 1)) != std::string::npos;)
            mkdir(path.substr(0, slash).c_str(), 0777);
        writeHostFile(path, bytes);
    }
    std::string zip = work + "/sample.zip", tops;
    for (const auto& file : files) {
        std::string top = file.first.substr(0, file.first.find('/'));
        // Each top-level name goes in once, quoted: "docs/noise.bin" and "docs/deep/notes.txt"
        // both add only 'docs'.
        if (tops.find(" '" + top + "'") == std::string::npos) tops += " '" + top + "'";
    }
    // Removing the old archive first stops zip from adding to it.
    unlink(zip.c_str());
    std::string command = "cd '" + tree + "' && zip -q -r -X " + options + " '" + zip + "'" + tops;
    if (system(command.c_str()) != 0) return {};
    return readHostFile(zip);
}

std::string treeDifference(const std::map<std::string, Bytes>& files, const std::string& folder) {
    std::map<std::string, bool> found; // relative name -> is a folder
    std::error_code error;
    // An error ends the walk quietly, so an unreadable folder shows up as missing files.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        found[std::filesystem::relative(it->path(), folder, error).string()] =
            it->is_directory(error);
    for (const auto& [name, bytes] : files) {
        auto it = found.find(name);
        // A folder where a file should be counts as missing.
        if (it == found.end() || it->second) return "missing " + name;
        if (readHostFile(folder + "/" + name) != bytes) return "content differs: " + name;
    }
    for (const auto& [name, isFolder] : found) {
        if (files.count(name)) continue;
        bool holdsFiles = false;
        for (const auto& file : files)
            if (file.first.compare(0, name.size() + 1, name + "/") == 0) holdsFiles = true;
        // An extra entry is allowed only if it is a folder above some expected file, e.g.
        // docs/deep above docs/deep/notes.txt.
        if (!isFolder || !holdsFiles) return "extra " + name;
    }
    return "";
}
