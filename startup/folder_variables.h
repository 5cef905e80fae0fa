// Environment variables in a folder name: "%NAME%" stands for the variable's value
// and "%%" for one "%"; a "%" with no closing "%" stays as it is. The builder's
// folder, the /AUTO or /SILENT folder and a folder typed into the dialog are filled
// in from the running process's own environment; paths the stub finds itself (the
// temporary folder, the current folder, a browsed one) are taken as they are. A
// variable that is not defined, or a result longer than a path, is refused: no
// folder is ever named after the text "%NAME%".
//
// ProgramFiles and CommonProgramFiles mean the system's own program folders: a
// 32-bit stub on 64-bit Windows sees the 32-bit ones under those names and the
// native ones under ProgramW6432 and CommonProgramW6432, which only 64-bit Windows
// defines, so those are read first where they exist. ProgramFiles(x86) names the
// 32-bit folder for those who mean it.
#pragma once

#include <stdint.h>

// Fills in text's references into result (PATH_SIZE bytes): 0, or the catalogue
// index of the refusal, with result holding what it names (the variable, or text).
int expandFolderVariables(const char* text, char* result);
// Fills in unzipFolder unless unzipFolderExpanded says it is a path already: true,
// or false with the refusal formatted into messageBuffer (unzipFolder unchanged).
bool expandUnzipFolder();
