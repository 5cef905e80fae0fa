// The main dialog: the program's only window from start-up to exit. It names the
// file, takes the target folder, and offers Unzip, Close, Help, About, Run Tarvix
// and Browse; ending it ends the program. Runs happen inside the Unzip command
// (unzip_window.cpp); this file holds everything else the dialog does.
#include "extract/archive_walk.h"
#include "extract/unzip_command.h"
#include "pipeline/abort.h"
#include "pipeline/exit_code.h"
#include "pipeline/output_sink.h"
#include "platform/dialog.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/config_record.h"
#include "startup/folders.h"
#include "startup/process_state.h"
#include "ui.h"
#include "win32_state.h"

// The help text, in any language, leaves HELP_NAME_ROOM bytes for the name (the
// catalogues' build checks it).
const uint32_t HELP_TEXT_SIZE = 1024;
const uint32_t HELP_NAME_ROOM = 240;
const uint32_t ELLIPSIS_LENGTH = 3;

static void initialiseDialog(HWND dialog) {
    startDialog(dialog);
    if (!shBrowseForFolder || !shGetMalloc || !shGetPathFromIdList || !windows4OrLater)
        DestroyWindow(GetDlgItem(dialog, IDC_BROWSE));
    SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK, WPARAM(overwriteWithoutPrompt), 0);
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (meter) ShowWindow(meter, SW_HIDE);
    extractionRunning = 0;

    formatIntroduction(messageBuffer, MESSAGE_BUFFER_SIZE);
    setItemText(dialog, IDC_INTRO, messageBuffer);
    // The title always names the whole file, however long.
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, "%s - %s", SFX_CAPTION,
               fileNamePart(archivePath));
    setText(dialog, messageBuffer);
    if (configRecord.flags & SFXF_SETUP_TITLE)
        setText(dialog, customCaption[0] ? customCaption : catalogueText(CAT_SETUP));

    SendDlgItemMessageA(dialog, IDC_FOLDER, EM_LIMITTEXT, PATH_SIZE - 1, 0);
    resolveUnzipFolder();
    setFolderField(dialog);
    mainWindow = dialog;
    ShowWindow(GetDlgItem(dialog, IDC_SPARE_CHECK), SW_HIDE);
    setItemText(dialog, IDC_STATUS, "");
    if (autoMode) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
}

// The help text leaves 240 characters for the name; a longer name is cut and
// marked with "..." so that the whole explanation stays readable.
static void showHelp() {
    const char* name = fileNamePart(archivePath);
    char shortName[PATH_SIZE];
    textCopy(shortName, name, sizeof shortName);
    if (textLength(shortName) > HELP_NAME_ROOM) {
        shortName[HELP_NAME_ROOM - ELLIPSIS_LENGTH] = 0;
        textAppend(shortName, "...", sizeof shortName);
    }
    char text[HELP_TEXT_SIZE];
    formatText(text, sizeof text, catalogueText(CAT_HELP), shortName);
    showMessageBox(text, SFX_CAPTION, BOX_OK);
}

static void showAbout() {
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_ABOUT));
    showMessageBox(messageBuffer, SFX_CAPTION, BOX_OK);
}

// Any failure on the way (no allocator, a cancelled browser, a path the ANSI code
// page can't hold) leaves the field as it was, without a message. The wide calls
// show a language's title whatever the code page.
static void browseForFolder(HWND dialog) {
    LPMALLOC allocator;
    if (shGetMalloc(&allocator) != 0) return;
    WCHAR displayName[MAX_PATH], title[MAX_PATH], path[MAX_PATH];
    entryTextToWide(catalogueText(CAT_BROWSE_TITLE), title, MAX_PATH);
    BROWSEINFOW browse = {};
    browse.hwndOwner = dialog;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = title;
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST chosen = shBrowseForFolder(&browse);
    if (chosen) {
        char ansi[PATH_SIZE];
        BOOL lossy = FALSE;
        if (shGetPathFromIdList(chosen, path) &&
            WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, PATH_SIZE, nullptr, &lossy) && !lossy) {
            textCopy(unzipFolder, ansi, PATH_SIZE);
            setFolderField(dialog);
            unzipFolderExpanded = 1;
        }
        allocator->Free(chosen);
    }
    allocator->Release();
}

// The meter appears only for a slow run: at the first tick that no box or
// prompt hides, and only while less than a third of the data is written.
static void meterTick(HWND dialog) {
    if (GetLastActivePopup(dialog) != dialog) return;
    stopMeterTimer(dialog);
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (meter && extractionRunning && bytesWritten < configRecord.totalSize / 3) {
        ShowWindow(GetDlgItem(dialog, IDC_STATUS), SW_HIDE);
        meterShown = 1;
        ShowWindow(meter, SW_SHOW);
        InvalidateRect(meter, nullptr, FALSE);
    }
}

static void command(HWND dialog, WPARAM id) {
    switch (id) {
    case IDOK:
        unzipCommand(dialog);
        break;
    case IDCANCEL:
        EndDialog(dialog, 1);
        break;
    case IDC_HELP:
        showHelp();
        break;
    case IDC_ABOUT:
        showAbout();
        break;
    case IDC_RUN_ARCHIVER:
        if (runArchiver()) {
            noteExitCode(EXIT_DONE);
            EndDialog(dialog, 1);
        }
        break;
    case IDC_BROWSE:
        browseForFolder(dialog);
        break;
    }
}

static INT_PTR CALLBACK mainDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        initialiseDialog(dialog);
        return TRUE;
    case WM_SETFONT:
        // The dialog manager's own WM_SETFONT comes before the controls exist;
        // only initialisation's reaches them, and only these two.
        passFarEastFont(GetDlgItem(dialog, IDC_INTRO));
        passFarEastFont(GetDlgItem(dialog, IDC_STATUS));
        break;
    case WM_COMMAND:
        command(dialog, wParam);
        break;
    case WM_TIMER:
        if (wParam == IDT_METER) meterTick(dialog);
        break;
    }
    return FALSE;
}

void runMainDialog(const void* dialogTemplate) {
    runDialog(dialogTemplate, nullptr, mainDialogProcedure);
    mainWindow = nullptr; // boxes after the dialog (the installer's) have no owner
}
