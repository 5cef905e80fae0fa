// The Windows-like namespace over the host file system: drive letters mapped to
// host folders, backslash paths, a current folder, and case-insensitive lookup of
// names (so "SETUP.ZIP" finds setup.zip as Windows would).
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <vector>

#include "faults.h"
#include "platform/platform.h"
#include "posix_platform.h"

namespace {
std::map<char, PosixDrive>& drives() {
    static std::map<char, PosixDrive> table = {{'Z', PosixDrive{{PosixMedia{"/", "", false}}, 0, 3}}};
    return table;
}
std::string currentWindowsFolder = "Z:\\";
std::map<std::string, std::string> shares; // "server\\share" in lower case -> host folder

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

std::string lowerText(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}

// "\\server\share\rest": the share's host folder, and where the rest begins.
bool shareRoot(const std::string& p, std::string& host, size_t& rest) {
    size_t server = p.find('\\', 2);
    if (server == std::string::npos) return false;
    size_t share = p.find('\\', server + 1);
    if (share == std::string::npos) share = p.size();
    auto it = shares.find(lowerText(p.substr(2, share - 2)));
    if (it == shares.end()) return false;
    host = it->second;
    rest = share;
    return true;
}

// Finds an existing entry of folder whose name equals name without regard to case.
bool matchNoCase(const std::string& folder, const std::string& name, std::string& found) {
    DIR* d = opendir(folder.empty() ? "/" : folder.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}
} // namespace

void mapDrive(char letter, const std::string& hostFolder, unsigned type) {
    PosixDrive drive;
    drive.media.push_back(PosixMedia{hostFolder, "", false});
    drive.type = type;
    drives()[upper(letter)] = drive;
}

void addDriveMedium(char letter, const std::string& hostFolder, const std::string* label) {
    PosixDrive& drive = drives()[upper(letter)];
    drive.type = 2;
    drive.media.push_back(PosixMedia{hostFolder, label ? *label : "", label != nullptr});
}

void insertMedium(char letter, size_t index) {
    auto it = drives().find(upper(letter));
    if (it != drives().end() && index < it->second.media.size()) it->second.inserted = index;
}

void clearDrives() {
    drives().clear();
    drives()['Z'] = PosixDrive{{PosixMedia{"/", "", false}}, 0, 3};
    currentWindowsFolder = "Z:\\";
}

const PosixDrive* findDrive(char letter) {
    auto it = drives().find(upper(letter));
    return it == drives().end() || it->second.media.empty() ? nullptr : &it->second;
}

std::string windowsPathOf(const std::string& hostPath) {
    char bestLetter = 0;
    size_t bestLength = 0;
    for (auto& [letter, drive] : drives()) {
        if (drive.media.empty()) continue;
        std::string root = drive.media[drive.inserted].hostFolder;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        bool under = hostPath == root ||
                     (hostPath.compare(0, root.size(), root) == 0 &&
                      (root == "/" || hostPath[root.size()] == '/'));
        if (under && (root.size() > bestLength || !bestLetter)) {
            bestLetter = letter;
            bestLength = root.size();
        }
    }
    std::string rest =
        ansiNameOf(bestLetter ? hostPath.substr(bestLength == 1 ? 0 : bestLength) : hostPath);
    std::string path(1, bestLetter ? bestLetter : 'Z');
    path += ':';
    for (char c : rest) path += c == '/' ? '\\' : c;
    if (path.size() == 2) path += '\\';
    return path;
}

// Absolute Windows form: a drive, a colon, then the rest with backslashes.
static std::string absoluteWindowsPath(const char* path) {
    std::string p;
    for (const char* c = path; *c; c++) p += *c == '/' ? '\\' : *c;
    if (p.size() >= 2 && p[1] == ':') return p;
    if (!p.empty() && p[0] == '\\') return currentWindowsFolder.substr(0, 2) + p;
    std::string base = currentWindowsFolder;
    if (base.back() != '\\') base += '\\';
    return base + p;
}

// Joins a host folder ("/" for the root) and a name.
static std::string joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// Resolves the first count names below root as a case-insensitive file system
// would, at the cost the host's own lookup has when the case is right: the
// exact-case path first (one lstat); only when that misses, the parent the same
// way and then one search of the parent's listing. No folder is listed twice for
// one path, and none below a folder that does not exist.
static HostLookup resolveNames(const std::string& root, const std::vector<std::string>& names,
                               size_t count) {
    HostLookup r;
    r.path = root;
    if (count == 0) return r; // the drive's folder: taken as it is
    std::string exactParent = root;
    for (size_t k = 0; k + 1 < count; k++) exactParent = joined(exactParent, names[k]);
    const std::string& name = names[count - 1];
    r.path = joined(exactParent, name);
    if (lstat(r.path.c_str(), &r.st) == 0) {
        r.presence = HostLookup::PRESENT;
        r.statted = true;
        return r;
    }
    HostLookup parent = resolveNames(root, names, count - 1);
    r.path = joined(parent.path, name);
    r.presence = HostLookup::ABSENT;
    if (name == "." || name == "..") r.presence = HostLookup::UNKNOWN; // the host resolves them
    if (r.presence == HostLookup::UNKNOWN || parent.presence == HostLookup::ABSENT) return r;
    // A parent found under another case may hold the name in this case.
    if (parent.path != exactParent && lstat(r.path.c_str(), &r.st) == 0) {
        r.presence = HostLookup::PRESENT;
        r.statted = true;
        return r;
    }
    std::string found;
    if (matchNoCase(parent.path == "/" ? "" : parent.path, name, found)) {
        r.path = joined(parent.path, found);
        r.presence = HostLookup::PRESENT;
    }
    return r;
}

bool lookUpHostPath(const char* windowsPath, HostLookup& lookup) {
    bool unc = (windowsPath[0] == '\\' || windowsPath[0] == '/') &&
               (windowsPath[1] == '\\' || windowsPath[1] == '/');
    std::string p;
    std::string host;
    size_t i = 2;
    if (unc) {
        for (const char* c = windowsPath; *c; c++) p += *c == '/' ? '\\' : *c;
        if (!shareRoot(p, host, i)) return false; // only mapped shares exist here
    } else {
        p = absoluteWindowsPath(windowsPath);
        const PosixDrive* drive = findDrive(p[0]);
        if (!drive) return false;
        host = drive->media[drive->inserted].hostFolder;
    }
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    std::vector<std::string> names;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '\\') i++;
        size_t end = p.find('\\', i);
        if (end == std::string::npos) end = p.size();
        // An entry's UTF-8 name is a host name already.
        if (end > i)
            names.push_back(entryNameUtf8 ? p.substr(i, end - i)
                                          : hostNameOf(p.substr(i, end - i)));
        i = end;
    }
    lookup = resolveNames(host, names, names.size());
    if (p.size() > 3 && p.back() == '\\') lookup.path += '/';
    return true;
}

bool hostPathOf(const char* windowsPath, std::string& hostPath) {
    HostLookup lookup;
    if (!lookUpHostPath(windowsPath, lookup)) return false;
    hostPath = lookup.path;
    return true;
}

uint32_t currentFolder(char* buffer, uint32_t size) {
    uint32_t n = uint32_t(currentWindowsFolder.size());
    if (n + 1 > size) return n + 1;
    currentWindowsFolder.copy(buffer, n);
    buffer[n] = 0;
    return n;
}

bool setCurrentFolder(const char* path) {
    std::string host;
    struct stat st;
    if (!hostPathOf(path, host) || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    currentWindowsFolder = absoluteWindowsPath(path);
    if (currentWindowsFolder.size() == 2) currentWindowsFolder += '\\';
    return true;
}

unsigned driveType(const char* root) {
    if (failsNow(FAULT_DRIVE_TYPE)) return 0;
    if (!root[0] || root[1] != ':') return 1;
    const PosixDrive* drive = findDrive(root[0]);
    return drive ? drive->type : 1;
}

bool volumeLabel(const char* root, char* label, uint32_t size) {
    const PosixDrive* drive = root[0] ? findDrive(root[0]) : nullptr;
    if (!drive) return false;
    const PosixMedia& medium = drive->media[drive->inserted];
    if (medium.hostFolder.empty()) return false; // no disk in the drive
    if (medium.label.size() + 1 > size) return false;
    medium.label.copy(label, medium.label.size());
    label[medium.label.size()] = 0;
    return true;
}

void mapShare(const std::string& serverAndShare, const std::string& hostFolder) {
    std::string key = serverAndShare;
    while (!key.empty() && (key[0] == '\\' || key[0] == '/')) key.erase(0, 1);
    for (char& c : key)
        if (c == '/') c = '\\';
    shares[lowerText(key)] = hostFolder;
}

void clearShares() { shares.clear(); }
