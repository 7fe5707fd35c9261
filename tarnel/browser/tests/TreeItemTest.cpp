#include "BrowserTestSupport.h"

#include "browser/TNMediaTreeView.h"

namespace {

using browsertest::loadedItem;

TEST(TreeItemFormatTest, SizesResolutionsAndRates)
{
    struct Size
    {
        float mb;
        const char* text;
    };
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
        media::MediaInfo info;
        info.hasVideo = v.hasVideo;
        info.width = 1920;
        info.height = 1080;
        info.frameRate = v.fps;
        EXPECT_EQ(formatFrameRate(info), v.rate) << v.fps;
        EXPECT_EQ(tarnel::formatVideoInfo(info), v.info) << v.fps;
        EXPECT_EQ(formatResolution(info), v.hasVideo ? "1920 x 1080" : "No video");
    }
}

class TreeItemTest : public ::testing::Test
{
protected:
    void SetUp() override { browsertest::becomeMessageThread(); }
    browsertest::MediaFiles files;
};

TEST_F(TreeItemTest, RowHeights)
{
    auto record = std::make_shared<tarnel::FootageData>();
    record->fileNames = { "a", "b" };
    MediaTreeItem footageRow(record);
    EXPECT_EQ(footageRow.getItemHeight(), 188);
    record->fileNames.clear();
    EXPECT_EQ(footageRow.getItemHeight(), 96);

    MediaTreeItem empty(std::shared_ptr<media::Item>{});
    EXPECT_EQ(empty.getItemHeight(), 100);
    EXPECT_EQ(empty.createItemComponent(), nullptr);

    // With a view, the view's desired height.
    auto view = footageRow.createItemComponent();
    ASSERT_NE(view, nullptr);
    static_cast<MediaItemView*>(view.get())->getInnerList().desiredSize = style::ViewSize{ 200, 80 };
    static_cast<MediaItemView*>(view.get())->updateDesiredSize();
    EXPECT_EQ(footageRow.getItemHeight(), 180);
}

TEST_F(TreeItemTest, FillsByMediaType)
{
    const juce::File clip = files.clip("clip.mov");
    const juce::File tone = files.clip("tone.wav");
    ASSERT_TRUE(clip.existsAsFile() && tone.existsAsFile());
    struct Case
    {
        const char* what;
        juce::File file;
        int type;
        media::MediaInfo info;
        int kind;
        bool format, resolution, audio, length, error;
        const char* resolutionText;
    };
    auto both = browsertest::videoInfo(1920, 1080, 29.97);
    both.hasAudio = true;
    both.audioFormat = "48.000kHz 24 Stereo";
    const Case cases[] = {
        { "video", clip, media::Item::Video, browsertest::videoInfo(1920, 1080, 29.97), MediaItemView::Picture, true,
          true, false, true, false, "1920 x 1080 29.97 FPS" },
        { "video and audio", clip, media::Item::VideoWithAudio, both, MediaItemView::Picture, true, true, true, true,
          false, "1920 x 1080 29.97 FPS" },
        { "still", clip, media::Item::StillImage, browsertest::videoInfo(640, 480, 0.0), MediaItemView::Picture, true,
          true, false, true, false, "640 x 480" },
        { "audio only", tone, media::Item::AudioOnly, browsertest::audioInfo(), MediaItemView::Audio, false, false,
          true, true, false, "File" },
        { "failed", clip, media::Item::Failed, {}, MediaItemView::Failed, false, false, false, false, true, "File" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto item = loadedItem(c.file, c.type, c.info);
        ASSERT_TRUE(item);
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
        if (c.length)
        {
            EXPECT_TRUE(view->lengthLabel.getText().startsWith(juce::String(c.info.duration.toHMSString()) + ", "));
            EXPECT_TRUE(view->lengthLabel.getText().endsWith(" KB")) << view->lengthLabel.getText();
        }
        if (c.audio)
        {
            EXPECT_EQ(view->audioLabel.getText(), juce::String(c.info.audioFormat));
        }
    }
}

TEST_F(TreeItemTest, RowScrolledAwayIgnoresNotificationsAndFillsItsNextView)
{
    const juce::File clip = files.clip("away.mov");
    ASSERT_TRUE(clip.existsAsFile());
    auto item = loadedItem(clip, media::Item::Video, browsertest::videoInfo(320, 240, 25));
    ASSERT_TRUE(item);
    MediaTreeItem row(item);
    {
        auto first = row.createItemComponent();
        ASSERT_EQ(row.getView(), first.get());
    } // the tree lets the view go when the row scrolls away
    EXPECT_EQ(row.getView(), nullptr);

    // Notifications meanwhile reach no view.
    juce::Image picture(juce::Image::ARGB, 8, 8, true);
    picture.clear(picture.getBounds(), juce::Colours::red);
    item->setThumbnail(picture);
    item->setInfo(browsertest::videoInfo(1280, 720, 50));
    browsertest::pump();
    EXPECT_EQ(row.getView(), nullptr);

    auto next = row.createItemComponent();
    auto* view = static_cast<MediaItemView*>(next.get());
    EXPECT_EQ(view->resolutionLabel.getText(), "1280 x 720 50 FPS");
    EXPECT_EQ(view->nameLabel.getText(), "away.mov");
    EXPECT_TRUE(view->lengthLabel.isVisible());

    // While shown, a change fills it again.
    item->setInfo(browsertest::videoInfo(640, 360, 30));
    browsertest::pump();
    EXPECT_EQ(view->resolutionLabel.getText(), "640 x 360 30 FPS");
}

TEST_F(TreeItemTest, HighlightFollowsTheActiveTree)
{
    auto record = std::make_shared<tarnel::FootageData>();
    record->name = "Clouds";
    MediaTreeItem row(record);
    auto component = row.createItemComponent();
    auto* view = static_cast<MediaItemView*>(component.get());
    EXPECT_EQ(view->nameLabel.getText(), "Clouds");
    EXPECT_EQ(view->formatLabel.getText(), ", , 0 files");
    struct Case
    {
        bool active;
        uint64_t state;
        uint64_t shown;
    };
    for (const Case& c : { Case{ true, 0, 0 }, Case{ true, 1, 1 }, Case{ true, 2, 2 }, Case{ false, 0, 1 },
                           Case{ false, 1, 1 }, Case{ false, 2, 2 } })
    {
        row.setActive(c.active);
        row.setSelectionState(c.state);
        EXPECT_EQ(view->getSelectionState(), c.shown) << c.active << " " << c.state;
    }
}

} // namespace
