/*
 * Finds the stub: first the installed path beside the running program, resolved through realpath
 * when possible, then the build-tree path, else "".
 */
#include "stub_location.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string programFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // On failure the folder is "", so the installed path is taken from the root.
    if (n <= 0) return "";
    std::string program(path, size_t(n));
    return program.substr(0, program.rfind('/'));
}

} // namespace

std::string defaultStubPath() {
    std::string installed = programFolder() + "/" MKSFX_INSTALLED_STUB;
    char resolved[PATH_MAX];
    if (isFile(installed)) return realpath(installed.c_str(), resolved) ? resolved : installed;
    if (isFile(MKSFX_BUILT_STUB)) return MKSFX_BUILT_STUB;
    return "";
}
