// The vectors through the platform layer of the build it is compiled in: under
// Wine, Windows' CryptoAPI as the stub uses it. Prints a line per vector.
#include <stdio.h>

#include "crypto_vectors.h"

static void print(const char* name, bool passed) {
    printf("%s %s\n", passed ? "ok  " : "FAIL", name);
}

int main() {
    int failures = checkCryptoVectors(print);
    printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
