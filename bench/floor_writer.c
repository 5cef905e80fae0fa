/* floor_writer: the floor of the end-to-end benchmark under Wine. It makes the
 * folders and files a manifest lists, with the same number of bytes each, through
 * the plain calls any extractor needs (CreateDirectoryA, CreateFileA, WriteFile in
 * 64 KiB pieces, SetFileTime, CloseHandle) and nothing else: no decoding, no
 * lookups, no window, no message queue. What the stub takes beyond this program's
 * time under the same Wine is its own overhead.
 *
 * Usage: floor_writer MANIFEST FOLDER
 * MANIFEST holds one line per item, folders before what they hold, names relative
 * to FOLDER with '/' between components:
 *   D name          a folder
 *   F size name     a file of size bytes
 * FOLDER must exist. Exit code 0, or 1 with a message naming what failed. A bench
 * tool, not shipped: it uses the C runtime for the manifest.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define PIECE (64 * 1024)

static char piece[PIECE];

static int fail(const char* what, const char* name) {
    fprintf(stderr, "floor_writer: %s %s (error %lu)\n", what, name, (unsigned long)GetLastError());
    return 1;
}

/* FOLDER\name with backslashes, or 0 when it does not fit. */
static int joinPath(char* out, size_t size, const char* folder, const char* name) {
    size_t folderLength = strlen(folder), nameLength = strlen(name);
    if (folderLength + 1 + nameLength + 1 > size) return 0;
    memcpy(out, folder, folderLength);
    out[folderLength] = '\\';
    for (size_t i = 0; i <= nameLength; i++)
        out[folderLength + 1 + i] = name[i] == '/' ? '\\' : name[i];
    return 1;
}

static int writeFile(const char* path, unsigned long long size, const FILETIME* time) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return fail("cannot create", path);
    while (size > 0) {
        DWORD count = size < PIECE ? (DWORD)size : PIECE, written = 0;
        if (!WriteFile(file, piece, count, &written, NULL) || written != count) {
            CloseHandle(file);
            return fail("cannot write", path);
        }
        size -= count;
    }
    if (!SetFileTime(file, NULL, NULL, time)) {
        CloseHandle(file);
        return fail("cannot set the time of", path);
    }
    if (!CloseHandle(file)) return fail("cannot close", path);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: floor_writer MANIFEST FOLDER\n");
        return 1;
    }
    FILE* manifest = fopen(argv[1], "r");
    if (!manifest) return fail("cannot open", argv[1]);
    for (size_t i = 0; i < PIECE; i++)
        piece[i] = (char)(i * 7 + 1);
    /* Any fixed time costs the same as the entries' own. */
    FILETIME time = {0, 0x01C00000u};
    char line[1024], path[MAX_PATH];
    int status = 0;
    unsigned long lineNumber = 0;
    while (status == 0 && fgets(line, sizeof line, manifest)) {
        lineNumber++;
        size_t length = strcspn(line, "\r\n");
        if (line[length] == 0 && !feof(manifest)) {
            fprintf(stderr, "floor_writer: line %lu is too long\n", lineNumber);
            status = 1;
            break;
        }
        line[length] = 0;
        unsigned long long size = 0;
        int nameAt = 0;
        if (line[0] == 'D' && line[1] == ' ')
            nameAt = 2;
        else if (line[0] != 'F' || sscanf(line, "F %llu %n", &size, &nameAt) != 1)
            nameAt = 0;
        if (nameAt == 0) {
            fprintf(stderr, "floor_writer: line %lu is neither \"D name\" nor \"F size name\"\n",
                    lineNumber);
            status = 1;
            break;
        }
        if (!joinPath(path, sizeof path, argv[2], line + nameAt)) {
            fprintf(stderr, "floor_writer: line %lu: the path is too long\n", lineNumber);
            status = 1;
        } else if (line[0] == 'D') {
            if (!CreateDirectoryA(path, NULL)) status = fail("cannot make the folder", path);
        } else {
            status = writeFile(path, size, &time);
        }
    }
    fclose(manifest);
    return status;
}
