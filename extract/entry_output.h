// Turning an entry into a file: the output path under unzipFolder, the folders
// along it, the overwrite question, the output file, the data through the
// OutputSink, the file's time, the check that the data ended where the entry
// does, and the CRC comparison. All work on entryName,
// outputName, unzipFolder and the current LocalHeader; failures leave to the
// AbortCheckpoint.
#pragma once

#include <stdint.h>

// unzipFolder, a separator and the stored name (one leading separator dropped),
// with "\" for "/"; a result of more than 260 characters is refused.
void makeOutputPath();
// Makes every missing folder along the path, outer first. For a directory entry
// the path is unzipFolder and the stored name in entryName; for a file entry the
// output path in entryName, up to its last separator.
void createDirectories(bool directoryEntry);
// True to extract (an entry without a password then has its file made already),
// false to skip; Cancel leaves the run with ABORT_CANCELLED.
bool askOverwrite();
// Makes the output file, or, when a file is in its place, the file that is to
// replace it once the entry is complete and checked.
void createOutputFile();
void extractEntry();
// After an unwind: closes the output file; what was to replace a file is removed,
// and so is a new AES entry's file, never authenticated.
void abandonOutputFile(bool aesEntry);
// The entry's exact time when it has one, else its MS-DOS date and time,
// out-of-range fields clamped, on outputFile.
void setOutputFileTime();
void clampDosDateTime(uint16_t* dosDate, uint16_t* dosTime);
