// Settings of the POSIX platform layer: the Windows-like namespace it presents
// (drive letters mapped to host folders, simulated drive types and volume labels),
// the module path, code page, Windows folder, message box answers and faults.
// sfxrun and the tests set these before they call into the engine.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

struct PosixMedia {
    std::string hostFolder; // what the drive shows while this medium is in it
    std::string label;      // its volume label; empty: no label
    bool hasLabel = false;
};

struct PosixDrive {
    std::vector<PosixMedia> media; // one for a fixed drive, several for a disk set
    size_t inserted = 0;           // index of the medium in the drive
    unsigned type = 3;             // GetDriveTypeA value: 2 removable, 3 fixed
};

// Z: is "/" unless remapped. Letters are upper case.
void mapDrive(char letter, const std::string& hostFolder, unsigned type = 3);
// Adds a medium to a drive (the first one added is in the drive).
void addDriveMedium(char letter, const std::string& hostFolder, const std::string* label);
void insertMedium(char letter, size_t index);
void clearDrives();

// Windows form of a host path (longest mapped prefix, else Z:).
std::string windowsPathOf(const std::string& hostPath);
// Host form of a Windows path; false when its drive is not mapped.
bool hostPathOf(const char* windowsPath, std::string& hostPath);
// The same, with what the lookup learned on the way: whether the path exists, and
// its lstat when one was made.
struct HostLookup {
    std::string path;
    enum { ABSENT, PRESENT, UNKNOWN } presence = UNKNOWN;
    bool statted = false; // st holds the path's lstat
    struct stat st;
};
bool lookUpHostPath(const char* windowsPath, HostLookup& lookup);

// A name of the Windows side (ANSI code page) as a host name (UTF-8), and back;
// a host name the code page cannot hold stays as it is.
std::string hostNameOf(const std::string& ansi);
std::string ansiNameOf(const std::string& host);

void setModulePath(const std::string& hostPath);
void setCommandLine(const std::string& line);
void setCodePage(uint32_t codePage);
void setWindowsFolderPath(const std::string& windowsPath); // empty: the call fails
void setPlatformVersion(uint32_t version);
// A fake clock for tests: each reading is this many milliseconds after the one
// before. 0: the real clock.
void setClockStep(uint32_t milliseconds);

// Message boxes: each is printed as one transcript line; answers come from the
// queue, then (on a terminal) from the user, else the box's default button. A
// queued "#n" answers with the n-th button of whichever box comes.
void queueAnswers(const std::string& commaSeparated);
void clearAnswers();
// More than most boxes from now on end the process (exit code 3): a scripted run
// that loops on a prompt stops instead of hanging. 0: no limit.
void limitBoxes(int most);
// The same box shown more than most times in a row ends the process (exit code 3):
// a prompt that nobody can answer otherwise comes back for ever. 0: no limit.
void limitRepeatedBoxes(int most);
void setTranscript(FILE* stream);
// The text of the last box shown (for tests).
const std::string& lastBoxText();
const std::string& lastBoxCaption();
unsigned lastBoxStyle();
int boxCount();
// Where box lines (and the terminal dialog's lines) go: the transcript, or stdout.
FILE* transcriptStream();
// An answer for a box of this style: scripted, else from the terminal, else the
// default button. The dialog's own questions use it too.
int takeAnswer(unsigned style);
const char* answerName(int answer);

// The terminal dialog: a host file whose first line stands for what is typed at
// the password prompt (tests; sfxrun's --password-file names the engine's password
// file instead); the progress line it keeps on a terminal, which a box line first ends.
void setTypedPasswordFile(const std::string& path);
void clearProgressLine();

// Fault injection for tests: the n-th write from now (1 = the next) fails, or,
// with shortByOne, writes one byte less than asked. 0 clears it. The other kinds
// of fault (reads, creations, memory, a full disk) are in faults.h.
void failWriteAt(int n, bool shortByOne);

// A network share "\\server\share" served by a host folder.
void mapShare(const std::string& serverAndShare, const std::string& hostFolder);
void clearShares();

// The installer's program: printed always, started on the host only after this
// (sfxrun --run).
void setRunPrograms(bool run);
