// Files and folders with the 16-bit-style Win32 calls.
#include <windows.h>

#include "platform/input_buffering.h"
#include "platform/output_gathering.h"
#include "platform/platform.h"

FileHandle openFileRead(const char* path, bool denyWrite) {
    HFILE h = _lopen(path, OF_READ | (denyWrite ? OF_SHARE_DENY_WRITE : 0));
    return h == HFILE_ERROR ? FILE_ERROR : FileHandle(h);
}

int32_t readFile(FileHandle file, void* buffer, uint32_t count) {
    writeOutGathered(file);
    return bufferedRead(file, buffer, count);
}

int32_t seekFile(FileHandle file, int32_t offset, SeekOrigin origin) {
    writeOutGathered(file);
    return bufferedSeek(file, offset, origin);
}

int32_t readFromSystem(FileHandle file, void* buffer, uint32_t count) {
    return int32_t(_lread(HFILE(file), buffer, count));
}

int32_t seekInSystem(FileHandle file, int32_t offset, SeekOrigin origin) {
    return _llseek(HFILE(file), offset, int(origin));
}

int entryNameUtf8;

// A UTF-8 path in UTF-16 (at most 260 characters, which the engine checked).
static const WCHAR* widePath(const char* path, WCHAR* wide) {
    if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, PATH_SIZE)) wide[0] = 0;
    return wide;
}

// Opened the way _lcreat opens a file (its handle serves the other 16-bit-style
// calls), with the disposition asked for.
static FileHandle openForWriting(const char* path, DWORD disposition) {
    WCHAR wide[PATH_SIZE];
    const DWORD access = GENERIC_READ | GENERIC_WRITE, sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = entryNameUtf8 ? CreateFileW(widePath(path, wide), access, sharing, nullptr,
                                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr)
                             : CreateFileA(path, access, sharing, nullptr, disposition,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? FILE_ERROR : FileHandle(h);
}

FileHandle createFile(const char* path) { return openForWriting(path, CREATE_ALWAYS); }
FileHandle createNewFile(const char* path) { return openForWriting(path, CREATE_NEW); }

int32_t writeFile(FileHandle file, const void* buffer, uint32_t count) {
    return gatherOutput(file, buffer, count);
}

int32_t writeToSystem(FileHandle file, const void* buffer, uint32_t count) {
    return int32_t(_lwrite(HFILE(file), static_cast<LPCCH>(buffer), count));
}

bool closeFile(FileHandle file) {
    forgetBuffered(file);
    bool written = endGathering(file);
    return _lclose(HFILE(file)) != HFILE_ERROR && written;
}

bool deleteFile(const char* path) {
    WCHAR wide[PATH_SIZE];
    return (entryNameUtf8 ? DeleteFileW(widePath(path, wide)) : DeleteFileA(path)) != 0;
}

bool replaceFile(const char* from, const char* to) {
    WCHAR wideFrom[PATH_SIZE], wideTo[PATH_SIZE];
    return (entryNameUtf8 ? MoveFileExW(widePath(from, wideFrom), widePath(to, wideTo),
                                        MOVEFILE_REPLACE_EXISTING)
                          : MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) != 0;
}

// A local time taken with the daylight-saving rules in force on its own date, as
// unzip takes it: LocalFileTimeToFileTime would apply today's bias, an hour off
// for an entry from the other season. Looked up, since the oldest systems the
// stub runs on lack it; there the old call stays.
typedef BOOL(WINAPI* LocalToUniversalProc)(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*,
                                           SYSTEMTIME*);

static const char TO_UNIVERSAL[] = "TzSpecificLocalTimeToSystemTime";

// Looked up once per run, not once per file.
static LocalToUniversalProc universalConversion() {
    static bool lookedUp;
    static LocalToUniversalProc found;
    if (!lookedUp) {
        void* address =
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), TO_UNIVERSAL));
        found = reinterpret_cast<LocalToUniversalProc>(address);
        lookedUp = true;
    }
    return found;
}

static bool universalAtItsDate(const FILETIME* local, FILETIME* universal) {
    LocalToUniversalProc toUniversal = universalConversion();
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

void setFileUtcTime(FileHandle file, uint64_t fileTime) {
    writeOutGathered(file);
    FILETIME universal = {DWORD(fileTime), DWORD(fileTime >> 32)};
    SetFileTime(HANDLE(file), &universal, &universal, &universal);
}

PathKind findPath(const char* path, char* longName) {
    WIN32_FIND_DATAA found;
    WIN32_FIND_DATAW foundWide;
    WCHAR wide[PATH_SIZE];
    HANDLE search = entryNameUtf8 ? FindFirstFileW(widePath(path, wide), &foundWide)
                                  : FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return PATH_NONE;
    FindClose(search);
    DWORD attributes = entryNameUtf8 ? foundWide.dwFileAttributes : found.dwFileAttributes;
    if (longName) lstrcpynA(longName, found.cFileName, 261);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PATH_FOLDER : PATH_FILE;
}

bool createFolder(const char* path) {
    WCHAR wide[PATH_SIZE];
    return (entryNameUtf8 ? CreateDirectoryW(widePath(path, wide), nullptr)
                          : CreateDirectoryA(path, nullptr)) != 0;
}

unsigned driveType(const char* root) { return GetDriveTypeA(root); }

bool volumeLabel(const char* root, char* label, uint32_t size) {
    return GetVolumeInformationA(root, label, size, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}
