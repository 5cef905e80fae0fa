// By full path from the system folder: a bare name would also search the folder
// the self-extractor was downloaded to.
#include "platform/text.h"
#include "win32_state.h"

HMODULE loadSystemLibrary(const char* name) {
    char path[MAX_PATH + 16];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    textAppend(path, "\\", sizeof path);
    textAppend(path, name, sizeof path);
    return LoadLibraryA(path);
}
