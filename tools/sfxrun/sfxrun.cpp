// sfxrun: runs a self-extractor file on Linux through the stub's own engine, with
// its message boxes on the terminal. The file is the module, its record is the
// record the stub would see, and TAIL is the command tail.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "startup/config_record.h"
#include "startup/password_file.h"
#include "startup/process_state.h"

static void usage() {
    fprintf(stderr,
            "usage: sfxrun [options] FILE [TAIL]\n"
            "  --answers A,B,...     answers for message boxes, in order (ok, cancel, yes, no,\n"
            "                        abort, retry, ignore; \"ok insert A:2\" changes disks)\n"
            "  --drive X=DIR         map drive X: to a host folder (Z: is /)\n"
            "  --medium X=DIR[=LABEL] add a removable medium to drive X:, with a volume label\n"
            "  --codepage N          the ANSI code page to simulate (1252)\n"
            "  --windows-folder P    the Windows folder, as a Windows path\n"
            "  --platform-version V  the GetVersion value (hex)\n"
            "  --password-file F     the password, the first line of F, as the stub's\n"
            "                        /PASSWORDFILE=F takes it (dialog and silent runs);\n"
            "                        without it the dialog asks on the terminal. Never\n"
            "                        given on the command line\n"
            "  --share \\\\S\\H=DIR     serve the network share \\\\S\\H from a host folder\n"
            "  --language CODE       the dialogs' language, as the stub's /LANG=CODE chooses it\n"
            "                        (else the one LC_ALL, LC_MESSAGES or LANG names, when the\n"
            "                        file carries it); texts are printed in UTF-8\n"
            "  --run                 start an installer's command on the host (else it is only\n"
            "                        shown: the command line, its folder and the wait)\n"
            "Without a terminal, the same box shown 100 times in a row ends sfxrun (exit 3).\n"
            "Otherwise sfxrun ends with the self-extractor's exit code.\n"
            "Answers may also come from SFXRUN_ANSWERS. Without /AUTO the first answer is\n"
            "the dialog's own question (yes: press Unzip).\n");
}

// The record lies in the stub's data, near the start; the file is read a block at
// a time (with an overlap of one record) so that a large archive is never held.
// Returns 0 when found, -1 when the file has none, else the errno of the failure.
static int loadRecord(const std::string& path) {
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return errno;
    const size_t block = 1 << 16, overlap = sizeof(SfxConfigRecord);
    std::vector<uint8_t> bytes;
    int result = -1;
    while (result < 0) {
        size_t kept = bytes.size() > overlap ? overlap : bytes.size();
        bytes.erase(bytes.begin(), bytes.end() - long(kept));
        bytes.resize(kept + block);
        size_t got = fread(bytes.data() + kept, 1, block, in);
        if (got == 0 && ferror(in)) result = errno ? errno : EIO;
        bytes.resize(kept + got);
        for (size_t p = 0; result < 0 && p + sizeof(SfxConfigRecord) <= bytes.size(); p++) {
            if (memcmp(&bytes[p], SFX_RECORD_SIGNATURE, 8) == 0) {
                memcpy(&configRecord, &bytes[p], sizeof(SfxConfigRecord));
                result = 0;
            }
        }
        if (got == 0) break;
    }
    fclose(in);
    return result;
}

// A path that does not exist (yet) is made absolute by the current folder alone.
static std::string absolute(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
        char* here = getcwd(nullptr, 0);
        std::string joined = path[0] == '/' || !here ? path : std::string(here) + "/" + path;
        free(here);
        return joined;
    }
    std::string result(real);
    free(real);
    return result;
}

// The password file as the engine sees it: through the drive that holds it, or,
// when no mapped drive does (Z: moved away from "/"), through a drive of its own,
// the first free letter from Y: down.
static std::string windowsPasswordPath(const std::string& hostPath) {
    std::string path = windowsPathOf(hostPath), back;
    if (hostPathOf(path.c_str(), back) && back == hostPath) return path;
    size_t cut = hostPath.rfind('/');
    for (char letter = 'Y'; letter >= 'D'; letter--) {
        std::string root = std::string(1, letter) + ":\\";
        if (hostPathOf(root.c_str(), back)) continue;
        mapDrive(letter, cut == 0 ? "/" : hostPath.substr(0, cut));
        return windowsPathOf(hostPath);
    }
    return path;
}

int main(int argc, char** argv) {
    int i = 1;
    std::string passwordFile; // host path; named to the engine once the drives are mapped
    std::string language;     // --language: put before the tail as the stub's switch
    if (const char* scripted = getenv("SFXRUN_ANSWERS")) queueAnswers(scripted);
    // Without a terminal, a disk prompt that keeps coming back (its default answer
    // repeats it) would never end.
    if (!isatty(0)) limitRepeatedBoxes(100);
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
        std::string option = argv[i];
        if (option == "--") {
            i++;
            break;
        }
        if (option == "--run") {
            setRunPrograms(true);
            continue;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        std::string value = argv[++i];
        if (option == "--answers") {
            queueAnswers(value);
        } else if (option == "--drive" && value.size() > 2 && value[1] == '=') {
            mapDrive(value[0], absolute(value.substr(2)));
        } else if (option == "--medium" && value.size() > 2 && value[1] == '=') {
            std::string rest = value.substr(2);
            size_t cut = rest.find('=');
            std::string label = cut == std::string::npos ? "" : rest.substr(cut + 1);
            addDriveMedium(value[0], absolute(rest.substr(0, cut)),
                           cut == std::string::npos ? nullptr : &label);
        } else if (option == "--codepage") {
            setCodePage(uint32_t(strtoul(value.c_str(), nullptr, 10)));
        } else if (option == "--windows-folder") {
            setWindowsFolderPath(value);
        } else if (option == "--password-file") {
            passwordFile = absolute(value);
        } else if (option == "--share" && value.find('=') != std::string::npos) {
            size_t cut = value.rfind('=');
            mapShare(value.substr(0, cut), absolute(value.substr(cut + 1)));
        } else if (option == "--language") {
            language = value;
        } else if (option == "--platform-version") {
            setPlatformVersion(uint32_t(strtoul(value.c_str(), nullptr, 16)));
        } else {
            usage();
            return 2;
        }
    }
    if (i >= argc) {
        usage();
        return 2;
    }
    std::string file = absolute(argv[i++]);
    std::string tail = i < argc ? argv[i] : "";
    if (!language.empty()) tail = "/LANG=" + language + " " + tail;
    int loaded = loadRecord(file);
    if (loaded > 0) {
        fprintf(stderr, "sfxrun: can't open %s: %s\n", file.c_str(), strerror(loaded));
        return 2;
    }
    if (loaded < 0) {
        fprintf(stderr, "sfxrun: %s has no self-extractor configuration record\n", file.c_str());
        return 2;
    }
    setModulePath(file);
    if (!passwordFile.empty()) {
        std::string windowsPath = windowsPasswordPath(passwordFile);
        namePasswordFile(windowsPath.c_str(), uint32_t(windowsPath.size()));
    }
    std::vector<char> commandTail(tail.begin(), tail.end());
    commandTail.push_back(0);
    return sfxMain(commandTail.data());
}
