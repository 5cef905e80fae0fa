// Two small window chores that both dialogs do the same way.
#include "ui.h"
#include "win32_state.h"

void passFarEastFont(HWND window) {
    if (useFarEastFont && farEastFont && window)
        SendMessageA(window, WM_SETFONT, WPARAM(farEastFont), TRUE);
}

// Signed halves that truncate toward zero: a dialog wider than the screen lands
// a little left of the edge, as it always has.
void centreOnScreen(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    int x = (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
