/* ui_recorder: stands in for the full archiver in the Run Tarvix tests. It writes
 * the command line it was started with, byte for byte, to recorded.txt beside
 * itself and ends; the test then compares that line with the one expected. The
 * line is written under another name first and then renamed, so that the test,
 * which waits for recorded.txt to appear, never reads it half written. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show) {
    char path[MAX_PATH + 16], finished[MAX_PATH + 16];
    const char* line = GetCommandLineA();
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH), written;
    HANDLE file;
    BOOL complete;
    (void)instance;
    (void)previous;
    (void)tail;
    (void)show;
    if (n == 0 || n >= MAX_PATH) return 1;
    while (n && path[n - 1] != '\\') n--;
    lstrcpyA(path + n, "recording.tmp");
    lstrcpyA(finished, path);
    lstrcpyA(finished + n, "recorded.txt");
    file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    complete = WriteFile(file, line, (DWORD)lstrlenA(line), &written, NULL);
    CloseHandle(file);
    if (!complete || !MoveFileExA(path, finished, MOVEFILE_REPLACE_EXISTING)) return 1;
    return 0;
}
