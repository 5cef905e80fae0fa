// The catalogue lookup. The block is inflated at start-up (resource_stream.cpp);
// reporting failures needs its texts, loading it needs the decoder, so the two
// live apart.
#include "catalogue.h"

#include "catalogue_streams.h"

uint8_t* catalogueBlock; // CATALOGUE_BLOCK_SIZE bytes; written by loadCatalogueFrom only

const char* catalogueText(int index) {
    return reinterpret_cast<const char*>(catalogueBlock) + catalogueOffsets[index];
}
