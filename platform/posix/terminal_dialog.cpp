// The main dialog on the terminal, for sfxrun: it names the file and the folder,
// asks before it unzips (unless in unattended mode), runs the Unzip command and
// prints its result. On a terminal the status text and a progress bar share one
// line, moved by the same 64 KiB steps that move the meter; elsewhere each status
// text is a plain line. The password prompt reads the terminal without echo, or
// (for tests) a host file standing in for what is typed; sfxrun's --password-file
// is the engine's password file instead, which the prompt never asks past.
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "extract/unzip_command.h"
#include "faults.h"
#include "installer/installer.h"
#include "pipeline/abort.h"
#include "pipeline/decryption.h"
#include "pipeline/output_sink.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "platform/silent.h"
#include "platform/text.h"
#include "posix_platform.h"
#include "resources/catalogue.h"
#include "startup/folders.h"
#include "startup/password_file.h"
#include "startup/process_state.h"

namespace {
const uint32_t STATUS_SIZE = 272; // "Unzipping " in a language, and a name of 200 bytes
const uint32_t TEXT_SIZE = 500;
const uint32_t PASSWORD_LIMIT = 254; // what the dialog's edit field hands over
const int BAR_WIDTH = 30;

std::string passwordFile; // what is typed, from a host file; empty: the terminal
bool progressLineOpen;    // the bar line is on the screen and not ended yet
uint32_t meterPosition;   // the percentage the bar shows
char status[STATUS_SIZE]; // the status text last shown

bool onTerminal() {
    return isatty(fileno(transcriptStream())) != 0;
}

void drawBar() {
    FILE* out = transcriptStream();
    uint32_t shown = meterPosition > 100 ? 100 : meterPosition;
    int filled = int(shown) * BAR_WIDTH / 100;
    fprintf(out, "\r[%.*s%*s] %3u%%  %s\033[K", filled, "##############################",
            BAR_WIDTH - filled, "", shown, status);
    fflush(out);
    progressLineOpen = true;
}

bool readHiddenLine(std::string& line) {
    termios saved;
    bool hidden = tcgetattr(0, &saved) == 0;
    if (hidden) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(0, TCSAFLUSH, &quiet);
    }
    char buffer[1024];
    bool got = fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (hidden) tcsetattr(0, TCSAFLUSH, &saved);
    fputc('\n', stderr);
    if (!got) return false;
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

// Empty text keeps the prompt open on the terminal; from a file it cancels.
bool typedPassword(std::string& typed) {
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile, std::ios::binary);
        if (!in || !std::getline(in, typed)) return false;
        if (!typed.empty() && typed.back() == '\r') typed.pop_back();
        return !typed.empty();
    }
    if (!isatty(0)) return false;
    do {
        fprintf(stderr, "This self-extracting Zip file is password protected.\npassword: ");
        if (!readHiddenLine(typed)) return false;
    } while (typed.empty());
    return true;
}
} // namespace

void setTypedPasswordFile(const std::string& path) {
    passwordFile = path;
}

void clearProgressLine() {
    if (!progressLineOpen) return;
    fputs("\n", transcriptStream());
    progressLineOpen = false;
}

void registerMeterClass() {}
bool pollAbort() {
    return failsNow(FAULT_ABORT_POLL);
}

// A silent run has neither dialog nor meter: no status and no bar.
void showProgressStep(uint32_t percent) {
    if (silentMode) return;
    meterPosition = percent & 0xFFFF;
    if (onTerminal()) drawBar();
}

void showProgressBeforeQuestion(uint32_t percent) {
    showProgressStep(percent);
}

void showStatusText() {
    if (silentMode) return;
    formatText(status, STATUS_SIZE, catalogueText(CAT_UNZIPPING), fileNamePart(outputName));
    if (onTerminal())
        drawBar();
    else
        fprintf(transcriptStream(), "status: %s\n", status);
}

bool askPassword() {
    if (!passwordToAsk()) return true;
    std::string typed;
    if (!typedPassword(typed)) return false;
    if (typed.size() > PASSWORD_LIMIT) typed.resize(PASSWORD_LIMIT);
    freeBlock(password);
    password = static_cast<char*>(allocZeroed(uint32_t(typed.size()) + 1));
    if (!password) return false;
    typed.copy(password, typed.size());
    return true;
}

void runMainDialog(const void*) {
    FILE* out = transcriptStream();
    char text[TEXT_SIZE];
    formatIntroduction(text, TEXT_SIZE);
    fprintf(out, "dialog: %s\n", text);
    resolveUnzipFolder();
    fprintf(out, "folder: %s\n", unzipFolder);
    if (!autoMode) {
        fputs("unzip?", out);
        fflush(out);
        int answer = takeAnswer(BOX_YESNO);
        fprintf(out, " -> %s\n", answerName(answer));
        if (answer != ANSWER_YES) return;
    }
    if (!checkUnzipFolder() || !askPassword()) return;
    meterPosition = 0;
    status[0] = 0;
    int result = runUnzipRun();
    meterPosition = 100;
    if (progressLineOpen) drawBar();
    clearProgressLine();
    formatUnzipResult(result, text, TEXT_SIZE);
    fprintf(out, "status: %s\n", text);
    if (result == 0 && !autoMode && !commandFollows()) showMessageBox(text, SFX_CAPTION, BOX_OK);
}
