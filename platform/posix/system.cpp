// Process, environment, memory and code page for the POSIX build.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "faults.h"
#include "platform/platform.h"
#include "posix_platform.h"

namespace {
// Holds the settings that sfxrun and the tests give the platform layer (module path, command line,
// Windows folder, code page, version, clock step) and hands them back to the engine through its
// getters. Buffer getters either copy a value or report the size it needs. Memory goes through
// fault injection and allocation bookkeeping. The cursor, font and shell calls do nothing on this
// build.
std::string modulePath;                // Windows form of the file being run
std::string commandLineText;           // what GetCommandLineA would give
std::string windowsFolderText;         // empty: GetWindowsDirectoryA fails
uint32_t codePage = 1252;              // the simulated ANSI code page
uint32_t versionValue = 0x1DB10106;    // an NT-family 6.1
uint32_t clockStep;                    // 0: the real clock
uint32_t fakeClock;                    // its last reading
} // namespace

// Restarting the fake clock at 0 makes readings predictable: a step of 10 reads 10, 20, 30.
void setClockStep(uint32_t milliseconds) {
    clockStep = milliseconds;
    fakeClock = 0;
}

uint32_t millisecondClock() {
    if (clockStep) return fakeClock += clockStep;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The millisecond count is cut to 32 bits, so it wraps about every 49.7 days.
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

void setModulePath(const std::string& hostPath) { modulePath = windowsPathOf(hostPath); }
void setCommandLine(const std::string& line) { commandLineText = line; }
void setCodePage(uint32_t page) { codePage = page; }
void setWindowsFolderPath(const std::string& windowsPath) { windowsFolderText = windowsPath; }
void setPlatformVersion(uint32_t version) { versionValue = version; }

// When the value does not fit, it returns the size needed with its terminator and writes nothing:
// "C:\WIN" (6 characters) into a buffer of 6 returns 7.
static uint32_t copyOut(const std::string& value, char* buffer, uint32_t size) {
    uint32_t n = uint32_t(value.size());
    if (n + 1 > size) return n + 1;
    memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return n;
}

// Host paths in the environment (TMP=/tmp/x) are shown in their Windows form.
uint32_t environmentValue(const char* name, char* buffer, uint32_t size) {
    const char* value = getenv(name);
    if (!value) return 0;
    std::string text = value[0] == '/' ? windowsPathOf(value) : std::string(value);
    if (value[0] == '/' && text.size() > 3 && value[strlen(value) - 1] == '/') text += '\\';
    return copyOut(text, buffer, size);
}

uint32_t windowsFolder(char* buffer, uint32_t size) {
    return windowsFolderText.empty() ? 0 : copyOut(windowsFolderText, buffer, size);
}

uint32_t moduleFileName(char* buffer, uint32_t size) {
    if (modulePath.empty() || size == 0) return 0;
    // Unlike copyOut, it cuts the path to fit and returns what it wrote: a size of 1 gives an
    // empty string and 0.
    uint32_t n = uint32_t(modulePath.size()) < size - 1 ? uint32_t(modulePath.size()) : size - 1;
    memcpy(buffer, modulePath.data(), n);
    buffer[n] = 0;
    return n;
}

const char* processCommandLine() { return commandLineText.c_str(); }
uint32_t platformVersion() { return versionValue; }
uint32_t ansiCodePage() { return codePage; }

// Only the double-byte code pages 932, 936, 949 and 950 have lead bytes.
static bool isLeadByte(uint8_t c) {
    switch (codePage) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
    }
}

const char* nextChar(const char* text) {
    if (!*text) return text;
    // A lead byte just before the terminator advances one byte, never past the null.
    if (isLeadByte(uint8_t(*text)) && text[1]) return text + 2;
    return text + 1;
}

void* allocZeroed(uint32_t size) {
    if (failsNow(FAULT_ALLOC, size)) return nullptr;
    // A size of 0 asks for one byte, so an empty request is not taken for a failure.
    void* block = calloc(1, size ? size : 1);
    noteAllocated(block);
    return block;
}

void freeBlock(void* block) {
    noteFreed(block);
    free(block);
}

void prepareFarEastFont() {}
void loadCursors() {}
void setWaitCursor() {}
void setArrowCursor() {}
void setQuietErrorMode() {}
void loadShellFunctions() {}
void unloadShellFunctions() {}
