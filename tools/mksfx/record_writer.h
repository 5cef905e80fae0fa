// The parts of a self-extractor that the stub reads: the text block, the
// configuration record's fields, and the stub CRC, which is computed last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings.h"
#include "startup/config_record.h"
#include "tools/common/stub_image.h"

// The five NUL-terminated strings, or refuses what exceeds a limit.
Bytes buildTextBlock(const BuildSettings& settings);

// Writes every field but stubCrc (left 0) into the record at recordOffset.
void writeRecord(Bytes& image, size_t recordOffset, const SfxConfigRecord& fields);

// CRC-32 over [stubCrcStart, archiveOffset) with the stubCrc bytes counted as
// zeros, as the stub computes it.
uint32_t computeStubCrc(const Bytes& image, size_t recordOffset);
