// Traditional ZIP encryption with the engine's own key schedule (the stub's
// decryption run forwards): a 12-byte header of random bytes from the system's
// random source whose last byte is the check byte, the high byte of the entry's
// CRC-32 (entries never carry data descriptors, so the CRC is known up front).
#pragma once

#include <string>

#include "tools/common/stub_image.h"

// The password: the first line of the file, refused when empty, longer than the
// password dialog takes (254 characters) or not ASCII (the dialog gives the
// bytes of the ANSI code page, which only agree with the file's in ASCII).
std::string readPasswordFile(const std::string& path);

// Returns the 12-byte header followed by the encrypted data.
Bytes encryptEntry(const Bytes& data, uint32_t crc, const std::string& password);
