// sfxrun's scripted answers: "ok insert A:n" changes the disk only when the box
// takes the answer; an answer that does not fit is ignored whole, and says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

namespace {

struct ScriptedAnswers : ::testing::Test {
    std::string root;
    void SetUp() override {
        char pattern[] = "/tmp/sfxanswers.XXXXXX";
        root = mkdtemp(pattern);
        mkdir((root + "/one").c_str(), 0777);
        mkdir((root + "/two").c_str(), 0777);
        clearDrives();
        clearAnswers();
        std::string first = "PKBACK# 001", second = "PKBACK# 002";
        addDriveMedium('A', root + "/one", &first);
        addDriveMedium('A', root + "/two", &second);
        setTranscript(tmpfile());
    }
    void TearDown() override {
        clearDrives();
        clearAnswers();
        setTranscript(nullptr);
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string labelOfA() {
        char label[33] = {};
        return volumeLabel("A:\\", label, 32) ? label : "";
    }
};

TEST_F(ScriptedAnswers, InsertGoesWithTheAnswerOrNotAtAll) {
    struct Case {
        const char* script;
        unsigned style;
        int answer;          // what the box returns
        const char* label;   // A:'s label after the box
        const char* message; // what sfxrun says on stderr, or ""
    };
    const Case cases[] = {
        {"ok insert A:2", BOX_OKCANCEL, ANSWER_OK, "PKBACK# 002", ""},
        {"ok insert A:2", BOX_YESNO, ANSWER_YES, "PKBACK# 001",
         "scripted answer 'ok insert A:2' does not fit the box; ignored, no disk inserted"},
        {"retry insert A:2", BOX_ABORTRETRYIGNORE, ANSWER_RETRY, "PKBACK# 002", ""},
        {"ok insert A:x", BOX_OKCANCEL, ANSWER_OK, "PKBACK# 001",
         "scripted answer 'ok insert A:x' names no medium (X:n); ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        insertMedium('A', 0);
        clearAnswers();
        queueAnswers(c.script);
        testing::internal::CaptureStderr();
        int answer = showMessageBox("Insert disk 2", "Tarvix Self-Extractor", c.style);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer); // the default button when the script does not fit
        EXPECT_EQ(labelOfA(), c.label);
        if (*c.message)
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
}

} // namespace
