// Streams for the LZMA decoder's tests, benchmark and fuzz seeds, written by the
// peers: liblzma (raw LZMA with and without the end marker, raw LZMA2, .xz with
// each check, branch filters, one or many blocks) and 7z (ZIP entries of method
// 14, whose lc + lp may pass liblzma's limit of 4). liblzma's verdict on a stream
// is the control for every damaged one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "peer_streams.h"

// What an encoder is asked for; -1 / 0: the preset's own.
struct LzmaSettings {
    uint32_t preset = 6;
    bool extreme = false;
    uint32_t dictionary = 0;
    int lc = -1, lp = -1, pb = -1;
};

LzmaSettings lzmaSettings(uint32_t preset, bool extreme, uint32_t dictionary = 0, int lc = -1,
                          int lp = -1, int pb = -1);

// lc, lp and pb as one byte.
uint8_t propertiesByte(int lc, int lp, int pb);
// The lc/lp/pb and dictionary size the settings come to.
void resolveSettings(const LzmaSettings& settings, int* lc, int* lp, int* pb, uint32_t* dictionary);

// Raw LZMA; endMarker: the end marker follows the data.
Bytes encodeLzma(const Bytes& data, const LzmaSettings& settings, bool endMarker);
Bytes encodeLzma2(const Bytes& data, const LzmaSettings& settings);

struct XzSettings {
    LzmaSettings lzma;
    uint32_t check = 4;          // 0 none, 1 CRC32, 4 CRC64, 10 SHA-256
    uint32_t branchFilter = 0;   // 0, 0x04 (x86) or 0x0A (ARM64)
    uint32_t startOffset = 0;    // the branch filter's
    size_t blockSize = 0;        // blocks of this much input (0: one block)
    bool sizesInHeaders = false; // block headers give the sizes (the threaded encoder's way)
};
XzSettings xzSettings(uint32_t check, uint32_t branchFilter = 0, uint32_t startOffset = 0,
                      size_t blockSize = 0, bool sizesInHeaders = false,
                      const LzmaSettings& lzma = LzmaSettings());
Bytes encodeXz(const Bytes& data, const XzSettings& settings);

// liblzma's decoders, as the control: true when the stream ends properly (and,
// for raw streams, with no input left over); out gets what they produced.
// size: UINT64_MAX for unknown (the end marker must come).
bool liblzmaDecodeLzma(const Bytes& stream, uint8_t properties, uint32_t dictionary, uint64_t size,
                       bool markerAllowed, Bytes* out = nullptr);
bool liblzmaDecodeLzma2(const Bytes& stream, uint32_t dictionary, Bytes* out = nullptr);
bool liblzmaDecodeXz(const Bytes& stream, Bytes* out = nullptr);

// The data of a one-file ZIP made by 7z with -mm=LZMA:<parameters> (header and
// stream, as the entry holds them), and the entry's flags; empty when 7z is
// missing or stored the file.
struct SevenZipLzma {
    Bytes entryData;
    uint16_t flags = 0;
};
SevenZipLzma sevenZipLzmaEntry(const Bytes& data, const std::string& parameters);
