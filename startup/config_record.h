// The configuration record that a builder fills in inside the stub's own data,
// the flag bits, and the ZIP signatures the stub assembles at start-up (the stub
// image must not contain any of them as four consecutive bytes).
#pragma once

#include <stdint.h>

#pragma pack(push, 1)
struct SfxConfigRecord {
    uint8_t signature[8];         // "RQX" 01 "sfx" 02; its first occurrence marks the record
    uint32_t stubCrc;             // CRC-32 of [stubCrcStart, archiveOffset); 0: not checked
    uint32_t archiveOffset;       // first local header; also ends the text block
    uint32_t textBlockOffset;     // 0: no text block
    uint32_t endRecordOffset;     // 0: not checked at start-up
    uint32_t totalSize;           // sum of uncompressed sizes, the progress denominator
    uint32_t flags;               // SFXF_ bits
    uint32_t languageBlockOffset; // 0: English only (languages/language_block.h)
    uint8_t reserved1[6];
    uint16_t completionMark; // nonzero once a builder completed the file
    uint16_t reserved2;      // builders write 8
    uint8_t reserved3[8];
    uint32_t expectedEntryPoint; // must equal the file's AddressOfEntryPoint
};
#pragma pack(pop)
static_assert(sizeof(SfxConfigRecord) == 58, "the record is 58 packed bytes");

const uint8_t SFX_RECORD_SIGNATURE[8] = {0x52, 0x51, 0x58, 0x01, 0x73, 0x66, 0x78, 0x02};

enum : uint32_t {
    SFXF_OVERWRITE = 0x2,
    SFXF_CAPTION = 0x10,
    SFXF_PASSWORD = 0x100,
    SFXF_AUTO = 0x200,
    SFXF_CRC_AFTER_HEADERS = 0x800,
    SFXF_SPANNED = 0x1000,
    SFXF_EXE_VOLUMES = 0x8000,
    SFXF_SETUP_TITLE = 0x40000,
    SFXF_PROMPT_ASK = 0x80000,
    SFXF_PROMPT_OKCANCEL = 0x100000,
    // Installer mode. Without SFXF_INSTALLER the text block has its five strings and
    // the bits below have no effect, so a file made without them runs as before.
    SFXF_INSTALLER = 0x200000,     // a sixth string, the command run after unzipping
    SFXF_TEMP_FOLDER = 0x400000,   // unzip into a new temporary folder, removed at the end
    SFXF_SILENT = 0x800000,        // no dialog, meter or box
    SFXF_WAIT_PROGRAM = 0x1000000, // wait for the program alone, not for what it starts
    SFXF_WAIT_NONE = 0x2000000,    // do not wait (excludes SFXF_TEMP_FOLDER)
    SFXF_SILENT_KEEP = 0x4000000,  // silent runs keep existing files instead of replacing them
    // The archive's one entry is an inner archive of stored entries, compressed as
    // one .xz stream (a solid archive); the walk unzips the inner archive's entries.
    SFXF_SOLID = 0x8000000,
};
// The installer bits of the record, or 0 without SFXF_INSTALLER.
uint32_t installerFlags();

// The record as the running program sees it. In the stub it is the initialised
// copy that the builder patched; sfxrun fills it from the file it runs.
extern SfxConfigRecord configRecord;

const uint32_t TEXT_BLOCK_LIMIT = 1256;

// Assembled by assembleSignatures() from stored three-byte tails.
extern uint32_t localHeaderSig, centralHeaderSig, endRecordSig, spanMarkerSig, tempSpanMarkerSig;
void assembleSignatures();

// Where the stub CRC starts in an image of size bytes whose record has these
// flags: 0, or with SFXF_CRC_AFTER_HEADERS the section table (e_lfanew plus the
// headers' size of the image's format). Shared with the builder.
uint32_t stubCrcStart(const uint8_t* image, uint32_t size, uint32_t flags);
// Fills unzipFolder, startupPrompt, customCaption and infoText from the text block,
// and installerCommand under SFXF_INSTALLER.
void readTextBlock();
