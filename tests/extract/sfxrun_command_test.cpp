// sfxrun's own refusals, before any engine runs: a file it can't open says why,
// a file without a record says that.
#include <fstream>
#include <sstream>

#include "extract_harness.h"

namespace {

TEST(SfxrunCommand, NamesWhyAFileCannotBeRun) {
    char pattern[] = "/tmp/sfxcommand.XXXXXX";
    std::string root = mkdtemp(pattern);
    std::ofstream(root + "/plain.exe") << "no record in here";
    struct Case {
        std::string file, says;
    };
    const Case cases[] = {
        {root + "/missing.exe", "sfxrun: can't open " + root + "/missing.exe: No such file or directory"},
        {root, "sfxrun: can't open " + root + ": Is a directory"},
        {root + "/plain.exe",
         "sfxrun: " + root + "/plain.exe has no self-extractor configuration record"},
    };
    for (const Case& c : cases) {
        std::string err = root + "/stderr";
        EXPECT_EQ(runCommand(std::string(SFXRUN_PATH) + " " + shellQuoted(c.file) +
                             " </dev/null >/dev/null 2>" + shellQuoted(err)),
                  2);
        std::stringstream said;
        said << std::ifstream(err).rdbuf();
        EXPECT_EQ(said.str(), c.says + "\n") << c.file;
    }
    runCommand("rm -rf " + shellQuoted(root));
}

} // namespace
