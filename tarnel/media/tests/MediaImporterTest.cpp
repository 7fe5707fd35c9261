// The importer on a tree the ffmpeg program writes: clips, stills and numbered runs of images, a
// sound and damaged files, through a library root whose graphics run on EGL.

#include "tarnel/media/tests/MediaRootTestSupport.h"
#include "tarnel/media/tests/TaskGateTestSupport.h"

#include "qn/app/QNFileUtils.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "tarnel/media/items/QNMediaImporter.h"
#include "tarnel/media/thumbnails/QNThumbnailCache.h"
#include "video/tests/SourceTestSupport.h"
#include "ZKVideoSourceManager.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using media::Importer;
using media::Item;

// The importer works with the video source manager of the base class's root, so it is made after
// the base's SetUp and let go before the base's TearDown.
class MediaImporterTest : public mediatest::MediaRootTest
{
protected:
    void SetUp() override
    {
        MediaRootTest::SetUp();
        strip = juce::File(tree.file("Previews/Strip"));
        full = juce::File(tree.file("Previews/Full"));
        ASSERT_TRUE(strip.createDirectory());
        ASSERT_TRUE(full.createDirectory());
        importer = std::make_unique<Importer>(root->getVideoSourceManager(), strip, full, -30, -10, -40);
    }
    void TearDown() override
    {
        importer.reset();
        MediaRootTest::TearDown();
    }

    // A folder of the tree with images of the names, each a frame the ffmpeg program writes.
    juce::File folderOf(const std::string& name, const std::vector<std::string>& images)
    {
        const juce::File folder(tree.file(name));
        EXPECT_TRUE(folder.createDirectory());
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        // The ffmpeg program picks the format by the extension, so the same arguments write both
        // PNG and JPEG files.
        for (const std::string& image : images)
            EXPECT_TRUE(mediatest::ffmpegWrites(folder.getChildFile(image).getFullPathName().toStdString(),
                                                mediatest::words("-f lavfi -i testsrc2=size=32x24 -frames:v 1")))
                << image;
        return folder;
    }

    // One second at 25 frames, without sound. The folder must exist already.
    juce::File clipIn(const juce::File& folder, const std::string& name)
    {
        const juce::File file = folder.getChildFile(name);
        EXPECT_TRUE(mediatest::ffmpegWrites(file.getFullPathName().toStdString(),
                                            mediatest::words("-f lavfi -i testsrc2=size=160x90:rate=25 -t 1 -c:v png")));
        return file;
    }

    static std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Item>>& items)
    {
        std::vector<std::string> names;
        // An empty pointer becomes a name of its own, so it shows up in a failed comparison
        // instead of crashing the test.
        for (const auto& item : items)
            names.push_back(item ? item->getFile().getFileName().toStdString() : "(empty)");
        return names;
    }

    mediatest::TempDir tree;
    juce::File strip;
    juce::File full;
    std::unique_ptr<Importer> importer;
};

TEST_F(MediaImporterTest, FoldersImportTheirSequenceOrTheirFiles)
{
    // Each row is a folder and what it should become. a1, a2, a3 count up by one and form a
    // sequence; b1 to b3 skips a number and doesn't. Mixed extensions break a run, but their case
    // doesn't matter. The text before the number is not compared, so left1 and right1 pass. One
    // image is a still. Numbers of 25 digits, too large for 64 bits, give no sequence. g1, h3, i2
    // hold 1 to 3 but read 1, 3, 2 in name order, so they stay stills.
    const struct Case
    {
        const char* folder;
        std::vector<std::string> images;
        bool sequence;
        std::vector<int> types; // of the items, in order
    } cases[] = {
        { "a", { "a1.png", "a2.png", "a3.png" }, true, { Item::ImageSequence } },
        { "b", { "b1.png", "b3.png" }, false, { Item::StillImage, Item::StillImage } },
        { "x", { "x1.png", "x2.jpg" }, false, { Item::StillImage, Item::StillImage } },
        { "c", { "c1.PNG", "c2.png" }, true, { Item::ImageSequence } },
        { "lr", { "left1.png", "right1.png" }, true, { Item::ImageSequence } },
        { "one", { "shot7.png" }, false, { Item::StillImage } },
        { "long", { "n1234567890123456789012345.png", "n1234567890123456789012346.png" }, false,
          { Item::StillImage, Item::StillImage } },
        { "gap closed late", { "g1.png", "h3.png", "i2.png" }, false, { Item::StillImage, Item::StillImage, Item::StillImage } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        const juce::File folder = folderOf(c.folder, c.images);
        EXPECT_EQ(Importer::isImageSequence(Importer::listMediaFiles(folder)), c.sequence);
        EXPECT_EQ(Importer::isImageSequenceFolder(folder), c.sequence);
        juce::Array<juce::File> drop;
        drop.add(folder);
        // Depth 1 opens the dropped folder itself.
        const auto items = importer->import(drop, 1);
        // The loop below indexes c.types by item, so a differing count has to end the test here.
        ASSERT_EQ(items.size(), c.types.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            // The type is not settled until the item's loads have run.
            items[i]->ensureLoaded();
            EXPECT_EQ(items[i]->getType(), c.types[i]) << i;
        }
        if (c.sequence)
        {
            // A sequence folder gives one item that holds all its images and goes by the folder's
            // path.
            EXPECT_EQ(items[0]->getFiles().size(), int(c.images.size()));
            EXPECT_EQ(items[0]->getFile(), folder);
        }
        // At depth 0 a folder yields nothing, a sequence folder included.
        EXPECT_TRUE(importer->import(drop, 0).empty());
        EXPECT_TRUE(importer->importPath(folder, 0).empty());
    }
    EXPECT_FALSE(Importer::isImageSequence({}));
}

TEST_F(MediaImporterTest, DropsImportInNaturalOrderAndSkipSubFolders)
{
    const juce::File folder(tree.file("drop"));
    ASSERT_TRUE(folder.createDirectory());
    juce::Array<juce::File> drop;
    // Dropped in the wrong order on purpose: plain text order would also put clip10 before clip9,
    // only the natural order puts 9 first.
    drop.add(clipIn(folder, "clip10.mov"));
    drop.add(clipIn(folder, "clip9.mov"));
    const juce::File broken = folder.getChildFile("broken.wav");
    // The extension alone gets this file imported; that no reader takes it shows only after
    // loading, when the item's type is Failed.
    ASSERT_TRUE(broken.replaceWithText("RIFF but nothing a reader takes"));
    drop.add(broken);
    // s1 and s2 would form a sequence named after their folder, so an item called "sub" would give
    // away that the import went into it, even at depth 2.
    folderOf("drop/sub", { "s1.png", "s2.png" });
    ASSERT_TRUE(folder.getChildFile("notes.txt").replaceWithText("not media"));

    const auto items = importer->import(drop, 1);
    EXPECT_EQ(namesOf(items), (std::vector<std::string>{ "broken.wav", "clip9.mov", "clip10.mov" }));
    for (const auto& item : items)
        item->ensureLoaded();
    EXPECT_EQ(items[0]->getType(), Item::Failed);
    EXPECT_EQ(items[1]->getType(), Item::Video);

    // The folder itself: its own media files, not the sub-folder's, nor the text.
    juce::Array<juce::File> whole;
    whole.add(folder);
    EXPECT_EQ(namesOf(importer->import(whole, 1)), (std::vector<std::string>{ "broken.wav", "clip9.mov", "clip10.mov" }));
    for (const auto& item : importer->import(whole, 2))
        EXPECT_NE(item->getFile().getFileName(), "sub");
}

TEST_F(MediaImporterTest, StripThumbnailsArriveAtTheirSizeAndOutliveTheImporter)
{
    const juce::File folder(tree.file("thumbs"));
    ASSERT_TRUE(folder.createDirectory());
    const juce::File movie = clipIn(folder, "movie.mov");
    const juce::File sequence = folderOf("thumbs/seq", { "a1.png", "a2.png", "a3.png" });

    // The gate and the counter are declared ahead of the items whose delegates refer to them, so
    // they are destroyed after them.
    mediatest::Gate stripsArrived;
    std::atomic<int> strips{ 0 };
    std::vector<std::shared_ptr<Item>> items;
    {
        // Holding the workers keeps the thumbnail tasks queued until the delegates are attached
        // and the importer is gone. Without it a strip could arrive before anyone listens, and the
        // wait below would miss it.
        mediatest::WorkerGate gate;
        ASSERT_TRUE(gate.holdsAll());
        juce::Array<juce::File> drop;
        drop.add(movie);
        drop.add(sequence);
        items = importer->import(drop, 1);
        ASSERT_EQ(items.size(), 2u);
        for (const auto& item : items)
            item->stripThumbnailChanged.attachOwnedDelegate(&strips, [&strips, &stripsArrived](const juce::Image&) {
                // fetch_add returns the count before the addition, so the sum is 2 for the second
                // strip only, whichever worker brings it.
                if (strips.fetch_add(1) + 1 == 2)
                    stripsArrived.open();
            }, zk::TTM_IMMEDIATE);
        // The loaders share the caches and the format manager: the importer may go first.
        importer.reset();
    }
    // Waited for outside the block, because the strips can't be made while the worker gate is
    // held.
    ASSERT_TRUE(stripsArrived.wait());
    for (const auto& item : items)
        item->ensureLoaded();

    const juce::Image clipStrip = items[0]->getStripThumbnail();
    ASSERT_TRUE(clipStrip.isValid());
    EXPECT_EQ(clipStrip.getWidth(), 350);
    EXPECT_EQ(clipStrip.getHeight(), 94);
    // Named as a cache of the strip's size in that folder names them.
    const qn::ThumbnailCache names(nullptr, strip, 350, 94, zk::AutoSize(2));
    const juce::File stored = names.getCacheFile(movie, "_video.png");
    ASSERT_TRUE(stored.existsAsFile());
    // The image in memory was checked above; the probe checks that the stored file has the same
    // size.
    EXPECT_EQ(mediatest::probe(stored.getFullPathName().toStdString(), "width"), "350");
    EXPECT_EQ(mediatest::probe(stored.getFullPathName().toStdString(), "height"), "94");

    // The sequence's strip comes from its first image.
    EXPECT_TRUE(items[1]->getStripThumbnail().isValid());
    // The cache entry is filed under the path of a1.png, the image it was made from, and the other
    // images get none.
    EXPECT_TRUE(names.getCacheFile(sequence.getChildFile("a1.png"), "_video.png").existsAsFile());
    EXPECT_FALSE(names.getCacheFile(sequence.getChildFile("a2.png"), "_video.png").exists());
}

TEST(MediaImporterPatternsTest, PatternsAndWhatIsImportable)
{
    // The full text is compared, so repeated patterns such as *.mov belong to the result and the
    // order of the three lists matters.
    EXPECT_EQ(Importer::getFilePatterns(),
              "*.avi,*.mov,*.mp4,*.gif,*.exr,*.mpg,*.mpeg,*.wav,*.aiff,*.aif,*.flac,*.ogg,*.mov,*.avi,*.tlx,*.mpg,"
              "*.mpeg,*.png,*.jpg,*.jpeg,*.tiff,*.tif");
    EXPECT_EQ(Importer::getFilePatterns(),
              Importer::getVideoPatterns() + "," + Importer::getAudioPatterns() + "," + Importer::getImagePatterns());

    mediatest::TempDir tree;
    const juce::File empty(tree.file("empty"));
    const juce::File media(tree.file("media"));
    ASSERT_TRUE(empty.createDirectory());
    ASSERT_TRUE(media.createDirectory());
    // An empty file with an upper-case extension is enough to make its folder importable: names
    // are matched without regard to case, and the content is not looked at.
    ASSERT_TRUE(media.getChildFile("x.TIF").replaceWithText(""));
    // The whole last extension has to match: ".mp" is only the start of ".mp4", ".peg" only the
    // end of ".jpeg", and "a.mov.txt" counts as txt. The paths under /any need not exist. A folder
    // counts when it has a media file in it, so the empty one doesn't.
    const struct
    {
        juce::File file;
        bool importable;
    } cases[] = {
        { juce::File("/any/clip.MOV"), true }, { juce::File("/any/still.jpeg"), true },
        { juce::File("/any/tone.flac"), true }, { juce::File("/any/clip.mp"), false },
        { juce::File("/any/noextension"), false }, { juce::File("/any/a.mov.txt"), false },
        { juce::File("/any/v.peg"), false }, { empty, false }, { media, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Importer::isImportable(c.file), c.importable) << c.file.getFullPathName();

    juce::Array<juce::File> files;
    // Numbers compare by value and letters without case: "a 2" comes before "a10" as 2 is less
    // than 10, and Clip9 comes before clip10 despite its capital.
    for (const char* name : { "clip10.mov", "Clip9.mov", "clip9b.mov", "a 2.png", "a10.png" })
        files.add(juce::File("/any").getChildFile(name));
    Importer::sortFiles(files);
    std::vector<std::string> order;
    for (const auto& f : files)
        order.push_back(f.getFileName().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{ "a 2.png", "a10.png", "Clip9.mov", "clip9b.mov", "clip10.mov" }));
}

} // namespace
