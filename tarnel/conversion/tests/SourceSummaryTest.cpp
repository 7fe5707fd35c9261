// The summary of a source item over media records made here: the sections' texts through the
// browser's formatters, the desired height with and without video and sound, the layout, and
// the title cut with an ellipsis.

#include "tarnel/conversion/TNConversionSourceSummary.h"

#include "qn/widgets/QNComment.h"
#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "tarnel/media/items/QNMediaItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Summary = tarnel::ConversionSourceSummary;

// Collects the text of each direct child that is a Comment, in child order, so a section's heading
// comes first. A null section yields an empty list, which lets a summary without video or sound be
// compared with a plain {}.
std::vector<std::string> textsOf(const qn::FlexList* section)
{
    std::vector<std::string> texts;
    if (!section)
        return texts;
    for (juce::Component* child : section->getChildren())
        if (const auto* comment = dynamic_cast<const qn::Comment*>(child))
            texts.push_back(comment->text);
    return texts;
}

media::MediaInfo::Video video(uint32_t width, uint32_t height, double rate)
{
    media::MediaInfo::Video v;
    v.codec = "H.264";
    v.width = width;
    v.height = height;
    v.frameRate = rate;
    return v;
}

// The fields are ready-made strings. The section only joins bit depth, sample rate and channels
// with commas, giving "16, 44.100kHz, Stereo".
media::MediaInfo::Audio stereo()
{
    media::MediaInfo::Audio a;
    a.format = "PCM";
    a.bitDepth = "16";
    a.sampleRate = "44.100kHz";
    a.channels = "Stereo";
    return a;
}

// An empty v or a stands for a source without that kind of track. The duration keeps its default,
// so tests must compare it with the record's own value.
std::shared_ptr<const media::MediaInfo> record(float sizeMB, zk::optional<media::MediaInfo::Video> v,
                                               zk::optional<media::MediaInfo::Audio> a,
                                               const std::string& name = "clip.mov")
{
    auto info = std::make_shared<media::MediaInfo>();
    info->file = juce::File("/media/" + name);
    info->sizeMB = sizeMB;
    info->video = v;
    info->audio = a;
    return info;
}

TEST(SourceSummaryTest, SectionsReadTheRecordThroughTheFormatters)
{
    // The sizes pin the unit switch: 0.5 MB reads 512 KB, exactly 1 MB still reads 1024 KB, and
    // 1.5 MB reads 1 MB because the fraction is dropped. The rates pin that 29.97 keeps its
    // decimals while 25.0 shows as 25.
    const struct
    {
        const char* name;
        std::shared_ptr<const media::MediaInfo> info;
        std::vector<std::string> video;
        std::vector<std::string> audio;
        std::string size;
    } cases[] = {
        { "half a megabyte", record(0.5f, video(1920, 1080, 29.97), stereo()),
          { "Video", "H.264", "1920 x 1080 29.97 FPS" }, { "Audio", "PCM", "16, 44.100kHz, Stereo" }, "512 KB" },
        { "one and a half", record(1.5f, video(1920, 1080, 25.0), {}), { "Video", "H.264", "1920 x 1080 25 FPS" }, {},
          "1 MB" },
        { "exactly one", record(1.0f, {}, stereo()), {}, { "Audio", "PCM", "16, 44.100kHz, Stereo" }, "1024 KB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Summary summary(c.info, juce::Image());
        EXPECT_EQ(summary.getTitle(), "clip.mov");
        EXPECT_EQ(textsOf(summary.getVideoSection()), c.video);
        EXPECT_EQ(textsOf(summary.getAudioSection()), c.audio);
        EXPECT_EQ(textsOf(summary.getSizeSection()), (std::vector<std::string>{ "Size", c.size }));
        const auto duration = textsOf(summary.getDurationSection());
        // Must stop the test here, since the next lines index both entries.
        ASSERT_EQ(duration.size(), 2u);
        EXPECT_EQ(duration[0], "Duration");
        EXPECT_EQ(duration[1], c.info->duration.toHMSString());
    }
}

TEST(SourceSummaryTest, DesiredHeightAndLayoutFollowTheSections)
{
    // Rows are 16 high and sections have no spacing: three rows 48, two 32. Around them the
    // margins 5 and 5, the header 55 and gaps of 20, two of them around the thumbnail always.
    const juce::Image thumbnail(juce::Image::RGB, 160, 90, true);
    // Each height is summed from top to bottom. With video and sound it comes to 415, and the size
    // section starts at 415 - 5 - 32 = 378. With sound only the height is 257 but the size section
    // ends at 232, which leaves one spare gap of 20 at the bottom.
    const struct
    {
        const char* name;
        std::shared_ptr<const media::MediaInfo> info;
        juce::Image image;
        int height;
        // Empty without video, even though that case passes an image. The shape follows the
        // record's picture size, not the image: 90 x 160 at a width of 160 gives 160 * 160 / 90,
        // cut to 284, although the image is 160 x 90.
        juce::Rectangle<int> thumbnailArea;
        // The size section is the last one, so its top shifts if anything above it is misplaced.
        int sizeTop;
    } cases[] = {
        { "video and sound", record(2.0f, video(1920, 1080, 25.0), stereo()), thumbnail,
          5 + 55 + 20 + 90 + 20 + 48 + 20 + 48 + 20 + 32 + 20 + 32 + 5, { 20, 80, 160, 90 }, 378 },
        // Without video the layout takes one gap where the height counts two.
        { "sound only", record(2.0f, {}, stereo()), thumbnail, 5 + 55 + 20 + 20 + 48 + 20 + 32 + 20 + 32 + 5, {}, 200 },
        { "video without a thumbnail", record(2.0f, video(1920, 1080, 25.0), {}), juce::Image(),
          5 + 55 + 20 + 20 + 48 + 20 + 32 + 20 + 32 + 5, { 20, 80, 0, 0 }, 220 },
        { "a tall picture", record(2.0f, video(90, 160, 25.0), {}), thumbnail,
          5 + 55 + 20 + 284 + 20 + 48 + 20 + 32 + 20 + 32 + 5, { 20, 80, 160, 284 }, 504 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Summary summary(c.info, c.image);
        const auto size = summary.style.get<style::desired_size>();
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 300);
        EXPECT_EQ(size->height, c.height);
        // Setting the bounds runs the layout, so the section positions below are valid only after
        // it.
        summary.setBounds(0, 0, 300, c.height);
        EXPECT_EQ(summary.getThumbnailArea(), c.thumbnailArea);
        // The sections one below the other inside the list margins.
        EXPECT_EQ(summary.getSizeSection()->getBounds(), juce::Rectangle<int>(40, c.sizeTop, 220, 32));
        EXPECT_EQ(summary.getDurationSection()->getBottom() + 20, summary.getSizeSection()->getY());

        // The desired height must follow the header at once, without another layout: 55 down to 30
        // takes off 25. The style is therefore read again instead of reusing the earlier size.
        summary.headerHeight = 30;
        EXPECT_EQ(summary.style.get<style::desired_size>()->height, c.height - 25);
    }
}

TEST(SourceSummaryTest, ALongTitleEndsWithAnEllipsis)
{
    const std::string longName(120, 'w');
    // A single character, so dropping one character from a cut title leaves just the kept part of
    // the name.
    const juce::String ellipsis = juce::String::charToString(juce::juce_wchar(0x2026));
    const struct
    {
        const char* name;
        std::string file;
        bool cut;
    } cases[] = {
        { "short", "clip.mov", false },
        { "long", longName + ".mov", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Summary summary(record(1.0f, {}, {}, c.file), juce::Image());
        summary.setBounds(0, 0, 300, 400);
        const juce::String title = summary.getShownTitle(260);
        EXPECT_EQ(title.endsWith(ellipsis), c.cut) << title;
        EXPECT_EQ(title == juce::String(c.file), !c.cut);
        // The width includes the ellipsis and is measured in bold 16, so a change of the title's
        // font has to be repeated here.
        EXPECT_LE(juce::Font(16.0f, juce::Font::bold).getStringWidthFloat(title), 260.0f);
        if (c.cut)
        {
            EXPECT_TRUE(juce::String(c.file).startsWith(title.dropLastCharacters(1)));
        }
        // Painting draws it without complaint.
        juce::Image canvas(juce::Image::ARGB, 300, 400, true);
        juce::Graphics g(canvas);
        summary.paintEntireComponent(g, false);
    }
}

} // namespace
