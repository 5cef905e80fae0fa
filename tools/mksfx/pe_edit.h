// Editing the stub's PE image: the payload section "_tarvix_" is appended as the
// last section, and the optional header's checksum can be recomputed.
#pragma once

#include <cstdint>

#include "tools/common/stub_image.h"

// value rounded up to a multiple of alignment; refuses past 2 GiB.
uint32_t alignUp(uint64_t value, uint32_t alignment);

// The end of the last section in memory (an RVA), before SectionAlignment.
uint64_t imageEnd(const Bytes& image, const PeLayout& pe);

// Checks that the stub can take one more section: a PE32 or PE32+ program, not signed (an
// appended section would invalidate the signature and land behind it), with room
// for another section header before SizeOfHeaders and before the first raw data.
PeLayout checkStub(const Bytes& stub);

// Pads the image with zeros to a page (or to FileAlignment, where that is larger)
// and returns that offset, where the payload section's raw data starts; then with
// zeros so that the payload's contentSize bytes, appended next, end the section
// and the file on FileAlignment: the archive's last byte is the file's.
uint32_t startPayload(Bytes& image, const PeLayout& pe, uint64_t contentSize);

// Describes image[payloadStart, end) as the payload section: pads it with zeros
// to FileAlignment where it is not (an empty payload) and writes its section header,
// NumberOfSections, SizeOfImage and SizeOfInitializedData.
void finishPayloadSection(Bytes& image, PeLayout& pe, uint32_t payloadStart);

// The optional header's CheckSum over the whole image (its own field counted as 0).
uint32_t peChecksum(const Bytes& image, const PeLayout& pe);
