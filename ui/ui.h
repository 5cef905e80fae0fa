// What the pieces of the Windows user interface share: control ids of the two
// dialog templates, the meter's messages, and the little state the main dialog,
// the meter and the engine's progress hooks read and write together.
#pragma once

#include <windows.h>

#include <stdint.h>

// windows.h names a cursor IDC_HELP; here it is the Help button's id.
#undef IDC_HELP

// Main dialog template (catalogue entry 52).
enum MainControl {
    IDC_INTRO = 101,
    IDC_OVERWRITE = 102,
    IDC_SPARE_TEXT = 103,
    IDC_HELP = 104,
    IDC_FOLDER_LABEL = 105,
    IDC_FOLDER = 106,
    IDC_STATUS = 109,
    IDC_SPARE_CHECK = 111,
    IDC_ABOUT = 112,
    IDC_RUN_ARCHIVER = 113,
    IDC_BROWSE = 115,
    IDC_METER = 201,
};
// Password template.
enum PasswordControl { IDC_PASSWORD_TEXT = 401, IDC_PASSWORD = 402 };

// The meter's private messages; the values are part of its interface.
enum MeterMessage {
    MTR_SETRANGE = WM_USER,
    MTR_GETRANGE = WM_USER + 1,
    MTR_SETPOS = WM_USER + 2,
    MTR_GETPOS = WM_USER + 3,
};

const WORD PROGRAM_ICON_ID = 1; // ui/stub.rc's icon group, which mksfx --icon replaces
const UINT_PTR IDT_METER = 69;  // the main dialog's meter reveal timer
const UINT METER_DELAY_MS = 500;
// "Unzipping " as a language words it (60 bytes of UTF-8 at most) and a 260-character
// name part.
const uint32_t STATUS_TEXT_SIZE = 320;

extern int meterShown;      // the meter was revealed in this run; Unzip and the timer set it
extern UINT_PTR meterTimer; // what SetTimer returned for IDT_METER; 0 while it is not running
void stopMeterTimer(HWND dialog);

// "Unzipping <file name part of outputName>" in UTF-16 (size characters), from the
// entry's encoding; its length.
int statusTextWide(WCHAR* text, int size);
// Sends farEastFont to window when the far-east code page asked for it.
void passFarEastFont(HWND window);
// What every dialog does first: the far-east font, the middle of the screen (size
// and z-order unchanged), the program icon in its title bar.
void startDialog(HWND dialog);
// SetWindowTextA and SetDlgItemTextA, for the program's own windows (the wide calls
// once a language is loaded).
void setText(HWND window, const char* text);
void setItemText(HWND dialog, int id, const char* text);
// DialogBoxIndirectParam from a template in memory, the wide call under a language.
INT_PTR runDialog(const void* dialogTemplate, HWND owner, DLGPROC procedure);
// The folder field: always the ANSI path itself.
void setFolderField(HWND dialog);
// Hands the archive to the full archiver; true when it was started.
bool runArchiver();
// The dialog's Unzip command, window side included.
void unzipCommand(HWND dialog);
