/*
 * Runs SettingsFile against real files below the account's folders: loading and saving config.xml,
 * and copying factory presets into the user's presets folder. The fixture writes the factory
 * presets and starts an application; each test then prepares files, calls a load, save or copy,
 * and checks the files, the log and the parameters. The two halves meet in the version element: a
 * load decides from it whether to copy presets, and a save writes it, so the next load copies
 * nothing. A restart is imitated with a new SettingsFile, and with a new Application where values
 * must come from the file.
 */
#include "tarnel/shell/tests/ShellTestSupport.h"

#include "tarnel/shell/TNSettingsFile.h"

#include "core/tests/LogCapture.h"

#include <sys/resource.h>

#include <csignal>
#include <map>
#include <vector>

namespace {

using tntest::AccountTest;

// Writes the file, making its folders first.
bool write(const juce::File& file, const juce::String& text)
{
    // A folder that already exists counts as success, so the same call also overwrites a file from
    // an earlier round.
    return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText(text);
}

// xmllint's answer to an XPath over the file; nothing when it fails to run or finds nothing.
std::optional<std::string> xpath(const juce::File& file, const std::string& expression)
{
    juce::ChildProcess process;
    // Passed as separate arguments, not through a shell, so the quotes and brackets in an XPath
    // need no escaping.
    if (!process.start(juce::StringArray{ "xmllint", "--xpath", expression.c_str(), file.getFullPathName() }))
        return {};
    // Drained before the exit code is asked for, so a long answer cannot block xmllint on a full
    // pipe.
    const juce::String output = process.readAllProcessOutput();
    if (process.getExitCode() != 0)
        return {};
    // The trailing line end goes, so callers can compare with the bare value.
    return output.trim().toStdString();
}

class SettingsFileTest : public AccountTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the factory folder is placed under its root; the presets
        // are then on disk before the application starts.
        AccountTest::SetUp();
        // Factory presets as the preset files write them, and a folder of them.
        factory = root.getChildFile("app/default/Presets");
        for (const auto& [name, text] : factoryFiles())
            ASSERT_TRUE(write(factory.getChildFile(name), text));
        startApplication();
    }

    // The single list of what the factory holds: SetUp writes it and the tests take names, texts
    // and the expected count of three from it. Extra/Deep.xml lies in a subfolder, so a copy that
    // stayed at the top level would be noticed.
    static std::map<juce::String, juce::String> factoryFiles()
    {
        // The texts differ by name only, which is enough for a content check to notice two presets
        // mixed up.
        auto preset = [](const char* name) {
            return juce::String("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Preset name=\"") + name +
                   "\" uniqueId=\"CONVERSION\" className=\"Conversion\" default=\"0\"><ConversionSettings/></Preset>\n";
        };
        return { { "Fast.xml", preset("Fast") }, { "Warm.xml", preset("Warm") }, { "Extra/Deep.xml", preset("Deep") } };
    }

    juce::File userPresets() const { return productDocuments().getChildFile("Presets"); }
    juce::File configFile() const { return productDocuments().getChildFile("Preferences/config.xml"); }

    // Which factory files the user's presets folder holds, by relative name.
    std::vector<juce::String> copiedPresets() const
    {
        // Looks at existence, not content: a user's own Warm.xml would count as copied too. Tests
        // that use this as proof of a copy must start with no such files in the folder.
        std::vector<juce::String> names;
        for (const auto& [name, text] : factoryFiles())
            if (userPresets().getChildFile(name).existsAsFile())
                names.push_back(name);
        return names;
    }

    juce::File factory;
    // Shared by the first two tests; the others make their own, so that nothing remembered by an
    // earlier load can help them.
    tarnel::SettingsFile settings;
};

TEST_F(SettingsFileTest, FreshInstallCopiesFactoryPresetsAndKeepsTheUsersOwn)
{
    // The user's file has the name of a factory preset before the load, so the copy meets a clash:
    // Warm.xml must stay "mine" while Fast.xml and Extra/Deep.xml arrive.
    ASSERT_TRUE(write(userPresets().getChildFile("Warm.xml"), "mine"));
    tntest::JuceLog log;
    settings.loadSettings(*application);
    // The whole log, not just one line of it: without a config.xml there must be no "Load
    // Application settings" after the search.
    EXPECT_EQ(log.lines(), juce::StringArray{ "Locate settings file" });
    for (const auto& [name, text] : factoryFiles())
        EXPECT_EQ(userPresets().getChildFile(name).loadFileAsString(),
                  name == "Warm.xml" ? juce::String("mine") : factory.getChildFile(name).loadFileAsString())
            << name;
    EXPECT_EQ(juce::File(application->conversionPreferences.conversionOutputPath->getValue()), productDocuments());
}

TEST_F(SettingsFileTest, SavedDocumentHasTheFixedLayout)
{
    // A query with a sure answer on a file known to be well formed: if even this gives nothing,
    // the tool is at fault and not the saved document, so the test is skipped.
    if (!xpath(factory.getChildFile("Fast.xml"), "name(/*)"))
        GTEST_SKIP() << "xmllint cannot be run here";
    // Both values are moved off their defaults. Fullscreen could otherwise be absent merely for
    // being at its default; set to true, its absence shows that it is never saved.
    application->viewPreferences.fullscreen->setValue(true, zk::ValueChangeInfo());
    application->viewPreferences.showPlaylist->setValue(false, zk::ValueChangeInfo());
    tntest::JuceLog log;
    ASSERT_TRUE(settings.saveSettings(*application));
    EXPECT_EQ(log.lines(), juce::StringArray{ "Save preferences" });

    // Positions and counts together fix the layout: the names of children one and two with a count
    // of 2 leave no room for a further element under Tarnel. Show Playlist, now 0 against a
    // default of 1, is the one entry expected in ViewPreferences.
    const std::pair<const char*, const char*> cases[] = {
        { "name(/*)", "Tarnel" },
        { "name(/Tarnel/*[1])", "versionInfo" },
        { "string(/Tarnel/versionInfo/@name)", "Kestrova Tarnel" },
        { "string(/Tarnel/versionInfo/@majorVersion)", "2" },
        { "string(/Tarnel/versionInfo/@minorVersion)", "1" },
        { "string(/Tarnel/versionInfo/@microVersion)", "8" },
        { "string(/Tarnel/versionInfo/@revision)", "8700" },
        { "name(/Tarnel/*[2])", "Application" },
        { "count(/Tarnel/*)", "2" },
        { "string(/Tarnel/Application/@name)", "Application" },
        { "count(/Tarnel/Application/*)", "3" },
        { "string(/Tarnel/Application/Params[1]/@name)", "ViewPreferences" },
        { "string(/Tarnel/Application/Params[2]/@name)", "VideoPlayerPreferences" },
        { "string(/Tarnel/Application/Params[3]/@name)", "ConversionPreferences" },
        // Containers always written carry no "storage" attribute.
        { "count(//*[@storage])", "0" },
        { "count(//*[@name='Fullscreen'])", "0" },
        { "string(//Params[@name='ViewPreferences']/*[@name='Show Playlist']/@value)", "0" },
        { "string(//Params[@name='ViewPreferences']/*[@name='Show Playlist']/@default)", "1" },
        // Parameters at their defaults are not written.
        { "count(//Params[@name='ViewPreferences']/*)", "1" },
        { "count(//Params[@name='VideoPlayerPreferences']/*)", "0" },
    };
    // A query that failed is compared as "(nothing)", which no case expects, so it shows up as a
    // plain mismatch.
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(xpath(configFile(), expression).value_or("(nothing)"), expected) << expression;

    // And back: a new document reads what was saved, but not the screen mode.
    application.reset();
    zk::Zenkit::getInstanceWithoutCreating()->setCurrentApplication(nullptr);
    application = std::make_unique<tarnel::Application>();
    tarnel::SettingsFile again;
    again.loadSettings(*application);
    // Show Playlist is true in a new document, so false can only come from the file; Fullscreen
    // was true at the save and is false again.
    EXPECT_FALSE(application->viewPreferences.showPlaylist->getValue());
    EXPECT_FALSE(application->viewPreferences.fullscreen->getValue());
}

// Two outcomes vary independently: whether presets are copied depends on the file and its version,
// whether settings are read depends on the Application element.
TEST_F(SettingsFileTest, LoadCases)
{
    // The stored 0 is the opposite of the default, so the parameter itself tells whether the
    // element was read.
    const std::string application2 =
        "<Application name=\"Application\"><Params name=\"ViewPreferences\">"
        "<Param name=\"Show Playlist\" T=\"BOOL\" default=\"1\" value=\"0\"/></Params></Application>";
    // A missing file, a missing version and major version 1 lead to a copy. Version 2.0.0 does
    // not, although the program saves itself as 2.1.8: an older minor version is no reason to
    // copy.
    struct Case
    {
        const char* what;
        std::optional<std::string> config; // nothing: no file
        bool copies;
        bool reads;
    } cases[] = {
        { "missing", std::nullopt, true, false },
        { "no version", "<Tarnel>" + application2 + "</Tarnel>", true, true },
        { "version 1",
          "<Tarnel><versionInfo name=\"Kestrova Tarnel\" majorVersion=\"1\" minorVersion=\"9\" microVersion=\"0\" "
          "revision=\"1\"/>" + application2 + "</Tarnel>",
          true, true },
        { "version 2",
          "<Tarnel><versionInfo name=\"Kestrova Tarnel\" majorVersion=\"2\" minorVersion=\"0\" microVersion=\"0\" "
          "revision=\"1\"/>" + application2 + "</Tarnel>",
          false, true },
        { "version 2 without Application",
          "<Tarnel><versionInfo name=\"Kestrova Tarnel\" majorVersion=\"2\" minorVersion=\"0\" microVersion=\"0\" "
          "revision=\"1\"/></Tarnel>",
          false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The previous round left a saved config.xml, and its presets might still be there; either
        // would decide this round's result.
        userPresets().deleteRecursively();
        configFile().deleteFile();
        if (c.config)
        {
            ASSERT_TRUE(write(configFile(), *c.config));
        }
        application.reset();
        zk::Zenkit::getInstanceWithoutCreating()->setCurrentApplication(nullptr);
        application = std::make_unique<tarnel::Application>();
        zk::Zenkit::getInstanceWithoutCreating()->setCurrentApplication(application.get());

        tarnel::SettingsFile file;
        tntest::JuceLog log;
        file.loadSettings(*application);
        EXPECT_EQ(copiedPresets().size(), c.copies ? factoryFiles().size() : 0u);
        EXPECT_EQ(log.contains("Load Application settings"), c.reads);
        // Not read means the default, true; read means the file's 0, so the expected value is the
        // reverse of the flag.
        EXPECT_EQ(application->viewPreferences.showPlaylist->getValue(), !c.reads);

        // The save writes version 2, so the next start copies nothing again.
        ASSERT_TRUE(file.saveSettings(*application));
        // Emptied again, so a preset found below could only have been copied by the second load.
        userPresets().deleteRecursively();
        tarnel::SettingsFile next;
        next.loadSettings(*application);
        EXPECT_TRUE(copiedPresets().empty());
        // Lacking a version or an Application element does not make a document unreadable: none of
        // these files may be put aside.
        EXPECT_FALSE(configFile().getSiblingFile("config.xml.unreadable").exists());
    }
}

TEST_F(SettingsFileTest, UnreadableFileIsKeptAsideBeforeTheSave)
{
    // Ends inside an attribute value, so it is not well-formed XML and cannot be parsed even in
    // part.
    const juce::String handMade = "<Tarnel><Application name=\"Application\"><Params name=\"View";
    const juce::File first = configFile().getSiblingFile("config.xml.unreadable");
    const juce::File second = configFile().getSiblingFile("config.xml.unreadable.1");
    // The rounds depend on their order: the first backup stays on disk, which forces the second
    // round to the name ending in .1 instead of overwriting it.
    for (const juce::File& backup : { first, second })
    {
        SCOPED_TRACE(backup.getFileName());
        ASSERT_TRUE(write(configFile(), handMade));
        tarnel::SettingsFile file;
        // An unreadable file is not taken for a fresh install: a missing file or one without a
        // version would bring the presets in, this one must not.
        file.loadSettings(*application);
        // Nothing is read and nothing copied.
        EXPECT_TRUE(copiedPresets().empty());
        EXPECT_TRUE(application->viewPreferences.showPlaylist->getValue());

        // Capturing starts after the load, so the one warning counted below belongs to the save.
        zktest::LogCapture log;
        // The load alone must leave the damaged file where it is; only the save, which is about to
        // replace it, puts it aside.
        ASSERT_FALSE(backup.exists());
        ASSERT_TRUE(file.saveSettings(*application));
        EXPECT_EQ(backup.loadFileAsString(), handMade);
        const auto warnings = log.textsAfter("WARNING: ");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(backup.getFullPathName().toStdString()), std::string::npos) << warnings[0];
        // The new file is the document again, and a second save keeps nothing more.
        EXPECT_TRUE(configFile().loadFileAsString().contains("<versionInfo"));
        // The same object saves again with the capture still running: the count staying at 1 shows
        // that the now readable file was not put aside as well.
        ASSERT_TRUE(file.saveSettings(*application));
        EXPECT_EQ(log.textsAfter("WARNING: ").size(), 1u);
    }
    EXPECT_EQ(first.loadFileAsString(), handMade);
}

TEST_F(SettingsFileTest, PresetCopyNeverReplacesAndStopsAtAFile)
{
    // A file where the presets folder should be: nothing is copied.
    ASSERT_TRUE(write(userPresets(), "file"));
    // Takes no folders and finds the user's one itself, so the obstacle has to lie at exactly that
    // path.
    tarnel::SettingsFile::copyOldPresets();
    EXPECT_TRUE(userPresets().existsAsFile());
    // Removed so that the next check starts with nothing at the path and would notice a folder
    // being made.
    ASSERT_TRUE(userPresets().deleteFile());
    // No factory folder: the presets folder is not even made.
    tarnel::SettingsFile::copyPresets(root.getChildFile("nowhere"), userPresets());
    EXPECT_FALSE(userPresets().exists());
}

// A copy cut short (here: the file size limit, as a full disk would) leaves nothing under the
// preset's name, so the next start copies it whole; it once kept the stub for ever.
TEST_F(SettingsFileTest, APresetCopyCutShortLeavesNoStubAndTheNextCopyIsWhole)
{
    const juce::File source = root.getChildFile("big-factory");
    // 21 bytes repeated 2000 times make 42000, about ten times the 4096-byte limit set below, so a
    // copy cannot fit under it.
    const juce::String big = juce::String::repeatedString("<Preset name=\"Big\"/>\n", 2000);
    ASSERT_TRUE(write(source.getChildFile("Big.xml"), big));
    ASSERT_TRUE(write(source.getChildFile("Folder/Inner.xml"), big));
    ASSERT_GT(source.getChildFile("Big.xml").getSize(), 16 * 1024);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A soft limit may not exceed the hard one, so with a hard limit under 4096 the setrlimit
    // below would be refused.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 4096)
        GTEST_SKIP() << "the file size limit is already below the fixture";
    {
        // Past the limit a write fails with EFBIG instead of ending the process.
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
        // Only the soft limit is lowered. The hard one keeps its value, so the process can raise
        // the limit back without privileges.
        struct rlimit small = saved;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit holds for every file this process writes, so the copy is the only work done
        // under it.
        tarnel::SettingsFile::copyPresets(source, userPresets());
        // The limit is lifted before the signal's old action returns; the other way round, a write
        // in between could still end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &old, nullptr);
    }
    struct Case
    {
        const char* name;
    } cases[] = { { "Big.xml" }, { "Folder" } };
    // Folder is checked as a whole: its only file was cut short, so not even the empty folder may
    // remain under its name.
    for (const Case& c : cases)
        EXPECT_FALSE(userPresets().getChildFile(c.name).exists()) << c.name << " kept after a cut copy";
    juce::Array<juce::File> left;
    // Hidden entries are left out at this point, so a leftover under a dot name is tolerated until
    // the next complete copy.
    userPresets().findChildFiles(left, juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true);
    EXPECT_TRUE(left.isEmpty()) << left[0].getFullPathName();

    // The same call as before, now without the limit: anything the cut copy left behind must not
    // make it pass over a preset.
    tarnel::SettingsFile::copyPresets(source, userPresets());
    for (const char* name : { "Big.xml", "Folder/Inner.xml" })
        EXPECT_TRUE(userPresets().getChildFile(name).hasIdenticalContentTo(source.getChildFile(name))) << name;
    juce::Array<juce::File> hidden;
    // Names starting with a dot, in the presets folder itself and not below it: after a complete
    // copy no hidden remains of the failed one may be left either.
    userPresets().findChildFiles(hidden, juce::File::findFilesAndDirectories, false, ".*");
    EXPECT_TRUE(hidden.isEmpty()) << hidden[0].getFullPathName();
}

} // namespace
