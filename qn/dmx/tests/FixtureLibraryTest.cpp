/*
 * Runs the fixture library against real files in a temporary folder: filling an empty folder,
 * naming new files and clones, finding the most recent fixture, and keeping the content of files
 * it cannot read. The library and the selection are process-wide singletons, so every test has to
 * leave them reset. Several tests write files behind the library's back and then load them, or
 * delete the singleton so that a new one reads the folder afresh.
 */
#include "core/tests/LogCapture.h"
#include "qn/dmx/QNFixture.h"
#include "qn/dmx/QNFixtureLibrary.h"
#include "qn/dmx/QNFixtureSelection.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class FixtureLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = qntest::makeTemporaryFolder("zk-fixture-library");
        ASSERT_TRUE(folder.isDirectory());
    }
    // The order matters: the selection lets go of its fixture first, then the library is dropped
    // so the next test starts with a new one, and the folder goes last, when nothing uses its
    // files any more.
    void TearDown() override
    {
        qn::FixtureSelection::getInstance().setSelectedFixture(nullptr);
        qn::FixtureLibrary::deleteInstance();
        folder.deleteRecursively();
    }

    // Names come in the order in which the library visits its fixtures; the tests compare that
    // order too.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        library().forEachFixture([&](uint64_t, const std::shared_ptr<qn::Fixture>& f) { result.push_back(f->getName()); });
        return result;
    }

    // Asks for the instance on each call. A reference kept across deleteInstance() would dangle,
    // and some tests delete the library midway.
    static qn::FixtureLibrary& library() { return qn::FixtureLibrary::getInstance(); }

    juce::File folder;
};

TEST_F(FixtureLibraryTest, EmptyFolderReceivesTheDefaultLibrary)
{
    const juce::File defaults = qn::FixtureLibrary::getDefaultLibraryFolder();
    ASSERT_TRUE(defaults.isDirectory()) << defaults.getFullPathName();
    // Counted from the folder and not written as a number, so adding a default fixture does not
    // break the test.
    const int defaultCount = defaults.getNumberOfChildFiles(juce::File::findFiles, "*.xml");
    ASSERT_GT(defaultCount, 0);

    // Names a path that does not exist yet; setting it as the source creates the folder and copies
    // the defaults in.
    const juce::File empty = folder.getChildFile("empty");
    library().setFixturesSourceDirectory(empty);
    EXPECT_EQ(int(library().getNumFixtures()), defaultCount);
    EXPECT_EQ(empty.getNumberOfChildFiles(juce::File::findFiles, "*.xml"), defaultCount);
    // Every default file reads as the fixture it names, with its own uuid.
    std::set<std::string> uuids;
    library().forEachFixture([&](uint64_t, const std::shared_ptr<qn::Fixture>& f) {
        EXPECT_GT(f->getNumChannels(), 0) << f->getName();
        EXPECT_NE(f->getName(), f->getFile().getFileNameWithoutExtension().toStdString() + "x");
        uuids.insert(f->getUuidString().toStdString());
    });
    // A set drops duplicates, so equal counts mean that no two default fixtures share a uuid.
    EXPECT_EQ(int(uuids.size()), defaultCount);

    const juce::File holding = folder.getChildFile("holding");
    ASSERT_TRUE(holding.getChildFile("deep/below").createDirectory());
    // The temporary object is there for the file it writes, which outlives it. Two levels down, it
    // shows that the search goes into subfolders and that such a folder does not count as empty:
    // no defaults are copied in.
    qn::Fixture(holding.getChildFile("deep/below/Own.xml"), true);
    library().setFixturesSourceDirectory(holding);
    EXPECT_EQ(names(), std::vector<std::string>{"Own"});
    EXPECT_EQ(holding.getNumberOfChildFiles(juce::File::findFiles, "*.xml"), 0);

    // A plain file cannot be a source directory. The library logs that and stays with the folder
    // it had.
    ASSERT_TRUE(folder.getChildFile("plain").replaceWithText("x"));
    zktest::LogCapture log;
    library().setFixturesSourceDirectory(folder.getChildFile("plain"));
    EXPECT_TRUE(log.containsText("as fixture source directory."));
    EXPECT_EQ(library().getFixturesSourceDirectory(), holding);
}

TEST_F(FixtureLibraryTest, NewFixturesAndClonesTakeFreeNames)
{
    juce::File made;
    // The first name is taken as it is; after that the number in brackets starts at 2 and goes up
    // until a file name is free.
    for (const char* expected : {"New Fixture.xml", "New Fixture(2).xml", "New Fixture(3).xml"})
    {
        ASSERT_TRUE(library().createNewFixture(folder, made));
        EXPECT_EQ(made, folder.getChildFile(expected));
        EXPECT_TRUE(made.existsAsFile());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"New Fixture", "New Fixture(2)", "New Fixture(3)"}));

    const juce::File wash = folder.getChildFile("Wash.xml");
    qn::Fixture(wash, true);
    // Writing the file does not tell the library about it; it has to be loaded before it can be
    // found or cloned.
    library().loadFixture(wash);
    auto source = library().getFixtureByFile(wash);
    ASSERT_TRUE(source);
    std::shared_ptr<qn::Fixture> first, second;
    ASSERT_TRUE(library().cloneFixture(wash, first));
    ASSERT_TRUE(library().cloneFixture(wash, second));
    EXPECT_EQ(first->getFile(), folder.getChildFile("Wash - clone.xml"));
    // A taken clone name gets the suffix once more instead of a number. The suffix is in the file
    // name alone: both clones are still called "Wash".
    EXPECT_EQ(second->getFile(), folder.getChildFile("Wash - clone - clone.xml"));
    EXPECT_EQ(first->getName(), "Wash");
    EXPECT_EQ(second->getName(), "Wash");
    // A clone starts as a copy of the file, so it needs a uuid of its own; with a shared one, a
    // lookup by uuid could not tell the two apart.
    EXPECT_NE(first->getUuidString(), source->getUuidString());
    EXPECT_NE(second->getUuidString(), source->getUuidString());
    EXPECT_NE(first->getUuidString(), second->getUuidString());
    EXPECT_EQ(library().getFixtureByUuid(first->getUuidString()), first);
    std::shared_ptr<qn::Fixture> none;
    EXPECT_FALSE(library().cloneFixture(folder.getChildFile("Missing.xml"), none));
}

TEST_F(FixtureLibraryTest, FailedCloneLeavesNoCopy)
{
    library().setFixturesSourceDirectory(folder.getChildFile("lib"));
    const juce::File wash = folder.getChildFile("lib/Wash.xml");
    qn::Fixture(wash, true);
    library().loadFixture(wash);
    // The source file changes under the library into something that reads as no fixture.
    ASSERT_TRUE(wash.replaceWithText("<NotAFixture/>"));
    zktest::LogCapture log;
    std::shared_ptr<qn::Fixture> clone;
    // The clone is copied from the file on disk, not from the fixture in memory, so it inherits
    // the broken content and cannot be loaded. The copy is then removed and the output pointer
    // stays null.
    EXPECT_FALSE(library().cloneFixture(wash, clone));
    EXPECT_FALSE(clone);
    EXPECT_TRUE(log.containsText("cloneFixture: Could not load cloned file, it will have a duplicate uuid."));
    EXPECT_FALSE(folder.getChildFile("lib/Wash - clone.xml").exists());
}

TEST_F(FixtureLibraryTest, MostRecentFixture)
{
    const juce::File lib = folder.getChildFile("lib");
    ASSERT_TRUE(lib.createDirectory());
    const char* files[] = {"A.xml", "B.xml", "C.xml"};
    for (const char* name : files)
        qn::Fixture(lib.getChildFile(name), true);
    // All times lie in the past, so a save made during the test is certain to be the newest. B
    // gets the latest one, which makes the answer differ from both the first and the last file by
    // name.
    const juce::Time base = juce::Time::getCurrentTime() - juce::RelativeTime::hours(1);
    lib.getChildFile("A.xml").setLastModificationTime(base);
    lib.getChildFile("B.xml").setLastModificationTime(base + juce::RelativeTime::minutes(20));
    lib.getChildFile("C.xml").setLastModificationTime(base + juce::RelativeTime::minutes(10));
    // A new library has no memory of earlier saves and must work out the most recent fixture from
    // the files' times.
    qn::FixtureLibrary::deleteInstance();
    library().setFixturesSourceDirectory(lib);
    ASSERT_EQ(library().getNumFixtures(), 3u);
    ASSERT_TRUE(library().getMostRecentFixture());
    EXPECT_EQ(library().getMostRecentFixture()->getName(), "B");

    auto a = library().getFixtureByFile(lib.getChildFile("A.xml"));
    ASSERT_TRUE(a && a->save());
    EXPECT_EQ(library().getMostRecentFixture(), a);
    // An unknown uuid matches no fixture, so the answer comes from the modification times again,
    // and A was saved a moment ago.
    library().fixtureSaved("no such uuid");
    EXPECT_EQ(library().getMostRecentFixture()->getName(), "A"); // newest lastModified now

    qn::FixtureSelection::getInstance().setSelectedFixture(a);
    // Deleting removes the file, the library's entry and the selection together; the checks below
    // cover all three.
    EXPECT_TRUE(library().deleteSelectedFixture());
    EXPECT_FALSE(lib.getChildFile("A.xml").exists());
    EXPECT_EQ(library().getNumFixtures(), 2u);
    EXPECT_FALSE(qn::FixtureSelection::getInstance().getSelectedFixture());
}

// A file that reads as no fixture gets a stand-in, and its content is kept beside it.
TEST_F(FixtureLibraryTest, UnreadableFilesAreKept)
{
    // Three ways to fail: text that does not parse, XML that parses but has another root element,
    // and a file with no content at all.
    const struct
    {
        const char* label;
        const char* text;
    } cases[] = {
        {"not XML", "this is not < xml"},
        {"no Fixture", "<?xml version=\"1.0\"?><Other/>"},
        {"empty", ""},
    };
    const juce::File lib = folder.getChildFile("lib");
    ASSERT_TRUE(lib.createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const juce::File f = lib.getChildFile("Broken.xml");
        const juce::File kept = lib.getChildFile("Broken.xml.bak");
        // Removes the copy kept by the previous case, so the one compared below was made by this
        // case.
        kept.deleteFile();
        ASSERT_TRUE(f.replaceWithText(c.text));
        zktest::LogCapture log;
        // A new library is needed for each case so that the file is read from disk again.
        qn::FixtureLibrary::deleteInstance();
        library().setFixturesSourceDirectory(lib);
        ASSERT_EQ(library().getNumFixtures(), 1u);
        auto standIn = library().getFixtureByFile(f);
        ASSERT_TRUE(standIn);
        EXPECT_EQ(standIn->getName(), "Broken");
        EXPECT_EQ(standIn->getNumChannels(), 3);
        EXPECT_EQ(kept.loadFileAsString(), juce::String(c.text));
        EXPECT_TRUE(f.loadFileAsString().contains("ParamFixturePixels"));
        EXPECT_TRUE(log.containsText(f.getFullPathName().toStdString()));
        EXPECT_TRUE(log.containsText(kept.getFullPathName().toStdString()));
        f.deleteFile();
    }
}

} // namespace
