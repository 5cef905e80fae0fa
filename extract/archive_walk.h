// The archive walk: local headers in file order, central records skipped, the end
// record (or, on a spanned set, the first central record) ends it.
#pragma once

#include <stdint.h>

#pragma pack(push, 1)
// The 26 bytes after a local header's signature, as read.
struct LocalHeader {
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t dosTime;
    uint16_t dosDate;
    uint32_t crc32;
    uint32_t compressedSize; // counted down in place by the input pump
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalHeader) == 26, "local header is 26 bytes after its signature");

extern LocalHeader localHeader;
// General purpose bit 11: the entry's name (and, by that, its password) is UTF-8.
const uint16_t UTF8_NAME_FLAG = 0x800;
extern int dataDescriptorFlag;

void walkArchive();
// The current entry's decryption, when it is encrypted: its password checked, and
// the pump set to decrypt its data.
void startEntryDecryption();

extern int extractionRunning; // 1 for the whole of a run; read by the meter timer
// One extraction run under its own abort checkpoint: 0 when the walk completed,
// otherwise the unwind code.
int runExtraction();
