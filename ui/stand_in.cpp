// Until the real dialog exists: no windows at all. In unattended mode the Unzip
// command runs at once (its message boxes work, owned by nothing), so that a
// self-extractor unzips with "/AUTO folder"; otherwise the dialog returns at once.
#include "extract/unzip_command.h"
#include "platform/dialog.h"
#include "startup/folders.h"
#include "startup/process_state.h"

void registerMeterClass() {}
void runMainDialog(const void*) {
    if (!autoMode) return;
    resolveUnzipFolder();
    if (checkUnzipFolder() && askPassword()) runUnzipRun();
}
bool pollAbort() { return false; }
void showProgressStep(uint32_t) {}
void showProgressBeforeQuestion(uint32_t) {}
void showStatusText() {}
bool askPassword() { return true; }
