/*
 * Checks the footage record and the collection that holds such records under growing ids. A
 * record's indexes select a file option and one of its encodings, and from these follow the
 * download name and, together with footage and folder, whether the collection takes a second
 * record as a duplicate. The collection reports changes through its added and removed signals,
 * which the tests record to see what was announced as well as what was stored.
 */
#include "tarnel/browser/TNFootageData.h"

#include "core/signals/ZKObserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarnel::FootageData;
using tarnel::FootageDataCollection;

FootageData::FileOption option(int id, const char* label, std::vector<const char*> encodings)
{
    FootageData::FileOption o;
    o.id = id;
    o.formatShort = label;
    for (const char* name : encodings)
    {
        FootageData::Encoding e;
        e.name = name;
        // Gives each encoding one file id, ten times the option's id (option 7 gets 70), so a
        // found encoding can be told from an empty one by its list.
        e.fileIds.add(id * 10);
        o.encodings.add(e);
    }
    return o;
}

// Builds a record with three options: index 0 is 4K, and indexes 1 and 2 are both HD under
// different ids. Index 2 has just MOV, so format index 1 is valid for the first two options but
// not for the last. The name is the same for every footage id, so it cannot be what tells two
// records apart.
std::shared_ptr<FootageData> record(int footageId, int resolutionIndex, int formatIndex, bool defaultFolder = true,
                                    const char* folder = "")
{
    auto r = std::make_shared<FootageData>();
    r->footageId = footageId;
    r->name = "Clouds";
    r->fileOptions.add(option(9, "4K", { "MOV", "MP4" }));
    r->fileOptions.add(option(7, "HD", { "MOV", "MP4" }));
    r->fileOptions.add(option(5, "HD", { "MOV" }));
    r->resolutionIndex = resolutionIndex;
    r->formatIndex = formatIndex;
    r->useDefaultFolder = defaultFolder;
    r->customFolder = folder;
    return r;
}

// Keeps what the collection announces, one entry per signal. The lists are declared before the
// observer, so they exist before a handler can be connected and outlive the observer on
// destruction.
struct Recorder
{
    explicit Recorder(FootageDataCollection& c)
    {
        observer.when(c.added).call([this](long long id, std::weak_ptr<FootageData>) { added.push_back(id); });
        observer.when(c.removed).call([this](std::vector<long long> ids) { removed.push_back(ids); });
    }
    std::vector<long long> added;
    std::vector<std::vector<long long>> removed;
    zk::Observer<Recorder> observer{ this };
};

TEST(FootageDataTest, DuplicatesByFootageLabelEncodingAndFolder)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<FootageData> second;
        bool duplicate;
    };
    // Each record is compared with footage 12, option 1, encoding 0, which is HD as MOV.
    // Resolution index 2 is also HD as MOV, though its option id is 5 instead of 7, so it counts
    // as a duplicate: the label decides, not the id.
    const Case cases[] = {
        { "the same download", record(12, 1, 0), true },
        { "another option with the same label", record(12, 2, 0), true },
        { "another label", record(12, 0, 0), false },
        { "another encoding", record(12, 1, 1), false },
        { "another footage", record(13, 1, 0), false },
        { "another folder", record(12, 1, 0, false, "/tmp/elsewhere"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FootageDataCollection collection(-10);
        Recorder recorder(collection);
        const auto first = collection.add(record(12, 1, 0));
        ASSERT_TRUE(first.has_value());
        const auto second = collection.add(c.second);
        EXPECT_EQ(second.has_value(), !c.duplicate);
        // A refused duplicate returns no id, is not stored and sends no added signal.
        EXPECT_EQ(recorder.added.size(), c.duplicate ? 1u : 2u);
        EXPECT_EQ(collection.size(), c.duplicate ? 1u : 2u);
        if (second)
        {
            EXPECT_GT(*second, *first);
            // Compares pointers: the collection hands back the very record it was given, not a
            // copy.
            EXPECT_EQ(collection.get(*second), c.second);
        }
    }
}

TEST(FootageDataTest, RemovalOfUnknownIds)
{
    FootageDataCollection collection(-10);
    Recorder recorder(collection);
    const auto id = collection.add(record(1, 0, 0));
    ASSERT_TRUE(id);

    // Removing a single unknown id returns false and stays silent even though notification is
    // requested.
    EXPECT_FALSE(collection.remove(*id + 1000, true));
    EXPECT_TRUE(recorder.removed.empty());

    // The list form differs from the single one: with no known id it returns an empty list, yet
    // still sends one removed signal that carries an empty list.
    EXPECT_TRUE(collection.remove(std::vector<long long>{ *id + 1, *id + 2 }).empty());
    ASSERT_EQ(recorder.removed.size(), 1u);
    EXPECT_TRUE(recorder.removed[0].empty());

    EXPECT_TRUE(collection.remove(*id, true));
    ASSERT_EQ(recorder.removed.size(), 2u);
    EXPECT_EQ(recorder.removed[1], std::vector<long long>{ *id });
    EXPECT_EQ(collection.size(), 0u);

    // Without notification nothing is said; clearing an empty collection says nothing either.
    const auto quiet = collection.add(record(2, 0, 0));
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(collection.remove(*quiet, false));
    // The earlier removal left the collection empty, so there is nothing to announce. The false
    // argument is not what keeps this quiet: the last test makes the same call with an entry
    // present and does get a signal.
    collection.clear(false);
    EXPECT_EQ(recorder.removed.size(), 2u);
}

TEST(FootageDataTest, IndexesOutOfRangeGiveEmptyCopies)
{
    const auto r = record(1, 0, 0);
    struct Case
    {
        int resolution;
        int format;
        bool found;
    };
    // Valid resolutions are 0 to 2. The pair 2, 1 fails although both numbers are valid elsewhere,
    // because option 2 has a single encoding; 0, 2 fails because option 0 has two.
    const Case cases[] = { { 0, 1, true }, { 2, 0, true }, { 3, 0, false }, { -1, 0, false },
                           { 2, 1, false }, { 0, 2, false }, { 0, -1, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.resolution << ", " << c.format);
        r->resolutionIndex = c.resolution;
        r->formatIndex = c.format;
        const auto encoding = r->getSelectedEncoding();
        EXPECT_EQ(encoding.fileIds.isEmpty(), !c.found);
        EXPECT_EQ(encoding.name.isEmpty(), !c.found);
    }
    EXPECT_EQ(r->getFileOption(3).id, 0);
    EXPECT_TRUE(r->getFileOption(3).formatShort.isEmpty());
    EXPECT_TRUE(r->getFileOption(3).encodings.isEmpty());
}

TEST(FootageDataTest, DownloadNameIsOneComponentInsideTheFolder)
{
    struct Case
    {
        juce::String name;
        juce::String encoding;
        juce::String label;
        juce::String expected; // empty: only checked to be one safe component
    };
    // Name, encoding and label are joined by underscores, and each slash, backslash or control
    // character becomes one underscore. For the label ESC HD DEL this gives _HD_, and with the
    // joining underscore the name ends in V__HD_. Dots stay, since inside a longer name they do
    // not lead to another folder.
    const Case cases[] = {
        { "Clouds", "MOV", "HD", "Clouds_MOV_HD" },
        { "../../x", "MOV", "HD", ".._.._x_MOV_HD" },
        { "a/b", "MOV", "HD", "a_b_MOV_HD" },
        { "..", "", "", "..__" },
        { "", "", "", "__" },
        { "a\\b", "M\nO\rV", juce::String::charToString(0x1b) + "HD" + juce::String::charToString(0x7f),
          "a_b_M_O_V__HD_" },
        { juce::String::repeatedString("n", 300), "MOV", "HD", {} },
        { juce::String::repeatedString(juce::String::charToString(0x00e9), 300), "MOV", "HD", {} },
        { "Clouds", "..", "/", "Clouds_.._" + juce::String("_") },
    };
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("downloads");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name.substring(0, 20).toStdString());
        // The indexes keep their defaults, which select the first option and its first encoding.
        FootageData r;
        r.name = c.name;
        FootageData::FileOption o;
        o.formatShort = c.label;
        FootageData::Encoding e;
        e.name = c.encoding;
        o.encodings.add(e);
        r.fileOptions.add(o);
        const juce::String downloadName = r.getDownloadName();
        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ(downloadName, c.expected);
        }
        EXPECT_FALSE(downloadName.containsAnyOf("/\\"));
        EXPECT_NE(downloadName, ".");
        EXPECT_NE(downloadName, "..");
        EXPECT_FALSE(downloadName.isEmpty());
        // The limit counts UTF-8 bytes, not characters: 300 times U+00E9 is 600 bytes, so cutting
        // at 200 characters would still be too long.
        EXPECT_LE(static_cast<int>(downloadName.getNumBytesAsUTF8()), 200);
        const juce::File inside = folder.getChildFile(downloadName);
        // getChildFile resolves parent steps and separators, so a name that kept them could end up
        // outside the folder.
        EXPECT_EQ(inside.getParentDirectory(), folder);
    }
    // A component that is empty or consists of just one or two dots has a special meaning in a
    // path, so it is replaced as a whole. Three dots are an ordinary name and stay.
    for (const char* bare : { ".", "..", "" })
    {
        EXPECT_EQ(tarnel::toSafeFileNameComponent(bare), "_") << bare;
    }
    EXPECT_EQ(tarnel::toSafeFileNameComponent("..."), "...");

    // The default folder and a custom one.
    FootageData r;
    EXPECT_EQ(r.getDownloadFolder(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Downloads"));
    r.useDefaultFolder = false;
    r.customFolder = folder.getFullPathName();
    EXPECT_EQ(r.getDownloadFolder(), folder);
}

TEST(FootageDataTest, AddedHandlerMayCallBackIn)
{
    FootageDataCollection collection(-10);
    std::shared_ptr<FootageData> seen;
    zk::Delegate<long long, std::weak_ptr<FootageData>> handler(
        [&](long long id, std::weak_ptr<FootageData> weak) {
            // The record must already be stored when the signal is sent, and the collection must
            // allow calls from inside the handler. Immediate delivery means seen is set by the
            // time add() returns.
            seen = collection.get(id);
            EXPECT_EQ(seen, weak.lock());
            EXPECT_TRUE(collection.contains(id));
        },
        zk::TTM_IMMEDIATE);
    collection.added.attachDelegate(&handler);
    const auto r = record(3, 0, 0);
    const auto id = collection.add(r);
    ASSERT_TRUE(id);
    EXPECT_EQ(seen, r);

    // Entries under given ids, extraction and clearing announce what left.
    Recorder recorder(collection);
    // The id is already taken, so the new record is dropped: the size stays 1, no added signal
    // follows, and extract() below still returns the first record.
    collection.add(*id, record(4, 0, 0));
    EXPECT_EQ(collection.size(), 1u);
    collection.add(*id + 1, record(4, 0, 0));
    EXPECT_EQ(recorder.added, std::vector<long long>{ *id + 1 });
    // Extraction hands the record to the caller and also announces its id as removed.
    EXPECT_EQ(collection.extract(*id), r);
    EXPECT_EQ(recorder.removed, std::vector<std::vector<long long>>{ { *id } });
    collection.clear(false);
    // Clearing a collection that holds an entry announces its id even with false as the argument.
    EXPECT_EQ(recorder.removed.back(), std::vector<long long>{ *id + 1 });
    EXPECT_EQ(collection.size(), 0u);
}

} // namespace
