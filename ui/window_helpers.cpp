// Small window chores that the dialogs do the same way.
#include "startup/process_state.h"
#include "ui.h"
#include "win32_state.h"

void passFarEastFont(HWND window) {
    if (useFarEastFont && farEastFont && window)
        SendMessageA(window, WM_SETFONT, WPARAM(farEastFont), TRUE);
}

// WM_SETTEXT through a call the stub imports anyway: every other import costs the
// PE32 stub about 26 bytes of import tables. A language's texts go through the
// wide-character call, whatever the ANSI code page.
void setText(HWND window, const char* text) {
    if (textsUtf8) {
        WCHAR wide[BOX_TEXT_SIZE];
        entryTextToWide(text, wide, BOX_TEXT_SIZE);
        SetWindowTextW(window, wide);
        return;
    }
    SendMessageA(window, WM_SETTEXT, 0, LPARAM(text));
}

void setItemText(HWND dialog, int id, const char* text) {
    setText(GetDlgItem(dialog, id), text);
}

// A language's dialogs are Unicode windows, so that their template texts keep the
// characters the ANSI code page lacks; English ones stay as they always were.
INT_PTR runDialog(const void* dialogTemplate, HWND owner, DLGPROC procedure) {
    if (textsUtf8)
        return DialogBoxIndirectParamW(instanceHandle, static_cast<LPCDLGTEMPLATEW>(dialogTemplate),
                                       owner, procedure, 0);
    return DialogBoxIndirectParamA(instanceHandle, static_cast<LPCDLGTEMPLATEA>(dialogTemplate),
                                   owner, procedure, 0);
}

void setFolderField(HWND dialog) {
    SendDlgItemMessageA(dialog, IDC_FOLDER, WM_SETTEXT, 0, LPARAM(unzipFolder));
}

// Signed halves that truncate toward zero: a dialog wider than the screen lands
// a little left of the edge, as it always has.
static void centreOnScreen(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    int x = (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// A dialog's title bar shows no icon unless it is given one. The group is the
// stub's own or the one mksfx --icon put in its place under the same id; a stub
// without it gets no icon from LoadImageA, and the bar stays bare. Shared images
// are the system's to free, so every prompt may ask again.
static void showProgramIcon(HWND window) {
    for (int big = ICON_SMALL; big <= ICON_BIG; big++) {
        int size = big ? 0 : GetSystemMetrics(SM_CXSMICON); // 0: the large icon's size
        HANDLE icon = LoadImageA(instanceHandle, MAKEINTRESOURCEA(PROGRAM_ICON_ID), IMAGE_ICON,
                                 size, size, LR_DEFAULTSIZE | LR_SHARED);
        SendMessageA(window, WM_SETICON, WPARAM(big), LPARAM(icon));
    }
}

void startDialog(HWND dialog) {
    passFarEastFont(dialog);
    centreOnScreen(dialog);
    showProgramIcon(dialog);
}
