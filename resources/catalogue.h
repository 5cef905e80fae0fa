// The message catalogue: texts and the main dialog template, looked up by index.
#pragma once

#include <stdint.h>

enum CatalogueIndex {
    CAT_INCOMPLETE = 0,
    CAT_INSERT_DISK = 1,
    CAT_INSERT_LAST_DISK = 2,
    CAT_UNSAFE_NAME = 3,
    CAT_WRONG_DISK = 4,
    CAT_NO_PASSWORD = 5,
    CAT_BAD_PASSWORD = 6,
    CAT_NOAUTO = 7,
    CAT_SETUP = 8,
    CAT_AUTO = 9,
    CAT_NEEDS_WIN95 = 10,
    CAT_ABORT_QUESTION = 11,
    CAT_AUTHENTICATION_FAILED = 12,
    CAT_UNZIP_ABORTED = 13,
    CAT_UNSUPPORTED_AES = 14,
    CAT_NO_AES = 15,
    CAT_OVERWRITE_QUESTION = 16,
    CAT_NO_FOLDER = 17,
    CAT_UNDEFINED_VARIABLE = 18,
    CAT_FOLDER_TOO_LONG = 19,
    CAT_UNZIPPED_COUNT = 21,
    CAT_INTRODUCTION = 22,
    CAT_ARCHIVER_NOT_FOUND = 27,
    CAT_CANT_CREATE_FILE = 28,
    CAT_UNSUPPORTED_METHOD = 29,
    CAT_BAD_CRC = 30,
    CAT_INVALID_HEADER = 31,
    CAT_CANT_CREATE_FOLDER = 32,
    CAT_DATA_DAMAGED = 33,
    CAT_UNZIPPING = 34,
    CAT_WRITE_ERROR = 35,
    CAT_READ_ERROR = 36,
    CAT_IO_ERROR = 37,
    CAT_HELP = 38,
    CAT_DAMAGED = 39,
    CAT_PASSWORD_FILE_UNREADABLE = 40,
    CAT_PASSWORD_FILE_NO_LINE = 41,
    CAT_NO_MEMORY = 42,
    CAT_ABOUT = 43,
    CAT_INVALID_DRIVE = 45,
    CAT_BROWSE_TITLE = 48,
    CAT_TEMP = 49,
    CAT_NAMES_TOO_LONG = 50,
    CAT_THIS_FILE = 51,
    CAT_MAIN_DIALOG = 52,
    CAT_SILENT = 53,
    CAT_CANT_START = 54,
    // Only in a language's catalogue (language_choice.h): its password dialog template.
    CAT_PASSWORD_DIALOG = 55,
    CATALOGUE_ENTRY_COUNT = 56,
};

// The catalogue block: its first 5617 bytes take the inflated content, the last two
// hold a canary that an inflation running too far would reach.
const uint32_t CATALOGUE_BLOCK_SIZE = 5619;
const uint32_t CATALOGUE_ROOM = 5617;
const uint8_t CATALOGUE_CANARY[2] = {0xDE, 0xAD};
// What start-up copies of the main dialog template to run it.
const uint32_t DIALOG_BLOCK_SIZE = 1024;
// The zero-filled work buffer the password prompt inflates its template into.
const uint32_t PASSWORD_TEMPLATE_BUFFER_SIZE = 600;

// Entry index (a text, or 52 the main dialog template); no range check.
const char* catalogueText(int index);
extern uint8_t* catalogueBlock; // the inflated catalogue; null until it is loaded
// Where each entry starts in catalogueBlock; written by indexCatalogue.
extern uint32_t catalogueOffsets[CATALOGUE_ENTRY_COUNT];
// Finds the entries of an inflated catalogue of size bytes: the texts in index order,
// each ending with a zero byte, then templateGap bytes (a language's password
// template), then the main dialog template. A text that runs to the end ends there.
void indexCatalogue(const uint8_t* content, uint32_t size, uint32_t templateGap);
