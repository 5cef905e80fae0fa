// The stub's entry point: no C runtime start-up.
#include <windows.h>

#include "startup/command_line.h"
#include "startup/process_state.h"
#include "win32_state.h"

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD);

// Before anything loads a library: the system folder only, where Windows offers
// it (Windows 8, or 7 with its update); elsewhere at least not the current folder,
// which is the self-extractor's own (often the downloads folder), so that a DLL
// planted beside it is never loaded by it or through it.
static void restrictLibrarySearch() {
    SetDefaultDllDirectoriesProc setDefault = SetDefaultDllDirectoriesProc(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

extern "C" void sfxEntry() {
    restrictLibrarySearch();
    instanceHandle = GetModuleHandleA(nullptr);
    ExitProcess(UINT(sfxMain(commandTailOf(GetCommandLineA()))));
}
