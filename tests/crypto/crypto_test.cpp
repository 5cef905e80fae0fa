// The platform layer's cryptography against the published vectors (Nettle
// here; the same table runs through CryptoAPI under Wine).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto_vectors.h"

namespace {

std::vector<std::string> failed;
int checked;

void record(const char* name, bool passed) {
    checked++;
    if (!passed) failed.push_back(name);
}

TEST(Crypto, PublishedVectors) {
    EXPECT_EQ(checkCryptoVectors(record), 0);
    EXPECT_EQ(checked, 19);
    EXPECT_TRUE(failed.empty()) << "first failure: " << failed.front();
}

} // namespace
