// The dialog hooks on the terminal. For now the main dialog returns at once.
#include "platform/dialog.h"

void registerMeterClass() {}
void runMainDialog(const void*) {}
bool pollAbort() { return false; }
void showProgressStep(uint32_t) {}
void showProgressBeforeQuestion(uint32_t) {}
void showStatusText() {}
bool askPassword() { return true; }
