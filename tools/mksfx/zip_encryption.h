// ZIP encryption of an entry's data. AES-256 (what --encrypt writes): the
// engine's AES stage run forwards, with a salt from the system's random source;
// the entry becomes method 99 with its real method in the 0x9901 field, of the
// second vendor version (CRC 0, so that a small file's CRC tells nothing).
// Traditional (--encrypt-traditional, weak): the engine's own key schedule, a
// 12-byte header of random bytes whose last byte is the check byte, the high byte
// of the entry's CRC-32 (entries never carry data descriptors, so the CRC is known
// up front).
#pragma once

#include <string>

#include "pipeline/aes_decryption.h"
#include "tools/common/stub_image.h"

// The password: the first line of the file, refused when empty, longer than the
// password dialog takes (254 characters) or not ASCII (the dialog gives the
// bytes of the ANSI code page, which only agree with the file's in ASCII).
std::string readPasswordFile(const std::string& path);

// Returns the 12-byte header followed by the encrypted data.
Bytes encryptEntry(const Bytes& data, uint32_t crc, const std::string& password);

const uint16_t AES_STRENGTH_256 = 3;

// Returns salt, verifier, encrypted data and authentication code; the 0x9901
// field (id and size included) naming method as the real one is added to extra.
Bytes encryptEntryAes(const Bytes& data, uint16_t method, const std::string& password,
                      Bytes* extra);
