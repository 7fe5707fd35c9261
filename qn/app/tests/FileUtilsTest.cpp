/*
 * Checks on real files how a cache file name is built from a source file, and which files a
 * command line text yields. Each test writes its inputs into a temporary folder that the fixture
 * makes before it and deletes after it. The naming test also sets the time zone and the
 * modification times itself, so the expected names can stand as constants. The command line test
 * briefly moves the working directory of the whole process.
 */
#include "qn/app/QNFileUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>

namespace {

// A folder of its own for each test, gone afterwards.
class FileUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This only picks an unused name, so the folder must still be created; if that fails,
        // GoogleTest skips the test body.
        folder = juce::File::createTempFile("qn-files");
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File makeFile(const juce::String& name, size_t bytes)
    {
        juce::File file = folder.getChildFile(name);
        juce::MemoryBlock data(bytes, true);
        // ASSERT would not compile here, because it returns without a value and this function
        // returns a File.
        EXPECT_TRUE(file.replaceWithData(data.getData(), data.getSize()));
        return file;
    }

    juce::File folder;
};

// The time zone of the test, restored afterwards: three hours east of UTC, no daylight saving.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The text is copied because setenv may invalidate the pointer from getenv. An empty
        // optional means TZ was not set, which differs from set but empty.
        if (const char* old = std::getenv("TZ"))
            previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (previous)
            setenv("TZ", previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous;
};

TEST_F(FileUtilsTest, CacheNamesStampTheLocalModificationTimeAndSize)
{
    // POSIX zone signs run backwards, so -3 is east of UTC. The zone must be set before mktime:
    // 09:07:03 here is 06:07:03 UTC, and a name stamped in UTC would show hour 6.
    ScopedTimeZone zone("XYZ-3");
    const juce::File movie = makeFile("movie.MOV", 1000);
    std::tm local = {};
    local.tm_year = 2020 - 1900;
    local.tm_mon = 3;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 7;
    local.tm_sec = 3;
    local.tm_isdst = 0;
    const std::time_t seconds = std::mktime(&local);
    ASSERT_NE(seconds, std::time_t(-1));
    // The first entry is the access time, the second the modification time; 4000000 ns gives the 4
    // milliseconds in the name.
    const struct timespec times[2] = { { seconds, 4000000 }, { seconds, 4000000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, movie.getFullPathName().toRawUTF8(), times, 0), 0);

    const juce::File cache = folder.getChildFile("cache");
    const juce::File named = qn::getCacheFileName(movie, cache, ".png");
    EXPECT_EQ(named.getParentDirectory(), cache);
    // The parts are joined without padding or separators: movie, 2020, 3 (April, counted from
    // zero), 5, 9, 7, 3, 4 ms, 1000 bytes, mov, then the suffix.
    EXPECT_EQ(named.getFileName(), "movie20203597341000mov.png");

    // Another size or time gives another name.
    const juce::File bigger = makeFile("movie.MOV", 1001);
    // Writing the file again changed its modification time, so it is set back to leave the size as
    // the only difference.
    ASSERT_EQ(::utimensat(AT_FDCWD, bigger.getFullPathName().toRawUTF8(), times, 0), 0);
    EXPECT_EQ(qn::getCacheFileName(bigger, cache, ".png").getFileName(), "movie20203597341001mov.png");
    const struct timespec later[2] = { { seconds + 60, 4000000 }, { seconds + 60, 4000000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, bigger.getFullPathName().toRawUTF8(), later, 0), 0);
    EXPECT_EQ(qn::getCacheFileName(bigger, cache, "_video.png").getFileName(), "movie20203598341001mov_video.png");
}

TEST_F(FileUtilsTest, CommandLinesGiveTheExistingFilesTheyName)
{
    const juce::File plain = makeFile("clip.mov", 10);
    const juce::File blanks = makeFile("my clip 2.mp4", 10);
    const juce::File sub = folder.getChildFile("a folder");
    ASSERT_TRUE(sub.createDirectory());
    // The unquoted cases need a temporary folder whose path has no blanks.
    const juce::String p = plain.getFullPathName(), b = blanks.getFullPathName(), s = sub.getFullPathName();
    const juce::String missing = folder.getChildFile("missing.mov").getFullPathName();

    const struct
    {
        const char* name;
        juce::String text;
        juce::Array<juce::File> expected;
    } cases[] = {
        { "empty", "", {} },
        { "blanks only", "   ", {} },
        { "one path", p, { plain } },
        { "a quoted path with blanks", "\"" + b + "\"", { blanks } },
        { "in order, blanks between", p + "   \"" + b + "\" " + p, { plain, blanks, plain } },
        { "a folder and a missing file dropped", "\"" + s + "\" " + missing + " " + p, { plain } },
        { "the unquoted path with blanks splits", b, {} },
        { "a quote inside a token", p.substring(0, 3) + "\"\"" + p.substring(3), { plain } },
        { "unterminated quote: the rest is one path", "\"" + b, { blanks } },
        { "unterminated quote swallows what follows", p + " \"" + p + " " + p, { plain } },
        { "not well-formed UTF-8", p + " " + juce::String::fromUTF8("/x\xC0\x80y", 6), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qn::getFilesFromCommandLine(c.text), c.expected) << c.name;

    // A relative path names a file of the sender's folder, not of ours: dropped even when ours
    // has one of that name.
    const juce::File working = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(folder.setAsCurrentWorkingDirectory());
    const juce::Array<juce::File> relative = qn::getFilesFromCommandLine("clip.mov");
    // Restored before the check and before TearDown deletes the folder, so later tests do not run
    // in a directory that is gone.
    working.setAsCurrentWorkingDirectory();
    EXPECT_TRUE(relative.isEmpty());
}

} // namespace
