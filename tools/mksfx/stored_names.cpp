/*
 * Checks a stored name against what the stub accepts: length, the engine's unsafe-name test, no
 * backslash, and valid UTF-8. It refuses on the first failure and names the host file. It also
 * gives the name the stub writes on Windows, using the engine's makeWindowsName.
 */
#include "stored_names.h"

#include <cstring>

#include "extract/name_checks.h"
#include "platform/platform.h"
#include "refusal.h"

namespace {

[[noreturn]] void refuseName(const std::string& hostPath, const std::string& why) {
    refuse(hostPath + ": " + why);
}

} // namespace

void checkStoredName(const std::string& storedName, const std::string& hostPath) {
    // The length is counted in bytes, and a name of exactly STORED_NAME_LIMIT bytes passes.
    if (storedName.size() > STORED_NAME_LIMIT)
        refuseName(hostPath, "its stored name \"" + storedName + "\" is " +
                                 std::to_string(storedName.size()) +
                                 " bytes long; the self-extractor's limit is " +
                                 std::to_string(STORED_NAME_LIMIT));
    if (isUnsafeName(storedName.c_str()))
        refuseName(hostPath, "the self-extractor refuses the name \"" + storedName +
                                 "\" as unsafe (it climbs out of the target folder)");
    if (storedName.find('\\') != std::string::npos)
        refuseName(hostPath, "the name \"" + storedName +
                                 "\" has a \"\\\", which the self-extractor takes for a "
                                 "folder separator");
    // The engine's own test, so that every name marked UTF-8 here is taken as
    // UTF-8 by the stub (overlong forms and surrogates are not).
    if (!isUtf8(storedName.c_str()))
        refuseName(hostPath, "the name is not UTF-8, so ZIP readers could not tell its characters");
}

// The name is copied into a buffer of PATH_SIZE bytes, truncated and terminated. If
// makeWindowsName returns anything other than NAME_WRITTEN, the stored name is returned unchanged.
std::string windowsName(const std::string& storedName) {
    char name[PATH_SIZE];
    std::strncpy(name, storedName.c_str(), sizeof name - 1);
    name[sizeof name - 1] = 0;
    return makeWindowsName(name, sizeof name, false) == NAME_WRITTEN ? name : storedName;
}

bool needsUtf8Flag(const std::string& storedName) {
    for (unsigned char c : storedName)
        if (c >= 0x80) return true;
    return false;
}
