/*
 * Writes small files into the fixture's directory, reads or overwrites them through file streams,
 * and checks byte counts, positions, sizes and what ends up on disk. Each stream made from a
 * zk::File is owned by a unique_ptr, and the output tests close an inner scope to destroy the
 * stream before they read the file back.
 */
#include "core/files/ZKFile.h"
#include "core/files/ZKInputStreamFile.h"
#include "core/files/ZKOutputStreamFile.h"
#include "IoTestSupport.h"

#include <memory>

namespace {

class StreamTest : public zktest::TempDirTest
{
};

TEST_F(StreamTest, TotalSizeKeepsReadPosition)
{
    writeFile(path("a.bin"), "0123456789");
    std::unique_ptr<zk::InputStream> in(zk::File(path("a.bin")).createInputStream(true));
    ASSERT_TRUE(in);
    char buf[4];
    EXPECT_EQ(in->readBytes(buf, 3), 3u);
    EXPECT_EQ(in->getTotalSize(), 10u);
    EXPECT_EQ(in->getPosition(), 3);
    // Measuring the size must not move the read position: after three bytes the next one has to be
    // '3'.
    EXPECT_EQ(in->readBytes(buf, 1), 1u);
    EXPECT_EQ(buf[0], '3');
}

TEST_F(StreamTest, ShortReadAtEndSetsEndOfFile)
{
    writeFile(path("a.bin"), "abc");
    std::unique_ptr<zk::InputStreamFile> in(zk::File(path("a.bin")).createInputStream(true));
    ASSERT_TRUE(in);
    char buf[16];
    // Asking for 16 bytes of a 3-byte file is no error: the count is short and only the
    // end-of-file state is set.
    EXPECT_EQ(in->readBytes(buf, sizeof buf), 3u);
    EXPECT_TRUE(in->didReachEndOfFile());
    EXPECT_FALSE(in->didAnErrorOccur());
}

TEST_F(StreamTest, SeekPastEndThenReadGivesNothing)
{
    writeFile(path("a.bin"), "abc");
    std::unique_ptr<zk::InputStream> in(zk::File(path("a.bin")).createInputStream(true));
    ASSERT_TRUE(in);
    // The seek itself succeeds with 0; that nothing lies there shows only in the read.
    EXPECT_EQ(in->setPosition(100), 0);
    char buf[4];
    EXPECT_EQ(in->readBytes(buf, 4), 0u);
}

TEST_F(StreamTest, EmptyFileIsMeasuredAgain)
{
    writeFile(path("grow.bin"), "");
    std::unique_ptr<zk::InputStream> in(zk::File(path("grow.bin")).createInputStream(true));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->getTotalSize(), 0u);
    // The file grows while the stream stays open, so a size of 0 must not be remembered as final.
    writeFile(path("grow.bin"), "12345");
    EXPECT_EQ(in->getTotalSize(), 5u);
}

TEST_F(StreamTest, DestroyingOutputStreamFlushes)
{
    {
        std::unique_ptr<zk::OutputStream> out(zk::File(path("o.bin")).createOutputStream(true, true));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->writeBytes("hello", 5), 5u);
        EXPECT_EQ(out->getPosition(), 5);
    }
    EXPECT_EQ(readFile(path("o.bin")), "hello");
}

TEST_F(StreamTest, OverwriteWithoutTruncateKeepsTail)
{
    writeFile(path("o.bin"), "abcdef");
    {
        // The second argument, false here, keeps the old content: only bytes 2 and 3 change, and
        // "ef" stays.
        std::unique_ptr<zk::OutputStream> out(zk::File(path("o.bin")).createOutputStream(true, false));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->setPosition(2), 0);
        EXPECT_EQ(out->writeBytes("XY", 2), 2u);
    }
    EXPECT_EQ(readFile(path("o.bin")), "abXYef");
}

// A full device shows when the buffered bytes are flushed: close() must report it.
TEST_F(StreamTest, CloseReportsFullDevice)
{
    FILE* f = std::fopen("/dev/full", "w");
    if (!f)
        GTEST_SKIP() << "/dev/full not available";
    zk::OutputStreamFile out(f);
    // The four bytes fit in the stdio buffer, so the write still reports success.
    EXPECT_EQ(out.writeBytes("data", 4), 4u);
    EXPECT_FALSE(out.close());
    // The stream counts as closed even though close() failed, so it takes no more bytes.
    EXPECT_EQ(out.writeBytes("more", 4), 0u);
}

} // namespace
