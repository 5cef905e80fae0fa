#include "installer_command.h"

#include <cstdio>

#include "extract/name_checks.h"
#include "refusal.h"

namespace {

// The program part: up to the closing quote when it starts with one, else up to
// the first blank; as the stub splits it.
std::string programOf(const std::string& command) {
    if (!command.empty() && command[0] == '"') return command.substr(1, command.find('"', 1) - 1);
    return command.substr(0, command.find(' '));
}

char folded(char c) {
    if (c == '\\') return '/';
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// Windows compares names without case, "\" and "/" alike.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

} // namespace

void checkInstallerCommand(const std::string& command, const ZipArchive& zip, bool quiet) {
    if (command.empty()) return;
    std::string program = programOf(command);
    if (program.empty() || program[0] == '/' || program[0] == '\\' ||
        program.find(':') != std::string::npos || isUnsafeName(program.c_str()))
        refuse("--run: the program must be a path inside the unzipped files, not \"" + program +
               "\"");
    for (const ZipEntry& e : zip.entries)
        if (sameName(e.name, program)) return;
    if (!quiet)
        std::fprintf(stderr, "mksfx: note: --run names %s, which is not in the archive\n",
                     program.c_str());
}
