// The 16-bit-style file calls over POSIX descriptors. A handle is the descriptor
// plus one, so that no open file ever has the handle 0 ("none").
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "faults.h"
#include "platform/input_buffering.h"
#include "platform/output_gathering.h"
#include "platform/platform.h"
#include "posix_platform.h"

int entryNameUtf8;

static int descriptorOf(FileHandle file) { return int(file - 1); }

FileHandle openFileRead(const char* path, bool) {
    std::string host;
    if (failsNow(FAULT_OPEN) || !hostPathOf(path, host)) return FILE_ERROR;
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FILE_ERROR;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return FILE_ERROR;
    }
    return FileHandle(fd) + 1;
}

int32_t readFile(FileHandle file, void* buffer, uint32_t count) {
    writeOutGathered(file);
    int64_t allowed = faultedCount(FAULT_READ, count);
    if (allowed < 0) return -1;
    return bufferedRead(file, buffer, uint32_t(allowed));
}

int32_t readFromSystem(FileHandle file, void* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(descriptorOf(file), static_cast<char*>(buffer) + done, count - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += uint32_t(n);
    }
    return int32_t(done);
}

int32_t seekFile(FileHandle file, int32_t offset, SeekOrigin origin) {
    writeOutGathered(file);
    return bufferedSeek(file, offset, origin);
}

int32_t seekInSystem(FileHandle file, int32_t offset, SeekOrigin origin) {
    int whence = origin == SEEK_FROM_START ? SEEK_SET : origin == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_END;
    off_t at = lseek(descriptorOf(file), offset, whence);
    return at < 0 || at > 0x7FFFFFFF ? -1 : int32_t(at);
}

static FileHandle openForWriting(const char* path, int flags) {
    std::string host;
    if (failsNow(FAULT_CREATE_FILE) || !hostPathOf(path, host)) return FILE_ERROR;
    if (!host.empty() && host.back() == '/') return FILE_ERROR;
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    return fd < 0 ? FILE_ERROR : FileHandle(fd) + 1;
}

FileHandle createFile(const char* path) { return openForWriting(path, O_TRUNC); }
FileHandle createNewFile(const char* path) { return openForWriting(path, O_EXCL); }

// A fault of this call (the n-th write the engine makes) acts as a failure of
// the disk right here: what was handed over before goes out first, then as much
// of this call as the fault lets through.
int32_t writeFile(FileHandle file, const void* buffer, uint32_t count) {
    int64_t allowed = faultedCount(FAULT_WRITE, count);
    if (allowed == count) return gatherOutput(file, buffer, count);
    if (!writeOutGathered(file) || allowed < 0) return -1;
    return writeToSystem(file, buffer, uint32_t(allowed));
}

// The write-outs of gathered output: their own faults, and the disk's capacity.
int32_t writeToSystem(FileHandle file, const void* buffer, uint32_t count) {
    int64_t allowed = faultedCount(FAULT_WRITE_OUT, count);
    if (allowed < 0) return -1;
    uint32_t fits = capacityFor(uint32_t(allowed));
    if (fits == 0 && count > 0) return -1; // a full disk takes nothing
    uint32_t done = 0;
    while (done < fits) {
        ssize_t n = write(descriptorOf(file), static_cast<const char*>(buffer) + done, fits - done);
        if (n < 0) break;
        done += uint32_t(n);
    }
    noteWritten(done);
    return done || fits == 0 ? int32_t(done) : -1;
}

bool closeFile(FileHandle file) {
    forgetBuffered(file);
    bool written = endGathering(file);
    return close(descriptorOf(file)) == 0 && written;
}

bool deleteFile(const char* path) {
    std::string host;
    return hostPathOf(path, host) && unlink(host.c_str()) == 0;
}

bool replaceFile(const char* from, const char* to) {
    std::string hostFrom, hostTo;
    return !failsNow(FAULT_REPLACE_FILE) && hostPathOf(from, hostFrom) &&
           hostPathOf(to, hostTo) && rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

static bool validDosDate(int year, int month, int day) {
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

// The date and time are local time, as DosDateTimeToFileTime takes them; a date
// that conversion would refuse leaves the file's times alone.
void setFileDosTime(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
    writeOutGathered(file); // a write after the time is set would move it
    struct tm local = {};
    local.tm_year = 80 + (dosDate >> 9);
    local.tm_mon = ((dosDate >> 5) & 15) - 1;
    local.tm_mday = dosDate & 31;
    local.tm_hour = dosTime >> 11;
    local.tm_min = (dosTime >> 5) & 63;
    local.tm_sec = (dosTime & 31) * 2;
    local.tm_isdst = -1;
    if (!validDosDate(1900 + local.tm_year, local.tm_mon + 1, local.tm_mday) || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 59)
        return;
    time_t t = mktime(&local);
    if (t == time_t(-1)) return;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    futimens(descriptorOf(file), times);
}

// The step count, which may lie before 1970, to seconds and nanoseconds.
void setFileUtcTime(FileHandle file, uint64_t fileTime) {
    writeOutGathered(file);
    const int64_t UNIX_EPOCH = 116444736000000000, STEPS_PER_SECOND = 10000000;
    int64_t steps = int64_t(fileTime) - UNIX_EPOCH;
    int64_t seconds = steps / STEPS_PER_SECOND, rest = steps % STEPS_PER_SECOND;
    if (rest < 0) {
        seconds--;
        rest += STEPS_PER_SECOND;
    }
    struct timespec times[2] = {{time_t(seconds), long(rest * 100)},
                                {time_t(seconds), long(rest * 100)}};
    futimens(descriptorOf(file), times);
}

PathKind findPath(const char* path, char* longName) {
    HostLookup lookup;
    if (failsNow(FAULT_FIND_PATH) || !lookUpHostPath(path, lookup)) return PATH_NONE;
    const std::string& host = lookup.path;
    // FindFirstFileA does not find a path that ends in a separator.
    if (!host.empty() && host.back() == '/' && host != "/") return PATH_NONE;
    if (lookup.presence == HostLookup::ABSENT) return PATH_NONE;
    // The lookup's lstat serves unless it saw a link, which FindFirstFileA follows.
    struct stat st = lookup.st;
    if (!(lookup.statted && !S_ISLNK(st.st_mode)) && stat(host.c_str(), &st) != 0)
        return PATH_NONE;
    if (longName) {
        std::string name = ansiNameOf(host.substr(host.rfind('/') + 1));
        name.copy(longName, 260);
        longName[name.size() < 260 ? name.size() : 260] = 0;
    }
    return S_ISDIR(st.st_mode) ? PATH_FOLDER : PATH_FILE;
}

bool createFolder(const char* path) {
    std::string host;
    return !failsNow(FAULT_CREATE_FOLDER) && hostPathOf(path, host) &&
           mkdir(host.c_str(), 0777) == 0;
}
