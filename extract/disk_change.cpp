// Placeholder until spanned sets land.
#include "abort.h"
#include "archive_input.h"

void changeDisk(uint16_t, int) { showHeaderCorrupt(); }
uint16_t readDiskNumber(const char*) { return NO_DISK; }
void readNameField(uint32_t, char*) { showReadError(1); }
