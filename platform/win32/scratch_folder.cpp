// The temporary mode's folder on Windows: a name from the system's random source
// (RtlGenRandom, ADVAPI32's SystemFunction036), made with CreateDirectory, which
// fails on anything that exists. Removal goes through the wide-character calls
// (the unzipped names may be Unicode) and never enters a reparse point: a junction
// or symbolic link is removed itself, its target left alone.
#include <windows.h>

#include "platform/platform.h"
#include "platform/scratch_folder.h"
#include "platform/text.h"

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

const int SCRATCH_ATTEMPTS = 16;

static WCHAR treePath[PATH_SIZE + MAX_PATH]; // the path being removed; removeTree extends it

bool createScratchFolder(const char* parent, char* folder) {
    for (int attempt = 0; attempt < SCRATCH_ATTEMPTS; attempt++) {
        uint8_t random[SCRATCH_RANDOM_BYTES];
        char name[PATH_SIZE];
        textCopy(name, parent, PATH_SIZE);
        if (!SystemFunction036(random, sizeof random) ||
            !appendScratchName(name, PATH_SIZE, random))
            return false;
        if (CreateDirectoryA(name, nullptr)) {
            textCopy(folder, name, PATH_SIZE);
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

// Removes what treePath names, given its attributes; treePath is as it was after.
static void removeTree(DWORD attributes, int length) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(treePath, attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(treePath);
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && length + 3 < int(PATH_SIZE + MAX_PATH)) {
        lstrcpyW(treePath + length, L"\\*");
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(treePath, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const WCHAR* n = found.cFileName;
                if (n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2]))) continue;
                int nameLength = lstrlenW(n);
                if (length + 1 + nameLength >= int(PATH_SIZE + MAX_PATH)) continue;
                lstrcpyW(treePath + length + 1, n);
                removeTree(found.dwFileAttributes, length + 1 + nameLength);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        treePath[length] = 0;
    }
    RemoveDirectoryW(treePath);
}

void removeFolderTree(const char* folder) {
    int length = MultiByteToWideChar(CP_ACP, 0, folder, -1, treePath, PATH_SIZE);
    if (length <= 1) return;
    DWORD attributes = GetFileAttributesW(treePath);
    if (attributes != INVALID_FILE_ATTRIBUTES) removeTree(attributes, length - 1);
}
