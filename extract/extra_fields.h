// The extra fields of a local header that say how to unzip the entry, besides its
// Unicode name (the walk's own): the AES field, and the exact modification time
// from the NTFS times field (0x000a, 100 ns) or the UTC time field (0x5455,
// seconds), NTFS first where both stand.
#pragma once

#include <stdint.h>

// The largest field takeExtraField is given; longer ones are skipped.
const uint32_t MAX_TAKEN_FIELD_SIZE = 64;

// The entry's modification time in 100 ns steps since 1601 (UTC); 0 when the
// entry has none but its MS-DOS time. Written by the walk for each local header.
extern uint64_t entryFileTime;

// True when the walk should read the field with this id and hand it over.
bool isTakenField(uint16_t id);
// Takes a field's data (size bytes, at most MAX_TAKEN_FIELD_SIZE).
void takeExtraField(uint16_t id, const uint8_t* data, uint32_t size);
// Forgets the fields of the entry before.
void clearExtraFields();
