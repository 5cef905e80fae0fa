// Files and folders with the 16-bit-style Win32 calls.
#include <windows.h>

#include "platform/output_gathering.h"
#include "platform/platform.h"

FileHandle openFileRead(const char* path, bool denyWrite) {
    HFILE h = _lopen(path, OF_READ | (denyWrite ? OF_SHARE_DENY_WRITE : 0));
    return h == HFILE_ERROR ? FILE_ERROR : FileHandle(h);
}

int32_t readFile(FileHandle file, void* buffer, uint32_t count) {
    writeOutGathered(file);
    return int32_t(_lread(HFILE(file), buffer, count));
}

int32_t seekFile(FileHandle file, int32_t offset, SeekOrigin origin) {
    writeOutGathered(file);
    return _llseek(HFILE(file), offset, int(origin));
}

FileHandle createFile(const char* path) {
    HFILE h = _lcreat(path, 0);
    return h == HFILE_ERROR ? FILE_ERROR : FileHandle(h);
}

int32_t writeFile(FileHandle file, const void* buffer, uint32_t count) {
    return gatherOutput(file, buffer, count);
}

int32_t writeToSystem(FileHandle file, const void* buffer, uint32_t count) {
    return int32_t(_lwrite(HFILE(file), static_cast<LPCCH>(buffer), count));
}

bool closeFile(FileHandle file) {
    bool written = endGathering(file);
    return _lclose(HFILE(file)) != HFILE_ERROR && written;
}

// A local time taken with the daylight-saving rules in force on its own date, as
// unzip takes it: LocalFileTimeToFileTime would apply today's bias, an hour off
// for an entry from the other season. Looked up, since the oldest systems the
// stub runs on lack it; there the old call stays.
typedef BOOL(WINAPI* LocalToUniversalProc)(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*,
                                           SYSTEMTIME*);

static const char TO_UNIVERSAL[] = "TzSpecificLocalTimeToSystemTime";

static bool universalAtItsDate(const FILETIME* local, FILETIME* universal) {
    void* found =
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), TO_UNIVERSAL));
    LocalToUniversalProc toUniversal = reinterpret_cast<LocalToUniversalProc>(found);
    SYSTEMTIME localTime, universalTime;
    return toUniversal && FileTimeToSystemTime(local, &localTime) &&
           toUniversal(nullptr, &localTime, &universalTime) &&
           SystemTimeToFileTime(&universalTime, universal);
}

void setFileDosTime(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
    writeOutGathered(file); // a write after the time is set would move it
    FILETIME local, universal;
    DosDateTimeToFileTime(dosDate, dosTime, &local);
    if (!universalAtItsDate(&local, &universal)) LocalFileTimeToFileTime(&local, &universal);
    SetFileTime(HANDLE(file), &universal, &universal, &universal);
}

PathKind findPath(const char* path, char* longName) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return PATH_NONE;
    FindClose(search);
    if (longName) lstrcpynA(longName, found.cFileName, 261);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PATH_FOLDER : PATH_FILE;
}

bool createFolder(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

unsigned driveType(const char* root) { return GetDriveTypeA(root); }

bool volumeLabel(const char* root, char* label, uint32_t size) {
    return GetVolumeInformationA(root, label, size, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}
