/*
 * Lists the source items by walking each given path depth-first. A file is added as it is, and a
 * folder is added with a trailing "/" and followed by its children in sorted name order, with
 * subfolders walked recursively. Walk carries the growing list, the identities of the folders
 * currently open, used to catch link loops, and the identity of the output file to leave out. add
 * checks each item as it is listed. After the walk, collectSources refuses any two names that
 * would land on one file on Windows. Every problem ends the build through refuse.
 */
#include "source_tree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "refusal.h"
#include "stored_names.h"

namespace {

// Only sizes above the limit are refused, so a file of exactly 0xFFFFFFFF bytes passes.
const uint64_t FILE_SIZE_LIMIT = 0xFFFFFFFF; // sizes are 32-bit fields
// add refuses once the list already holds this many items, so at most 65535 are listed.
const size_t ENTRY_LIMIT = 65535;            // the end record counts entries in 16 bits

using FileId = std::pair<dev_t, ino_t>;

// The walk's state: what has been listed and the folders being walked.
struct Walk {
    std::vector<SourceItem> items;
    std::vector<FileId> openFolders; // the chain from the given path down; a loop returns to one
    FileId skipped{0, 0};            // the output file, when it exists already
};

// Reports errno from the failing call, so errno must still hold that call's error.
[[noreturn]] void cannotRead(const std::string& path) {
    refuse(path + ": " + std::strerror(errno));
}

// stat follows links. If it fails with ENOENT but lstat succeeds, the path itself exists and is a
// dangling link.
struct stat statOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        struct stat link;
        if (errno == ENOENT && lstat(path.c_str(), &link) == 0)
            refuse(path + ": a symbolic link to nothing");
        if (errno == ELOOP) refuse(path + ": a loop of symbolic links");
        cannotRead(path);
    }
    return st;
}

// st comes from stat, so links are already followed. Folders also need execute permission to be
// listed. The count check refuses the 65536th item.
void add(Walk& walk, const std::string& storedName, const std::string& hostPath,
         const struct stat& st) {
    bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode)) refuse(hostPath + ": neither a file nor a folder");
    if (!folder && uint64_t(st.st_size) > FILE_SIZE_LIMIT)
        refuse(hostPath + ": the file is 4 GiB or larger; a ZIP entry without Zip64 holds less");
    if (access(hostPath.c_str(), R_OK | (folder ? X_OK : 0)) != 0) cannotRead(hostPath);
    checkStoredName(storedName, hostPath);
    if (walk.items.size() == ENTRY_LIMIT)
        refuse(hostPath + ": more than " + std::to_string(ENTRY_LIMIT) +
               " files and folders; a ZIP archive without Zip64 holds no more");
    walk.items.push_back({storedName, hostPath, folder, (st.st_mode & 0111) != 0,
                          folder ? 0 : uint64_t(st.st_size), int64_t(st.st_mtime)});
}

std::vector<std::string> sortedNames(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) cannotRead(folder);
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, so only a nonzero errno tells them
    // apart.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // closedir could overwrite errno, so the listing's error is saved and restored for cannotRead.
    int error = errno;
    closedir(dir);
    errno = error;
    if (error) cannotRead(folder);
    // std::sort compares bytes, so "B" sorts before "a".
    std::sort(names.begin(), names.end());
    return names;
}

void walkFolder(Walk& walk, const std::string& hostPath, const std::string& storedName,
                const struct stat& st) {
    FileId id{st.st_dev, st.st_ino};
    // Only the chain of open folders is checked, so a folder reached again through a link
    // elsewhere is walked again under its other name.
    if (std::find(walk.openFolders.begin(), walk.openFolders.end(), id) != walk.openFolders.end())
        refuse(hostPath + ": a symbolic link loop (it leads back to a folder that contains it)");
    // Added before it is pushed, so a folder's entry comes before its contents.
    add(walk, storedName + "/", hostPath, st);
    walk.openFolders.push_back(id);
    for (const std::string& name : sortedNames(hostPath)) {
        std::string childPath = hostPath + "/" + name, childName = storedName + "/" + name;
        struct stat child = statOf(childPath);
        if (S_ISDIR(child.st_mode))
            walkFolder(walk, childPath, childName, child);
        else if (FileId{child.st_dev, child.st_ino} == walk.skipped)
            continue;
        else
            add(walk, childName, childPath, child);
    }
    // Popped, so that sibling folders are not taken for ancestors.
    walk.openFolders.pop_back();
}

// The name a given path is stored under: its last component, or for "." and
// ".." the name of the folder they stand for.
std::string baseName(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // When there is no slash, rfind gives npos and npos + 1 is 0, so the whole path is the name.
    std::string last = path.substr(path.rfind('/') + 1);
    // "." inside /home/u/src resolves to "src". A path of "/" resolves to "/", whose last part is
    // empty and is refused below.
    if (last == "." || last == ".." || last.empty()) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved)) cannotRead(path);
        std::string full = resolved;
        last = full.substr(full.rfind('/') + 1);
    }
    if (last.empty()) refuse(path + ": has no name to store its files under; give its folders");
    return last;
}

} // namespace

std::vector<SourceItem> collectSources(const std::vector<std::string>& paths,
                                       const std::string& skipPath) {
    Walk walk;
    struct stat output;
    // When skipPath cannot be stat'ed, skipped stays unset and nothing is left out.
    if (stat(skipPath.c_str(), &output) == 0) walk.skipped = {output.st_dev, output.st_ino};
    for (std::string path : paths) {
        // Trailing slashes are trimmed, so "docs/" is stored as "docs".
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        struct stat st = statOf(path);
        std::string name = baseName(path);
        if (S_ISDIR(st.st_mode))
            walkFolder(walk, path, name, st);
        else
            add(walk, name, path, st);
    }
    // Windows file names ignore case, so names that differ only in case, or that
    // the stub renames into one name, would land on one file.
    auto folded = [](std::string name) {
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return name;
    };
    // Keyed by the folded Windows name, and the first item with a key keeps it. The refusals go
    // from most to least specific: the same stored name, then names like "Readme" and "README"
    // that differ only in case, then names that windowsName turns into one.
    std::map<std::string, const SourceItem*> seen;
    for (const SourceItem& item : walk.items) {
        std::string written = windowsName(item.storedName);
        auto [other, added] = seen.emplace(folded(written), &item);
        if (added) continue;
        const SourceItem& first = *other->second;
        if (first.storedName == item.storedName)
            refuse(item.hostPath + ": another given path is stored under the same name \"" +
                   item.storedName + "\"");
        if (folded(first.storedName) == folded(item.storedName))
            refuse(item.hostPath + ": its name differs from " + first.hostPath +
                   " only in case, and Windows would put both in one file");
        refuse(item.hostPath + ": the self-extractor writes it on Windows as \"" + written +
               "\", the name of " + first.hostPath);
    }
    return walk.items;
}
