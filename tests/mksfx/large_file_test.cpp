// A file of 100 MB (text that deflate shrinks to about a third, so that both
// the compressor and the engine's decoder do real work) goes through the whole
// path: mksfx, the three readers and mksfx --test, and sfxrun back into a tree.
// Level 1 keeps the build to a few seconds; the levels' output is tested elsewhere.
#include "mksfx_test_support.h"

namespace {

TEST_F(MksfxTest, HundredMegabyteFile) {
    ASSERT_EQ(trees("make large tree").status, 0);
    CommandResult built = mksfx("--level 1 --quiet --out out.exe tree");
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(built.output, "");
    expectReadersAccept("out.exe", "");
    expectEngineReproduces("out.exe", "tree", "");
}

} // namespace
