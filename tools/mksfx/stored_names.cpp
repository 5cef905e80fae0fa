#include "stored_names.h"

#include <cstring>

#include "extract/name_checks.h"
#include "platform/platform.h"
#include "refusal.h"

namespace {

[[noreturn]] void refuseName(const std::string& hostPath, const std::string& why) {
    refuse(hostPath + ": " + why);
}

bool validUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        if (!length || i + length > text.size()) return false;
        for (size_t k = 1; k < length; k++)
            if ((text[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

} // namespace

void checkStoredName(const std::string& storedName, const std::string& hostPath) {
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
    if (!validUtf8(storedName))
        refuseName(hostPath, "the name is not UTF-8, so ZIP readers could not tell its characters");
}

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
