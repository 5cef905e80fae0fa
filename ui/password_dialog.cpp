// The password prompt before a run. Its template is kept compressed and inflated
// afresh for every prompt; only the typed password outlives the dialog, in a block
// of its exact length that the decryption reads.
#include <string.h>

#include "pipeline/abort.h"
#include "pipeline/decryption.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "resources/resource_stream.h"
#include "startup/password_file.h"
#include "startup/process_state.h"
#include "ui.h"
#include "win32_state.h"

const int PASSWORD_FIELD_SIZE = 255; // at most 254 characters are taken
const char NO_MEMORY_FOR_RESOURCES[] = "no memory for resources";

// OK with an empty field keeps the dialog open, and so does a failed copy: the old
// password is gone by then, and OK can simply be pressed again.
static void acceptPassword(HWND dialog) {
    char typed[PASSWORD_FIELD_SIZE];
    GetDlgItemTextA(dialog, IDC_PASSWORD, typed, PASSWORD_FIELD_SIZE);
    uint32_t length = textLength(typed);
    if (length) {
        freeBlock(password);
        password = static_cast<char*>(allocZeroed(length + 1));
        if (password) {
            memcpy(password, typed, length);
            EndDialog(dialog, 1);
        }
    }
    SecureZeroMemory(typed, sizeof typed);
}

static INT_PTR CALLBACK passwordProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        startDialog(dialog);
        return TRUE;
    case WM_SETFONT:
        // Only the field: the prompt and the buttons keep the template's font.
        passFarEastFont(GetDlgItem(dialog, IDC_PASSWORD));
        break;
    case WM_COMMAND:
        if (wParam == IDOK) acceptPassword(dialog);
        if (wParam == IDCANCEL) EndDialog(dialog, 0);
        break;
    }
    return FALSE;
}

bool askPassword() {
    if (!passwordToAsk()) return true;
    uint8_t* work = static_cast<uint8_t*>(allocZeroed(PASSWORD_TEMPLATE_BUFFER_SIZE));
    if (!work) showFatal(NO_MEMORY_FOR_RESOURCES);
    inflatePasswordTemplate(work);
    bool goOn = false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PASSWORD_TEMPLATE_BUFFER_SIZE);
    void* copy = block ? GlobalLock(block) : nullptr;
    if (copy) {
        memcpy(copy, work, PASSWORD_TEMPLATE_BUFFER_SIZE);
        // Only the low byte counts: -1 (no dialog at all) lets the run go on with
        // whatever password there is.
        INT_PTR answer = runDialog(copy, mainWindow, passwordProcedure);
        goOn = (answer & 0xFF) != 0;
        GlobalUnlock(block);
    }
    if (block) GlobalFree(block);
    freeBlock(work);
    return goOn;
}
