// Window-system state that the Win32 platform layer and ui/ share.
#pragma once

#include <shlobj.h>
#include <windows.h>

extern HINSTANCE instanceHandle; // the stub's own module
extern HWND mainWindow;          // the main dialog once it exists; owner of every box
extern int useFarEastFont;       // the ANSI code page is a far-east one
extern HFONT farEastFont;        // the dialog font made for those code pages, or null
extern HCURSOR waitCursor, arrowCursor;

// Folder browser entry points from Shell32.dll; null when missing.
typedef LPITEMIDLIST(WINAPI* BrowseForFolderProc)(LPBROWSEINFOW);
typedef HRESULT(WINAPI* GetMallocProc)(LPMALLOC*);
typedef BOOL(WINAPI* GetPathFromIdListProc)(LPCITEMIDLIST, LPWSTR);
extern BrowseForFolderProc shBrowseForFolder;
extern GetMallocProc shGetMalloc;
extern GetPathFromIdListProc shGetPathFromIdList;
// A function of Shell32.dll (loaded from the system folder), or null.
void* shellProcedure(const char* name);

// A DLL of the system folder, loaded by its full path; null when it can't be.
HMODULE loadSystemLibrary(const char* name);

// Room for the longest text a box shows (the builder's start-up prompt, 514 bytes).
const int BOX_TEXT_SIZE = 1024;
// A text that may hold the current entry's name (UTF-8 for a UTF-8 entry, else
// ANSI) in UTF-16, for the wide-character calls; empty when it does not fit.
// Its length in characters.
int entryTextToWide(const char* text, WCHAR* wide, int size);
