// Starting the installer's program on the host, for sfxrun. The command line, its
// folder and the wait are always printed; the program runs only when sfxrun is
// asked to (--run). Its arguments are split by the rules a Windows program's C
// runtime applies to its command line, so that it sees what it would see there.
// Waiting for the tree makes sfxrun the reaper of the program's orphans: every
// descendant is waited for, however it was detached.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "posix_platform.h"

namespace {
bool runPrograms; // --run: start the program on the host; set by sfxrun

// The system error numbers that the Windows build would report.
const uint32_t WINDOWS_FILE_NOT_FOUND = 2, WINDOWS_ACCESS_DENIED = 5, WINDOWS_PATH_NOT_FOUND = 3,
               WINDOWS_GENERAL_FAILURE = 31;

uint32_t windowsError(int error) {
    switch (error) {
    case ENOENT:
        return WINDOWS_FILE_NOT_FOUND;
    case ENOTDIR:
        return WINDOWS_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return WINDOWS_ACCESS_DENIED;
    }
    return WINDOWS_GENERAL_FAILURE;
}

const char* const waitNames[] = {"tree", "program", "none"};

// Backslashes count only before a double quote: 2n of them and a quote give n
// backslashes and a quote that opens or closes; 2n+1 give n and a literal quote.
std::vector<std::string> splitArguments(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p) return words;
        std::string word;
        bool quoted = false;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); p++) {
            size_t slashes = 0;
            while (p[slashes] == '\\')
                slashes++;
            if (p[slashes] == '"') {
                word.append(slashes / 2, '\\');
                p += slashes;
                if (slashes % 2)
                    word += '"';
                else
                    quoted = !quoted;
            } else if (slashes) {
                word.append(slashes, '\\');
                p += slashes - 1;
            } else {
                word += *p;
            }
        }
        words.push_back(word);
    }
}

// Forks and executes; 0 and the child's id, or the error of the start (reported
// by the child through a pipe that closes on a successful exec).
uint32_t startChild(const std::string& program, const std::vector<std::string>& words,
                    const std::string& folder, pid_t* child) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return windowsError(errno);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        int error =
            chdir(folder.c_str()) == 0 ? (execv(program.c_str(), argv.data()), errno) : errno;
        if (write(report[1], &error, sizeof error) < 0) _exit(127);
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return windowsError(errno);
    }
    int error = 0;
    ssize_t got = read(report[0], &error, sizeof error);
    close(report[0]);
    if (got == ssize_t(sizeof error)) {
        waitpid(pid, nullptr, 0);
        return windowsError(error);
    }
    *child = pid;
    return 0;
}

uint32_t statusCode(int status) {
    return WIFEXITED(status) ? uint32_t(WEXITSTATUS(status)) : 128 + uint32_t(WTERMSIG(status));
}
} // namespace

void setRunPrograms(bool run) {
    runPrograms = run;
}

uint32_t runProgram(const char* program, const char* arguments, const char* folder, WaitMode wait,
                    uint32_t* exitCode) {
    *exitCode = 0;
    FILE* out = transcriptStream();
    clearProgressLine();
    fprintf(out, "run: \"%s\"%s%s\nin: %s\nwait: %s\n", program, arguments[0] ? " " : "", arguments,
            folder, waitNames[wait]);
    fflush(out);
    if (!runPrograms) return 0;
    std::string hostProgram, hostFolder;
    if (!hostPathOf(program, hostProgram) || !hostPathOf(folder, hostFolder))
        return WINDOWS_PATH_NOT_FOUND;
    // Windows starts any program file; the host wants its execute bit, which the
    // unzipped file does not carry.
    struct stat st;
    if (stat(hostProgram.c_str(), &st) != 0) return windowsError(errno);
    if (S_ISREG(st.st_mode)) chmod(hostProgram.c_str(), st.st_mode | S_IXUSR);
    if (wait == WAIT_TREE) prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t child = -1;
    uint32_t error = startChild(hostProgram, splitArguments(arguments), hostFolder, &child);
    if (error || wait == WAIT_NONE) return error;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    *exitCode = statusCode(status);
    if (wait == WAIT_TREE)
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    return 0;
}
