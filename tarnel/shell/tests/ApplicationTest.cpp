/*
 * Checks the application's version and name texts, its version matching and its diagnostic lines
 * against the fixed values of build 2.1.8.8700. The first test starts an application through the
 * shared fixture and reads the numbers through the core library's interface as well; the second
 * goes through static and free functions and compares what they return with what reaches the log.
 * A change of version number has to be carried into the expected values of both tests.
 */
#include "tarnel/shell/tests/ShellTestSupport.h"

#include "tarnel/shell/TNApplication.h"

namespace {

using tntest::AccountTest;

TEST_F(AccountTest, IdentityTextsAndVersionMatching)
{
    startApplication();
    const tarnel::Application& app = *application;
    const std::pair<std::string, std::string> texts[] = {
        { tarnel::Application::getFullVersionString(), "2.1.8.8700" },
        { tarnel::Application::getVersionText(true), "2.1.8 8700" },
        { tarnel::Application::getVersionText(false), "2.1.8 " },
        { app.getVersionString(false), "2.1.8 " },
        { tarnel::Application::getRevisionString(), "rev8700" },
        { app.getApplicationName(), "Kestrova Tarnel" },
        { app.getFullName(), "Kestrova Tarnel" },
        { app.getName(), "Tarnel" },
    };
    for (const auto& [text, expected] : texts)
        EXPECT_EQ(text, expected);
    EXPECT_EQ(app.getSharedMajorVersion(), 6);

    const zk::ApplicationInterface& interface = app;
    EXPECT_EQ(interface.getVersionMajor(), 2);
    EXPECT_EQ(interface.getVersionMinor(), 1);
    EXPECT_EQ(interface.getVersionMicro(), 8);
    EXPECT_EQ(interface.getRevision(), 8700);

    struct Case
    {
        int major, minor, micro, revision;
        bool anyMinor, anyMicro, anyRevision;
        bool matches;
    } cases[] = {
        { 2, 0, 0, 0, true, true, true, true },
        { 2, 1, 8, 8701, false, false, false, false },
        { 2, 1, 8, 8700, false, false, false, true },
        { 3, 1, 8, 8700, true, true, true, false },
        { 2, 1, 9, 8700, false, false, true, false },
        { 2, 1, 9, 1, false, true, true, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app.isVersion(c.major, c.minor, c.micro, c.revision, c.anyMinor, c.anyMicro, c.anyRevision),
                  c.matches)
            << c.major << "." << c.minor << "." << c.micro << "." << c.revision;
}

TEST_F(AccountTest, VersionAndSystemLinesGoToTheLogOnlyWhenAsked)
{
    struct Case
    {
        juce::StringArray (*print)(bool);
        int count;
        const char* first;
        const char* last;
    } cases[] = {
        { &tarnel::Application::printVersionInfo, 9, "Major Version: 2", "Version string without revision: 2.1.8 " },
        { &tarnel::Application::printSystemInfo, 6, "Operating system: ", "Memory size: " },
        { &tarnel::printApplicationPaths, 5, "Executable Path: ", "Preferences Path: " },
    };
    for (const Case& c : cases)
    {
        // A new log for each case, so the lines compared below come from this case's calls alone.
        tntest::JuceLog log;
        c.print(false);
        EXPECT_TRUE(log.lines().isEmpty());
        const juce::StringArray lines = c.print(true);
        ASSERT_EQ(log.lines(), lines);
        // Has to stop the case on a mismatch, as the last line is looked up at c.count - 1.
        ASSERT_EQ(lines.size(), c.count);
        EXPECT_TRUE(lines[0].startsWith(c.first)) << lines[0];
        EXPECT_TRUE(lines[c.count - 1].startsWith(c.last)) << lines[c.count - 1];
    }
    // The lines are returned even when logging is not asked for, so their wording can be checked
    // without a log.
    const juce::StringArray version = tarnel::Application::printVersionInfo(false);
    EXPECT_EQ(version[5], "Revision string: rev8700");
    EXPECT_EQ(version[7], "Version string with revision: 2.1.8 8700");
    EXPECT_EQ(version[8], "Version string without revision: 2.1.8 ");
    const juce::StringArray system = tarnel::Application::printSystemInfo(false);
    EXPECT_TRUE(system[1] == "OS 64 bit: Yes" || system[1] == "OS 64 bit: No");
    EXPECT_TRUE(system[3].endsWith("MHz") && system[5].endsWith("MB"));
}

} // namespace
