// The "Meter" control: a bar filled to position / range in the highlight colour,
// with the status text centred across it in inverted colours where it crosses the
// fill. Range and position live in the window's four extra bytes; the text is made
// afresh at every paint, the font once.
#include "ui.h"

#include "platform/dialog.h"
#include "platform/text.h"
#include "win32_state.h"

static void exchangeColours(HDC dc) {
    COLORREF background = GetBkColor(dc);
    SetBkColor(dc, SetTextColor(dc, background));
}

// 6 points on the display, in the Shift-JIS set whatever the code page: the face
// then renders the same on every system the stub was made for.
static HFONT createMeterFont() {
    LOGFONTA font = {};
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    font.lfHeight = (-6 * GetDeviceCaps(display, LOGPIXELSY)) / 72;
    if (display) DeleteDC(display);
    font.lfCharSet = SHIFTJIS_CHARSET;
    textCopy(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

static void paintMeter(HWND meter) {
    int range = int(SendMessageA(meter, MTR_GETRANGE, 0, 0));
    int position = int(SendMessageA(meter, MTR_GETPOS, 0, 0));
    if (range == 0) {
        range = 1;
        position = 0;
    }
    WCHAR text[STATUS_TEXT_SIZE];
    UINT length = UINT(statusTextWide(text, STATUS_TEXT_SIZE));

    PAINTSTRUCT paint;
    HDC dc = BeginPaint(meter, &paint);
    static HFONT font; // made at the first paint, kept for the process
    if (!font) font = createMeterFont();
    HGDIOBJ previousFont = font ? SelectObject(dc, font) : nullptr;
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    exchangeColours(dc);

    RECT client, filled, rest;
    GetClientRect(meter, &client);
    SetRect(&filled, 0, 0, client.right * position / range, client.bottom);
    int x = client.right / 2;
    // A quarter of the spare height, not a half: the text sits high on the bar.
    // Without a measurement the rest is drawn from the top.
    int y = 0;
    SIZE extent;
    if (GetTextExtentPoint32A(dc, "X", 1, &extent)) {
        y = (client.bottom - extent.cy) >> 2;
        ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &filled, text, length, nullptr);
    }
    SetRect(&rest, filled.right, 0, client.right, client.bottom);
    exchangeColours(dc);
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, text, length, nullptr);

    if (font) SelectObject(dc, previousFont);
    EndPaint(meter, &paint);
}

// Range at byte 0, position at byte 2 of the extra bytes; the message's bit 1
// tells which.
static int wordOffset(UINT message) { return int((message - WM_USER) & 2); }

static LRESULT CALLBACK meterProcedure(HWND meter, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        SendMessageA(meter, MTR_SETRANGE, 100, 0);
        SendMessageA(meter, MTR_SETPOS, 50, 0);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case MTR_SETRANGE:
    case MTR_SETPOS:
        SetWindowWord(meter, wordOffset(message), WORD(wParam));
        InvalidateRect(meter, nullptr, FALSE);
        UpdateWindow(meter);
        return 0;
    case MTR_GETRANGE:
    case MTR_GETPOS:
        return LRESULT(WORD(GetWindowWord(meter, wordOffset(message))));
    case WM_PAINT:
        paintMeter(meter);
        return 0;
    }
    return DefWindowProcA(meter, message, wParam, lParam);
}

void registerMeterClass() {
    WNDCLASSA meterClass = {};
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = meterProcedure;
    meterClass.cbWndExtra = 4;
    meterClass.hInstance = instanceHandle;
    meterClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    meterClass.lpszClassName = "Meter";
    RegisterClassA(&meterClass);
}
