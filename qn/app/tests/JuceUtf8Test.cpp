// JUCE makes strings from UTF-8 pointers in its own code too (each name of a directory listing,
// the environment, the clipboard), so malformed bytes must be copied within the string's size and
// walked without passing the terminator. JUCE keeps such bytes as they stand: a file whose name is
// not UTF-8 stays listable and openable.
#include "qn/app/tests/MalformedUtf8.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qntest::MalformedUtf8;
using qntest::malformedText;

std::string bytesOf(const juce::String& text)
{
    return text.toRawUTF8();
}

// Characters as JUCE steps over them, which for malformed bytes is not always what length() counts.
int stepsToTheEnd(juce::CharPointer_UTF8 p)
{
    int steps = 0;
    for (; !p.isEmpty(); ++p)
        ++steps;
    return steps;
}

struct Text
{
    const char* what;
    std::string bytes;
};

// Every malformed form of the shared table, and well-formed text that must come out unchanged.
std::vector<Text> texts()
{
    std::vector<Text> all;
    for (const MalformedUtf8& form : qntest::malformedUtf8())
        all.push_back({ form.what, malformedText(form) });
    all.push_back({ "plain", "plain text" });
    all.push_back({ "well-formed", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF" });
    return all;
}

TEST(JuceUtf8, StringsFromPointersKeepTheBytesWithinTheirSize)
{
    for (const Text& t : texts())
    {
        SCOPED_TRACE(t.what);
        const juce::String fromPointer{ juce::CharPointer_UTF8(t.bytes.c_str()) };
        EXPECT_EQ(bytesOf(fromPointer), t.bytes);
        const juce::String fromUtf8 = juce::String::fromUTF8(t.bytes.c_str());
        EXPECT_EQ(bytesOf(fromUtf8), t.bytes);
        // A sized copy holds the bytes too; every later copy of it goes the pointer's way.
        const juce::String sized = juce::String::fromUTF8(t.bytes.data(), int(t.bytes.size()));
        const juce::String copy{ juce::StringRef(sized) };
        EXPECT_EQ(bytesOf(copy), t.bytes);
        EXPECT_EQ(bytesOf(copy + "!"), t.bytes + "!");
        EXPECT_EQ(bytesOf(copy.paddedRight('-', stepsToTheEnd(copy.getCharPointer()) + 2)), t.bytes + "--");
    }
}

// Stepping character by character ends on the terminator, never past it, whatever a lead byte
// promises; the buffer is exactly as long as the text so a step past it is a read past the end.
TEST(JuceUtf8, StepsEndOnTheTerminator)
{
    for (const Text& t : texts())
    {
        SCOPED_TRACE(t.what);
        std::vector<char> buffer(t.bytes.begin(), t.bytes.end());
        buffer.push_back(0);
        const char* const end = buffer.data() + t.bytes.size();
        juce::CharPointer_UTF8 p(buffer.data());
        size_t steps = 0;
        while (p.getAddress() < end && !p.isEmpty())
        {
            ++p;
            ++steps;
        }
        EXPECT_EQ(p.getAddress(), end);
        EXPECT_LE(steps, t.bytes.size());
        // Moving by a count takes the same steps.
        EXPECT_EQ(juce::CharPointer_UTF8(buffer.data()) + int(steps), p);
    }
}

// A folder the user picks may hold a file with any bytes in its name: JUCE lists it, opens it
// and deletes it, making each name a string from the directory entry's pointer.
TEST(JuceUtf8, FilesWithMalformedNamesAreListedOpenedAndDeleted)
{
    for (const Text& t : texts())
    {
        SCOPED_TRACE(t.what);
        const juce::File folder = qntest::makeTemporaryFolder("juce-utf8");
        ASSERT_TRUE(folder.isDirectory());
        const std::string folderPath = folder.getFullPathName().toStdString();
        const std::string path = folderPath + "/" + t.bytes;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, "data", 4), 4);
        ::close(fd);

        const juce::Array<juce::File> found = folder.findChildFiles(juce::File::findFiles, false);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(bytesOf(found[0].getFileName()), t.bytes);
        EXPECT_EQ(found[0].loadFileAsString(), "data");

        int entries = 0;
        for (const juce::DirectoryEntry& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        {
            ++entries;
            EXPECT_EQ(bytesOf(entry.getFile().getFileName()), t.bytes);
            EXPECT_EQ(entry.getFileSize(), 4);
            EXPECT_FALSE(entry.isDirectory());
        }
        EXPECT_EQ(entries, 1);

        EXPECT_TRUE(folder.deleteRecursively());
        struct stat info;
        EXPECT_NE(::stat(folderPath.c_str(), &info), 0) << "the folder is left";
    }
}

} // namespace
