// Message boxes on the terminal: one transcript line per box (caption, icon and
// buttons, text with line feeds shown as \n), answered from a queue of scripted
// answers, then by the user on a terminal, else by the box's default button.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "platform/output_gathering.h"
#include "platform/platform.h"
#include "platform/silent.h"
#include "posix_platform.h"

namespace {
std::deque<std::string> answers; // scripted answers, first to come first
FILE* transcript = nullptr;      // null: standard output
std::string lastText, lastCaption;
unsigned lastStyle;
int shownBoxes;
int boxLimit;        // 0: none; more boxes than this end the process (a script gone wrong)
int boxesUnderLimit; // boxes shown since the limit was set
int repeatLimit;     // 0: none; the same box more often in a row ends the process
int repeats;         // how often in a row the last box was shown

struct ButtonSet {
    const char* name;
    int answers[3];
};
const ButtonSet buttonSets[] = {
    {"ok", {ANSWER_OK}},
    {"ok-cancel", {ANSWER_OK, ANSWER_CANCEL}},
    {"abort-retry-ignore", {ANSWER_ABORT, ANSWER_RETRY, ANSWER_IGNORE}},
    {"yes-no-cancel", {ANSWER_YES, ANSWER_NO, ANSWER_CANCEL}},
    {"yes-no", {ANSWER_YES, ANSWER_NO}},
};
const char* answerNames[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};

int answerByName(const std::string& word) {
    for (int i = 1; i <= 7; i++)
        if (word == answerNames[i]) return i;
    return 0;
}

bool offered(const ButtonSet& set, int answer) {
    for (int a : set.answers)
        if (a == answer) return true;
    return false;
}

std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p; p++) {
        if (*p == '\n') out += "\\n";
        else if (*p == '\\') out += "\\\\";
        else out += *p;
    }
    return out;
}

// "ok insert A:2" answers OK after putting medium 2 (counted from 1) into drive A.
// The disk goes in only with an answer the box takes: an answer that does not fit
// is ignored whole, and the message says so.
int takeScripted(const ButtonSet& set) {
    while (!answers.empty()) {
        std::string line = answers.front();
        answers.pop_front();
        std::string word = line.substr(0, line.find(' '));
        int answer = answerByName(word);
        // "#n": the n-th button of whatever box comes (counted round), for scripts
        // that cannot know which box is next, such as a fuzzer's.
        if (word.size() == 2 && word[0] == '#' && word[1] >= '1' && word[1] <= '9') {
            int buttons = set.answers[2] ? 3 : set.answers[1] ? 2 : 1;
            answer = set.answers[(word[1] - '1') % buttons];
        }
        size_t insert = line.find(" insert ");
        char letter = 0;
        size_t index = 0;
        if (insert != std::string::npos) {
            std::string medium = line.substr(insert + 8);
            if (medium.size() >= 3 && medium[1] == ':' &&
                medium.find_first_not_of("0123456789", 2) == std::string::npos) {
                letter = medium[0];
                index = strtoul(medium.c_str() + 2, nullptr, 10);
            }
            if (index < 1) {
                fprintf(stderr, "sfxrun: scripted answer '%s' names no medium (X:n); ignored\n",
                        line.c_str());
                continue;
            }
        }
        if (!offered(set, answer)) {
            fprintf(stderr, "sfxrun: scripted answer '%s' does not fit the box; ignored%s\n",
                    line.c_str(), letter ? ", no disk inserted" : "");
            continue;
        }
        if (letter) insertMedium(letter, index - 1);
        return answer;
    }
    return 0;
}

int askTerminal(const ButtonSet& set) {
    if (!isatty(0)) return 0;
    for (;;) {
        fprintf(stderr, "answer (%s)? ", set.name);
        char line[64];
        if (!fgets(line, sizeof line, stdin)) return 0;
        std::string word(line);
        while (!word.empty() && (word.back() == '\n' || word.back() == ' ')) word.pop_back();
        int answer = answerByName(word);
        if (offered(set, answer)) return answer;
    }
}
} // namespace

void queueAnswers(const std::string& commaSeparated) {
    size_t start = 0;
    while (start <= commaSeparated.size()) {
        size_t end = commaSeparated.find(',', start);
        if (end == std::string::npos) end = commaSeparated.size();
        if (end > start) answers.push_back(commaSeparated.substr(start, end - start));
        start = end + 1;
    }
}

void clearAnswers() { answers.clear(); }
void limitRepeatedBoxes(int most) { repeatLimit = most; }
void limitBoxes(int most) {
    boxLimit = most;
    boxesUnderLimit = 0;
}
void setTranscript(FILE* stream) { transcript = stream; }
const std::string& lastBoxText() { return lastText; }
const std::string& lastBoxCaption() { return lastCaption; }
unsigned lastBoxStyle() { return lastStyle; }
int boxCount() { return shownBoxes; }

FILE* transcriptStream() { return transcript ? transcript : stdout; }

int takeAnswer(unsigned style) {
    const ButtonSet& set = buttonSets[(style & 0xF) <= 4 ? (style & 0xF) : 0];
    int answer = takeScripted(set);
    if (!answer) answer = askTerminal(set);
    if (!answer) answer = set.answers[(style & BOX_DEFBUTTON2) && set.answers[1] ? 1 : 0];
    return answer;
}

const char* answerName(int answer) { return answer >= 1 && answer <= 7 ? answerNames[answer] : ""; }

int showMessageBox(const char* text, const char* caption, unsigned style) {
    writeOutGathered(0);
    const ButtonSet& set = buttonSets[(style & 0xF) <= 4 ? (style & 0xF) : 0];
    const char* icon = (style & 0xF0) == BOX_ICONERROR      ? "error"
                       : (style & 0xF0) == BOX_ICONQUESTION ? "question"
                                                            : "none";
    // Not shown: the transcript tells what would have been, marked as such.
    if (silentMode) {
        int answer = silentAnswer(style);
        fprintf(transcriptStream(), "silent [%s] %s %s: %s -> %s\n", caption, icon, set.name,
                escaped(text).c_str(), answerNames[answer]);
        return answer;
    }
    repeats = lastText == text && lastCaption == caption && lastStyle == style ? repeats + 1 : 1;
    lastText = text;
    lastCaption = caption;
    lastStyle = style;
    shownBoxes++;
    if ((boxLimit && ++boxesUnderLimit > boxLimit) || (repeatLimit && repeats > repeatLimit)) {
        fprintf(stderr, "sfxrun: too many message boxes (the last: %s); nobody answers them\n",
                escaped(text).c_str());
        exit(3);
    }
    FILE* out = transcriptStream();
    clearProgressLine();
    fprintf(out, "box [%s] %s %s: %s", caption, icon, set.name, escaped(text).c_str());
    fflush(out);
    int answer = takeAnswer(style);
    fprintf(out, " -> %s\n", answerNames[answer]);
    fflush(out);
    return answer;
}
