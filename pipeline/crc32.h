// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320). One table and one
// running value for the whole process: the stub check, the output sink and the
// decryption keys share them. The table is computed at start-up, never stored.
#pragma once

#include <stdint.h>

extern uint32_t crcTable[256]; // written once by buildCrcTable
extern uint32_t crcValue;      // the running value; each user sets the start value

void buildCrcTable();
// Runs crcValue over count bytes.
void crcUpdate(const uint8_t* bytes, uint32_t count);
// Runs a value of the caller's own over count bytes and returns it: for a CRC
// kept beside the running one (the .xz container's), which stays untouched.
uint32_t crcRun(uint32_t value, const uint8_t* bytes, uint32_t count);

inline uint32_t crcStep(uint32_t value, uint8_t byte) {
    return (value >> 8) ^ crcTable[(value ^ byte) & 0xFF];
}
