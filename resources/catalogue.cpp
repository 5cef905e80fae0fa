// The message catalogue: inflated once at start-up from the stream that the build
// compressed into the program's data, converted from the OEM to the ANSI code page
// (texts only, never the dialog template behind them), and kept until shutdown.
// A damaged stream that stays inside its block yields garbled texts without a
// message; the stub CRC is what guards the stub itself.
#include "catalogue.h"

#include <string.h>

#include "catalogue_streams.h"
#include "extract/abort.h"
#include "platform/platform.h"

static uint8_t* catalogueBlock; // CATALOGUE_BLOCK_SIZE bytes; written by loadCatalogueFrom only

static bool canaryIntact(const uint8_t* block) {
    return block[CATALOGUE_ROOM] == CATALOGUE_CANARY[0] &&
           block[CATALOGUE_ROOM + 1] == CATALOGUE_CANARY[1];
}

void loadCatalogueFrom(const uint8_t* stream, uint32_t length) {
    uint8_t* work = static_cast<uint8_t*>(allocZeroed(CATALOGUE_BLOCK_SIZE));
    if (!work) showHeaderCorrupt();
    memcpy(work + CATALOGUE_ROOM, CATALOGUE_CANARY, sizeof CATALOGUE_CANARY);
    // The sink stops at the canary, so output that would reach it is dropped and
    // counts as a damaged canary.
    bool fitted = inflateResource(stream, length, work, CATALOGUE_ROOM);
    if (!fitted || !canaryIntact(work)) {
        freeBlock(work);
        showHeaderCorrupt();
    }
    oemToAnsi(reinterpret_cast<char*>(work), catalogueOffsets[CAT_MAIN_DIALOG]);
    catalogueBlock = static_cast<uint8_t*>(allocZeroed(CATALOGUE_BLOCK_SIZE));
    if (catalogueBlock) memcpy(catalogueBlock, work, CATALOGUE_BLOCK_SIZE);
    freeBlock(work);
    if (!catalogueBlock) showHeaderCorrupt();
}

void loadCatalogue() {
    loadCatalogueFrom(compressedCatalogue, COMPRESSED_CATALOGUE_SIZE);
}

const char* catalogueText(int index) {
    return reinterpret_cast<const char*>(catalogueBlock) + catalogueOffsets[index];
}

void releaseCatalogue() {
    freeBlock(catalogueBlock);
    catalogueBlock = nullptr;
}
