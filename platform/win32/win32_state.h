// Window-system state that the Win32 platform layer and ui/ share.
#pragma once

#include <windows.h>
#include <shlobj.h>

extern HINSTANCE instanceHandle; // the stub's own module
extern HWND mainWindow;          // the main dialog once it exists; owner of every box
extern int useFarEastFont;       // the ANSI code page is a far-east one
extern HFONT farEastFont;        // the dialog font made for those code pages, or null
extern HCURSOR waitCursor, arrowCursor;

// Folder browser entry points from Shell32.dll; null when missing.
typedef LPITEMIDLIST(WINAPI* BrowseForFolderProc)(LPBROWSEINFOA);
typedef HRESULT(WINAPI* GetMallocProc)(LPMALLOC*);
typedef BOOL(WINAPI* GetPathFromIdListProc)(LPCITEMIDLIST, LPSTR);
extern BrowseForFolderProc shBrowseForFolder;
extern GetMallocProc shGetMalloc;
extern GetPathFromIdListProc shGetPathFromIdList;
