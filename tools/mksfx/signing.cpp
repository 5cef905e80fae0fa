// The signature goes behind the payload section, where the stub never reads, and
// changes only the checksum and the certificate table in the headers, ahead of
// the section table where the stub CRC starts (--crc-after-headers, which --sign
// requires). The checksum is not part of the signed digest, so it can be set right
// after signing whatever the tool did with it.
#include "signing.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atomic_output.h"
#include "pe_edit.h"
#include "refusal.h"

extern char** environ;

namespace {

const char TOOL[] = "osslsigncode";
// What of the tool's own report a refusal quotes.
const size_t REPORT_LIMIT = 2000;

// The first executable file of that name in PATH's folders; "" when there is none.
std::string findOnPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(path + ": " + std::strerror(errno));
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Writes all of text to fd, then closes it; false when the reader went away first.
bool writeAndClose(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    return done == text.size();
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    close(fd);
    return text;
}

// Runs the tool with arguments, input on its standard input; its exit status, and
// what it wrote to standard output and error in *report. -1: it could not start.
int runTool(const std::vector<std::string>& arguments, const std::string& input,
            std::string* report) {
    int toTool[2], fromTool[2];
    if (pipe2(toTool, O_CLOEXEC) != 0) return -1;
    if (pipe2(fromTool, O_CLOEXEC) != 0) {
        close(toTool[0]);
        close(toTool[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toTool[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromTool[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromTool[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toTool[0]);
    close(fromTool[1]);
    if (spawned != 0) {
        close(toTool[1]);
        close(fromTool[0]);
        errno = spawned;
        return -1;
    }
    noteHelperProcess(child);
    // The password fits a pipe's buffer, so writing it all before reading the
    // report cannot block on the tool; a tool that ends early must not kill us.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    writeAndClose(toTool[1], input);
    std::signal(SIGPIPE, previous);
    *report = readAll(fromTool[0]);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    noteHelperProcess(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void fixChecksum(const std::string& path) {
    Bytes image;
    if (!readWholeFile(path, &image)) refuse("the signed file cannot be read back");
    PeLayout pe;
    std::string why;
    if (!readPeLayout(image, &pe, &why)) refuse("the signed file: " + why);
    uint32_t at = pe.optionalHeader + OPT_CHECKSUM;
    uint32_t checksum = peChecksum(image, pe);
    if (get32(image, at) == checksum) return;
    Bytes field(4);
    put32(field, 0, checksum);
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && pwrite(fd, field.data(), 4, at) == 4;
    if (fd >= 0 && close(fd) != 0) written = false;
    if (!written)
        refuse("the signed file's checksum cannot be set: " + std::string(std::strerror(errno)));
}

} // namespace

SigningJob prepareSigning(const BuildSettings& s) {
    SigningJob job;
    job.tool = findOnPath(TOOL);
    if (job.tool.empty())
        refuse(std::string("--sign needs ") + TOOL + ", which is not on PATH (Debian's package " +
               TOOL + ")");
    if (access(s.signPath.c_str(), R_OK) != 0) refuse(s.signPath + ": " + std::strerror(errno));
    job.pkcs12 = s.signPath;
    job.password = firstLine(s.signPasswordFile);
    job.timestamp = s.timestampUrl;
    return job;
}

void signFile(const SigningJob& job, const std::string& in, const std::string& out) {
    std::vector<std::string> arguments = {job.tool,    "sign", "-pkcs12", job.pkcs12,
                                          "-readpass", "-",    "-h",      "sha256"};
    if (!job.timestamp.empty()) arguments.insert(arguments.end(), {"-ts", job.timestamp});
    arguments.insert(arguments.end(), {"-in", in, "-out", out});
    std::string report;
    // The tool reads the password up to the line's end.
    int status = runTool(arguments, job.password + "\n", &report);
    if (status < 0) refuse(job.tool + ": " + std::strerror(errno));
    if (status != 0) {
        unlink(out.c_str());
        while (!report.empty() && (report.back() == '\n' || report.back() == '\r'))
            report.pop_back();
        if (report.size() > REPORT_LIMIT)
            report = "..." + report.substr(report.size() - REPORT_LIMIT);
        refuse("signing with " + job.pkcs12 + " failed (" + TOOL + " exit " +
               std::to_string(status) + "):\n" + report);
    }
    fixChecksum(out);
}
