/*
 * Tests what a media row shows: the texts made from a media::MediaInfo, the row height, the labels
 * filled for each media type, and the selection highlight. The format tests work on hand-built
 * values, while the others create a MediaTreeItem and ask it for its component, as the tree does.
 * The row keeps a pointer to that component without owning it, so each test holds the returned
 * pointer for as long as it needs the view. Changes to the media item reach the view through
 * notifications, which is why the tests pump before reading labels.
 */
#include "tarnel/browser/tests/BrowserTestSupport.h"
#include "tarnel/media/tests/MediaRootTestSupport.h"

#include "tarnel/browser/TNMediaTreeView.h"

#include <atomic>

namespace {


// Leaves the audio part unset, so the texts under test depend on the video values alone.
media::MediaInfo videoInfo(uint32_t w, uint32_t h, double fps)
{
    media::MediaInfo info;
    info.video = media::MediaInfo::Video{ "mpeg4", w, h, fps };
    return info;
}

TEST(TreeItemFormatTest, SizesResolutionsAndRates)
{
    struct Size
    {
        float mb;
        const char* text;
    };
    // Megabytes are used only above 1.0, so exactly 1 MB reads "1024 KB" and 1.001 reads "1 MB".
    // Fractions are cut and not rounded: 1.7 gives 1 and 2047.9 gives 2047.
    for (const Size& s : { Size{ 1.0f, "1024 KB" }, Size{ 1.7f, "1 MB" }, Size{ 0.5f, "512 KB" },
                           Size{ 1.001f, "1 MB" }, Size{ 0.0f, "0 KB" }, Size{ 2047.9f, "2047 MB" } })
    {
        media::MediaInfo info;
        info.sizeMB = s.mb;
        EXPECT_EQ(tarnel::formatFileSize(info), s.text) << s.mb;
    }

    struct Video
    {
        bool hasVideo;
        double fps;
        const char* rate;
        const char* info;
    };
    // Rates have at most two decimals, so 23.976 becomes 23.98 and 25.0 loses its decimals. A rate
    // of zero or below gives an empty text, which leaves two spaces before FPS in the combined
    // line.
    const Video videos[] = {
        { true, 25.0, "25", "1920 x 1080 25 FPS" },
        { true, 29.97, "29.97", "1920 x 1080 29.97 FPS" },
        { true, 23.976, "23.98", "1920 x 1080 23.98 FPS" },
        { true, 0.0, "", "1920 x 1080  FPS" },
        { true, -5.0, "", "1920 x 1080  FPS" },
        { false, 25.0, "No video", "No video" },
    };
    for (const auto& v : videos)
    {
        media::MediaInfo info = videoInfo(1920, 1080, v.fps);
        // Without video the rate is ignored: all three texts become "No video", even though 25.0
        // was given.
        if (!v.hasVideo)
            info.video.reset();
        EXPECT_EQ(formatFrameRate(info), v.rate) << v.fps;
        EXPECT_EQ(tarnel::formatVideoInfo(info), v.info) << v.fps;
        EXPECT_EQ(formatResolution(info), v.hasVideo ? "1920 x 1080" : "No video");
    }
    media::MediaInfo audio;
    // The text does not follow the field order: the sample rate is printed before the bit depth.
    audio.audio = media::MediaInfo::Audio{ "WAV file", "24", "48.000kHz", "Stereo" };
    EXPECT_EQ(formatAudio(audio), "WAV file 48.000kHz 24 bit Stereo");
}

// The clip folder belongs to each test object here, so a test can write its own files without
// affecting the next.
class TreeItemTest : public mediatest::MediaRootTest
{
protected:
    std::shared_ptr<media::Item> loadedItem(const juce::File& file)
    {
        return browsertest::loadedItem(file, root->getVideoSourceManager());
    }
    browsertest::MediaFiles files;
};

TEST_F(TreeItemTest, RowHeights)
{
    auto record = std::make_shared<tarnel::FootageData>();
    record->fileNames = { "a", "b" };
    MediaTreeItem footageRow(record);
    EXPECT_EQ(footageRow.getItemHeight(), 188);
    // The row shares the record, so emptying the list through this pointer is enough. The height
    // is worked out again on the next call and drops from 188 to 96.
    record->fileNames.clear();
    EXPECT_EQ(footageRow.getItemHeight(), 96);

    // The typed null pointer picks the constructor for media items over the one for footage. Such
    // a row still has a height, but it makes no component.
    MediaTreeItem empty(std::shared_ptr<media::Item>{});
    EXPECT_EQ(empty.getItemHeight(), 100);
    EXPECT_EQ(empty.createItemComponent(), nullptr);

    // With a view, the view's desired height.
    auto view = footageRow.createItemComponent();
    ASSERT_NE(view, nullptr);
    // The size is set by hand, so updateDesiredSize has to carry it into the view. An inner height
    // of 80 gives a row of 180, which replaces the fixed 96 used while there was no view.
    static_cast<MediaItemView*>(view.get())->getInnerList().desiredSize = style::ViewSize{ 200, 80 };
    static_cast<MediaItemView*>(view.get())->updateDesiredSize();
    EXPECT_EQ(footageRow.getItemHeight(), 180);
}

TEST_F(TreeItemTest, FillsByMediaType)
{
    const juce::File clip = files.clip("clip.mov");
    const juce::File both = files.clip("both_av.mov");
    const juce::File still = files.clip("still.png");
    const juce::File tone = files.clip("tone.wav");
    const juce::File broken = files.folder.getChildFile("broken.mov");
    // Plain text under a movie name makes the load fail, which gives the failed case without a
    // damaged clip.
    broken.replaceWithText("no movie");
    ASSERT_TRUE(clip.existsAsFile() && both.existsAsFile() && still.existsAsFile() && tone.existsAsFile());
    struct Case
    {
        const char* what;
        juce::File file;
        int type;
        int kind;
        bool format, resolution, audio, length, error;
        const char* resolutionText;
    };
    // A still image has a codec and a resolution but shows no rate. Where the resolution label is
    // hidden it keeps the text "File", and that is checked as well, so the text column is filled
    // for every case.
    const Case cases[] = {
        { "video", clip, media::Item::Video, MediaItemView::Picture, true, true, false, true, false, "64 x 48 10 FPS" },
        { "video and audio", both, media::Item::VideoWithAudio, MediaItemView::Picture, true, true, true, true, false,
          "64 x 48 29.97 FPS" },
        { "still", still, media::Item::StillImage, MediaItemView::Picture, true, true, false, true, false, "32 x 24" },
        { "audio only", tone, media::Item::AudioOnly, MediaItemView::Audio, false, false, true, true, false, "File" },
        { "failed", broken, media::Item::Failed, MediaItemView::Failed, false, false, false, false, true, "File" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto item = loadedItem(c.file);
        ASSERT_TRUE(item);
        ASSERT_EQ(item->getType(), c.type);
        MediaTreeItem row(item);
        auto component = row.createItemComponent();
        auto* view = dynamic_cast<MediaItemView*>(component.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->nameLabel.getText(), c.file.getFileName());
        EXPECT_EQ(view->getKind(), c.kind);
        EXPECT_EQ(view->formatLabel.isVisible(), c.format);
        EXPECT_EQ(view->resolutionLabel.isVisible(), c.resolution);
        EXPECT_EQ(view->audioLabel.isVisible(), c.audio);
        EXPECT_EQ(view->lengthLabel.isVisible(), c.length);
        EXPECT_EQ(view->errorLabel.isVisible(), c.error);
        EXPECT_EQ(view->resolutionLabel.getText(), c.resolutionText);
        if (c.error)
        {
            EXPECT_EQ(view->errorLabel.getText(), "Failed to load media file.");
        }
        const auto& info = item->getMediaInfo();
        if (c.length)
        {
            EXPECT_EQ(view->lengthLabel.getText(), juce::String(info.duration.toHMSString()) + ", " + tarnel::formatFileSize(info));
            // The test clips are small enough for the KB form, so this catches a size that was
            // lost or scaled wrongly on its way to the label.
            EXPECT_TRUE(view->lengthLabel.getText().endsWith(" KB")) << view->lengthLabel.getText();
        }
        if (c.audio)
        {
            EXPECT_EQ(view->audioLabel.getText(), juce::String(formatAudio(info)));
            EXPECT_FALSE(view->audioLabel.getText().isEmpty());
        }
        if (c.format)
        {
            // Reading info.video is valid because format is true just for the cases that have a
            // picture.
            EXPECT_EQ(view->formatLabel.getText(), juce::String(info.video->codec));
        }
    }
}

TEST_F(TreeItemTest, RowScrolledAwayIgnoresNotificationsAndFillsItsNextView)
{
    const juce::File clip = files.clip("away.mov");
    ASSERT_TRUE(clip.existsAsFile());
    auto item = loadedItem(clip);
    ASSERT_TRUE(item);
    MediaTreeItem row(item);
    {
        // The inner scope ends the view's life while the row lives on. The row must then report no
        // view and not a dangling pointer.
        auto first = row.createItemComponent();
        ASSERT_EQ(row.getView(), first.get());
        EXPECT_EQ(static_cast<MediaItemView*>(first.get())->resolutionLabel.getText(), "64 x 48 10 FPS");
    } // the tree lets the view go when the row scrolls away
    EXPECT_EQ(row.getView(), nullptr);

    // Notifications meanwhile reach no view.
    juce::Image picture(juce::Image::ARGB, 8, 8, true);
    picture.clear(picture.getBounds(), juce::Colours::red);
    // Atomic because the delegate may run on another thread than the one polling the flag below.
    std::atomic<bool> thumbnailDone{ false };
    zk::Delegate<const juce::Image&> made([&](const juce::Image&) { thumbnailDone = true; }, zk::TTM_IMMEDIATE);
    item->fullThumbnailChanged.attachDelegate(&made);
    item->loadFullThumbnail([picture] { return picture; }, zk::TaskPriority());
    ASSERT_TRUE(browsertest::pumpUntil([&] { return thumbnailDone.load(); }));
    // Changes the rate from 10 to 25 while no view exists. The next view has to read it from the
    // item, since the notification has already passed.
    item->setFrameRate(25.0);
    browsertest::pump();
    EXPECT_EQ(row.getView(), nullptr);

    auto next = row.createItemComponent();
    auto* view = static_cast<MediaItemView*>(next.get());
    EXPECT_EQ(view->resolutionLabel.getText(), "64 x 48 25 FPS");
    EXPECT_EQ(view->nameLabel.getText(), "away.mov");
    EXPECT_TRUE(view->lengthLabel.isVisible());
    // The red pixel shows that the thumbnail loaded in the meantime was also taken from the item
    // when the new view was filled.
    EXPECT_EQ(view->getThumbnail().getPixelAt(1, 1), juce::Colours::red);

    // While shown, a change fills it again.
    item->setFrameRate(50.0);
    browsertest::pump();
    EXPECT_EQ(view->resolutionLabel.getText(), "64 x 48 50 FPS");
}

TEST_F(TreeItemTest, HighlightFollowsTheActiveTree)
{
    auto record = std::make_shared<tarnel::FootageData>();
    record->name = "Clouds";
    MediaTreeItem row(record);
    auto component = row.createItemComponent();
    auto* view = static_cast<MediaItemView*>(component.get());
    EXPECT_EQ(view->nameLabel.getText(), "Clouds");
    // Only the name was set, so the two empty fields leave their commas behind.
    EXPECT_EQ(view->formatLabel.getText(), ", , 0 files");
    struct Case
    {
        bool active;
        uint64_t state;
        uint64_t shown;
    };
    // An inactive tree shows state 0 as 1 and passes 1 and 2 through; an active tree shows each
    // state unchanged. Both values are set in each round, so no case depends on the one before.
    for (const Case& c : { Case{ true, 0, 0 }, Case{ true, 1, 1 }, Case{ true, 2, 2 }, Case{ false, 0, 1 },
                           Case{ false, 1, 1 }, Case{ false, 2, 2 } })
    {
        row.setActive(c.active);
        row.setSelectionState(c.state);
        EXPECT_EQ(view->getSelectionState(), c.shown) << c.active << " " << c.state;
    }
}

} // namespace
