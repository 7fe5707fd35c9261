/*
 * Imports small generated media into a MediaBin and checks how items are grouped, numbered, found
 * and removed. The suite makes its files once with ffmpeg, and each test gets a new bin on the
 * video source manager of the base fixture's root. Import returns ids, and items are then reached
 * by collection and id, or by id alone through findItem. Footage records sit in a collection of
 * their own that counts towards the total but is not emptied with the rest.
 */
#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/media/tests/MediaRootTestSupport.h"

#include "ZKRenderPassManager.h"
#include "ZKVideoSourceManager.h"
#include "testing/ZKTestProcess.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using tarnel::CollectionID;

// Small media made by ffmpeg once for the program: a clip, a WAV, a still and three numbered
// stills.
class MediaBinTest : public mediatest::MediaRootTest
{
protected:
    static void SetUpTestSuite()
    {
        folder = qntest::makeTemporaryFolder("media-bin");
        // Puts the arguments after the common ffmpeg options and tells whether the run succeeded.
        // "-nostdin" keeps ffmpeg from reading the terminal and "-y" lets it overwrite without
        // asking.
        const auto make = [](std::initializer_list<std::string> args) {
            return zk::testing::succeeds(zk::testing::command(zk::testing::words("ffmpeg -nostdin -v error -y"),
                                                              zk::testing::Argv(args)));
        };
        const std::string dir = folder.getFullPathName().toStdString();
        // The chain stops at the first failure, which leaves ready false and skips the tests one
        // by one. The seq folder has to exist before ffmpeg writes frame_001.png to frame_003.png
        // into it.
        ready = folder.isDirectory() &&
                make({ "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", "-c:v", "mpeg4",
                       dir + "/clip.mov" }) &&
                make({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", dir + "/tone.wav" }) &&
                make({ "-f", "lavfi", "-i", "color=red:size=16x16", "-frames:v", "1", dir + "/still.png" }) &&
                folder.getChildFile("seq").createDirectory() &&
                make({ "-f", "lavfi", "-i", "testsrc2=size=16x16:rate=10", "-frames:v", "3", "-start_number", "1",
                       dir + "/seq/frame_%03d.png" });
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    void SetUp() override
    {
        if (!ready)
            GTEST_SKIP() << "ffmpeg could not make the fixtures";
        mediatest::MediaRootTest::SetUp();
        // Comes after the base SetUp, which provides the root the bin is built on.
        bin = std::make_unique<tarnel::MediaBin>(*root->getVideoSourceManager());
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp too, and bin is still null then. A bin
        // that exists goes before the base TearDown, because it was built on the root's video
        // source manager.
        if (bin)
            bin.reset();
        mediatest::MediaRootTest::TearDown();
    }

    // Three files and one folder, from which an import is expected to make four items.
    static juce::Array<juce::File> allFiles()
    {
        return { folder.getChildFile("tone.wav"), folder.getChildFile("seq"), folder.getChildFile("clip.mov"),
                 folder.getChildFile("still.png") };
    }

    // Static because SetUpTestSuite runs before there is a fixture object; the tests share the
    // folder and only read from it.
    static inline juce::File folder;
    static inline bool ready = false;
    std::unique_ptr<tarnel::MediaBin> bin;
};

TEST_F(MediaBinTest, ImportGivesOneItemPerMediaAndOnePerSequence)
{
    const auto ids = bin->importFiles(CollectionID::View, allFiles(), false);
    ASSERT_EQ(ids.size(), 4u);
    // One of each kind: the clip, the sequence, the still, the WAV.
    std::multiset<int> types;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto item = bin->getItem(CollectionID::View, ids[i]).lock();
        ASSERT_TRUE(item) << i;
        // Loaded first, so that the type and file list asked for below are those of the opened
        // media.
        item->ensureLoaded();
        // A multiset ignores the order of the items but would still notice a type that came twice.
        types.insert(item->getType());
        if (item->isImageSequence())
        {
            EXPECT_EQ(item->getFiles().size(), 3);
        }
    }
    EXPECT_EQ(types, (std::multiset<int>{ media::Item::Video, media::Item::ImageSequence, media::Item::StillImage,
                                          media::Item::AudioOnly }));
    // Ids are returned in ascending order, whatever the order of the files passed in.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    // The folder of three numbered stills alone is one item.
    const auto sequence = bin->importFiles(CollectionID::Convert, { folder.getChildFile("seq") }, false);
    EXPECT_EQ(sequence.size(), 1u);
    // The four items in View and the one in Convert count together.
    EXPECT_EQ(bin->getNumItems(), 5u);
}

TEST_F(MediaBinTest, OutOfRangeIdsActOnView)
{
    // 7 names no collection, so the import lands in View, as the size check further down confirms.
    const auto ids = bin->importFiles(static_cast<CollectionID>(7), { folder.getChildFile("tone.wav") }, false);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(&bin->getCollection(static_cast<CollectionID>(7)), &bin->getViewCollection());
    EXPECT_EQ(&bin->getCollection(static_cast<CollectionID>(-1)), &bin->getViewCollection());
    EXPECT_EQ(&bin->getCollection(CollectionID::Convert), &bin->getConvertCollection());
    EXPECT_EQ(&bin->getCollection(CollectionID::Queue), &bin->getQueueCollection());
    EXPECT_EQ(bin->getViewCollection().size(), 1u);
    EXPECT_TRUE(bin->getItem(static_cast<CollectionID>(-1), ids[0]).lock());
    // The fallback is for invalid ids only: a valid collection without the item finds nothing and
    // does not look in View.
    EXPECT_FALSE(bin->getItem(CollectionID::Convert, ids[0]).lock());
}

TEST_F(MediaBinTest, ClearFirstWithNoFilesEmptiesAndReturnsNone)
{
    bin->importFiles(CollectionID::Convert, allFiles(), false);
    ASSERT_EQ(bin->getConvertCollection().size(), 4u);
    // One inner list per signal, so that a single signal with four ids differs from four signals
    // with one id each.
    std::vector<std::vector<long long>> removed;
    zk::Delegate<std::vector<long long>> onRemoved([&](std::vector<long long> ids) { removed.push_back(ids); },
                                                   zk::TTM_IMMEDIATE);
    bin->getConvertCollection().itemsRemoved.attachDelegate(&onRemoved);
    // The last argument clears the collection before importing. With no files to add, clearing is
    // all that happens, and no ids come back.
    EXPECT_TRUE(bin->importFiles(CollectionID::Convert, {}, true).empty());
    EXPECT_EQ(bin->getConvertCollection().size(), 0u);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].size(), 4u);
}

TEST_F(MediaBinTest, FindItemLooksInViewConvertQueue)
{
    const auto ids = bin->importFiles(CollectionID::Queue, { folder.getChildFile("clip.mov") }, false);
    ASSERT_EQ(ids.size(), 1u);
    // The bin holds a single item, so an offset from its id is sure to be unknown.
    EXPECT_FALSE(bin->findItem(ids[0] + 12345).lock());
    const auto inQueue = bin->findItem(ids[0]).lock();
    ASSERT_TRUE(inQueue);

    // Moved from Queue to View under its id.
    auto moved = bin->getQueueCollection().extract(ids);
    // extract hands over the items keyed by id and add takes them in under the same keys, so ids
    // held elsewhere stay valid. The pointer comparisons below show that it is the same object and
    // not a new import.
    bin->getViewCollection().add(std::move(moved));
    EXPECT_FALSE(bin->getItem(CollectionID::Queue, ids[0]).lock());
    EXPECT_EQ(bin->findItem(ids[0]).lock(), inQueue);
    EXPECT_EQ(bin->getItem(CollectionID::View, ids[0]).lock(), inQueue);

    // View wins over the others.
    std::map<long long, std::shared_ptr<media::Item>> copy{
        { ids[0], std::make_shared<media::Item>(folder.getChildFile("clip.mov"), nullptr, nullptr, zk::TaskPriority(),
                                                zk::TaskPriority()) }
    };
    // Adding a map directly lets the test choose the id, here one already in use in View. Both
    // collections now answer to it with different items, and findItem must return the one from
    // View.
    bin->getConvertCollection().add(std::move(copy));
    EXPECT_EQ(bin->findItem(ids[0]).lock(), inQueue);
}

TEST_F(MediaBinTest, FootageRecordsCountAndOutliveClear)
{
    auto footage = bin->getDownloadCollection();
    ASSERT_TRUE(footage->add(std::make_shared<tarnel::FootageData>()));
    // A footage record counts as an item although no media file belongs to it.
    EXPECT_EQ(bin->getNumItems(), 1u);
    bin->importFiles(CollectionID::View, allFiles(), false);
    bin->importFiles(CollectionID::Queue, { folder.getChildFile("still.png") }, false);
    // One record, four items in View and one in Queue make six.
    EXPECT_EQ(bin->getNumItems(), 6u);

    std::vector<long long> footageRemoved;
    zk::Delegate<std::vector<long long>> onRemoved([&](std::vector<long long> ids) { footageRemoved = ids; },
                                                   zk::TTM_IMMEDIATE);
    footage->removed.attachDelegate(&onRemoved);
    // Empties the media collections but leaves the record, and the footage collection must not
    // signal a removal either.
    bin->clear();
    EXPECT_EQ(bin->getNumItems(), 1u);
    EXPECT_EQ(footage->size(), 1u);
    EXPECT_TRUE(footageRemoved.empty());
}

} // namespace
