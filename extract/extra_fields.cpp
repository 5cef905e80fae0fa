// Format notes: the UTC time field starts with a flags byte whose bit 0 says a
// modification time follows, as a signed 32-bit count of seconds since 1970. The
// NTFS field holds 4 reserved bytes, then tagged attributes; tag 1 (24 bytes) is
// the modification, access and creation time, each 64 bits of 100 ns since 1601.
#include "extra_fields.h"

#include "pipeline/aes_decryption.h"

uint64_t entryFileTime;

const uint16_t NTFS_FIELD = 0x000a;
const uint16_t UTC_TIME_FIELD = 0x5455;
const uint8_t UTC_MODIFIED_FLAG = 1;
const uint16_t NTFS_TIMES_TAG = 1;
const uint32_t NTFS_TIMES_SIZE = 24;
const int64_t SECONDS_1601_TO_1970 = 11644473600;
const int64_t STEPS_PER_SECOND = 10000000;

static int ntfsTimeTaken; // entryFileTime came from the NTFS field: a UTC field can't replace it

static uint32_t u32At(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

bool isTakenField(uint16_t id) {
    return id == AES_EXTRA_FIELD || id == UTC_TIME_FIELD || id == NTFS_FIELD;
}

static void takeNtfsTimes(const uint8_t* data, uint32_t size) {
    for (uint32_t at = 4; at + 4 <= size;) {
        uint16_t tag = uint16_t(data[at] | data[at + 1] << 8);
        uint32_t length = uint32_t(data[at + 2] | data[at + 3] << 8);
        at += 4;
        if (length > size - at) return;
        if (tag == NTFS_TIMES_TAG && length >= NTFS_TIMES_SIZE) {
            uint64_t modified = u32At(data + at) | uint64_t(u32At(data + at + 4)) << 32;
            if (modified) {
                entryFileTime = modified;
                ntfsTimeTaken = 1;
            }
            return;
        }
        at += length;
    }
}

void takeExtraField(uint16_t id, const uint8_t* data, uint32_t size) {
    if (id == AES_EXTRA_FIELD && size >= sizeof aesField) {
        uint8_t* field = reinterpret_cast<uint8_t*>(&aesField);
        for (uint32_t i = 0; i < sizeof aesField; i++)
            field[i] = data[i];
    } else if (id == UTC_TIME_FIELD && size >= 5 && (data[0] & UTC_MODIFIED_FLAG) &&
               !ntfsTimeTaken) {
        int64_t seconds = int32_t(u32At(data + 1));
        entryFileTime = uint64_t((seconds + SECONDS_1601_TO_1970) * STEPS_PER_SECOND);
    } else if (id == NTFS_FIELD) {
        takeNtfsTimes(data, size);
    }
}

void clearExtraFields() {
    aesField.vendorVersion = 0;
    entryFileTime = 0;
    ntfsTimeTaken = 0;
}
