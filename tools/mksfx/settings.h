// What one mksfx run is asked to build, as the command line gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entry_compression.h"

struct BuildSettings {
    std::string stubPath, zipPath, outPath;  // stubPath empty: the installed or built one
    std::vector<std::string> inputPaths;     // files and folders, instead of zipPath
    std::vector<int> levels;                 // deflate levels tried on each file
    std::optional<EntryMethod> method;       // --method; deflate when not given
    std::optional<uint32_t> dictionaryLimit; // --dictionary, in bytes
    bool solid = false;                      // --solid: every file in one XZ stream
    unsigned threads = 0;                    // compressing; 0: one per processor
    std::optional<int64_t> mtime;            // every entry's time
    bool encrypt = false;
    bool traditionalEncryption = false; // --encrypt-traditional instead of AES-256
    std::string passwordFile;           // --encrypt's password, or --test's
    bool quiet = false;
    std::string inspectPath; // the self-extractor --list or --test reads
    // The five strings of the text block, in their order in the file.
    std::string defaultFolder, reserved, startupPrompt, customCaption, infoText;
    bool textBlock = true;
    bool stubCrc = true;        // false: stubCrc 0, the stub skips its check
    bool endRecordCheck = true; // false: endRecordOffset 0
    uint32_t flags = 0;         // SFXF_ bits, CRC_AFTER_HEADERS by default (set by the parser)
    uint32_t clearFlags = 0;    // removed from flags last
    std::optional<uint32_t> totalSize; // overrides the computed sum
    // Installer mode: set when any of its options is given (SFXF_INSTALLER, and the
    // command as the text block's sixth string).
    bool installer = false;
    std::string runCommand; // program relative to the unzip folder, then its arguments
    // Signing (--sign): the PKCS#12 file, the file whose first line is its
    // password, and the time-stamp server (empty: none).
    std::string signPath, signPasswordFile, timestampUrl;
    // The publisher's identity in the resources (resources/identity.h); none of
    // them given, the stub's resources stay as they are.
    std::string iconPath;                 // --icon
    std::vector<std::string> versionInfo; // --version-info KEY=VALUE, in their order
    std::string elevation;                // --elevation; empty: the stub's level
    // The dialogs' languages (language_block.h): the codes carried, comma-separated,
    // or "all"; and the one fixed for every run, empty when chosen at run time.
    std::string languages = "all", language;
};
