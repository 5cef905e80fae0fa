#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "startup/config_record.h"

namespace {

struct FlagOption {
    const char* name;
    uint32_t set, clear;
};

// Options that only switch record bits.
const FlagOption flagOptions[] = {
    {"--overwrite", SFXF_OVERWRITE, 0},
    {"--password", SFXF_PASSWORD, 0},
    {"--auto", SFXF_AUTO, 0},
    {"--crc-after-headers", SFXF_CRC_AFTER_HEADERS, 0},
    {"--no-crc-after-headers", 0, SFXF_CRC_AFTER_HEADERS},
    {"--spanned", SFXF_SPANNED, 0},
    {"--exe-volumes", SFXF_EXE_VOLUMES, 0},
    {"--setup-title", SFXF_SETUP_TITLE, 0},
    {"--prompt-ask", SFXF_PROMPT_ASK, 0},
    {"--prompt-okcancel", SFXF_PROMPT_OKCANCEL, 0},
};

struct ValueOption {
    const char* name;
    std::string BuildSettings::*field;
};

const ValueOption valueOptions[] = {
    {"--stub", &BuildSettings::stubPath},         {"--zip", &BuildSettings::zipPath},
    {"--out", &BuildSettings::outPath},           {"--folder", &BuildSettings::defaultFolder},
    {"--reserved", &BuildSettings::reserved},     {"--prompt", &BuildSettings::startupPrompt},
    {"--caption", &BuildSettings::customCaption}, {"--info", &BuildSettings::infoText},
};

ParseResult usageError(const char* why, const std::string& what) {
    std::fprintf(stderr, "mksfx: %s%s\n", why, what.c_str());
    printUsage(false);
    return ParseResult::usageError;
}

bool parseNumber(const std::string& text, int base, uint32_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (*end || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *value = uint32_t(v);
    return true;
}

} // namespace

void printUsage(bool full) {
    std::fprintf(full ? stdout : stderr,
                 "usage: mksfx --stub STUB.EXE --zip IN.ZIP --out OUT.EXE [options]\n%s",
                 !full ? "       mksfx --help\n" :
                       R"(
Makes a self-extractor: a copy of the stub with a last section "_tarvix_" that
holds the text block and the ZIP archive, whose offsets are rebased so that
ZIP readers can open OUT.EXE as it is. Nothing is written when a check fails.

Text block (ANSI text, byte for byte; line feeds as they are given):
  --folder TEXT          default unzip folder ("." = the self-extractor's folder), <= 260
  --prompt TEXT          start-up prompt, <= 513
  --caption TEXT         caption of the prompt and of the setup title, <= 64
                         (sets the caption flag)
  --info TEXT            text shown by "-info", <= 511
  --reserved TEXT        the reserved string; the whole block is at most 1256 bytes
  --no-text-block        no text block (textBlockOffset 0); no text option allowed

Behaviour:
  --overwrite            "Overwrite files without prompting" starts checked
  --password             ask for the password before the first Unzip (set
                         anyway when an entry of the archive is encrypted)
  --auto                 unattended: Unzip presses itself
  --setup-title          the dialog title is the caption (or "Setup")
  --prompt-ask           the prompt asks Yes/No
  --prompt-okcancel      with --prompt-ask: OK/Cancel instead of Yes/No

Checks:
  --crc-after-headers    the stub CRC starts at the section table (default), so
                         that signing the file later keeps it valid
  --no-crc-after-headers the stub CRC starts at offset 0 (the PE checksum is then 0)
  --no-crc               stubCrc 0: the stub checks nothing
  --no-end-record-check  endRecordOffset 0: start-up does not look for the end record

Spanned sets (the archive lies on several disks labelled "PKBACK# n"):
  --spanned              IN.ZIP is the first volume of the set; it is not checked
                         as a whole archive. Without --exe-volumes nothing of it is
                         stored (the stub reads NAME.ZIP volumes) and --zip is optional.
  --exe-volumes          with --spanned: the first volume's bytes follow the text
                         block unchanged; the other volumes are named NAME.EXE
  --total-size N         progress denominator; default: the sum of the uncompressed
                         sizes (of the local headers on the first volume, if spanned);
                         a sum of 0 is written as 1

Raw record bits (hexadecimal): --flags HEX adds bits, --clear-flags HEX removes
them after everything else.
)");
}

ParseResult parseCommandLine(int argc, char** argv, BuildSettings* settings) {
    BuildSettings s;
    s.flags = SFXF_CRC_AFTER_HEADERS;
    bool anyText = false;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i], value;
        bool hasValue = false;
        size_t equals = option.find('=');
        if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
            hasValue = true;
        }
        auto takeValue = [&]() {
            if (hasValue) return true;
            if (i + 1 >= argc) {
                usageError("missing value after ", option);
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (option == "--help" || option == "-h") return ParseResult::help;
        const FlagOption* flag = nullptr;
        for (const FlagOption& f : flagOptions)
            if (option == f.name) flag = &f;
        const ValueOption* text = nullptr;
        for (const ValueOption& v : valueOptions)
            if (option == v.name) text = &v;
        if (flag && !hasValue) {
            s.flags = (s.flags | flag->set) & ~flag->clear;
        } else if (option == "--no-text-block" && !hasValue) {
            s.textBlock = false;
        } else if (option == "--no-crc" && !hasValue) {
            s.stubCrc = false;
        } else if (option == "--no-end-record-check" && !hasValue) {
            s.endRecordCheck = false;
        } else if (text) {
            if (!takeValue()) return ParseResult::usageError;
            s.*(text->field) = value;
            if (text->field != &BuildSettings::stubPath && text->field != &BuildSettings::zipPath &&
                text->field != &BuildSettings::outPath)
                anyText = true;
            if (text->field == &BuildSettings::customCaption) s.flags |= SFXF_CAPTION;
        } else if (option == "--flags" || option == "--clear-flags") {
            uint32_t bits;
            if (!takeValue()) return ParseResult::usageError;
            if (!parseNumber(value, 16, &bits))
                return usageError("not a hexadecimal number: ", value);
            if (option == "--flags")
                s.flags |= bits;
            else
                s.clearFlags |= bits;
        } else if (option == "--total-size") {
            uint32_t size;
            if (!takeValue()) return ParseResult::usageError;
            if (!parseNumber(value, 10, &size)) return usageError("not a number: ", value);
            s.totalSize = size;
        } else {
            return usageError("unknown option ", option);
        }
    }
    uint32_t flags = s.flags & ~s.clearFlags;
    bool archiveNeeded = !(flags & SFXF_SPANNED) || (flags & SFXF_EXE_VOLUMES);
    if (s.stubPath.empty() || s.outPath.empty() || (archiveNeeded && s.zipPath.empty()))
        return usageError("--stub, --zip and --out are required", "");
    if (!s.textBlock && anyText) return usageError("--no-text-block excludes the text options", "");
    *settings = s;
    return ParseResult::build;
}
