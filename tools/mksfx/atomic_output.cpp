#include "atomic_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "refusal.h"

namespace {

// The temporary file while it exists, for the signal handler; "" otherwise.
// Written only by writeAtomically, with the signals blocked.
char pendingTemporary[PATH_MAX + 8];
// The finishing step's output beside it, under the same rules; "" when none.
char pendingFinished[PATH_MAX + 16];
// The helper process working on them (noteHelperProcess); 0 when none.
volatile pid_t helperProcess;

const char FINISHED_SUFFIX[] = ".final";

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

void removeAndDie(int signal) {
    if (pid_t helper = helperProcess) {
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
    }
    if (pendingTemporary[0]) unlink(pendingTemporary);
    if (pendingFinished[0]) unlink(pendingFinished);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Holds the interrupts back (true) or lets them through again (false), so that
// the handler never sees pendingTemporary half-written.
void holdInterrupts(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : INTERRUPTS)
        sigaddset(&set, s);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void setPending(const char* name, const char* finished) {
    std::snprintf(pendingTemporary, sizeof pendingTemporary, "%s", name);
    std::snprintf(pendingFinished, sizeof pendingFinished, "%s", finished);
}

int writeAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? ENOSPC : errno;
        done += size_t(n);
    }
    return 0;
}

} // namespace

void noteHelperProcess(pid_t process) {
    helperProcess = process;
}

void writeAtomically(const std::string& path, const Bytes& bytes, const FinishingStep& finish) {
    if (path.size() + 8 + sizeof FINISHED_SUFFIX > PATH_MAX)
        refuse(path + ": the name is too long");
    for (int s : INTERRUPTS)
        if (std::signal(s, removeAndDie) == SIG_IGN) std::signal(s, SIG_IGN); // as nohup left it
    std::string temporary = path + ".XXXXXX";
    holdInterrupts(true);
    int fd = mkstemp(temporary.data());
    int openError = errno;
    // What is renamed in the end: the finishing step's output, or the temporary.
    std::string finished = finish ? temporary + FINISHED_SUFFIX : temporary;
    if (fd >= 0) setPending(temporary.c_str(), finish ? finished.c_str() : "");
    holdInterrupts(false);
    if (fd < 0) refuse(path + ": " + std::strerror(openError));
    mode_t mask = umask(0);
    umask(mask);
    int error = writeAll(fd, bytes);
    if (!error && fchmod(fd, 0777 & ~mask) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    std::string refusal;
    if (!error && finish) {
        try {
            finish(temporary, finished);
            if (chmod(finished.c_str(), 0777 & ~mask) != 0) error = errno;
        } catch (const Refusal& r) {
            refusal = r.what();
        }
    }
    bool done = !error && refusal.empty();
    if (done && std::rename(finished.c_str(), path.c_str()) != 0) {
        error = errno;
        done = false;
    }
    holdInterrupts(true);
    if (finish || !done) unlink(temporary.c_str());
    if (finish && !done) unlink(finished.c_str());
    setPending("", "");
    holdInterrupts(false);
    if (!refusal.empty()) refuse(refusal);
    if (error) refuse(path + ": " + std::strerror(error));
}
