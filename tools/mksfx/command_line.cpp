/*
 * Turns the mksfx arguments into a BuildSettings and prints the usage text. parseCommandLine walks
 * argv once, splitting "--name=value", and matches each option against the flag, value and choice
 * tables or against its own branch. It builds a local BuildSettings whose record bits collect in
 * flags and clearFlags. --help and --version return at once, and --list and --test return after
 * the walk without the combination checks. A build is checked as a whole with clearFlags removed,
 * the caller's settings are written only on success, and every rejection goes through usageError,
 * which prints the reason and the short usage.
 */
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos_time.h"
#include "startup/config_record.h"

namespace {

// A switch that takes no value: its set bits are ORed into the record flags and then its clear
// bits are removed, so one entry can turn a bit on or off.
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
    {"--temp", SFXF_INSTALLER | SFXF_TEMP_FOLDER, 0},
    {"--silent", SFXF_INSTALLER | SFXF_SILENT, 0},
};

// An installer option whose value picks one word; every bit the option lists is cleared before the
// chosen one is set, so a repeated option leaves only the last choice.
struct ChoiceOption {
    const char* name;
    const char* choices[3]; // the first is the default: no bit
    // Parallel to choices: bits[i] is what choosing choices[i] adds, and a null choice marks an
    // unused slot that never matches.
    uint32_t bits[3];
};

// Installer settings that choose one of a few words.
const ChoiceOption choiceOptions[] = {
    {"--wait", {"tree", "program", "none"}, {0, SFXF_WAIT_PROGRAM, SFXF_WAIT_NONE}},
    {"--silent-existing", {"overwrite", "keep", nullptr}, {0, SFXF_SILENT_KEEP, 0}},
};

// Declared ahead because parseLevels and parseDictionary use it; the definition sits at the end of
// the namespace.
bool parseNumber(const std::string& text, int base, uint32_t* value);

// Upper bound for --threads; the lower bound is 1.
const uint32_t THREADS_MAX = 256;
// Smallest --dictionary in bytes (4K), checked after the K or M suffix has been applied.
const uint32_t DICTIONARY_LIMIT_MIN = 4096;

// A string option stored through a member pointer, so the one branch in parseCommandLine that
// handles these can write whichever field the table names.
struct ValueOption {
    const char* name;
    std::string BuildSettings::*field;
};

const ValueOption valueOptions[] = {
    {"--stub", &BuildSettings::stubPath},
    {"--zip", &BuildSettings::zipPath},
    {"--out", &BuildSettings::outPath},
    {"--folder", &BuildSettings::defaultFolder},
    {"--reserved", &BuildSettings::reserved},
    {"--prompt", &BuildSettings::startupPrompt},
    {"--caption", &BuildSettings::customCaption},
    {"--info", &BuildSettings::infoText},
    {"--password-file", &BuildSettings::passwordFile},
    {"--sign", &BuildSettings::signPath},
    {"--sign-password-file", &BuildSettings::signPasswordFile},
    {"--timestamp", &BuildSettings::timestampUrl},
};

// Options that name no text of the text block.
bool isTextOption(std::string BuildSettings::*field) {
    // True for every valueOptions field not listed here, which leaves the folder, reserved,
    // prompt, caption and info texts; parseCommandLine uses it to refuse those texts together with
    // --no-text-block.
    return field != &BuildSettings::stubPath && field != &BuildSettings::zipPath &&
           field != &BuildSettings::outPath && field != &BuildSettings::passwordFile &&
           field != &BuildSettings::signPath && field != &BuildSettings::signPasswordFile &&
           field != &BuildSettings::timestampUrl;
}

// "12" or "9,12": the levels tried on each file.
bool parseLevels(const std::string& text, std::vector<int>* levels) {
    // Starts empty so that a repeated --level replaces the earlier list.
    levels->clear();
    size_t start = 0;
    // The loop runs while start can still point at a piece, including the one past a trailing
    // comma, so "9," yields an empty last piece that parseNumber rejects; an empty text fails the
    // same way. For "9,12" the pieces are 0..1 ("9") and 2..4 ("12"), then start becomes 5 and the
    // loop ends.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        uint32_t level;
        // Each piece must be a decimal from 0 to 12; duplicates are kept as given.
        if (!parseNumber(text.substr(start, end - start), 10, &level) || level > 12) return false;
        levels->push_back(int(level));
        start = end + 1;
    }
    return !levels->empty();
}

struct MethodName {
    const char* name;
    EntryMethod method;
};

const MethodName methodNames[] = {
    {"deflate", EntryMethod::deflate},
    {"lzma", EntryMethod::lzma},
    {"xz", EntryMethod::xz},
    {"smallest", EntryMethod::smallest},
};

// "64M", "512K" or bytes: the largest LZMA dictionary.
bool parseDictionary(const std::string& text, uint32_t* bytes) {
    std::string digits = text;
    unsigned shift = 0;
    // Only an upper-case K or M is a suffix: "512k" leaves the k in the digits and fails.
    if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'M')) {
        shift = digits.back() == 'K' ? 10 : 20;
        digits.pop_back();
    }
    uint32_t value;
    // The limit is shifted down rather than the value up, so the test cannot overflow 32 bits:
    // with "M" a value passes only if value times 2^20 stays within DICTIONARY_LIMIT_MAX.
    if (!parseNumber(digits, 10, &value) || value > DICTIONARY_LIMIT_MAX >> shift) return false;
    *bytes = value << shift;
    // The minimum is checked on the scaled size: "4K" gives 4096 and passes, while "3K" gives 3072
    // and fails.
    return *bytes >= DICTIONARY_LIMIT_MIN;
}

// Null for any option that is not a choice option, which lets the else-if chain in
// parseCommandLine fall through to its next test.
const ChoiceOption* findChoice(const std::string& option) {
    for (const ChoiceOption& c : choiceOptions)
        if (option == c.name) return &c;
    return nullptr;
}

// Prints "mksfx: " with the reason and the offending text, then the short usage, all to stderr;
// returning the result lets callers write return usageError(...).
ParseResult usageError(const std::string& why, const std::string& what) {
    std::fprintf(stderr, "mksfx: %s%s\n", why.c_str(), what.c_str());
    printUsage(false);
    return ParseResult::usageError;
}

bool parseNumber(const std::string& text, int base, uint32_t* value) {
    // strtoull would read an empty string as 0, so it is refused first.
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // Refuses trailing characters, values above 32 bits (an out-of-range strtoull result is also
    // above the limit) and a leading minus, which strtoull would otherwise wrap to a large
    // unsigned value. strtoull still skips leading blanks and accepts a 0x prefix with base 16.
    if (*end || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *value = uint32_t(v);
    return true;
}

} // namespace

// The full text goes to stdout for --help. The short form goes to stderr and adds only the --help
// and --version line to the three usage lines.
void printUsage(bool full) {
    std::fprintf(full ? stdout : stderr,
                 "usage: mksfx [options] --out OUT.EXE PATH...\n"
                 "       mksfx [options] --out OUT.EXE --zip IN.ZIP\n"
                 "       mksfx --list SFX.EXE | --test SFX.EXE [--password-file F]\n%s",
                 !full ? "       mksfx --help | --version\n" :
                       R"(
Makes a self-extractor: a copy of the stub with a last section "_tarvix_" that
holds the text block and a ZIP archive, whose offsets count from the start of
OUT.EXE so that ZIP readers open it as it is. The archive is made from the
files and folders given (folders with everything in them, each stored under
its own name), or taken from IN.ZIP. Nothing is written when a check fails;
OUT.EXE appears only when it is complete.

Files and folders:
  --method M             how files are compressed; a file that M does not make
                         smaller is stored:
                           deflate   (default) read by every ZIP reader
                           lzma      LZMA (method 14): read by 7-Zip and Python's
                                     zipfile
                           xz        XZ (method 95), with a branch filter on x86
                                     and ARM64 programs: read by 7-Zip
                           smallest  per file the smallest of the three; the
                                     choice for downloads
                         The LZMA family is slower to make and to unzip than deflate.
  --solid                every file in one XZ stream, compressed across files:
                         the smallest download. The archive holds one entry, a ZIP
                         of the files stored, which 7-Zip opens; the self-extractor
                         unzips the files from it as they are decoded
  --dictionary SIZE      the LZMA family's largest dictionary: 4K to 64M (default),
                         rounded down to 2^n or 3*2^n bytes. A file's dictionary is
                         no larger than the file; unzipping it needs that much memory
  --level N              deflate level, 0 (store) to 12 (default); a list such as
                         9,12 tries each on every file and keeps the smallest
  --mtime TIME           every entry's time: seconds since 1970, or
                         YYYY-MM-DD[THH:MM[:SS]] in local time. Otherwise the files'
                         times, clamped to SOURCE_DATE_EPOCH when it is set
  --encrypt              AES-256 encryption of every file (read by 7-Zip and
                         today's archivers), with the
  --password-file F      password on the first line of F (never on the command line)
  --encrypt-traditional  the traditional ZIP cipher instead, which old unzip
                         programs read; weak: its keys can be recovered from a few
                         known bytes of any file
  --threads N            compress on N threads (default: one per processor); the
                         archive is the same whatever N
  --quiet                no progress

Stub:
  --stub STUB.EXE        the bare stub; default: the installed one (--version names it)

Text block (ANSI text, byte for byte; line feeds as they are given):
  --folder TEXT          default unzip folder ("." = the self-extractor's folder), <= 260
  --prompt TEXT          start-up prompt, <= 513
  --caption TEXT         caption of the prompt and of the setup title, <= 64
                         (sets the caption flag)
  --info TEXT            text shown by "-info", <= 511
  --reserved TEXT        the reserved string; the whole block is at most 1256 bytes
  --no-text-block        no text block (textBlockOffset 0); no text option allowed

Installer (a self-extractor made without these is the same as before):
  --run 'COMMAND'        after a complete unzip, start the program COMMAND names
                         (a path inside the unzipped files, "quoted" when it holds
                         blanks, then its arguments; <= 511) from the unzip folder;
                         arguments after a lone -- on the self-extractor's command
                         line are passed on; its exit code becomes the self-extractor's
  --wait tree|program|none  wait for the program and all it starts (default), the
                         program alone, or not at all
  --temp                 unzip into a new temporary folder, unattended, and remove it
                         after the wait (not with --wait none)
  --silent               no dialog, meter, prompt or message box (also the /SILENT switch)
  --silent-existing overwrite|keep  what silent runs do with existing files (overwrite)

Signing (Authenticode, SHA-256, with osslsigncode from PATH):
  --sign CERT.P12        sign OUT.EXE with the certificate and key in CERT.P12
  --sign-password-file F its password on the first line of F (never on the command line)
  --timestamp URL        have the signature time-stamped by the RFC 3161 server at URL

Identity (the self-extractor's resources; without these, the stub's own):
  --icon FILE.ico        the program icon Explorer shows: every image of the .ico
                         (PNG-compressed 256-pixel images too) replaces the stub's
  --version-info KEY=VALUE  a string of Properties -> Details (repeatable); KEY is
                         FileVersion, ProductVersion, CompanyName, ProductName,
                         FileDescription, LegalCopyright, OriginalFilename or
                         Comments. Versions of 1 to 4 numbers (1.2.3) also fill the
                         fixed file and product version
  --elevation LEVEL      what the manifest asks Windows for: asInvoker (the stub's),
                         highestAvailable or requireAdministrator

Languages (boxes and dialogs; English is built into the stub):
  --languages LIST|all   the languages carried, as codes separated by commas
                         (default: all, about 2 KB each): de es fr it ja ko nl pl
                         pt-BR ru tr zh-CN zh-TW. Each run shows the user's Windows
                         display language when it is carried, else English; the
                         /LANG=CODE switch, first on the command line, chooses one
  --language CODE        every run in this language (en: English); only it is carried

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

Without building:
  --list SFX.EXE         the record's settings, the text block, the icon, version
                         information and elevation level, and the entries
  --test SFX.EXE         makes the self-extractor's start-up checks (stub CRC, end
                         record) and decodes every entry with its own decoder: the
                         data must end where the entry says, with the declared size
                         and CRC, and a file cut short fails; writes nothing
                         (--password-file F for encrypted entries)
  --version              the version, and the stub used without --stub
)");
}

ParseResult parseCommandLine(int argc, char** argv, BuildSettings* settings) {
    // Filled locally so that the caller's settings stay as they were on help, version and every
    // usage error.
    BuildSettings s;
    // The stub CRC starts after the headers unless --no-crc-after-headers clears this bit.
    s.flags = SFXF_CRC_AFTER_HEADERS;
    // Set when a text-block option is given, for the --no-text-block check after the loop.
    bool anyText = false;
    // Stays build unless --list or --test appears; if both appear, the later one decides the
    // result and the path.
    ParseResult inspect = ParseResult::build;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i], value;
        bool hasValue = false;
        size_t equals = option.find('=');
        // Only "--" options split at '=': "--level=9,12" becomes option "--level" with value
        // "9,12", while a path holding '=' or a single-dash argument stays whole.
        if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
            hasValue = true;
        }
        // Uses the inline value when there is one; otherwise it consumes the next argument and
        // advances i so the loop skips it, taking that argument even when it starts with '-'. When
        // argv has no more arguments, it prints the error itself and returns false.
        auto takeValue = [&]() {
            if (hasValue) return true;
            if (i + 1 >= argc) {
                usageError("missing value after ", option);
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Answered at first sight: later arguments are not parsed, even ones that would be errors.
        if (option == "--help" || option == "-h") return ParseResult::help;
        if (option == "--version") return ParseResult::version;
        // Looked up before the chain so that the first branches can test them; the names in each
        // table are distinct, so at most one entry matches.
        const FlagOption* flag = nullptr;
        for (const FlagOption& f : flagOptions)
            if (option == f.name) flag = &f;
        const ValueOption* text = nullptr;
        for (const ValueOption& v : valueOptions)
            if (option == v.name) text = &v;
        // Switches refuse an inline value: "--quiet=1" matches none of these branches and falls
        // through to the unknown-option error.
        if (flag && !hasValue) {
            // Set bits first, then clear bits: --no-crc-after-headers removes the bit set by
            // default, and a later --crc-after-headers puts it back.
            s.flags = (s.flags | flag->set) & ~flag->clear;
        } else if (option == "--no-text-block" && !hasValue) {
            s.textBlock = false;
        } else if (option == "--no-crc" && !hasValue) {
            s.stubCrc = false;
        } else if (option == "--no-end-record-check" && !hasValue) {
            s.endRecordCheck = false;
        } else if (option == "--encrypt" && !hasValue) {
            s.encrypt = true;
        } else if (option == "--encrypt-traditional" && !hasValue) {
            // Traditional encryption also sets encrypt, so it too needs --password-file and counts
            // as a files-only option in the checks below.
            s.encrypt = s.traditionalEncryption = true;
        } else if (option == "--solid" && !hasValue) {
            s.solid = true;
        } else if (option == "--quiet" && !hasValue) {
            s.quiet = true;
        } else if (option == "--list" || option == "--test") {
            if (!takeValue()) return ParseResult::usageError;
            s.inspectPath = value;
            inspect = option == "--list" ? ParseResult::list : ParseResult::test;
        } else if (option == "--level") {
            if (!takeValue()) return ParseResult::usageError;
            if (!parseLevels(value, &s.levels))
                return usageError("not a level from 0 to 12 (or a list, 9,12): ", value);
        } else if (option == "--method") {
            if (!takeValue()) return ParseResult::usageError;
            // Cleared first so that a word not in methodNames leaves the method empty and is
            // reported, even after an earlier valid --method.
            s.method.reset();
            for (const MethodName& m : methodNames)
                if (value == m.name) s.method = m.method;
            if (!s.method)
                return usageError("not a method (deflate, lzma, xz or smallest): ", value);
        } else if (option == "--dictionary") {
            uint32_t bytes;
            if (!takeValue()) return ParseResult::usageError;
            if (!parseDictionary(value, &bytes))
                return usageError("not a dictionary size from 4K to 64M: ", value);
            // Always at least 4096 here, so the nonzero test after the loop means that
            // --dictionary was given.
            s.dictionaryLimit = bytes;
        } else if (option == "--threads") {
            uint32_t threads;
            if (!takeValue()) return ParseResult::usageError;
            // Decimal only, from 1 to THREADS_MAX: "0" and "257" are refused.
            if (!parseNumber(value, 10, &threads) || threads < 1 || threads > THREADS_MAX)
                return usageError("not a number of threads from 1 to " +
                                      std::to_string(THREADS_MAX) + ": ",
                                  value);
            s.threads = threads;
        } else if (option == "--mtime") {
            int64_t seconds;
            if (!takeValue()) return ParseResult::usageError;
            if (!parseTime(value, &seconds))
                return usageError("not a time (seconds, or YYYY-MM-DD[THH:MM[:SS]]): ", value);
            s.mtime = seconds;
        } else if (option.compare(0, 1, "-") != 0 || option == "-") {
            s.inputPaths.push_back(argv[i]);
        } else if (text) {
            if (!takeValue()) return ParseResult::usageError;
            // A repeated value option replaces the earlier value.
            s.*(text->field) = value;
            if (isTextOption(text->field)) anyText = true;
            // --caption sets the caption flag even when its text is empty.
            if (text->field == &BuildSettings::customCaption) s.flags |= SFXF_CAPTION;
        } else if (option == "--flags" || option == "--clear-flags") {
            uint32_t bits;
            if (!takeValue()) return ParseResult::usageError;
            if (!parseNumber(value, 16, &bits))
                return usageError("not a hexadecimal number: ", value);
            // --flags bits join the record bits at once. --clear-flags bits are kept apart in
            // clearFlags and removed from the effective flags after the loop, so they win over
            // every option wherever they appear.
            if (option == "--flags")
                s.flags |= bits;
            else
                s.clearFlags |= bits;
        } else if (option == "--languages" || option == "--language") {
            if (!takeValue()) return ParseResult::usageError;
            (option == "--languages" ? s.languages : s.language) = value;
        } else if (option == "--icon" || option == "--elevation") {
            if (!takeValue()) return ParseResult::usageError;
            (option == "--icon" ? s.iconPath : s.elevation) = value;
        } else if (option == "--version-info") {
            if (!takeValue()) return ParseResult::usageError;
            s.versionInfo.push_back(value);
        } else if (option == "--run") {
            if (!takeValue()) return ParseResult::usageError;
            s.runCommand = value;
            s.flags |= SFXF_INSTALLER;
        } else if (const ChoiceOption* choice = findChoice(option)) {
            if (!takeValue()) return ParseResult::usageError;
            int which = -1;
            // Slots whose choice is null are skipped, so "--silent-existing" accepts only its two
            // words.
            for (int c = 0; c < 3; c++)
                if (choice->choices[c] && value == choice->choices[c]) which = c;
            if (which < 0) return usageError("not a choice of " + option + ": ", value);
            for (uint32_t bit : choice->bits)
                s.flags &= ~bit;
            s.flags |= SFXF_INSTALLER | choice->bits[which];
        } else if (option == "--total-size") {
            uint32_t size;
            if (!takeValue()) return ParseResult::usageError;
            if (!parseNumber(value, 10, &size)) return usageError("not a number: ", value);
            s.totalSize = size;
        } else {
            return usageError("unknown option ", option);
        }
    }
    // --list and --test need none of the build's inputs, so the combination checks below are not
    // made for them.
    if (inspect != ParseResult::build) {
        *settings = s;
        return inspect;
    }
    // The effective record bits, with --clear-flags applied; s itself keeps flags and clearFlags
    // apart.
    uint32_t flags = s.flags & ~s.clearFlags;
    // An archive is required unless the set is spanned without --exe-volumes, where the stub reads
    // NAME.ZIP volumes and nothing of IN.ZIP is stored.
    bool archiveNeeded = !(flags & SFXF_SPANNED) || (flags & SFXF_EXE_VOLUMES);
    bool fromFiles = !s.inputPaths.empty();
    // Refused when --out is missing, or when an archive is needed and neither --zip nor any path
    // was given.
    if (s.outPath.empty() || (archiveNeeded && s.zipPath.empty() && !fromFiles))
        return usageError("--out and the files and folders (or --zip) are required", "");
    if (fromFiles && !s.zipPath.empty())
        return usageError("give either --zip or files and folders, not both", "");
    if (fromFiles && (flags & SFXF_SPANNED))
        return usageError("--spanned takes the first volume with --zip, not files", "");
    // These options act only on archives built here from files, so with --zip they are refused.
    if (!fromFiles && (s.encrypt || !s.levels.empty() || s.method || s.mtime || s.threads))
        return usageError("--encrypt, --level, --method, --mtime and --threads apply to files "
                          "and folders, not to --zip",
                          "");
    if (s.solid && !fromFiles)
        return usageError("--solid makes its archive from files and folders, not from --zip", "");
    // The solid archive is one XZ stream, so per-entry method and level are refused with it.
    if (s.solid && (s.method || !s.levels.empty()))
        return usageError("--solid compresses everything as one XZ stream; --method and --level "
                          "are for entries compressed one by one",
                          "");
    // The method used by the checks below: deflate when --method was not given.
    EntryMethod method = s.method.value_or(EntryMethod::deflate);
    // Levels need a deflate pass, so they are accepted with deflate or smallest and refused with
    // lzma or xz.
    if (!s.levels.empty() && (method == EntryMethod::lzma || method == EntryMethod::xz))
        return usageError("--level is deflate's; it goes with --method deflate or smallest", "");
    // With deflate alone there is no LZMA-family encoder for the dictionary to limit, unless
    // --solid is given, whose XZ stream uses it.
    if (s.dictionaryLimit && method == EntryMethod::deflate && !s.solid)
        return usageError("--dictionary goes with --method lzma, xz or smallest", "");
    // Both or neither: encryption without a password file, or a password file without encryption,
    // is refused.
    if (s.encrypt != !s.passwordFile.empty())
        return usageError("--encrypt and --password-file go together", "");
    if (!s.textBlock && anyText) return usageError("--no-text-block excludes the text options", "");
    // Taken from the effective bits, so --clear-flags can remove an installer bit that --run,
    // --temp, --silent or a choice option set.
    s.installer = flags & SFXF_INSTALLER;
    // The run command is stored in the text block, so a build without a text block cannot carry
    // --run.
    if (!s.textBlock && !s.runCommand.empty())
        return usageError("--run needs the text block (it holds the command)", "");
    // --temp and the program and none wait choices are recognised by the bits they set, and each
    // needs a command to wait for.
    if ((flags & (SFXF_TEMP_FOLDER | SFXF_WAIT_PROGRAM | SFXF_WAIT_NONE)) && s.runCommand.empty())
        return usageError("--temp and --wait go with --run", "");
    if ((flags & SFXF_TEMP_FOLDER) && (flags & SFXF_WAIT_NONE))
        return usageError("--temp and --wait none exclude each other: the folder is removed "
                          "after the wait",
                          "");
    // A certificate and its password file must be given together.
    if (s.signPath.empty() != s.signPasswordFile.empty())
        return usageError("--sign and --sign-password-file go together", "");
    if (!s.timestampUrl.empty() && s.signPath.empty())
        return usageError("--timestamp goes with --sign", "");
    // Signing sets the checksum and the certificate table, in the headers that a
    // stub CRC from offset 0 covers, and appends the signature where a first volume
    // stored in the file would be read to its end.
    if (!s.signPath.empty() && s.stubCrc && !(flags & SFXF_CRC_AFTER_HEADERS))
        return usageError("--sign needs the stub CRC to start behind the headers, which "
                          "signing changes: drop --no-crc-after-headers",
                          "");
    if (!s.signPath.empty() && (flags & SFXF_SPANNED) && (flags & SFXF_EXE_VOLUMES))
        return usageError("--sign excludes --spanned --exe-volumes: the stub reads the first "
                          "volume to the end of the file, where the signature would lie",
                          "");
    *settings = s;
    // Besides the --list and --test return, this is the only place where the caller's settings are
    // written.
    return ParseResult::build;
}
