#include "pe_edit.h"

#include <algorithm>
#include <cstring>

#include "refusal.h"

namespace {

const char PAYLOAD_SECTION_NAME[8] = {'_', 't', 'a', 'r', 'v', 'i', 'x', '_'};
const uint32_t INITIALIZED_DATA_READ = 0x00000040 | 0x40000000;
const uint32_t PAGE_SIZE = 4096;

uint32_t field(const Bytes& image, const PeLayout& pe, uint32_t offset) {
    return get32(image, pe.optionalHeader + offset);
}

bool powerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

} // namespace

uint32_t alignUp(uint64_t value, uint32_t alignment) {
    uint64_t aligned = (value + alignment - 1) / alignment * alignment;
    if (aligned > 0x7FFFFFFF) refuse("the self-extractor would be larger than 2 GiB");
    return uint32_t(aligned);
}

uint64_t imageEnd(const Bytes& image, const PeLayout& pe) {
    uint64_t end = 0;
    for (uint32_t i = 0; i < pe.numberOfSections; i++) {
        uint32_t header = pe.sectionTable + i * SECTION_HEADER_SIZE;
        uint32_t size = std::max(get32(image, header + 8), get32(image, header + 16));
        end = std::max(end, uint64_t(get32(image, header + 12)) + size);
    }
    return end;
}

PeLayout checkStub(const Bytes& stub) {
    PeLayout pe;
    std::string why;
    if (!readPeLayout(stub, &pe, &why)) refuse(why);
    uint32_t fileAlignment = field(stub, pe, OPT_FILE_ALIGNMENT);
    uint32_t sectionAlignment = field(stub, pe, OPT_SECTION_ALIGNMENT);
    if (!powerOfTwo(fileAlignment) || !powerOfTwo(sectionAlignment) || pe.numberOfSections == 0)
        refuse("damaged PE headers (alignment or sections)");
    if (pe.numberOfRvaAndSizes > DIRECTORY_SECURITY &&
        (field(stub, pe, pe.dataDirectories + 8 * DIRECTORY_SECURITY) != 0 ||
         field(stub, pe, pe.dataDirectories + 8 * DIRECTORY_SECURITY + 4) != 0))
        refuse("the stub is signed; sign the self-extractor instead, after building it");
    uint32_t firstRawData = UINT32_MAX;
    for (uint32_t i = 0; i < pe.numberOfSections; i++) {
        uint32_t header = pe.sectionTable + i * SECTION_HEADER_SIZE;
        if (get32(stub, header + 16) != 0)
            firstRawData = std::min(firstRawData, get32(stub, header + 20));
    }
    uint64_t tableEnd = pe.sectionTable + uint64_t(SECTION_HEADER_SIZE) * (pe.numberOfSections + 1);
    if (tableEnd > field(stub, pe, OPT_SIZE_OF_HEADERS) || tableEnd > firstRawData)
        refuse("stub has no room for another section header");
    return pe;
}

uint32_t startPayload(Bytes& image, const PeLayout& pe, uint64_t contentSize) {
    // On a page boundary, a loader can map the payload from the file as it is; at
    // any smaller alignment it has to copy all of it into memory before the stub
    // starts, though the stub reads the archive through the file.
    uint32_t fileAlignment = field(image, pe, OPT_FILE_ALIGNMENT);
    uint32_t start = alignUp(image.size(), std::max<uint32_t>(fileAlignment, PAGE_SIZE));
    // Padding behind the archive would be data after its end to ZIP readers, and a
    // spanned set's first volume is read to the end of the file.
    uint32_t front = uint32_t((fileAlignment - contentSize % fileAlignment) % fileAlignment);
    image.resize(size_t(start) + front, 0);
    return start;
}

void finishPayloadSection(Bytes& image, PeLayout& pe, uint32_t payloadStart) {
    uint32_t fileAlignment = field(image, pe, OPT_FILE_ALIGNMENT);
    uint32_t sectionAlignment = field(image, pe, OPT_SECTION_ALIGNMENT);
    uint32_t payloadSize = uint32_t(image.size() - payloadStart);
    // A section without any raw data or virtual size is not loadable everywhere.
    uint32_t rawSize = std::max(alignUp(payloadSize, fileAlignment), fileAlignment);
    uint32_t virtualSize = payloadSize ? payloadSize : rawSize;
    image.resize(size_t(payloadStart) + rawSize, 0);

    uint32_t virtualAddress = alignUp(imageEnd(image, pe), sectionAlignment);

    uint32_t header = pe.sectionTable + pe.numberOfSections * SECTION_HEADER_SIZE;
    std::memset(&image[header], 0, SECTION_HEADER_SIZE);
    std::memcpy(&image[header], PAYLOAD_SECTION_NAME, 8);
    put32(image, header + 8, virtualSize);
    put32(image, header + 12, virtualAddress);
    put32(image, header + 16, rawSize);
    put32(image, header + 20, payloadStart);
    put32(image, header + 36, INITIALIZED_DATA_READ);

    pe.numberOfSections++;
    put16(image, pe.fileHeader + 2, pe.numberOfSections);
    put32(image, pe.optionalHeader + OPT_SIZE_OF_IMAGE,
          alignUp(uint64_t(virtualAddress) + virtualSize, sectionAlignment));
    put32(image, pe.optionalHeader + OPT_SIZE_OF_INITIALIZED_DATA,
          field(image, pe, OPT_SIZE_OF_INITIALIZED_DATA) + rawSize);
}

// The PE checksum: a 16-bit one's-complement-style sum of the image's words
// with carries folded back in, plus the file length.
uint32_t peChecksum(const Bytes& image, const PeLayout& pe) {
    uint32_t checksumAt = pe.optionalHeader + OPT_CHECKSUM;
    uint64_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        if (i >= checksumAt && i < checksumAt + 4) continue;
        sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + image.size());
}
