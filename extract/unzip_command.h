// The part of the main dialog's Unzip command that needs no window: the folder
// checks, one run with fresh counters, and the result text. The Windows dialog and
// sfxrun's terminal stand-in both drive a run through these, each doing its own
// window (or terminal) work around them.
#pragma once

#include <stdint.h>

// Fills in the folder's environment variables, then refuses an empty folder ("No
// folder specified.") or one whose double-byte characters hide a separator, each
// failure with an error box; true when unzipFolder is usable.
bool checkUnzipFolder();
// Zeroes bytesWritten, progressMark and filesUnzipped and runs the extraction:
// 0 when it completed, otherwise its unwind code. The exit code notes the result.
int runUnzipRun();
// The Unzip command without a dialog, for silent mode: the folder as the dialog
// would start with it, its checks, one run.
void unzipSilently();
// "%d file(s) unzipped successfully" after a completed run, "Unzip Aborted" otherwise.
void formatUnzipResult(int result, char* text, uint32_t size);
// The introduction: the file name part of archivePath when it has at most 24
// characters, "this self-extractor file" otherwise, in the catalogue's sentence.
void formatIntroduction(char* text, uint32_t size);

// Fixed text, not in the catalogue.
extern const char UNSUPPORTED_FOLDER_TEXT[];
