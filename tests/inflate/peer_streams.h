// Deflate streams and data to feed them, shared by the inflater's tests, its
// benchmark and its fuzz seeds: raw deflate by the peers (zlib, libdeflate, 7z),
// zlib's own verdict on a stream, and four kinds of deterministic data.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

typedef std::vector<uint8_t> Bytes;

// Raw deflate by the peers.
Bytes zlibDeflate(const Bytes& data, int level, int strategy, int windowBits = 15);
Bytes libdeflateCompress(const Bytes& data, int level);
// The raw stream of a one-file zip made by 7z -mx=9; empty when 7z is missing or
// chose to store the data.
Bytes sevenZipDeflate(const Bytes& data);
// zlib's verdict on a raw stream: true when it reaches the stream end; out gets
// what it produced.
bool zlibInflate(const Bytes& stream, Bytes* out = nullptr);

// A step of a xorshift generator: the state's next value, and the value.
uint64_t nextRandom(uint64_t& state);

// Data kinds, deterministic for a given size.
enum class DataKind { random, text, zeros, binaries };
Bytes makeData(DataKind kind, size_t size);
const char* kindName(DataKind kind);
