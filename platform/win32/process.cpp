// The installer's program on Windows. CreateProcess gets the full path as the
// application name (so nothing is searched for) and the same path, quoted, at the
// head of the command line. Waiting for the tree uses a job object whose
// completion port reports when its last process has ended; where no job can be
// made or joined (a job that allows no nesting) the program alone is waited for.
// A program that needs elevation is started through the shell's "runas" verb,
// from Shell32.dll as start-up loaded it from the system folder.
#include <windows.h>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/text.h"
#include "win32_state.h"

// winerror.h names it only for newer targets than the stub declares.
const DWORD ELEVATION_REQUIRED = 740;

typedef BOOL(WINAPI* ShellExecuteExProc)(SHELLEXECUTEINFOA*);

// A job that reports the end of its last process through a completion port.
struct TreeWatch {
    HANDLE job, port;
};

static void closeWatch(TreeWatch& watch) {
    if (watch.job) CloseHandle(watch.job);
    if (watch.port) CloseHandle(watch.port);
    watch.job = watch.port = nullptr;
}

static TreeWatch makeWatch() {
    TreeWatch watch = {CreateJobObjectA(nullptr, nullptr),
                       CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)};
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT link = {watch.job, watch.port};
    if (!watch.job || !watch.port ||
        !SetInformationJobObject(watch.job, JobObjectAssociateCompletionPortInformation, &link,
                                 sizeof link))
        closeWatch(watch);
    return watch;
}

static void waitForTree(TreeWatch& watch) {
    DWORD message;
    ULONG_PTR key;
    LPOVERLAPPED detail;
    while (GetQueuedCompletionStatus(watch.port, &message, &key, &detail, INFINITE))
        if (key == ULONG_PTR(watch.job) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return;
}

static HANDLE startElevated(const char* program, const char* arguments, const char* folder,
                            DWORD* error) {
    ShellExecuteExProc shellExecuteEx = ShellExecuteExProc(shellProcedure("ShellExecuteExA"));
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "runas";
    info.lpFile = program;
    info.lpParameters = arguments;
    info.lpDirectory = folder;
    info.nShow = SW_SHOWNORMAL;
    if (shellExecuteEx && shellExecuteEx(&info)) {
        *error = 0;
        return info.hProcess;
    }
    if (shellExecuteEx) *error = GetLastError();
    return nullptr;
}

uint32_t runProgram(const char* program, const char* arguments, const char* folder, WaitMode wait,
                    uint32_t* exitCode) {
    *exitCode = 0;
    uint32_t size = textLength(program) + textLength(arguments) + 4;
    char* line = static_cast<char*>(allocZeroed(size));
    if (!line) return ERROR_NOT_ENOUGH_MEMORY;
    textCopy(line, "\"", size);
    textAppend(line, program, size);
    textAppend(line, arguments[0] ? "\" " : "\"", size);
    textAppend(line, arguments, size);

    TreeWatch watch = {};
    if (wait == WAIT_TREE) watch = makeWatch();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    HANDLE process = nullptr;
    DWORD error = 0;
    if (CreateProcessA(program, line, nullptr, nullptr, FALSE, watch.job ? CREATE_SUSPENDED : 0,
                       nullptr, folder, &startup, &started)) {
        process = started.hProcess;
        if (watch.job && !AssignProcessToJobObject(watch.job, process)) closeWatch(watch);
        ResumeThread(started.hThread);
        CloseHandle(started.hThread);
    } else {
        error = GetLastError();
        if (error == ELEVATION_REQUIRED) {
            closeWatch(watch); // an elevated process can't join our job
            process = startElevated(program, arguments, folder, &error);
        }
    }
    freeBlock(line);
    if (process && wait != WAIT_NONE) {
        if (watch.job) waitForTree(watch);
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        *exitCode = code;
    }
    if (process) CloseHandle(process);
    closeWatch(watch);
    return error;
}
