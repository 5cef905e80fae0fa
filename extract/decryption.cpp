// Placeholder until decryption lands.
#include "decryption.h"

uint32_t key0, key1, key2;
char* password;
void initKeys(const char*) {}
void updateKeys(uint8_t) {}
void decryptBytes(uint8_t*, uint32_t) {}
bool checkEncryptionHeader() { return false; }
