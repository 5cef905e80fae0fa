/* installer_probe: the program an installer-mode self-extractor starts in the
 * Wine tests. It writes to the file that PROBE_RECORD names its working folder,
 * its command line, its arguments as the C runtime splits them and the names in
 * its folder; starts a copy of itself ("child") that ends later than it does; and
 * exits with the code its first argument gives. The child writes PROBE_RECORD.child
 * when it ends: after a second, or once the file PROBE_GATE names exists (for a
 * test that must know that nobody waited for it). With PROBE_LINK_TO it first puts
 * a junction "outside" into its folder that leads to that folder, and records
 * whether it could. */
#include <windows.h>
#include <winioctl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The mount point form of REPARSE_DATA_BUFFER, which MinGW's headers lack. */
typedef struct {
    DWORD tag;
    WORD dataLength, reserved;
    WORD substituteOffset, substituteLength, printOffset, printLength;
    WCHAR paths[2 * MAX_PATH + 8];
} MountPoint;

static const char* junction(const char* target) {
    static char result[64];
    WCHAR nt[MAX_PATH + 8] = L"\\??\\";
    MountPoint point;
    HANDLE link;
    DWORD size, done;
    MultiByteToWideChar(CP_ACP, 0, target, -1, nt + 4, MAX_PATH);
    if (!CreateDirectoryA("outside", NULL)) return "no folder";
    link = CreateFileA("outside", GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (link == INVALID_HANDLE_VALUE) return "no handle";
    memset(&point, 0, sizeof point);
    point.tag = IO_REPARSE_TAG_MOUNT_POINT;
    point.substituteLength = (WORD)(lstrlenW(nt) * 2);
    memcpy(point.paths, nt, point.substituteLength);
    point.printOffset = (WORD)(point.substituteLength + 2);
    point.dataLength = (WORD)(8 + point.printOffset + 2);
    size = 8 + point.dataLength;
    if (DeviceIoControl(link, FSCTL_SET_REPARSE_POINT, &point, size, NULL, 0, &done, NULL)) {
        CloseHandle(link);
        return "made";
    }
    snprintf(result, sizeof result, "unsupported (error %lu)", GetLastError());
    CloseHandle(link);
    RemoveDirectoryA("outside");
    return result;
}

static void child(const char* record) {
    char path[MAX_PATH + 16];
    const char* gate = getenv("PROBE_GATE");
    FILE* f;
    if (gate) {
        int i;
        for (i = 0; i < 600 && GetFileAttributesA(gate) == INVALID_FILE_ATTRIBUTES; i++)
            Sleep(50);
    } else {
        Sleep(1000);
    }
    snprintf(path, sizeof path, "%s.child", record);
    f = fopen(path, "w");
    if (f) fclose(f);
}

int main(int argc, char** argv) {
    const char* record = getenv("PROBE_RECORD");
    const char* linkTo = getenv("PROBE_LINK_TO");
    char folder[MAX_PATH + 1], self[MAX_PATH + 1], line[2 * MAX_PATH];
    WIN32_FIND_DATAA found;
    HANDLE search;
    STARTUPINFOA startup;
    PROCESS_INFORMATION started;
    FILE* f;
    int i;
    if (!record) return 100;
    if (argc == 2 && strcmp(argv[1], "child") == 0) {
        child(record);
        return 0;
    }
    f = fopen(record, "w");
    if (!f) return 101;
    GetCurrentDirectoryA(sizeof folder, folder);
    fprintf(f, "cwd=%s\nline=%s\n", folder, GetCommandLineA());
    for (i = 1; i < argc; i++)
        fprintf(f, "arg=[%s]\n", argv[i]);
    if (linkTo) fprintf(f, "junction=%s\n", junction(linkTo));
    search = FindFirstFileA("*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.cFileName[0] != '.') fprintf(f, "has=%s\n", found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    fclose(f);
    GetModuleFileNameA(NULL, self, MAX_PATH);
    snprintf(line, sizeof line, "\"%s\" child", self);
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (CreateProcessA(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    return argc > 1 ? atoi(argv[1]) : 0;
}
