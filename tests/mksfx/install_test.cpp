// The installed tools: cmake --install (what make install runs) puts mksfx,
// sfxrun and both stubs under PREFIX, staged under DESTDIR; the installed mksfx
// finds the installed stub by itself, also after the tree has been moved.
#include "mksfx_test_support.h"

namespace {

TEST_F(MksfxTest, InstalledMksfxFindsItsStub) {
    CommandResult installed = shell(std::string("DESTDIR=stage cmake --install ") +
                                    quote(NATIVE_BUILD_DIR) + " --prefix /opt/tarvix");
    ASSERT_EQ(installed.status, 0) << installed.output;
    std::string prefix = folder + "/stage/opt/tarvix";
    EXPECT_EQ(shell("cmp " + quote(stub) + " stage/opt/tarvix/share/tarvix/sfxstub.exe").status, 0);
    EXPECT_EQ(shell("test -s stage/opt/tarvix/share/tarvix/sfxstub64.exe").status, 0);
    CommandResult version = shell("stage/opt/tarvix/bin/mksfx --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find("stub: " + prefix + "/share/tarvix/sfxstub.exe\n"),
              std::string::npos)
        << version.output;

    ASSERT_EQ(shell("mv stage/opt/tarvix moved").status, 0);
    CommandResult built = shell("moved/bin/mksfx --quiet --out out.exe files");
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_NE(shell("moved/bin/mksfx --version")
                  .output.find("stub: " + folder + "/moved/share/tarvix/sfxstub.exe"),
              std::string::npos);
    CommandResult unzipped = shell("mkdir target && moved/bin/sfxrun --drive C=target out.exe "
                                   "'/AUTO C:\\x' </dev/null");
    EXPECT_NE(unzipped.output.find("unzipped successfully"), std::string::npos) << unzipped.output;
    EXPECT_EQ(shell("diff -r files target/x/files").status, 0);
}

} // namespace
