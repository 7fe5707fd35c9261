/*
 * Checks which program MediaBrowser starts to open a movie or show its folder, and with exactly
 * which arguments. Some tests put a lambda in place of the process launcher, so the call is noted
 * and no process starts. Others keep the real launcher and start small Python scripts, which write
 * their arguments to a file that the test waits for and reads back. The launcher and the
 * applications folder outlive a single test, so the fixture resets both after each one.
 */
#include "tarnel/browser/controller/TNMediaBrowser.h"

#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A program that writes its arguments (NUL-separated) to a record file and nothing else; the
// record appears whole, by a rename.
void writeRecorder(const juce::File& program, const juce::File& record)
{
    program.getParentDirectory().createDirectory();
    // quoted() puts quotes around the path but escapes nothing, so the record's path must hold no
    // quote or backslash. The hostile names further down go into arguments, never into this
    // script. argv[1:] leaves out the program's own path.
    program.replaceWithText("#!/usr/bin/python3\n"
                            "import os, sys\n"
                            "record = " + juce::String(record.getFullPathName()).quoted('\'') + "\n"
                            "with open(record + '.part', 'wb') as f:\n"
                            "    f.write(b'\\0'.join(os.fsencode(a) for a in sys.argv[1:]))\n"
                            "os.rename(record + '.part', record)\n",
                            false, false, "\n");
    ::chmod(program.getFullPathName().toRawUTF8(), 0755);
}

// Splits the record at its NULs: "a", NUL, "b" gives { "a", "b" }. The list starts with one empty
// string, so an empty or unreadable record gives { "" }, the same as a single empty argument.
std::vector<std::string> readRecord(const juce::File& record)
{
    juce::MemoryBlock bytes;
    record.loadFileAsData(bytes);
    std::vector<std::string> args(1);
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\0')
            args.emplace_back();
        else
            args.back() += c;
    }
    return args;
}

// The script writes from its own process, at some time after the launch, so a test must wait here
// before it calls readRecord. Gives false if the file is not there within 30 seconds.
bool waitForFile(const juce::File& file)
{
    return qntest::runLoopUntil([&] { return file.existsAsFile(); }, std::chrono::seconds(30));
}

class FileActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = qntest::makeTemporaryFolder("file-actions");
        ASSERT_TRUE(root.isDirectory());
        tarnel::MediaBrowser::setApplicationsFolder(root.getChildFile("Applications"));
    }

    void TearDown() override
    {
        // The tests' lambdas capture their locals by reference, and those are gone by now. Without
        // the reset a later test that needs the real launcher would call into them.
        qn::processLauncher().reset();
        tarnel::MediaBrowser::setApplicationsFolder({});
        root.deleteRecursively();
    }

    // Builds the path only; the caller creates what should be there.
    juce::File app(const char* folder, const char* name)
    {
        return root.getChildFile("Applications").getChildFile(folder).getChildFile(name);
    }

    juce::File root;
};

// Each row builds its own Applications tree and names the one program that must be chosen.
// Morvik's folder goes before Selvane's, an entry counts only if it is an executable file, and
// among several matches the first by name wins.
TEST_F(FileActionsTest, MorvikFirstThenSelvane)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> entries; // folder, name; a name ending in "/" is a folder
        std::vector<const char*> plainFiles;                    // present but not executable
        const char* expected;                                   // folder/name, or empty for none
    };
    // The last row creates "Morvik.b" before "Morvik.a", so taking the entries in creation order
    // would not reliably give the expected answer.
    const Case cases[] = {
        { "both", { { "Kestrova Morvik", "Morvik.app" }, { "Kestrova Selvane", "Selvane.app" } }, {},
          "Kestrova Morvik/Morvik.app" },
        { "Selvane alone", { { "Kestrova Selvane", "Selvane.bin" } }, {}, "Kestrova Selvane/Selvane.bin" },
        { "neither", {}, {}, "" },
        { "Morvik folder without a match", { { "Kestrova Morvik", "Other.app" }, { "Kestrova Selvane", "Selvane.app" } },
          {}, "Kestrova Selvane/Selvane.app" },
        { "Morvik entry that is not executable", { { "Kestrova Selvane", "Selvane.app" } },
          { "Kestrova Morvik/Morvik.txt" }, "Kestrova Selvane/Selvane.app" },
        { "Morvik entry that is a folder", { { "Kestrova Morvik", "Morvik.app/" } }, {}, "" },
        { "first by name", { { "Kestrova Morvik", "Morvik.b" }, { "Kestrova Morvik", "Morvik.a" } }, {},
          "Kestrova Morvik/Morvik.a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The rows share one root: an application left from the row before could be found in this
        // one.
        root.getChildFile("Applications").deleteRecursively();
        root.getChildFile("Applications").createDirectory();
        for (const auto& [folder, name] : c.entries)
        {
            const juce::String n(name);
            // "Morvik.app/" becomes a folder named "Morvik.app". Folders normally carry the
            // execute permission too, so a check of that permission alone would accept it.
            if (n.endsWith("/"))
                app(folder, n.dropLastCharacters(1).toRawUTF8()).createDirectory();
            else
                writeRecorder(app(folder, name), root.getChildFile("unused"));
        }
        for (const char* path : c.plainFiles)
        {
            const juce::File f = root.getChildFile("Applications").getChildFile(path);
            f.getParentDirectory().createDirectory();
            f.replaceWithText("not a program");
        }

        std::vector<std::vector<std::string>> launched;
        // The lambda refers to this row's list, which ends with the row, so each row must install
        // its own before the action runs.
        qn::processLauncher() = [&](const std::vector<std::string>& args) {
            launched.push_back(args);
            return qn::LaunchResult{ true, {} };
        };
        const juce::File movie = root.getChildFile("out/Clouds.mov");
        const auto result = tarnel::MediaBrowser::openInPerformanceApp(movie);
        if (*c.expected == 0)
        {
            EXPECT_FALSE(result.started);
            EXPECT_TRUE(launched.empty());
            continue;
        }
        EXPECT_TRUE(result.started);
        // An assertion rather than an expectation, because launched[0] is read below. A failure
        // here ends the whole test, later rows included.
        ASSERT_EQ(launched.size(), 1u);
        const std::vector<std::string> expected{
            root.getChildFile("Applications").getChildFile(c.expected).getFullPathName().toStdString(),
            movie.getFullPathName().toStdString()
        };
        EXPECT_EQ(launched[0], expected);
    }
}

// The application is there on disk, so the refusal must come from the cleared folder setting.
TEST_F(FileActionsTest, NoApplicationsFolderOpensNothing)
{
    writeRecorder(app("Kestrova Morvik", "Morvik.app"), root.getChildFile("unused"));
    tarnel::MediaBrowser::setApplicationsFolder({});
    int calls = 0;
    qn::processLauncher() = [&](const std::vector<std::string>&) {
        ++calls;
        return qn::LaunchResult{ true, {} };
    };
    EXPECT_FALSE(tarnel::MediaBrowser::openInPerformanceApp(root.getChildFile("a.mov")).started);
    EXPECT_EQ(calls, 0);
}

// A file not known (a job row without its output's path) starts nothing: neither xdg-open on ""
// nor the application with "".
TEST_F(FileActionsTest, NoFileStartsNothing)
{
    writeRecorder(app("Kestrova Morvik", "Morvik.app"), root.getChildFile("unused"));
    tarnel::MediaBrowser::setApplicationsFolder(root);
    int calls = 0;
    qn::processLauncher() = [&](const std::vector<std::string>&) {
        ++calls;
        return qn::LaunchResult{ true, {} };
    };
    EXPECT_FALSE(tarnel::MediaBrowser::openInPerformanceApp(juce::File()).started);
    EXPECT_FALSE(tarnel::MediaBrowser::revealInFinder(juce::File()).started);
    EXPECT_EQ(calls, 0);
}

// Uses the real launcher. A shell on the way would split the path at its spaces and semicolons or
// run one of the touch commands; the first changes the record, the second leaves a PWNED file.
TEST_F(FileActionsTest, HostilePathArrivesAsOneArgument)
{
    const juce::File record = root.getChildFile("morvik-args");
    writeRecorder(app("Kestrova Morvik", "Morvik.app"), record);
    const juce::File folder = root.getChildFile("a b; c `touch PWNED` $(touch PWNED) 'q\" \\");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File movie = folder.getChildFile("$(touch PWNED);x `id`.mov");
    ASSERT_TRUE(movie.replaceWithText("x"));

    const auto result = tarnel::MediaBrowser::openInPerformanceApp(movie);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_TRUE(waitForFile(record));
    // Comparing the whole list also checks the count: a split path would give more than one entry.
    EXPECT_EQ(readRecord(record), std::vector<std::string>{ movie.getFullPathName().toStdString() });
    const juce::File here = juce::File::getCurrentWorkingDirectory();
    EXPECT_FALSE(here.getChildFile("PWNED").exists());
    EXPECT_FALSE(root.getChildFile("PWNED").exists());
    EXPECT_FALSE(folder.getChildFile("PWNED").exists());
}

TEST_F(FileActionsTest, RevealHandsTheFolderToXdgOpenOnPath)
{
    const juce::File bin = root.getChildFile("bin");
    const juce::File record = root.getChildFile("xdg-args");
    writeRecorder(bin.getChildFile("xdg-open"), record);
    const char* oldPath = std::getenv("PATH");
    // Copied into a string, since the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (bin.getFullPathName().toStdString() + ":" + saved).c_str(), 1);

    const juce::File folder = root.getChildFile("Downloads/Clouds_MOV_HD; $(touch PWNED)");
    ASSERT_TRUE(folder.createDirectory());
    // The clip itself is never created: what gets handed over is its parent folder. PATH is put
    // back before the assertions, as a failed one leaves the test at once.
    const auto result = tarnel::MediaBrowser::revealInFinder(folder.getChildFile("clip 1.mov"));
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_TRUE(waitForFile(record));
    EXPECT_EQ(readRecord(record), std::vector<std::string>{ folder.getFullPathName().toStdString() });
    EXPECT_FALSE(folder.getParentDirectory().getChildFile("PWNED").exists());
}

TEST_F(FileActionsTest, FailedLaunchIsReported)
{
    // Executable, but its interpreter is missing: the exec fails in the child.
    const juce::File broken = app("Kestrova Morvik", "Morvik.app");
    broken.getParentDirectory().createDirectory();
    // The file passes as an executable, so it is chosen, and the failure comes only when the
    // system tries to run it. That failure has to travel back to the caller as started == false
    // with an error text.
    broken.replaceWithText("#!/nonexistent/interpreter\n", false, false, "\n");
    ::chmod(broken.getFullPathName().toRawUTF8(), 0755);
    const auto result = tarnel::MediaBrowser::openInPerformanceApp(root.getChildFile("a.mov"));
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.error.empty());

    // The launcher called directly: first with a path where nothing exists, then with an empty
    // list, which names no program at all.
    const auto missing = qn::launchProcess({ root.getChildFile("no-such-program").getFullPathName().toStdString() });
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(qn::launchProcess({}).started);
}

} // namespace
