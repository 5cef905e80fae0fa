#include "zip_encryption.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <sys/random.h>

#include "pipeline/crc32.h"
#include "pipeline/decryption.h"
#include "refusal.h"

namespace {

const size_t PASSWORD_LIMIT = 254;

void randomBytes(uint8_t* bytes, size_t count) {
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
    randomBytes(out.data(), ENCRYPTION_HEADER_SIZE - 1);
    out[ENCRYPTION_HEADER_SIZE - 1] = encryptionCheckByte(false, 0, crc); // no descriptors
    out.insert(out.end(), data.begin(), data.end());
    buildCrcTable();
    initKeys(password.c_str());
    for (uint8_t& byte : out) {
        uint8_t plain = byte;
        byte ^= decryptByte();
        updateKeys(plain);
    }
    return out;
}
