// What the inflater tests share (and the LZMA decoder's tests use too): the engine
// set up as start-up would (window and pump buffers, here against guard pages),
// running one stream from memory or from a file through the input pump, the
// hand-overs the sink saw, and a bit writer for hand-made streams.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "peer_streams.h"

// A block whose last byte is followed by an inaccessible page.
class GuardedBlock {
  public:
    explicit GuardedBlock(size_t size);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    uint8_t* data_;
    size_t size_;
    void* mapping_;
    size_t mapped_;
};

// Allocates window and the pump and sink buffers once (against guard pages) and
// builds the CRC table. Safe to call repeatedly.
void setUpEngine();

// A file holding content while it lives.
struct TempFile {
    std::string path;
    explicit TempFile(const Bytes& content);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

enum class Source { memory, file };

// Runs decode with the input pump on stream: from memory, or from a file that the
// pump refills 2048 bytes at a time. *inputLeft: the bytes of the stream the pump
// still held or had still to read. Returns decode's result.
int runWithInput(const std::function<int()>& decode, const Bytes& stream, Source source,
                 int32_t* inputLeft);

struct InflateRun {
    int result = -1;
    Bytes handedOn;                  // every byte given to putOutput, in order
    std::vector<uint32_t> handOvers; // the n of each putOutput call
    uint32_t missingBytes = 0;       // bytes asked for after the source ran dry
    int32_t inputLeft = 0;           // bytes of the stream the pump held or had to read
};

// Inflates stream through the pump and the sink, the sink writing into a memory
// block of destinationSize bytes against a guard page.
InflateRun runInflate(const Bytes& stream, Source source = Source::memory,
                      size_t destinationSize = 0);

uint32_t crcOf(const Bytes& data); // through the engine's CRC-32

// Writes a deflate stream bit by bit, least significant first.
class BitWriter {
  public:
    void bits(uint32_t value, int count);
    // A Huffman code, most significant bit first, as deflate sends codes.
    void code(uint32_t code, int length);
    void fixedLiteral(int symbol); // symbols 0 to 287 in the fixed code
    void fixedDistance(int symbol); // 5-bit code
    void alignToByte();
    void byte(uint8_t b) { bits(b, 8); }
    // A whole stored block (header, LEN, NLEN, bytes).
    void storedBlock(bool final, const Bytes& data);
    Bytes done() const;

  private:
    Bytes out_;
    uint32_t pending_ = 0;
    int pendingBits_ = 0;
};

Bytes fromHex(const std::string& hex);

// The canonical codes of RFC 1951 3.2.2 for the lengths, most significant bit first.
std::vector<uint32_t> canonicalCodes(const std::vector<uint16_t>& lengths);
