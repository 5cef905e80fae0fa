// Resource streams in memory: the catalogue and the password template are raw
// deflate blocks in the program's data, inflated by the same inflater as the
// archive's entries, with the input pump and the output sink switched to memory.
// The memory source never reads the archive, even when the inflater asks for a
// byte past the stream's end; the memory destination never writes past its block.
//
// The catalogue is inflated once at start-up, converted from the OEM to the ANSI
// code page (texts only, never the dialog template behind them), and kept until
// shutdown. A damaged stream that stays inside its block yields garbled texts
// without a message; the stub CRC is what guards the stub itself.
#include "resource_stream.h"

#include <string.h>

#include "catalogue.h"
#include "catalogue_streams.h"
#include "inflate/inflater.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"

bool inflateResource(const uint8_t* stream, uint32_t length, uint8_t* block, uint32_t size) {
    startMemoryInput(stream, length);
    startMemoryOutput(block, size);
    inflate();
    bool fitted = !memoryOverrun;
    endMemoryOutput();
    endMemoryInput();
    return fitted;
}

// The template is neither converted nor checked. A stream that would run past the
// buffer is cut at its end: the first 600 bytes stay, the rest is dropped, and the
// prompt runs from what is there (the template is 414 bytes, so only damage to the
// program's own data could get that far).
// A language's template is already inflated, PASSWORD_TEMPLATE_BUFFER_SIZE bytes
// inside its catalogue.
void inflatePasswordTemplate(uint8_t* workBuffer) {
    if (textsUtf8) {
        memcpy(workBuffer, catalogueText(CAT_PASSWORD_DIALOG), PASSWORD_TEMPLATE_BUFFER_SIZE);
        return;
    }
    inflateResource(compressedPasswordTemplate, COMPRESSED_PASSWORD_TEMPLATE_SIZE, workBuffer,
                    PASSWORD_TEMPLATE_BUFFER_SIZE);
}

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
    indexCatalogue(work, CATALOGUE_ROOM, 0);
    oemToAnsi(reinterpret_cast<char*>(work), catalogueOffsets[CAT_MAIN_DIALOG]);
    catalogueBlock = static_cast<uint8_t*>(allocZeroed(CATALOGUE_BLOCK_SIZE));
    if (catalogueBlock) memcpy(catalogueBlock, work, CATALOGUE_BLOCK_SIZE);
    freeBlock(work);
    if (!catalogueBlock) showHeaderCorrupt();
}

void loadCatalogue() {
    loadCatalogueFrom(compressedCatalogue, COMPRESSED_CATALOGUE_SIZE);
}

void releaseCatalogue() {
    freeBlock(catalogueBlock);
    catalogueBlock = nullptr;
}
