// Every inner entry carries its own CRC-32, checked as it is written, and the
// stream its .xz checks; the solid entry's own CRC-32 (over the inner archive)
// would only repeat them, and is left to other ZIP readers.
#include "solid_entry.h"

#include "archive_walk.h"
#include "entry_output.h"
#include "lzma/lzma_decoder.h"
#include "lzma/zip_methods.h"
#include "pipeline/abort.h"
#include "pipeline/aes_decryption.h"
#include "pipeline/archive_input.h"
#include "pipeline/output_sink.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "solid/decoded_archive.h"
#include "startup/process_state.h"

int insideSolidEntry;

static void failSolidEntry(int text, const char* name) {
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(text), name);
    showFatal(messageBuffer);
}

void extractSolidEntry() {
    LocalHeader entry = localHeader;
    int descriptor = dataDescriptorFlag;
    char name[UTF8_PATH_SIZE];
    textCopy(name, entryName, UTF8_PATH_SIZE);
    textCopy(outputName, entryName, UTF8_PATH_SIZE);
    startEntryDecryption();
    bool aesEntry = aesActive;
    if (localHeader.method != XZ_METHOD) showFatal(catalogueText(CAT_UNSUPPORTED_METHOD));
    inputCount = 0;
    if (!openDecodedArchive(entry.uncompressedSize)) failSolidEntry(CAT_NO_MEMORY, name);
    insideSolidEntry = 1;
    walkArchive();
    insideSolidEntry = 0;
    int result = closeDecodedArchive();
    localHeader = entry;
    dataDescriptorFlag = descriptor;
    if (result == LZMA_DECODE_NO_MEMORY) failSolidEntry(CAT_NO_MEMORY, name);
    if (result != LZMA_DECODE_OK || lzmaProducedBytes() != entry.uncompressedSize)
        failSolidEntry(CAT_DATA_DAMAGED, name);
    if (aesEntry && !authenticateAesEntry()) failSolidEntry(CAT_AUTHENTICATION_FAILED, name);
}

void abandonSolidEntry() {
    insideSolidEntry = 0;
    abandonDecodedArchive();
}
