// How mksfx gives up: every check that rejects its input calls refuse(), which
// unwinds to main; main prints the text and leaves no output file behind.
#pragma once

#include <stdexcept>
#include <string>

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void refuse(const std::string& why) {
    throw Refusal(why);
}
