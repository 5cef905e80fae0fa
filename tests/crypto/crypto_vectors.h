// The published vectors of the cryptography the platform layer gives (FIPS-197
// appendix C, RFC 2202, RFC 6070, RFC 3962, FIPS 180-2), checked through
// platform/crypto.h: natively by the gtest, and through Windows' CryptoAPI under
// Wine by crypto_vectors_main.
#pragma once

// Checks every vector; report is called once per vector with its name and
// verdict. Returns the number of failures.
int checkCryptoVectors(void (*report)(const char* name, bool passed));
