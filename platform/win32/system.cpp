// Process, environment, memory, code page and message boxes on Win32.
#include <windows.h>

#include "platform/output_gathering.h"
#include "platform/platform.h"
#include "platform/silent.h"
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

// Set by loadShellFunctions and read by shellProcedure, so every Shell32 lookup, including the
// "runas" start in process.cpp, goes through this one handle; it is null before loading and after
// unloading.
static HMODULE shellLibrary; // Shell32.dll while loaded
// When nonzero, entryTextToWide and showMessageBox read texts as UTF-8 mixed with ANSI bytes
// instead of one code page.
int textsUtf8;

uint16_t userInterfaceLanguage() {
    return GetUserDefaultUILanguage();
}

uint32_t environmentValue(const char* name, char* buffer, uint32_t size) {
    return GetEnvironmentVariableA(name, buffer, size);
}

uint32_t windowsFolder(char* buffer, uint32_t size) {
    return GetWindowsDirectoryA(buffer, size);
}
uint32_t currentFolder(char* buffer, uint32_t size) {
    // GetCurrentDirectoryA takes the size first, so the arguments are swapped on purpose.
    return GetCurrentDirectoryA(size, buffer);
}
bool setCurrentFolder(const char* path) {
    return SetCurrentDirectoryA(path) != 0;
}
uint32_t moduleFileName(char* buffer, uint32_t size) {
    return GetModuleFileNameA(instanceHandle, buffer, size);
}
const char* processCommandLine() {
    return GetCommandLineA();
}
uint32_t platformVersion() {
    return GetVersion();
}
uint32_t millisecondClock() {
    return GetTickCount();
}
uint32_t ansiCodePage() {
    return GetACP();
}
const char* nextChar(const char* text) {
    return CharNextA(text);
}
void oemToAnsi(char* text, uint32_t length) {
    OemToCharBuffA(text, text, length);
}

void* allocZeroed(uint32_t size) {
    // LPTR gives fixed, zero-filled memory; the result is null when the allocation fails, which
    // callers check.
    return LocalAlloc(LPTR, size);
}
void freeBlock(void* block) {
    if (block) LocalFree(block);
}

bool isUtf8(const char* text) {
    // With MB_ERR_INVALID_CHARS the counting call returns 0 on any invalid sequence; with -1 the
    // terminator is counted, so an empty text gives 1 and counts as UTF-8.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0) != 0;
}

// From one code page to another through UTF-16.
static bool recode(UINT from, UINT to, const char* text, char* out, uint32_t size) {
    // A text longer than RECODE_LIMIT characters, or output larger than size, makes a call return
    // 0, so the conversion fails whole and returns false.
    WCHAR wide[RECODE_LIMIT];
    return MultiByteToWideChar(from, 0, text, -1, wide, RECODE_LIMIT) &&
           WideCharToMultiByte(to, 0, wide, -1, out, int(size), nullptr, nullptr);
}

bool ansiToUtf8(const char* ansi, char* utf8, uint32_t size) {
    return recode(CP_ACP, CP_UTF8, ansi, utf8, size);
}
bool utf8ToAnsi(const char* utf8, char* ansi, uint32_t size) {
    return recode(CP_UTF8, CP_ACP, utf8, ansi, size);
}

// The length of the well-formed UTF-8 sequence at text, 0 when there is none.
static int utf8SequenceLength(const uint8_t* text) {
    // Bytes 0x80 to 0xC1 are continuation bytes or overlong leads and start nothing, and 0xF5 and
    // up are out of range. For example, C3 A9 gives 2.
    int length = text[0] < 0x80   ? 1
                 : text[0] < 0xC2 ? 0
                 : text[0] < 0xE0 ? 2
                 : text[0] < 0xF0 ? 3
                 : text[0] < 0xF5 ? 4
                                  : 0;
    // A terminator in the trail bytes fails the 0x80 test, so the check stops there and never
    // reads past the text's end.
    for (int i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80) return 0;
    return length;
}

// A language's texts are UTF-8, the names and paths put into them may be ANSI: a byte
// that starts no UTF-8 sequence is read in the ANSI code page, with its trail byte
// where the code page has two.
static int mixedTextToWide(const char* text, WCHAR* wide, int size) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int n = 0;
    // Stopping at size - 1 keeps room for the terminator written after the loop.
    while (*p && n < size - 1) {
        int length = utf8SequenceLength(p);
        UINT page = CP_UTF8;
        if (!length) {
            page = CP_ACP;
            LPCSTR at = reinterpret_cast<LPCSTR>(p);
            length = int(CharNextA(at) - at);
        }
        // With an explicit length no terminator is produced. A character that no longer fits
        // returns 0 and adds nothing, but p still moves past it.
        n += MultiByteToWideChar(page, 0, reinterpret_cast<LPCSTR>(p), length, wide + n,
                                 size - 1 - n);
        p += length;
    }
    wide[n] = 0;
    return n;
}

int entryTextToWide(const char* text, WCHAR* wide, int size) {
    if (textsUtf8) return mixedTextToWide(text, wide, size);
    // The -1 length counts the terminator, so n - 1 is the length. A failure, including a buffer
    // that is too small, leaves an empty text.
    int n = MultiByteToWideChar(entryNameUtf8 ? CP_UTF8 : CP_ACP, 0, text, -1, wide, size);
    if (n == 0) wide[0] = 0;
    return n ? n - 1 : 0;
}

// Through the wide-character call, so that a UTF-8 entry's name shows as written;
// ANSI texts convert as MessageBoxA would convert them.
int showMessageBox(const char* text, const char* caption, unsigned style) {
    // This runs before the silent check, so it happens whether or not a box appears.
    writeOutGathered(0);
    // In silent mode no window opens; silentAnswer supplies the button result for this style.
    if (silentMode) return silentAnswer(style);
    WCHAR wideText[BOX_TEXT_SIZE], wideCaption[PATH_SIZE];
    entryTextToWide(text, wideText, BOX_TEXT_SIZE);
    if (textsUtf8)
        mixedTextToWide(caption, wideCaption, PATH_SIZE);
    else
        MultiByteToWideChar(CP_ACP, 0, caption, -1, wideCaption, PATH_SIZE);
    return MessageBoxW(mainWindow, wideText, wideCaption, style);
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
    textCopy(font.lfFaceName, "Helv", LF_FACESIZE);
    // farEastFont stays null if creation fails.
    farEastFont = CreateFontIndirectA(&font);
}

void loadCursors() {
    waitCursor = LoadCursorA(nullptr, IDC_WAIT);
    arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
}

void setWaitCursor() {
    SetCursor(waitCursor);
}
void setArrowCursor() {
    SetCursor(arrowCursor);
}
void setQuietErrorMode() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void* shellProcedure(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(shellLibrary, name));
}

void loadShellFunctions() {
    // When the load fails, the three entry points keep their previous values, which are null if
    // nothing was ever loaded.
    shellLibrary = loadSystemLibrary("Shell32.dll");
    if (!shellLibrary) return;
    shBrowseForFolder = BrowseForFolderProc(shellProcedure("SHBrowseForFolderW"));
    shGetMalloc = GetMallocProc(shellProcedure("SHGetMalloc"));
    shGetPathFromIdList = GetPathFromIdListProc(shellProcedure("SHGetPathFromIDListW"));
}

void unloadShellFunctions() {
    if (shellLibrary) FreeLibrary(shellLibrary);
    // Clearing the handle keeps a second unload from freeing the library again.
    shellLibrary = nullptr;
}
