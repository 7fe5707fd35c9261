#include "tarnel/shell/tests/ShellTestSupport.h"

#include "qn/app/tests/MalformedUtf8.h"
#include "tarnel/shell/TNFolders.h"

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
        { tarnel::getCommonDataFolder(), root.getChildFile("common/Kestrova Tarnel") },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(juce::File(c.path), c.expected) << c.path;
        EXPECT_TRUE(c.expected.isDirectory()) << c.path;
    }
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

} // namespace
