// The temporary mode's folder on the host: a random name from getrandom, made
// with mkdir (which fails on anything that exists, a link included), and removed
// with lstat so that a symbolic link is unlinked, never followed.
#include <dirent.h>
#include <errno.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/scratch_folder.h"
#include "platform/text.h"
#include "posix_platform.h"

const int SCRATCH_ATTEMPTS = 16;

bool createScratchFolder(const char* parent, char* folder) {
    for (int attempt = 0; attempt < SCRATCH_ATTEMPTS; attempt++) {
        uint8_t random[SCRATCH_RANDOM_BYTES];
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return false;
        char name[PATH_SIZE];
        textCopy(name, parent, PATH_SIZE);
        std::string host;
        if (!appendScratchName(name, PATH_SIZE, random) || !hostPathOf(name, host)) return false;
        if (mkdir(host.c_str(), 0700) == 0) {
            textCopy(folder, name, PATH_SIZE);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

static void removeHostTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.c_str());
        return;
    }
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") removeHostTree(path + "/" + name);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

void removeFolderTree(const char* folder) {
    std::string host;
    if (hostPathOf(folder, host)) removeHostTree(host);
}
