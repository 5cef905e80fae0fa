// A file of 100 MB (text that deflate shrinks to about a third, so that both
// the compressor and the engine's decoder do real work) goes through the whole
// path: mksfx, the three readers and mksfx --test, and sfxrun back into a tree.
// Level 1 keeps the build to a few seconds; the levels' output is tested elsewhere.
// Beside it, a file too large to share the compressing threads' window.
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

// A file larger than the window of files in flight is compressed alone, between
// small files that go on several threads; the archive is the one of one thread.
// Stored from a sparse file, so that the time goes to the bytes, not to deflate.
TEST_F(MksfxTest, FileLargerThanTheCompressionWindow) {
    ASSERT_EQ(trees("make many tree").status, 0);
    ASSERT_EQ(shell("truncate -s 150M tree/d08/sparse.bin").status, 0);
    for (const char* threads : {"1", "4"}) {
        CommandResult built = mksfx(std::string("--level 0 --quiet --threads ") + threads +
                                    " --out out" + threads + ".exe tree");
        ASSERT_EQ(built.status, 0) << built.output;
    }
    EXPECT_EQ(shell("cmp out1.exe out4.exe").status, 0);
    EXPECT_EQ(shell("unzip -tq out4.exe").status, 0);
}

} // namespace
