// The engine's progress hooks on the main dialog: the status text, in the status
// line while the meter is hidden and on the meter once it is shown, and the
// meter's position during a run. Every hook addresses the controls through
// mainWindow, since the engine knows no windows.
#include "pipeline/output_sink.h"
#include "platform/dialog.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "ui.h"
#include "win32_state.h"

int meterShown;

static void statusText(char* text, uint32_t size) {
    formatText(text, size, catalogueText(CAT_UNZIPPING), fileNamePart(outputName));
}

int statusTextWide(WCHAR* text, int size) {
    char status[STATUS_TEXT_SIZE];
    statusText(status, sizeof status);
    return entryTextToWide(status, text, size);
}

// The ANSI call for ANSI names: Windows 9x has no SetWindowTextW.
void showStatusText() {
    char text[STATUS_TEXT_SIZE];
    statusText(text, sizeof text);
    // The meter draws the text at its next paint; a silent run has no dialog.
    if (meterShown || !mainWindow) return;
    HWND status = GetDlgItem(mainWindow, IDC_STATUS);
    char shown[STATUS_TEXT_SIZE];
    if (GetWindowTextA(status, shown, STATUS_TEXT_SIZE) && textEqual(shown, text)) return;
    WCHAR wide[STATUS_TEXT_SIZE];
    if (entryNameUtf8 && entryTextToWide(text, wide, STATUS_TEXT_SIZE))
        SetWindowTextW(status, wide);
    else
        setText(status, text);
    InvalidateRect(status, nullptr, FALSE);
}

static void moveMeter(uint32_t percent) {
    if (!mainWindow) return;
    HWND meter = GetDlgItem(mainWindow, IDC_METER);
    // A shown meter repaints itself inside MTR_SETPOS; painting it a second time
    // shows the same picture and costs as much again.
    if (meterShown)
        SendMessageA(meter, MTR_SETPOS, WPARAM(percent & 0xFFFF), 0);
    else
        InvalidateRect(meter, nullptr, FALSE);
    UpdateWindow(mainWindow);
}

// Steps come every 64 KiB, hundreds a second; the eye needs no more than twenty.
const DWORD METER_REPAINT_MS = 50;

void showProgressStep(uint32_t percent) {
    static DWORD lastRepaint;
    DWORD now = GetTickCount();
    if (now - lastRepaint < METER_REPAINT_MS) return;
    lastRepaint = now;
    moveMeter(percent);
}

void showProgressBeforeQuestion(uint32_t percent) {
    if (meterShown) moveMeter(percent);
}
