#include "crc32.h"

uint32_t crcTable[256];
uint32_t crcValue;

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = 0, d = n;
        for (int k = 0; k < 8; k++) {
            c = ((c ^ d) & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            d >>= 1;
        }
        crcTable[n] = c;
    }
}

void crcUpdate(const uint8_t* bytes, uint32_t count) {
    uint32_t value = crcValue;
    for (uint32_t i = 0; i < count; i++) value = crcStep(value, bytes[i]);
    crcValue = value;
}
