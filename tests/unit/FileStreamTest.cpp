// The host's file stream serves reads from its own buffer; every mix of
// reads and seeks must give what the file holds, where a plain file would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "FileStream.h"

namespace {

// Gives each test its own temporary file of known bytes, with a copy in bytes_ to compare against.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::TempDir() + "tarnpcx-file-stream-XXXXXX";
        // mkstemp replaces the X characters in place, so path_ can only be taken from name after
        // this call.
        const int fd = ::mkstemp(name.data());
        ASSERT_GE(fd, 0);
        path_ = name;
        uint32_t state = 7;
        // Three full buffers and a remainder make the reads cross buffer borders and end in a
        // partly filled buffer.
        bytes_.resize(3 * hostkit::FileStream::kBufferBytes + 123);
        for (uint8_t& b : bytes_) {
            state = state * 1103515245u + 12345u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            b = static_cast<uint8_t>(state >> 24);
        }
        ASSERT_EQ(::write(fd, bytes_.data(), bytes_.size()), static_cast<ssize_t>(bytes_.size()));
        ::close(fd);
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::string path_;
    std::vector<uint8_t> bytes_;
};

TEST_F(FileStreamTest, ReadsAndSeeksInAnyMixGiveTheFilesBytes) {
    hostkit::FileStream stream(path_);
    ASSERT_TRUE(stream.good());
    const auto size = static_cast<int64_t>(bytes_.size());
    const auto buffer = static_cast<int32_t>(hostkit::FileStream::kBufferBytes);
    // Sizes just below, at and above half a buffer and a whole one, up to 3 * buffer, which still
    // fits in got.
    const int32_t counts[] = {1, 2, 4095, buffer / 2 - 1, buffer / 2, buffer - 1, buffer + 7, 3 * buffer};
    int64_t at = 0;  // where a plain file would stand
    // The fixed seed repeats the same 3000 steps on each run, so a reported step number can be
    // reproduced.
    uint32_t state = 99;
    std::vector<uint8_t> got(4 * hostkit::FileStream::kBufferBytes);
    for (int step = 0; step < 3000; ++step) {
        state = state * 1103515245u + 12345u;
        const uint32_t pick = state >> 16;
        if (pick % 4 != 0) {
            const int32_t count = counts[pick / 4 % (sizeof counts / sizeof counts[0])];
            // A read near the end is cut to what is left: 10 bytes before the end, a request for
            // 4095 gives 10, and at the end it gives 0.
            const int64_t expected = std::min<int64_t>(count, std::max<int64_t>(0, size - at));
            ASSERT_EQ(stream.read(got.data(), count), expected) << "step " << step << " at " << at;
            for (int64_t i = 0; i < expected; ++i) {
                ASSERT_EQ(got[static_cast<std::size_t>(i)], bytes_[static_cast<std::size_t>(at + i)])
                    << "step " << step << " byte " << i;
            }
            at += expected;
            continue;
        }
        // Near where it stands, back and forth, from each origin.
        const int32_t origin = static_cast<int32_t>(pick / 4 % 3);
        const int64_t base = origin == 0 ? 0 : origin == 1 ? at : size;
        // Moves by -97000 to 97000 bytes in steps of 97, clamped to the file, so no seek in this
        // loop is expected to fail.
        const int64_t target = std::min<int64_t>(size, std::max<int64_t>(0, at + static_cast<int32_t>(pick % 2001) * 97 - 97000));
        ASSERT_EQ(stream.seek(static_cast<int32_t>(target - base), origin), target) << "step " << step;
        at = target;
    }
}

TEST_F(FileStreamTest, ASeekBeforeTheStartFailsAndOpenStartsAgain) {
    hostkit::FileStream stream(path_);
    uint8_t first[3] = {};
    ASSERT_EQ(stream.read(first, 3), 3);
    // The stream stands at 3, so going back 4 would land before the start.
    EXPECT_EQ(stream.seek(-4, 1), -1);
    EXPECT_EQ(stream.seek(0, 1), 3) << "a failed seek stays where it was";
    EXPECT_EQ(stream.seek(-1, 2), static_cast<int32_t>(bytes_.size() - 1));
    stream.close();
    uint8_t byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0) << "closed";
    ASSERT_EQ(stream.open(0), 1);
    ASSERT_EQ(stream.read(&byte, 1), 1);
    EXPECT_EQ(byte, bytes_[0]);
    ASSERT_EQ(stream.open(0), 1);
    ASSERT_EQ(stream.read(&byte, 1), 1);
    // The stream stood at 1 after the read above, so without a rewind this would be bytes_[1].
    EXPECT_EQ(byte, bytes_[0]) << "open again while open";
}

TEST(FileStream, AFileThatCannotBeOpenedSaysWhy) {
    // The constructor does not report the failure by throwing; good() and error() carry it, and
    // later reads and seeks fail quietly.
    hostkit::FileStream stream("/nonexistent/tarnpcx/file.pcx");
    EXPECT_FALSE(stream.good());
    EXPECT_FALSE(stream.error().empty());
    uint8_t byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0);
    EXPECT_EQ(stream.seek(0, 0), -1);
}

}  // namespace
