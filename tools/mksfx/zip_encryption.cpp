/*
 * Encrypts entry data the way the stub decrypts it. readPasswordFile supplies the password;
 * encryptEntry uses the traditional key schedule and encryptEntryAes the engine's AES stage, both
 * taking random bytes from getrandom. The AES path works through the pipeline's shared aesField
 * and needs its calls in order: set aesField, start with the salt, encrypt the data, then end to
 * write the authentication code.
 */
#include "zip_encryption.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <sys/random.h>

#include "pipeline/aes_decryption.h"
#include "pipeline/crc32.h"
#include "pipeline/decryption.h"
#include "refusal.h"

namespace {

const size_t PASSWORD_LIMIT = 254;

void randomBytes(uint8_t* bytes, size_t count) {
    // getrandom may return fewer bytes than asked or be interrupted; EINTR is retried, and any
    // other failure or a zero count is refused.
    while (count) {
        ssize_t n = getrandom(bytes, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) refuse(std::string("the system's random source: ") + std::strerror(errno));
        bytes += n;
        count -= size_t(n);
    }
}

} // namespace

std::string readPasswordFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string password;
    if (!in) refuse(path + ": " + std::strerror(errno));
    std::getline(in, password);
    // Only the first line counts; a CR left by a CRLF line end is removed before the checks.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) refuse(path + ": the password (the file's first line) is empty");
    if (password.size() > PASSWORD_LIMIT)
        refuse(path + ": the password is longer than the " + std::to_string(PASSWORD_LIMIT) +
               " characters the password dialog takes");
    for (unsigned char c : password)
        if (c < 32 || c > 126)
            refuse(path + ": the password has characters outside printable ASCII, which the "
                          "password dialog may give as other bytes");
    return password;
}

Bytes encryptEntry(const Bytes& data, uint32_t crc, const std::string& password) {
    Bytes out(ENCRYPTION_HEADER_SIZE);
    // Eleven random bytes, then the check byte, make up the 12-byte header, which is encrypted
    // together with the data.
    randomBytes(out.data(), ENCRYPTION_HEADER_SIZE - 1);
    out[ENCRYPTION_HEADER_SIZE - 1] = encryptionCheckByte(false, 0, crc); // no descriptors
    out.insert(out.end(), data.begin(), data.end());
    buildCrcTable();
    initKeys(password.c_str());
    for (uint8_t& byte : out) {
        uint8_t plain = byte;
        // Each byte is XORed with the key stream and the keys are then updated with the plain
        // byte, mirroring decryption, which updates with the byte it recovers.
        byte ^= decryptByte();
        updateKeys(plain);
    }
    return out;
}

Bytes encryptEntryAes(const Bytes& data, uint16_t method, const std::string& password,
                      Bytes* extra) {
    aesField = AesField{2, {'A', 'E'}, AES_STRENGTH_256, method};
    // The output is laid out as salt, verifier, data, then authentication code, sized in one
    // allocation.
    uint32_t head = aesSaltSize() + AES_VERIFIER_SIZE;
    Bytes out(head + data.size() + AES_CODE_SIZE);
    randomBytes(out.data(), aesSaltSize());
    if (!startAesEncryption(password.c_str(), out.data()))
        refuse("the system's cryptography can't encrypt with AES-256");
    std::copy(data.begin(), data.end(), out.begin() + head);
    // The stage takes 32-bit counts.
    for (size_t at = head, end = head + data.size(); at < end;) {
        // Data is handed over in parts of at most 2^30 bytes, so each count fits the stage's
        // 32-bit parameter.
        uint32_t part = uint32_t(std::min<size_t>(end - at, 1u << 30));
        aesEncryptBytes(out.data() + at, part);
        at += part;
    }
    endAesEncryption(out.data() + head + data.size());
    const uint8_t* field = reinterpret_cast<const uint8_t*>(&aesField);
    // The field is written as id 0x9901 little-endian, a data size of sizeof aesField, then the
    // raw bytes of aesField.
    const uint8_t fieldHead[] = {uint8_t(AES_EXTRA_FIELD), uint8_t(AES_EXTRA_FIELD >> 8),
                                 sizeof aesField, 0};
    extra->insert(extra->end(), fieldHead, fieldHead + sizeof fieldHead);
    extra->insert(extra->end(), field, field + sizeof aesField);
    return out;
}
