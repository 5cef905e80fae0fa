// The narrow system layer: everything the engine needs of the operating system.
// platform/win32 implements it with the Win32 calls the stub has always used;
// platform/posix implements the same semantics over a Windows-like namespace
// (drive letters, backslash paths, volume labels) so the engine runs on Linux.
// Nothing here knows about archives; nothing in the engine includes <windows.h>.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Paths: ANSI text of at most 260 characters and the terminator.
const uint32_t PATH_SIZE = 261;
// A path in UTF-8: 260 UTF-16 characters, as Windows counts, take up to 3 bytes each.
const uint32_t UTF8_PATH_SIZE = 3 * (PATH_SIZE - 1) + 1;

// Set by the archive walk for each entry whose name is UTF-8, cleared when the run
// ends: the paths given to findPath, createFolder and createFile, and the texts of
// message boxes, are then UTF-8 (the target folder converted) instead of ANSI.
extern int entryNameUtf8;
// Set once a language's catalogue is loaded: every text shown is then UTF-8, and
// what stays ANSI in it (names and paths from the system) is told apart by not
// being well-formed UTF-8.
extern int textsUtf8;
// The user's interface language as a Windows language id (GetUserDefaultUILanguage).
uint16_t userInterfaceLanguage();
// True when text is well-formed UTF-8.
bool isUtf8(const char* text);
// The conversions between the ANSI code page and UTF-8 take texts of fewer
// characters than this; each writes size bytes at most, false when it does not fit.
const uint32_t RECODE_LIMIT = 1024;
bool ansiToUtf8(const char* ansi, char* utf8, uint32_t size);
// A character the code page lacks becomes the code page's default character.
bool utf8ToAnsi(const char* utf8, char* ansi, uint32_t size);

// 16-bit-style file handles (_lopen and friends). 0 means "no file".
typedef intptr_t FileHandle;
const FileHandle FILE_ERROR = -1;

enum SeekOrigin { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// Opens for reading; denyWrite asks for OF_SHARE_DENY_WRITE. FILE_ERROR on failure.
FileHandle openFileRead(const char* path, bool denyWrite);
// Count read, or -1. A short count is not an error by itself.
int32_t readFile(FileHandle file, void* buffer, uint32_t count);
// New position from the start, or -1.
int32_t seekFile(FileHandle file, int32_t offset, SeekOrigin origin);
// Creates or truncates for writing, normal attributes. FILE_ERROR on failure.
FileHandle createFile(const char* path);
// The same for a file that must not exist yet: FILE_ERROR when something is in the
// way, or on any other failure.
FileHandle createNewFile(const char* path);
// Count written, or -1. The output may be gathered and written out later (see
// output_gathering.h): a failure to write it out shows in the file's next write or
// in its close.
int32_t writeFile(FileHandle file, const void* buffer, uint32_t count);
// Writes out what was gathered for the file and closes it; false when the file's
// output could not all be written.
bool closeFile(FileHandle file);
// Removes a closed file; false when it could not.
bool deleteFile(const char* path);
// Puts the closed file from in the place of the file to (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING); false when it could not, and then both are as they were.
bool replaceFile(const char* from, const char* to);
// Sets creation, access and write time from an MS-DOS date and time taken as local time.
void setFileDosTime(FileHandle file, uint16_t dosDate, uint16_t dosTime);
// Sets creation, access and write time to a UTC time in 100 ns steps since 1601.
void setFileUtcTime(FileHandle file, uint64_t fileTime);

enum PathKind { PATH_NONE = 0, PATH_FILE = 1, PATH_FOLDER = 2 };
// Looks a path up the way FindFirstFileA does. When longName is given (261 bytes)
// it receives the name the file system reports for the last component (ANSI
// paths only).
PathKind findPath(const char* path, char* longName);
bool createFolder(const char* path);
// GetDriveTypeA of a root such as "C:\": 0 unknown, 1 no root directory, 2 and up a drive.
unsigned driveType(const char* root);
// Volume label of a root such as "A:\" into label (size bytes with terminator).
bool volumeLabel(const char* root, char* label, uint32_t size);

// GetEnvironmentVariableA semantics: length copied, 0 when missing, or the size
// needed (terminator included) when the buffer is too small.
uint32_t environmentValue(const char* name, char* buffer, uint32_t size);
// GetWindowsDirectoryA semantics.
uint32_t windowsFolder(char* buffer, uint32_t size);
// GetCurrentDirectoryA semantics.
uint32_t currentFolder(char* buffer, uint32_t size);
bool setCurrentFolder(const char* path);
// GetModuleFileNameA semantics: length copied (cut to size - 1), 0 on failure.
uint32_t moduleFileName(char* buffer, uint32_t size);
const char* processCommandLine();
// GetVersion: low byte major, next byte minor, bit 31 set outside the NT family.
uint32_t platformVersion();

// GetTickCount semantics: milliseconds from some start, wrapping.
uint32_t millisecondClock();

uint32_t ansiCodePage();
// CharNextA: the start of the next character of the ANSI code page.
const char* nextChar(const char* text);
// OemToCharBuffA in place.
void oemToAnsi(char* text, uint32_t length);

// Zero-filled memory from the process heap; null when none is left.
void* allocZeroed(uint32_t size);
void freeBlock(void* block);

// Message box styles and answers, with their Win32 values.
enum : unsigned {
    BOX_OK = 0x0,
    BOX_OKCANCEL = 0x1,
    BOX_ABORTRETRYIGNORE = 0x2,
    BOX_YESNOCANCEL = 0x3,
    BOX_YESNO = 0x4,
    BOX_ICONERROR = 0x10,
    BOX_ICONQUESTION = 0x20,
    BOX_DEFBUTTON2 = 0x100,
    BOX_TASKMODAL = 0x2000,
};
enum {
    ANSWER_OK = 1,
    ANSWER_CANCEL = 2,
    ANSWER_ABORT = 3,
    ANSWER_RETRY = 4,
    ANSWER_IGNORE = 5,
    ANSWER_YES = 6,
    ANSWER_NO = 7
};
// A modal box owned by the main dialog once it exists (no owner before).
int showMessageBox(const char* text, const char* caption, unsigned style);

// Process preparation that only means something on Windows; no-ops elsewhere.
void prepareFarEastFont(); // creates the dialog font on far-east code pages
void loadCursors();
void setWaitCursor();
void setArrowCursor();
void setQuietErrorMode();  // no critical-error or open-file boxes
void loadShellFunctions(); // folder browser entry points, from the system folder
void unloadShellFunctions();
