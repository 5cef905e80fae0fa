// The stub's entry point: no C runtime start-up.
#include <windows.h>

#include "startup/command_line.h"
#include "startup/process_state.h"
#include "win32_state.h"

extern "C" void sfxEntry() {
    instanceHandle = GetModuleHandleA(nullptr);
    ExitProcess(UINT(sfxMain(commandTailOf(GetCommandLineA()))));
}
