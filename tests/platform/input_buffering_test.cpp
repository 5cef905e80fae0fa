// The archive's reads are served from a piece read ahead: whatever mix of reads
// and seeks the engine makes, on one file or two at once, it must see exactly the
// bytes and positions that unbuffered calls would give. A model of the file is
// the judge; the mix is drawn from a fixed seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/input_buffering.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

namespace {

struct ModelFile {
    const std::string* bytes;
    int64_t position = 0;

    int32_t read(std::string& out, uint32_t count) {
        out.clear();
        if (position < int64_t(bytes->size())) out = bytes->substr(size_t(position), count);
        position += int64_t(out.size());
        return int32_t(out.size());
    }
    int32_t seek(int32_t offset, SeekOrigin origin) {
        int64_t base = origin == SEEK_FROM_START     ? 0
                       : origin == SEEK_FROM_CURRENT ? position
                                                     : int64_t(bytes->size());
        if (base + offset < 0) return -1;
        position = base + offset;
        return int32_t(position);
    }
};

struct InputBuffering : ::testing::Test {
    std::string root, content;
    void SetUp() override {
        char pattern[] = "/tmp/sfxinput.XXXXXX";
        root = mkdtemp(pattern);
        std::mt19937 random(7);
        content.resize(3 * INPUT_PIECE_SIZE + 1234);
        for (char& c : content)
            c = char(random());
        std::ofstream(root + "/data.bin", std::ios::binary) << content;
        clearDrives();
        mapDrive('C', root);
    }
    void TearDown() override {
        clearDrives();
        std::system(("rm -rf " + root).c_str());
    }
};

TEST_F(InputBuffering, ReadsAndSeeksOnTwoFilesMatchTheModel) {
    FileHandle files[2] = {openFileRead("C:\\data.bin", true), openFileRead("C:\\data.bin", true)};
    ASSERT_NE(files[0], FILE_ERROR);
    ASSERT_NE(files[1], FILE_ERROR);
    ModelFile models[2] = {{&content}, {&content}};
    std::mt19937 random(11);
    const uint32_t sizes[] = {0,
                              1,
                              4,
                              26,
                              2048,
                              5000,
                              INPUT_PIECE_SIZE - 1,
                              INPUT_PIECE_SIZE,
                              INPUT_PIECE_SIZE + 3,
                              2 * INPUT_PIECE_SIZE};
    std::vector<char> buffer(3 * INPUT_PIECE_SIZE);
    for (int step = 0; step < 4000; step++) {
        SCOPED_TRACE(step);
        int which = random() % 8 == 0 ? 1 : 0; // mostly one file, now and then the other
        FileHandle file = files[which];
        ModelFile& model = models[which];
        if (random() % 3) {
            uint32_t count = sizes[random() % (sizeof sizes / sizeof sizes[0])];
            std::string expected;
            int32_t expectedCount = model.read(expected, count);
            int32_t got = readFile(file, buffer.data(), count);
            ASSERT_EQ(got, expectedCount);
            ASSERT_EQ(std::string(buffer.data(), size_t(got)), expected);
        } else {
            SeekOrigin origin = SeekOrigin(random() % 3);
            // Small moves that stay in the piece, large ones that leave it, some
            // before the start of the file.
            int32_t offset = random() % 2 ? int32_t(random() % 200) - 100
                                          : int32_t(random() % (4 * INPUT_PIECE_SIZE)) -
                                                int32_t(INPUT_PIECE_SIZE);
            if (origin == SEEK_FROM_START && offset < 0 && random() % 2) offset = -offset;
            ASSERT_EQ(seekFile(file, offset, origin), model.seek(offset, origin))
                << "origin " << origin << " offset " << offset;
        }
    }
    EXPECT_TRUE(closeFile(files[0]));
    EXPECT_TRUE(closeFile(files[1]));
}

// A handle number used again after a close must not see the old file's bytes.
TEST_F(InputBuffering, AClosedFileLeavesNothingBehind) {
    std::ofstream(root + "/other.bin", std::ios::binary) << "other bytes";
    FileHandle first = openFileRead("C:\\data.bin", true);
    char head[4];
    ASSERT_EQ(readFile(first, head, 4), 4);
    ASSERT_TRUE(closeFile(first));
    FileHandle second = openFileRead("C:\\other.bin", true);
    ASSERT_EQ(second, first); // the descriptor comes back
    char text[32] = {};
    EXPECT_EQ(readFile(second, text, sizeof text), 11);
    EXPECT_STREQ(text, "other bytes");
    EXPECT_TRUE(closeFile(second));
}

} // namespace
