// The walk trusts the local headers alone: it reads them in file order and never
// looks at the central directory's offsets. Records are read with plain reads of
// fixed length; on a spanned set a record that comes up short is read again,
// whole, from the start of the next volume (a record never straddles two).
#include "archive_walk.h"

#include <string.h>

#include "entry_output.h"
#include "extra_fields.h"
#include "known_folders.h"
#include "name_checks.h"
#include "password_check.h"
#include "pipeline/abort.h"
#include "pipeline/abort_rate.h"
#include "pipeline/aes_decryption.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/decryption.h"
#include "pipeline/exit_code.h"
#include "pipeline/output_sink.h"
#include "platform/silent.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "solid_entry.h"
#include "startup/config_record.h"
#include "startup/process_state.h"

int extractionRunning;   // 1 for the whole of a run; read by the meter timer
LocalHeader localHeader; // the current entry's header; its sizes drive the pump
int dataDescriptorFlag;  // bit 3 of the current header: 16 bytes follow the data

const uint32_t MAX_NAME_LENGTH = 200;
const uint16_t UNICODE_PATH_FIELD = 0x7075; // version 1, CRC-32 of the stored name, UTF-8 name
const uint32_t DATA_DESCRIPTOR_SIZE = 16;
const uint32_t CENTRAL_RECORD_SIZE = 42; // after the signature
const uint32_t END_RECORD_SIZE = 18;     // after the signature

static uint16_t u16At(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

static void readRecord(void* record, uint32_t size, int codeAfterChange, int code) {
    if (readArchive(record, size) == int32_t(size)) return;
    if (!spannedArchive) showReadError(code);
    changeDisk(uint16_t(currentDisk + 1), exeVolumes);
    if (readArchive(record, size) != int32_t(size)) showReadError(codeAfterChange);
}

static void checkNameLength(uint32_t length) {
    if (length > MAX_NAME_LENGTH) showFatal(catalogueText(CAT_NAMES_TOO_LONG));
}

#pragma pack(push, 1)
struct UnicodePathHead {
    uint8_t version;
    uint32_t nameCrc; // CRC-32 of the stored name
};
#pragma pack(pop)

// A Unicode Path field (version 1) that belongs to the stored name in entryName,
// by its CRC-32, gives the entry its UTF-8 name; the fields of extra_fields.h are
// handed over; every other field is skipped.
// A field that claims more than the extra field holds ends with it.
static void readExtraField(uint32_t length) {
    while (length >= 4) {
        uint16_t head[2]; // id, size
        if (readArchive(head, 4) != 4) return;
        uint32_t size = head[1] < length - 4 ? head[1] : length - 4;
        length -= 4 + size;
        if (isTakenField(head[0]) && size <= MAX_TAKEN_FIELD_SIZE) {
            uint8_t field[MAX_TAKEN_FIELD_SIZE];
            if (readArchive(field, size) != int32_t(size)) return;
            takeExtraField(head[0], field, size);
            size = 0;
        }
        UnicodePathHead about;
        if (head[0] == UNICODE_PATH_FIELD && size > sizeof about &&
            readArchive(&about, sizeof about) == sizeof about) {
            size -= sizeof about;
            crcValue = 0xFFFFFFFF;
            crcUpdate(reinterpret_cast<const uint8_t*>(entryName), textLength(entryName));
            if (about.version == 1 && ~crcValue == about.nameCrc) {
                checkNameLength(size);
                char name[MAX_NAME_LENGTH + 1];
                readNameField(size, name);
                if (isUtf8(name)) {
                    textCopy(entryName, name, sizeof name);
                    entryNameUtf8 = 1;
                }
                size = 0;
            }
        }
        skipArchive(size);
    }
    skipArchive(length);
}

void startEntryDecryption() {
    if (passwordNeeded && localHeader.method == AES_METHOD) {
        startAesDecryption();
    } else if (passwordNeeded) {
        // Fewer bytes than its own encryption header: nothing of it can be right.
        if (localHeader.compressedSize < ENCRYPTION_HEADER_SIZE)
            showFatal(catalogueText(CAT_INVALID_HEADER));
        if (!checkEncryptionHeader()) showPasswordFailure();
    }
}

static void extractFileEntry() {
    // Inside a solid archive only stored entries in the clear: anything else
    // would need the decoder or the ciphers the solid entry itself is using.
    if (insideSolidEntry && (passwordNeeded || localHeader.method != 0))
        showFatal(catalogueText(CAT_UNSUPPORTED_METHOD));
    textCopy(outputName, entryName, UTF8_PATH_SIZE);
    makeOutputPath();
    createDirectories(false);
    if (!askOverwrite()) {
        skipArchive(localHeader.compressedSize);
        return;
    }
    startEntryDecryption();
    extractEntry();
}

static void readLocalEntry() {
    readRecord(&localHeader, sizeof localHeader, 3, 4);
    passwordNeeded = localHeader.flags & 1;
    dataDescriptorFlag = (localHeader.flags >> 3) & 1;
    checkNameLength(localHeader.nameLength);
    readNameField(localHeader.nameLength, entryName);
    // A name that is not UTF-8 despite the flag is taken byte for byte.
    entryNameUtf8 = (localHeader.flags & UTF8_NAME_FLAG) && isUtf8(entryName);
    clearExtraFields();
    readExtraField(localHeader.extraLength);
    NameVerdict verdict = makeWindowsName(entryName, UTF8_PATH_SIZE, !entryNameUtf8);
    if (verdict == NAME_UNSAFE) {
        formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_UNSAFE_NAME), entryName);
        showFatal(messageBuffer);
    }
    if (verdict == NAME_TOO_LONG) showFatal(catalogueText(CAT_NAMES_TOO_LONG));
    inputRemaining = localHeader.compressedSize;
    uint32_t n = textLength(entryName);
    if (n > 0 && (entryName[n - 1] == '/' || entryName[n - 1] == '\\')) {
        textCopy(outputName, entryName, UTF8_PATH_SIZE);
        createDirectories(true);
        // Whatever its sizes say, a folder's data is passed over, never read as records.
        skipArchive(localHeader.compressedSize);
    } else if ((configRecord.flags & SFXF_SOLID) && !insideSolidEntry) {
        extractSolidEntry();
    } else {
        extractFileEntry();
    }
    if (dataDescriptorFlag) skipArchive(DATA_DESCRIPTOR_SIZE);
}

static void skipCentralRecord() {
    uint8_t record[CENTRAL_RECORD_SIZE];
    if (readArchive(record, CENTRAL_RECORD_SIZE) != int32_t(CENTRAL_RECORD_SIZE)) showReadError(6);
    uint16_t nameLength = u16At(record + 24);
    checkNameLength(nameLength);
    readNameField(nameLength, entryName);
    skipArchive(u16At(record + 26));
    skipArchive(u16At(record + 28));
}

static void readEndRecord() {
    uint8_t record[END_RECORD_SIZE];
    if (readArchive(record, END_RECORD_SIZE) != int32_t(END_RECORD_SIZE)) showReadError(7);
    skipArchive(u16At(record + 16));
}

void walkArchive() {
    for (;;) {
        uint32_t signature;
        readRecord(&signature, 4, 8, 9);
        if (signature == localHeaderSig) {
            readLocalEntry();
        } else if (signature == spanMarkerSig) {
            if (!spannedArchive) showFatal(catalogueText(CAT_INVALID_HEADER));
        } else if (signature == centralHeaderSig) {
            if (spannedArchive) return;
            skipCentralRecord();
        } else if (signature == endRecordSig) {
            readEndRecord();
            return;
        } else if (signature != tempSpanMarkerSig && !spannedArchive) {
            showFatal(catalogueText(CAT_INVALID_HEADER));
        }
    }
}

// The run owns the checkpoint while it lasts; start-up's resumption point is kept
// aside and put back on either way out.
int runExtraction() {
    JumpBuffer startupResume;
    memcpy(&startupResume, &abortCheckpoint.resume, sizeof(JumpBuffer));
    extractionRunning = 1;
    int code = ARM_ABORT_CHECKPOINT();
    if (code == 0) {
        setWaitCursor();
        forgetKnownFolders();
        restartAbortChecks();
        progressTotal = configRecord.totalSize;
        if (spannedArchive) changeDisk(1, exeVolumes);
        if (!spannedArchive || exeVolumes) {
            if (!seekExactly(archiveFile, configRecord.archiveOffset))
                showFatal(catalogueText(CAT_IO_ERROR));
        }
        walkArchive();
    } else {
        // The solid entry's pump comes back first: its AES state decides too.
        abandonSolidEntry();
        abandonOutputFile(aesActive);
    }
    dropAesEntry();
    setArrowCursor();
    extractionRunning = 0;
    entryNameUtf8 = 0;
    memcpy(&abortCheckpoint.resume, &startupResume, sizeof(JumpBuffer));
    return code;
}
