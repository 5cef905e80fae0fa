#include "atomic_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "refusal.h"

namespace {

// The temporary file while it exists, for the signal handler; "" otherwise.
// Written only by writeAtomically, with the signals blocked.
char pendingTemporary[PATH_MAX + 8];

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

void removeAndDie(int signal) {
    if (pendingTemporary[0]) unlink(pendingTemporary);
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

void setPending(const char* name) {
    std::snprintf(pendingTemporary, sizeof pendingTemporary, "%s", name);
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

void writeAtomically(const std::string& path, const Bytes& bytes) {
    if (path.size() + 8 > PATH_MAX) refuse(path + ": the name is too long");
    for (int s : INTERRUPTS)
        if (std::signal(s, removeAndDie) == SIG_IGN) std::signal(s, SIG_IGN); // as nohup left it
    std::string temporary = path + ".XXXXXX";
    holdInterrupts(true);
    int fd = mkstemp(temporary.data());
    int openError = errno;
    if (fd >= 0) setPending(temporary.c_str());
    holdInterrupts(false);
    if (fd < 0) refuse(path + ": " + std::strerror(openError));
    mode_t mask = umask(0);
    umask(mask);
    int error = writeAll(fd, bytes);
    if (!error && fchmod(fd, 0777 & ~mask) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    holdInterrupts(true);
    if (error) unlink(temporary.c_str());
    setPending("");
    holdInterrupts(false);
    if (error) refuse(path + ": " + std::strerror(error));
}
