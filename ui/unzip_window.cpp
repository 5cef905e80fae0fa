// The Unzip command's window side around the portable run: default button and
// Unzip button, the check box and the folder field, the password prompt, when the
// meter shows, and how the result is told (a box, or closing in unattended mode).
#include "extract/unzip_command.h"
#include "installer/installer.h"
#include "pipeline/abort.h"
#include "platform/dialog.h"
#include "platform/text.h"
#include "startup/config_record.h"
#include "startup/process_state.h"
#include "ui.h"
#include "win32_state.h"

UINT_PTR meterTimer;

// Small archives usually finish before the timer; those at or beyond this end
// record offset are slow enough to show the meter at once.
const int32_t LARGE_ARCHIVE = 0x80000;

void stopMeterTimer(HWND dialog) {
    if (meterTimer) KillTimer(dialog, IDT_METER);
    meterTimer = 0;
}

// Close becomes the default button for the rest of the dialog's life.
static void makeCloseDefault(HWND dialog) {
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

static void prepareMeter(HWND dialog, HWND meter) {
    meterShown = 0;
    if (!meter) return;
    SendMessageA(meter, MTR_SETPOS, 0, 0);
    SendMessageA(meter, MTR_SETRANGE, 100, 0);
    if (int32_t(configRecord.endRecordOffset) < LARGE_ARCHIVE &&
        !(configRecord.flags & SFXF_SPANNED))
        meterTimer = SetTimer(dialog, IDT_METER, METER_DELAY_MS, nullptr);
    if (!meterTimer) {
        ShowWindow(GetDlgItem(dialog, IDC_STATUS), SW_HIDE);
        ShowWindow(meter, SW_SHOW);
        meterShown = 1;
    }
}

// Once the meter has been shown the status line stays hidden; later texts go into
// the hidden control.
static void endMeter(HWND dialog, HWND meter) {
    stopMeterTimer(dialog);
    SendMessageA(meter, MTR_SETPOS, 100, 0);
    InvalidateRect(dialog, nullptr, FALSE);
    UpdateWindow(dialog);
    if (meter && meterShown) ShowWindow(meter, SW_HIDE);
    InvalidateRect(dialog, nullptr, FALSE);
    UpdateWindow(dialog);
    setItemText(dialog, IDC_STATUS, "");
}

void unzipCommand(HWND dialog) {
    HWND unzipButton = GetDlgItem(dialog, IDOK);
    makeCloseDefault(dialog);
    EnableWindow(unzipButton, FALSE);
    overwriteWithoutPrompt =
        SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    // The field as the dialog filled it is a path; anything typed is folder text.
    char typed[PATH_SIZE];
    GetDlgItemTextA(dialog, IDC_FOLDER, typed, PATH_SIZE);
    if (!textEqual(typed, unzipFolder)) {
        textCopy(unzipFolder, typed, PATH_SIZE);
        unzipFolderExpanded = 0;
    }
    if (checkUnzipFolder()) {
        setItemText(dialog, IDC_STATUS, "");
        if (!askPassword()) {
            EnableWindow(unzipButton, TRUE);
            return;
        }
        HWND meter = GetDlgItem(dialog, IDC_METER);
        prepareMeter(dialog, meter);
        int result = runUnzipRun();
        endMeter(dialog, meter);
        formatUnzipResult(result, messageBuffer, MESSAGE_BUFFER_SIZE);
        setItemText(dialog, IDC_STATUS, messageBuffer);
        if (result != 0) {
            EndDialog(dialog, 1);
        } else if (autoMode || commandFollows()) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        } else {
            showMessageBox(messageBuffer, SFX_CAPTION, BOX_OK);
        }
    }
    EnableWindow(unzipButton, TRUE);
}
