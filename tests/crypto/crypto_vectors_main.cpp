// The vectors through the platform layer of the build it is compiled in: under
// Wine, Windows' cryptography as the stub uses it, PBKDF2 both from CNG and put
// together from CryptoAPI's HMAC. Prints a line per vector.
#include <stdio.h>

#include "crypto_vectors.h"

extern int cngPbkdf2Wanted; // platform/win32/crypto.cpp

static void print(const char* name, bool passed) {
    printf("%s %s\n", passed ? "ok  " : "FAIL", name);
}

int main() {
    int failures = checkCryptoVectors(print);
    printf("again without CNG:\n");
    cngPbkdf2Wanted = 0;
    failures += checkCryptoVectors(print);
    printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
