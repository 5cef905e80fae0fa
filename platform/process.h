// Starting a program and waiting for it, for the installer command: the one
// place where the self-extractor starts another program of the archive's.
#pragma once

#include <stdint.h>

enum WaitMode { WAIT_TREE = 0, WAIT_PROGRAM = 1, WAIT_NONE = 2 };

// Starts program (a full path, used as it is: never searched for) with arguments
// after its quoted path on its command line, in folder, and waits as wait says:
// for the program and every process it starts, for the program alone, or not at
// all. Returns 0 once started (and waited for), with *exitCode the program's own
// code (0 when not waited for); else the system's error number. A program that
// needs elevation is started again with the elevation prompt.
uint32_t runProgram(const char* program, const char* arguments, const char* folder, WaitMode wait,
                    uint32_t* exitCode);
