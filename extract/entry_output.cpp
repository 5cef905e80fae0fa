// Paths are built in work buffers of twice the path size, so that a long folder
// and a long name can be put together and measured before anything is cut: an
// output path over 260 characters is refused as a name too long, never shortened
// into another name. The path of an entry whose name is UTF-8 is UTF-8 throughout
// (the target folder converted) and counted in UTF-16 characters, as Windows counts.
#include "entry_output.h"

#include "archive_walk.h"
#include "extra_fields.h"
#include "inflate/inflater.h"
#include "known_folders.h"
#include "lzma/lzma_decoder.h"
#include "lzma/zip_methods.h"
#include "pipeline/abort.h"
#include "pipeline/aes_decryption.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "pipeline/output_sink.h"
#include "platform/dialog.h"
#include "platform/silent.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/folders.h"
#include "startup/process_state.h"

// Twice the largest path: a folder and a name of up to 260 characters each.
const uint32_t WORK_PATH_SIZE = 2 * UTF8_PATH_SIZE;
const uint32_t QUESTION_SIZE = 512; // a language's question and a 260-byte path
const uint32_t MAX_PATH_CHARS = PATH_SIZE - 1;
const uint32_t STAGING_NAME_WIDTH = 12; // "~" and hex digits, cut to what the path leaves
const uint32_t STAGING_ATTEMPTS = 8;

// The new content's path beside the file it replaces, while that file is written
// and checked; empty when the entry makes a new file. Written by createOutputFile.
static char stagingPath[UTF8_PATH_SIZE];

static bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

static void refuseLongPath() {
    showFatal(catalogueText(CAT_NAMES_TOO_LONG));
}

// Characters as Windows counts them: bytes of ANSI text, UTF-16 units of UTF-8
// (a four-byte sequence is two). So 260 of them never take more than 780 bytes.
static uint32_t pathLength(const char* text) {
    uint32_t n = 0;
    for (; *text; text++) {
        uint8_t c = uint8_t(*text);
        if (!entryNameUtf8 || (c & 0xC0) != 0x80) n++;
        if (entryNameUtf8 && c >= 0xF0) n++;
    }
    return n;
}

// unzipFolder in the entry's encoding, a backslash unless it is empty or ends in a
// separator, then name; a result over 260 characters is refused.
static void folderAndName(char* work, const char* name) {
    if (!entryNameUtf8)
        textCopy(work, unzipFolder, WORK_PATH_SIZE);
    else if (!ansiToUtf8(unzipFolder, work, UTF8_PATH_SIZE))
        refuseLongPath();
    if (work[0]) appendBackslash(work, WORK_PATH_SIZE);
    if (pathLength(work) + pathLength(name) > MAX_PATH_CHARS) refuseLongPath();
    textAppend(work, name, WORK_PATH_SIZE);
}

void makeOutputPath() {
    if (unzipFolder[0]) {
        char work[WORK_PATH_SIZE];
        const char* name = entryName;
        if (isSeparator(*name)) name++;
        folderAndName(work, name);
        textCopy(entryName, work, UTF8_PATH_SIZE);
    }
    for (char* p = entryName; *p; p++)
        if (*p == '/') *p = '\\';
}

static void checkDrive(char* path) {
    if (path[0] == 0 || path[1] != ':' || driveKnown(path[0])) return;
    char root[4] = {path[0], ':', '\\', 0};
    if (driveType(root) > 1) {
        rememberDrive(path[0]);
        return;
    }
    path[1] = 0;
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_INVALID_DRIVE), path);
    showFatal(messageBuffer);
}

// Past "\\server\share" of a UNC path: the share itself is never made.
static char* afterShare(char* path) {
    char* p = path;
    if (p[0] == '\\' && p[1] == '\\') {
        p += 2;
        for (int part = 0; part < 2; part++) {
            while (*p && !isSeparator(*p))
                p++;
            if (part == 0 && *p) p++;
        }
    }
    if (isSeparator(*p)) p++;
    return p;
}

void createDirectories(bool directoryEntry) {
    char path[WORK_PATH_SIZE];
    if (directoryEntry) {
        folderAndName(path, entryName);
    } else {
        textCopy(path, entryName, WORK_PATH_SIZE);
    }
    checkDrive(path);
    char* start = afterShare(path);
    const char* end = fileNamePart(path);
    if (directoryEntry) end = path + textLength(path);
    char* made = path; // the folders before it exist now
    while (start < end) {
        char* cut = start;
        while (*cut && !isSeparator(*cut))
            cut++;
        // Two separators in a row name no folder; the system would report the
        // folder before them as impossible to create.
        if (cut > start && folderKnown(path, uint32_t(cut - path))) {
            if (*cut) *cut = '\\';
        } else if (cut > start) {
            char kept = *cut;
            *cut = 0;
            bool bareDrive = path[2] == 0 && path[1] == ':';
            if (!bareDrive && findPath(path, nullptr) == PATH_NONE && !createFolder(path)) {
                formatText(messageBuffer, MESSAGE_BUFFER_SIZE,
                           catalogueText(CAT_CANT_CREATE_FOLDER), path);
                showFatal(messageBuffer);
            }
            *cut = kept ? '\\' : 0;
        }
        made = cut;
        if (!*cut) break;
        start = cut + 1;
    }
    rememberFolder(path, uint32_t(made - path));
}

static void refuseOutputFile() {
    textCopy(outputName, entryName, UTF8_PATH_SIZE);
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_CANT_CREATE_FILE), outputName);
    showFatal(messageBuffer);
}

bool askOverwrite() {
    if (overwriteWithoutPrompt) return true;
    // With no password to check first, the file is made at once when nothing is in
    // its way: one call instead of a lookup and a creation. The lookup follows only
    // when that fails, to tell a file in the way from a failure.
    if (!passwordNeeded) {
        FileHandle file = createNewFile(entryName);
        if (file != FILE_ERROR) {
            outputFile = file;
            return true;
        }
        if (findPath(entryName, nullptr) == PATH_NONE) refuseOutputFile();
    } else if (findPath(entryName, nullptr) == PATH_NONE) {
        return true;
    }
    if (silentMode) return false; // the silent runs' setting keeps existing files
    showProgressBeforeQuestion(meterPercent());
    textCopy(outputName, entryName, UTF8_PATH_SIZE);
    char question[QUESTION_SIZE];
    formatText(question, QUESTION_SIZE, catalogueText(CAT_OVERWRITE_QUESTION), outputName);
    int answer = showMessageBox(question, SFX_CAPTION, BOX_YESNOCANCEL);
    if (answer == ANSWER_CANCEL) leaveToCheckpoint(ABORT_CANCELLED);
    return answer == ANSWER_YES;
}

// An existing file is replaced only by a complete, checked one: the entry is
// written beside it under a name of its own, in the same folder so that putting it
// in place is a rename, never a copy. The name is no longer than the path leaves
// room for, so that a file that could be replaced before still can.
static FileHandle createStagingFile() {
    const char* name = fileNamePart(entryName);
    uint32_t folderBytes = uint32_t(name - entryName);
    uint32_t room = MAX_PATH_CHARS - (pathLength(entryName) - pathLength(name));
    uint32_t width = room < STAGING_NAME_WIDTH ? room : STAGING_NAME_WIDTH;
    if (folderBytes + width >= UTF8_PATH_SIZE) return FILE_ERROR;
    uint32_t seed = millisecondClock() * 2654435761u;
    for (uint32_t attempt = 0; attempt < STAGING_ATTEMPTS; attempt++, seed += 0x9E3779B9u) {
        textCopy(stagingPath, entryName, folderBytes + 1);
        char* staged = stagingPath + folderBytes;
        staged[0] = '~';
        for (uint32_t i = 1; i < width; i++)
            staged[i] = "0123456789abcdef"[(seed >> (4 * ((i - 1) % 8))) & 15];
        staged[width] = 0;
        FileHandle file = createNewFile(stagingPath);
        if (file != FILE_ERROR) return file;
    }
    stagingPath[0] = 0;
    return FILE_ERROR;
}

void createOutputFile() {
    textCopy(outputName, entryName, UTF8_PATH_SIZE);
    stagingPath[0] = 0;
    if (outputFile) return; // made new by askOverwrite
    FileHandle file = createNewFile(entryName);
    if (file == FILE_ERROR && findPath(entryName, nullptr) == PATH_FILE) file = createStagingFile();
    if (file == FILE_ERROR) refuseOutputFile();
    outputFile = file;
}

static void dropStagingFile() {
    if (stagingPath[0]) deleteFile(stagingPath);
    stagingPath[0] = 0;
}

// The checked file takes the place of the one it replaces; a file that can't be
// replaced (read-only, in use) keeps its old content.
static void putInPlace() {
    if (!stagingPath[0]) return;
    if (!replaceFile(stagingPath, entryName)) {
        dropStagingFile();
        refuseOutputFile();
    }
    stagingPath[0] = 0;
}

void abandonOutputFile(bool aesEntry) {
    if (outputFile) {
        closeFile(outputFile);
        outputFile = 0;
        // Part of an AES entry was never authenticated: it is not kept.
        if (aesEntry && !stagingPath[0]) deleteFile(outputName);
    }
    dropStagingFile();
}

void clampDosDateTime(uint16_t* dosDate, uint16_t* dosTime) {
    uint16_t seconds = *dosTime & 31, minutes = (*dosTime >> 5) & 63, hours = *dosTime >> 11;
    uint16_t day = *dosDate & 31, month = (*dosDate >> 5) & 15, year = *dosDate >> 9;
    if (seconds > 29) seconds = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    *dosTime = uint16_t(hours << 11 | minutes << 5 | seconds);
    *dosDate = uint16_t(year << 9 | month << 5 | day);
}

void setOutputFileTime() {
    if (entryFileTime) {
        setFileUtcTime(outputFile, entryFileTime);
        return;
    }
    uint16_t dosDate = localHeader.dosDate, dosTime = localHeader.dosTime;
    clampDosDateTime(&dosDate, &dosTime);
    setFileDosTime(outputFile, dosDate, dosTime);
}

// Stored data goes through the sink a pump chunk at a time; the sink still
// flushes at every 2048 bytes, exactly as a byte-by-byte copy would.
static void copyStored() {
    while (inputCount > 0 || refillInput() > 0) {
        putOutput(inputCursor, uint32_t(inputCount));
        inputCursor += inputCount;
        inputCount = 0;
    }
}

// An entry fails with the file named in text: an AES entry's output is not kept,
// as nothing unauthenticated or damaged of it may stay; any other new file keeps
// what was written. A file it was to replace is never touched.
static void failEntry(int text, bool aesEntry) {
    if (stagingPath[0])
        dropStagingFile();
    else if (aesEntry)
        deleteFile(outputName);
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(text), outputName);
    showFatal(messageBuffer);
}

// Every decoder's result comes here: its data must end exactly where the entry's
// compressed size does and give exactly the uncompressed size the local header
// declares (the header whose compressed size the walk trusts; a builder completes
// the sizes a data descriptor left 0). Bytes a stream leaves unused before the
// entry's end are damage, whatever the method: read on as records, they could
// hold an entry no central directory lists. AE-2 entries carry no CRC: this is
// all that catches their damage.
static void checkDataEnd(bool dataEnded, bool aesEntry) {
    if (!dataEnded || entryOutput != localHeader.uncompressedSize)
        failEntry(CAT_DATA_DAMAGED, aesEntry);
}

static bool dataUsedUp() {
    return inputCount == 0 && inputRemaining == 0;
}

// Methods 14 and 95 decode into a window as large as the stream's dictionary
// (never larger than the entry): a machine that can't give it fails the entry
// with its own message rather than as damaged data.
static bool decodeLzmaEntry(bool aesEntry) {
    int result = localHeader.method == LZMA_METHOD
                     ? lzmaDecodeZipEntry(localHeader.uncompressedSize,
                                          localHeader.flags & LZMA_END_MARKER_FLAG)
                     : xzDecode(localHeader.uncompressedSize);
    if (result == LZMA_DECODE_NO_MEMORY) failEntry(CAT_NO_MEMORY, aesEntry);
    if (result == LZMA_DECODE_UNSUPPORTED) showFatal(catalogueText(CAT_UNSUPPORTED_METHOD));
    return result == LZMA_DECODE_OK;
}

void extractEntry() {
    bool aesEntry = aesActive;
    // The second version of AES entries leaves the CRC to the authentication code.
    crcWanted = !aesEntry || aesField.vendorVersion == 1;
    outputCursor = outputBuffer;
    outputFill = 0;
    entryOutput = 0;
    crcValue = 0xFFFFFFFF;
    inputCount = 0;
    createOutputFile();
    bool dataEnded = true; // each decoder: its data reached its own end
    if (inputRemaining != 0) {
        if (localHeader.method == 0) {
            showStatusText();
            copyStored();
        } else if (localHeader.method == 8) {
            showStatusText();
            dataEnded = inflate() == INFLATE_OK;
        } else if (localHeader.method == LZMA_METHOD || localHeader.method == XZ_METHOD) {
            showStatusText();
            dataEnded = decodeLzmaEntry(aesEntry);
        } else {
            showFatal(catalogueText(CAT_UNSUPPORTED_METHOD));
        }
    }
    dataEnded = dataEnded && dataUsedUp();
    filesUnzipped++;
    if (outputFill > 0) {
        if (crcWanted) crcUpdate(outputBuffer, uint32_t(outputFill));
        checkWrite(writeFile(outputFile, outputBuffer, uint32_t(outputFill)), outputFill);
        entryOutput += uint32_t(outputFill);
    }
    bool authentic = !aesEntry || authenticateAesRest();
    setOutputFileTime();
    // Output the platform gathered may only now reach the disk.
    bool written = closeFile(outputFile);
    outputFile = 0;
    if (!authentic) failEntry(CAT_AUTHENTICATION_FAILED, true);
    checkDataEnd(dataEnded, aesEntry);
    if (!written) {
        dropStagingFile();
        showWriteError();
    }
    crcValue = ~crcValue;
    if (crcWanted && crcValue != localHeader.crc32) {
        dropStagingFile();
        formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_BAD_CRC), outputName,
                   crcValue, localHeader.crc32);
        showFatal(messageBuffer);
    }
    putInPlace();
}
