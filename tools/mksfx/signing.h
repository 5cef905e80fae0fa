// Authenticode signing of the finished self-extractor (--sign) with osslsigncode:
// SHA-256, the certificate and key from a PKCS#12 file, and an optional RFC 3161
// time-stamp server. The password is read from a file and handed to the tool on
// its standard input, never on a command line that other users can read. The tool
// is found on PATH and started with an argument vector, without a shell.
#pragma once

#include <string>

#include "settings.h"

struct SigningJob {
    std::string tool;      // osslsigncode's full path
    std::string pkcs12;    // --sign
    std::string password;  // the first line of --sign-password-file
    std::string timestamp; // --timestamp; empty: none
};

// Checks everything signing needs before anything is built: the tool on PATH,
// the PKCS#12 file readable, the password file read. Refuses with the reason.
SigningJob prepareSigning(const BuildSettings& s);

// Signs the file `in` into `out`, a name that must not exist yet, and makes sure
// the signed file's PE checksum is right. Refuses with the tool's own words.
void signFile(const SigningJob& job, const std::string& in, const std::string& out);
