// Process, environment, memory, code page and message boxes on Win32.
#include <windows.h>

#include "platform/output_gathering.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "win32_state.h"

HINSTANCE instanceHandle;
HWND mainWindow;
int useFarEastFont;
HFONT farEastFont;
HCURSOR waitCursor, arrowCursor;
BrowseForFolderProc shBrowseForFolder;
GetMallocProc shGetMalloc;
GetPathFromIdListProc shGetPathFromIdList;

static HMODULE shellLibrary; // Shell32.dll while loaded

uint32_t environmentValue(const char* name, char* buffer, uint32_t size) {
    return GetEnvironmentVariableA(name, buffer, size);
}

uint32_t windowsFolder(char* buffer, uint32_t size) { return GetWindowsDirectoryA(buffer, size); }
uint32_t currentFolder(char* buffer, uint32_t size) { return GetCurrentDirectoryA(size, buffer); }
bool setCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != 0; }
uint32_t moduleFileName(char* buffer, uint32_t size) {
    return GetModuleFileNameA(instanceHandle, buffer, size);
}
const char* processCommandLine() { return GetCommandLineA(); }
uint32_t platformVersion() { return GetVersion(); }
uint32_t ansiCodePage() { return GetACP(); }
const char* nextChar(const char* text) { return CharNextA(text); }
void oemToAnsi(char* text, uint32_t length) { OemToCharBuffA(text, text, length); }

void* allocZeroed(uint32_t size) { return LocalAlloc(LPTR, size); }
void freeBlock(void* block) {
    if (block) LocalFree(block);
}

int showMessageBox(const char* text, const char* caption, unsigned style) {
    writeOutGathered(0);
    return MessageBoxA(mainWindow, text, caption, style);
}

void prepareFarEastFont() {
    UINT page = GetACP();
    useFarEastFont = page == 874 || page == 932 || page == 936 || page == 949 || page == 950;
    if (!useFarEastFont) return;
    LOGFONTA font = {};
    font.lfHeight = 14;
    font.lfCharSet = SHIFTJIS_CHARSET;
    font.lfClipPrecision = CLIP_LH_ANGLES | CLIP_STROKE_PRECIS;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH;
    lstrcpyA(font.lfFaceName, "Helv");
    farEastFont = CreateFontIndirectA(&font);
}

void loadCursors() {
    waitCursor = LoadCursorA(nullptr, IDC_WAIT);
    arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
}

void setWaitCursor() { SetCursor(waitCursor); }
void setArrowCursor() { SetCursor(arrowCursor); }
void setQuietErrorMode() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

static void* shellProcedure(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(shellLibrary, name));
}

// Loaded by full path from the system folder: a bare name would also search the
// folder the self-extractor was downloaded to.
void loadShellFunctions() {
    char path[MAX_PATH + 16];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    textAppend(path, "\\Shell32.dll", sizeof path);
    shellLibrary = LoadLibraryA(path);
    if (!shellLibrary) return;
    shBrowseForFolder = BrowseForFolderProc(shellProcedure("SHBrowseForFolder"));
    shGetMalloc = GetMallocProc(shellProcedure("SHGetMalloc"));
    shGetPathFromIdList = GetPathFromIdListProc(shellProcedure("SHGetPathFromIDList"));
}

void unloadShellFunctions() {
    if (shellLibrary) FreeLibrary(shellLibrary);
    shellLibrary = nullptr;
}
