// What the engine asks of the user interface. On Windows ui/ implements these with
// the real dialogs, meter and message queue; on Linux sfxrun implements them on the
// terminal. The engine never touches a window itself.
#pragma once

#include <stdint.h>

// Registers the meter window class (start-up, before the dialog exists).
void registerMeterClass();
// Runs the main dialog modally from its template (already copied to an aligned block).
void runMainDialog(const void* dialogTemplate);
// Drains pending input; true when the user asked to abort and confirmed it.
bool pollAbort();
// A progress step of the output sink: position the meter when it is shown, then
// repaint it and the dialog in any case.
void showProgressStep(uint32_t percent);
// Before the overwrite question: position and repaint the meter, only when shown.
void showProgressBeforeQuestion(uint32_t percent);
// "Unzipping <name>" in the status line, or on the meter while it is shown.
void showStatusText();
// Before a run when passwordNeeded is set and no password file gave the password
// (passwordToAsk): asks for the password and stores it in password. False when the
// user cancelled (the dialog then stays as it was).
bool askPassword();
