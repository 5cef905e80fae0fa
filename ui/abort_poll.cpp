// The abort poll that the output sink runs after every write. The run never
// returns to the dialog's message loop, so this drains the queue instead: paint
// and timer messages are dispatched, mouse movement keeps the hourglass, and a
// key press or left click aimed at the dialog (or one of its direct children)
// becomes the question "Abort unzip operation?". Such input aimed anywhere else is
// dropped, so the dialog's buttons can never be operated during a run.
#include "pipeline/abort.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "resources/catalogue.h"
#include "win32_state.h"

enum Handling { KEEP_HOURGLASS, ABORT_REQUEST, DROP, DISPATCH };

static Handling handlingOf(const MSG& message) {
    switch (message.message) {
    case WM_SETCURSOR:
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE:
        return KEEP_HOURGLASS;
    case WM_VKEYTOITEM:
    case WM_KEYDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return ABORT_REQUEST;
    case WM_CHAR:
        // Bit 31 is the transition state; a character message of a released key
        // counts as a request, any other is dropped unseen.
        return (message.lParam & 0x80000000) ? ABORT_REQUEST : DROP;
    }
    return DISPATCH;
}

bool pollAbort() {
    // Most checks find the queue empty; asking first spares them the drain, which
    // costs far more than the question.
    if (!HIWORD(GetQueueStatus(QS_ALLINPUT))) return false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        switch (handlingOf(message)) {
        case DISPATCH:
            TranslateMessage(&message);
            DispatchMessageA(&message);
            break;
        case KEEP_HOURGLASS:
            SetCursor(waitCursor);
            break;
        case DROP:
            break;
        case ABORT_REQUEST:
            if (message.hwnd != mainWindow && GetParent(message.hwnd) != mainWindow) break;
            return showMessageBox(catalogueText(CAT_ABORT_QUESTION), SFX_CAPTION,
                                  BOX_YESNO | BOX_ICONQUESTION | BOX_DEFBUTTON2) == ANSWER_YES;
        }
    }
    return false;
}
