#include "tarnel/shell/tests/ShellTestSupport.h"

#include "qn/app/tests/MalformedUtf8.h"
#include "qn/app/QNXdgFolders.h"
#include "tarnel/shell/TNFolders.h"

#include <functional>

namespace {

using tntest::AccountTest;

TEST_F(AccountTest, FoldersAreMadeWhereTheAccountKeepsThem)
{
    // One call makes the product's documents folder and its Preferences child.
    ASSERT_FALSE(productDocuments().exists());
    const juce::File preferences(tarnel::getPreferencesFolder());
    EXPECT_EQ(preferences, productDocuments().getChildFile("Preferences"));
    EXPECT_TRUE(preferences.isDirectory());

    // Every level of the strip previews under XDG_DATA_HOME, which does not exist yet.
    const juce::File data = root.getChildFile("data");
    ASSERT_FALSE(data.exists());
    const juce::File strip(tarnel::getStripPreviewFolder());
    EXPECT_EQ(strip, data.getChildFile("Kestrova Tarnel/Previews/Strip"));
    EXPECT_TRUE(strip.isDirectory());

    struct Case
    {
        juce::String path;
        juce::File expected;
    } cases[] = {
        { tarnel::getPresetsFolder(), productDocuments().getChildFile("Presets") },
        { tarnel::getUserDocumentsFolder(), productDocuments() },
        { tarnel::getFullPreviewFolder(), data.getChildFile("Kestrova Tarnel/Previews/Full") },
        { tarnel::getAtlasFolder(), data.getChildFile("Kestrova Tarnel/Atlas") },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(juce::File(c.path), c.expected) << c.path;
        EXPECT_TRUE(c.expected.isDirectory()) << c.path;
    }
    // The common data folder is only named (run as root every start made an empty one in the
    // system's data root): neither it nor its root is made.
    EXPECT_EQ(juce::File(tarnel::getCommonDataFolder()), root.getChildFile("common/Kestrova Tarnel"));
    EXPECT_FALSE(root.getChildFile("common").exists());
    // The executable's folders are only named, never made.
    EXPECT_EQ(juce::File(tarnel::getDefaultDataFolder()), root.getChildFile("app/Default"));
    EXPECT_EQ(juce::File(tarnel::Application::getFactoryPresetsFolder()), root.getChildFile("app/default/Presets"));
    EXPECT_FALSE(root.getChildFile("app").exists());

    tntest::JuceLog log;
    const juce::StringArray quiet = tarnel::printApplicationPaths(false);
    EXPECT_TRUE(log.lines().isEmpty());
    const juce::StringArray lines = tarnel::printApplicationPaths(true);
    EXPECT_EQ(log.lines(), lines);
    ASSERT_EQ(lines.size(), 5);
    const char* heads[] = { "Executable Path: ", "User Documents Path: ", "Default Data Path: ", "Common Data Path: ",
                            "Preferences Path: " };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(lines[i].startsWith(heads[i])) << lines[i];
    EXPECT_EQ(lines[1], "User Documents Path: " + productDocuments().getFullPathName());
}

TEST_F(AccountTest, DocumentsFolderFollowsUserDirsAndFallsBack)
{
    const juce::File config = home.getChildFile(".config/user-dirs.dirs");
    ASSERT_TRUE(config.create().wasOk());
    const juce::File elsewhere = home.getChildFile("Papers");

    struct Case
    {
        const char* userDirs;
        bool makeElsewhere;
        juce::File expected;
    } cases[] = {
        // A named folder that exists is the documents folder.
        { "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", true, elsewhere.getChildFile("Kestrova Tarnel") },
        // One that does not exist falls back to ~/Documents.
        { "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n", false, productDocuments() },
        { "", false, productDocuments() },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.userDirs);
        ASSERT_TRUE(config.replaceWithText(c.userDirs));
        if (c.makeElsewhere)
        {
            ASSERT_TRUE(elsewhere.createDirectory().wasOk());
        }
        else
        {
            elsewhere.deleteRecursively();
        }
        EXPECT_EQ(juce::File(tarnel::getUserDocumentsFolder()), c.expected);
        EXPECT_TRUE(c.expected.isDirectory());
    }
    EXPECT_FALSE(home.getChildFile("Missing").exists());
}

// A brand-new account has no ~/Documents: the first answer is the product's folder, as every
// later one is, so the first run's default output folder is the one of every later run.
TEST_F(AccountTest, DocumentsFolderIsTheSameOnTheFirstAndLaterCallsOfANewAccount)
{
    struct Case
    {
        const char* name;
        std::function<juce::String()> ask;
        juce::File expected;
    };
    const Case cases[] = {
        { "documents", [] { return tarnel::getUserDocumentsFolder(); }, productDocuments() },
        { "preferences", [] { return tarnel::getPreferencesFolder(); }, productDocuments().getChildFile("Preferences") },
        { "presets", [] { return tarnel::getPresetsFolder(); }, productDocuments().getChildFile("Presets") },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(documents().deleteRecursively());
        const juce::File first(c.ask());
        const juce::File second(c.ask());
        EXPECT_EQ(first, c.expected);
        EXPECT_EQ(second, first);
        EXPECT_TRUE(c.expected.isDirectory());
    }
}

TEST_F(AccountTest, DocumentsThatIsNoFolderIsUsedAsItIs)
{
    ASSERT_TRUE(documents().deleteRecursively());
    ASSERT_TRUE(documents().replaceWithText("not a folder"));
    EXPECT_EQ(juce::File(tarnel::getUserDocumentsFolder()), documents());
    EXPECT_TRUE(documents().existsAsFile());
    // Its children cannot be made; the path is still given.
    EXPECT_EQ(juce::File(tarnel::getPreferencesFolder()), documents().getChildFile("Preferences"));
}

TEST_F(AccountTest, UserDataWithoutXdgDataHomeIsUnderLocalShare)
{
    tntest::ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(juce::File(tarnel::getAtlasFolder()), home.getChildFile(".local/share/Kestrova Tarnel/Atlas"));
    tntest::ScopedEnv relative("XDG_DATA_HOME", std::string("relative/data"));
    EXPECT_EQ(juce::File(tarnel::getUserDataFolder()), home.getChildFile(".local/share/Kestrova Tarnel"));
}

// The environment is bytes from outside: a data home that is not well-formed UTF-8 names no
// folder JUCE can reach and is ignored as a relative one is.
TEST_F(AccountTest, UserDataHomeThatIsNotWellFormedIsIgnored)
{
    for (const qntest::MalformedUtf8& form : qntest::malformedUtf8())
    {
        const std::string name = qntest::malformedText(form);
        SCOPED_TRACE(form.what);
        tntest::ScopedEnv data("XDG_DATA_HOME", root.getFullPathName().toStdString() + "/" + name);
        EXPECT_EQ(juce::File(tarnel::getUserDataFolder()), home.getChildFile(".local/share/Kestrova Tarnel"));
    }
}

// One rule gives every per-user base folder (the user data, the crash folder, the fonts, the log):
// a set, well-formed, absolute value, else the default under HOME.
TEST_F(AccountTest, XdgBaseFoldersTakeOnlyAbsoluteWellFormedValues)
{
    const std::string absolute = root.getChildFile("elsewhere").getFullPathName().toStdString();
    const std::string malformed = absolute + "/" + qntest::malformedText(qntest::malformedUtf8().front());
    struct Case
    {
        const char* name;
        std::optional<std::string> value;
        bool taken;
    };
    const Case cases[] = {
        { "unset", std::nullopt, false },      { "empty", std::string(), false },
        { "relative", std::string("rel/dir"), false }, { "malformed", malformed, false },
        { "absolute", absolute, true },
    };
    struct Variable
    {
        const char* name;
        std::function<juce::File()> base;
        const char* fallback;
    };
    const Variable variables[] = {
        { "XDG_DATA_HOME", [] { return qn::xdgDataHome(); }, ".local/share" },
        { "XDG_CONFIG_HOME", [] { return qn::xdgConfigHome(); }, ".config" },
    };
    for (const Variable& v : variables)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(v.name) + " " + c.name);
            tntest::ScopedEnv env(v.name, c.value);
            EXPECT_EQ(v.base(), c.taken ? juce::File(juce::String(absolute)) : home.getChildFile(v.fallback));
        }

    // The users of the rule: the user data folder and the log.
    {
        tntest::ScopedEnv data("XDG_DATA_HOME", std::string("relative"));
        EXPECT_EQ(juce::File(tarnel::getUserDataFolder()), home.getChildFile(".local/share/Kestrova Tarnel"));
    }
    {
        tntest::ScopedEnv config("XDG_CONFIG_HOME", absolute);
        EXPECT_EQ(tarnel::Application::getLogFile(),
                  juce::File(juce::String(absolute)).getChildFile("Kestrova Tarnel/Kestrova Tarnel log.txt"));
    }
    {
        tntest::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(tarnel::Application::getLogFile(), home.getChildFile(".config/Kestrova Tarnel/Kestrova Tarnel log.txt"));
    }
}

} // namespace
