/* ui_recorder: stands in for the full archiver in the Run Tarvix tests. It writes
 * the command line it was started with, byte for byte, to recorded.txt beside
 * itself and ends; the test then compares that line with the one expected. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show) {
    char path[MAX_PATH + 16];
    const char* line = GetCommandLineA();
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH), written;
    HANDLE file;
    (void)instance;
    (void)previous;
    (void)tail;
    (void)show;
    if (n == 0 || n >= MAX_PATH) return 1;
    while (n && path[n - 1] != '\\') n--;
    lstrcpyA(path + n, "recorded.txt");
    file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    WriteFile(file, line, (DWORD)lstrlenA(line), &written, NULL);
    CloseHandle(file);
    return 0;
}
