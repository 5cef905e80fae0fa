/*
 * Maps the engine's buffers against guard pages and runs one stream through the input pump and the
 * sink, recording what the sink is handed; it also offers a bit writer and helpers for hand-made
 * deflate streams. runInflate sets up the engine, starts memory output, installs a SinkSpy and
 * calls runWithInput. runWithInput points the pump's globals at a guarded copy or a temporary
 * file, then calls decode. All engine state lives in globals shared by every run.
 */
#include "inflate_support.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "inflate/inflater.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/output_sink.h"
#include "posix_platform.h"
#include "sink_spy.h"

// Rounds size up to whole pages and adds one guard page. With 4096-byte pages, size 5000 maps
// 12288 bytes and guards the last 4096; data_ starts at offset 3192, so its last byte touches the
// guard.
GuardedBlock::GuardedBlock(size_t size) : size_(size) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t body = (size + page - 1) / page * page;
    mapped_ = body + page;
    mapping_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    uint8_t* base = static_cast<uint8_t*>(mapping_);
    mprotect(base + body, page, PROT_NONE);
    data_ = base + body - size;
}

GuardedBlock::~GuardedBlock() { munmap(mapping_, mapped_); }

void setUpEngine() {
    // These are function statics, mapped once per process, so repeated calls only reassign the
    // globals.
    static GuardedBlock windowBlock(WINDOW_BLOCK_SIZE), inputBlock(IO_BLOCK_SIZE),
        outputBlock(IO_BLOCK_SIZE);
    window = windowBlock.data();
    inputBuffer = inputBlock.data();
    outputBuffer = outputBlock.data();
    buildCrcTable();
}

TempFile::TempFile(const Bytes& content) {
    char name[] = "/tmp/inflate_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    if (!content.empty() && write(fd, content.data(), content.size()) != ssize_t(content.size()))
        throw std::runtime_error("write failed");
    close(fd);
    path = name;
}

TempFile::~TempFile() { unlink(path.c_str()); }

int runWithInput(const std::function<int()>& decode, const Bytes& stream, Source source,
                 int32_t* inputLeft) {
    int result;
    if (source == Source::memory) {
        // A guarded copy makes any read past the stream's last byte fault.
        GuardedBlock block(stream.size());
        if (!stream.empty()) memcpy(block.data(), stream.data(), stream.size());
        startMemoryInput(block.data(), uint32_t(stream.size()));
        result = decode();
        *inputLeft = inputCount;
        endMemoryInput();
    } else {
        TempFile file(stream);
        archiveFile = openFileRead(windowsPathOf(file.path).c_str(), true);
        if (archiveFile == FILE_ERROR) throw std::runtime_error("can't open " + file.path);
        // The pump starts with an empty buffer and the whole file still to read; afterwards, what
        // stays buffered plus what stayed unread is the input left.
        inputRemaining = uint32_t(stream.size());
        inputCount = 0;
        inputCursor = inputBuffer;
        result = decode();
        *inputLeft = inputCount + int32_t(inputRemaining);
        closeFile(archiveFile);
        archiveFile = 0;
    }
    return result;
}

InflateRun runInflate(const Bytes& stream, Source source, size_t destinationSize) {
    setUpEngine();
    InflateRun run;
    // Untouched pages of a large mapping cost nothing; the guard follows its end.
    GuardedBlock destination(destinationSize ? destinationSize : size_t(96) << 20);
    startMemoryOutput(destination.data(), uint32_t(destination.size()));
    SinkSpy spy(&run.handedOn, &run.handOvers);
    run.result = runWithInput([] { return inflate(); }, stream, source, &run.inputLeft);
    run.missingBytes = inflateMissingBytes();
    // The sink must have put exactly what it was handed into the destination.
    size_t stored = std::min(run.handedOn.size(), destination.size());
    // The cursor must also have advanced by exactly stored bytes.
    if ((stored && memcmp(destination.data(), run.handedOn.data(), stored) != 0) ||
        uint32_t(outputCursor - destination.data()) != stored)
        throw std::runtime_error("the sink's destination differs from what it was handed");
    endMemoryOutput();
    return run;
}

uint32_t crcOf(const Bytes& data) {
    setUpEngine();
    crcValue = 0xFFFFFFFF;
    crcUpdate(data.data(), uint32_t(data.size()));
    return ~crcValue;
}

// Bits go least significant first: bits(5, 3) on a fresh writer sets bits 0 and 2 of the pending
// byte, which is emitted once eight bits gather.
void BitWriter::bits(uint32_t value, int count) {
    for (int k = 0; k < count; k++) {
        uint32_t bit = k < 32 ? (value >> k) & 1 : 0; // longer runs are zeros
        pending_ |= bit << pendingBits_;
        if (++pendingBits_ == 8) {
            out_.push_back(uint8_t(pending_));
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

void BitWriter::code(uint32_t code, int length) {
    // code(6, 3) sends 1, 1, 0.
    for (int k = length - 1; k >= 0; k--) bits((code >> k) & 1, 1);
}

void BitWriter::fixedLiteral(int symbol) {
    // This is RFC 1951's fixed literal/length code: symbol 65 becomes 0x71 in 8 bits, 200 becomes
    // 0x1C8 in 9, and 256 becomes seven zero bits.
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
}

void BitWriter::fixedDistance(int symbol) { code(uint32_t(symbol), 5); }

void BitWriter::alignToByte() {
    if (pendingBits_) bits(0, 8 - pendingBits_);
}

void BitWriter::storedBlock(bool final, const Bytes& data) {
    // BTYPE 00 follows, then padding to a byte boundary; 3 bytes give LEN 0x0003 and NLEN 0xFFFC.
    bits(final ? 1 : 0, 1);
    bits(0, 2);
    alignToByte();
    bits(uint32_t(data.size()), 16);
    bits(uint32_t(~data.size()) & 0xFFFF, 16);
    for (uint8_t b : data) byte(b);
}

// The partial byte is added with zero high bits to a copy, so more bits may still follow.
Bytes BitWriter::done() const {
    Bytes out = out_;
    if (pendingBits_) out.push_back(uint8_t(pending_));
    return out;
}

Bytes fromHex(const std::string& hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        // Non-hex characters are skipped and an unpaired last digit is dropped: "0a 1F" gives
        // 0x0A, 0x1F.
        int v = isdigit(uint8_t(c)) ? c - '0' : isxdigit(uint8_t(c)) ? (tolower(c) - 'a' + 10) : -1;
        if (v < 0) continue;
        if (high < 0) high = v;
        else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

std::vector<uint32_t> canonicalCodes(const std::vector<uint16_t>& lengths) {
    int count[16] = {0};
    for (uint16_t l : lengths) count[l]++;
    // Unused symbols must not raise the first codes; lengths 2, 1, 3, 3 then give 10, 0, 110, 111.
    count[0] = 0;
    uint32_t next[16] = {0}, code = 0;
    for (int bits = 1; bits < 16; bits++) {
        code = (code + uint32_t(count[bits - 1])) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}
