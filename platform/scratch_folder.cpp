/*
 * Appends "sfx" and two lowercase hex digits per random byte to a path, or nothing when the whole
 * name does not fit.
 */
#include "scratch_folder.h"

#include "text.h"

bool appendScratchName(char* path, uint32_t size, const uint8_t* random) {
    const char digits[] = "0123456789abcdef";
    char name[4 + 2 * SCRATCH_RANDOM_BYTES] = "sfx";
    for (uint32_t i = 0; i < SCRATCH_RANDOM_BYTES; i++) {
        name[3 + 2 * i] = digits[random[i] >> 4];
        name[4 + 2 * i] = digits[random[i] & 15];
    }
    if (textLength(path) + sizeof name > size) return false;
    textAppend(path, name, size);
    return true;
}
