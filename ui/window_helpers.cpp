// Small window chores that the dialogs do the same way.
#include "ui.h"
#include "win32_state.h"

void passFarEastFont(HWND window) {
    if (useFarEastFont && farEastFont && window)
        SendMessageA(window, WM_SETFONT, WPARAM(farEastFont), TRUE);
}

// Signed halves that truncate toward zero: a dialog wider than the screen lands
// a little left of the edge, as it always has.
// WM_SETTEXT through a call the stub imports anyway: every other import costs the
// PE32 stub about 26 bytes of import tables.
void setText(HWND window, const char* text) {
    SendMessageA(window, WM_SETTEXT, 0, LPARAM(text));
}

void setItemText(HWND dialog, int id, const char* text) {
    SendDlgItemMessageA(dialog, id, WM_SETTEXT, 0, LPARAM(text));
}

void centreOnScreen(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    int x = (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
