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

// The code covers the encrypted bytes, so one pass over them, before anything is
// decrypted, decoded or written, tells a forged inner file from a real one. Then
// the entry starts again from its salt. A spanned set's first volumes may be gone
// by then: a solid entry is never read from one.
static void authenticateFirst(const char* name) {
    int32_t dataStart = seekFile(archiveFile, 0, SEEK_FROM_CURRENT);
    if (dataStart < 0) showFatal(catalogueText(CAT_IO_ERROR));
    startEntryDecryption();
    if (!aesActive) return;
    if (!authenticateAesRest()) failSolidEntry(CAT_AUTHENTICATION_FAILED, name);
    if (!seekExactly(archiveFile, uint32_t(dataStart))) showFatal(catalogueText(CAT_IO_ERROR));
    localHeader.method = AES_METHOD;
    inputRemaining = localHeader.compressedSize;
    startEntryDecryption();
}

void extractSolidEntry() {
    if (spannedArchive) showFatal(catalogueText(CAT_UNSUPPORTED_METHOD));
    LocalHeader entry = localHeader;
    int descriptor = dataDescriptorFlag;
    char name[UTF8_PATH_SIZE];
    textCopy(name, entryName, UTF8_PATH_SIZE);
    textCopy(outputName, entryName, UTF8_PATH_SIZE);
    authenticateFirst(name);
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
    if (aesEntry && !authenticateAesRest()) failSolidEntry(CAT_AUTHENTICATION_FAILED, name);
}

void abandonSolidEntry() {
    insideSolidEntry = 0;
    abandonDecodedArchive();
}
