// Thumbnails of sources drawn into JUCE images, through a library root with graphics on EGL:
// a frame fitted by each mode against the ffmpeg tool's own scaling, extension thumbnails raw and
// encoded, and the description of a still's source.

#include "tarnel/media/tests/StillImageTestSupport.h"

#include "qn/media/QNPixelsUtils.h"
#include "tarnel/media/stills/QNJuceImageVideoFormat.h"
#include "tarnel/media/stills/QNSourceThumbnails.h"

#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "video/formats/avfoundation/media/ZKMediaImageGenerator.h"

#include "ZKVideoSourceManager.h"
#include "core/tests/LogCapture.h"
#include "gfx/effectlibrary/ZKExtension.h"
#include "video/formats/pixels/ZKPixels.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "video/tests/SourceTestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <filesystem>

namespace {

// An extension record with a thumbnail and nothing else.
class ThumbnailExtension : public zk::Extension
{
public:
    ThumbnailExtension() : zk::Extension(true) {}
    std::string getDescription() const override { return "thumbnail"; }
    const std::string& getUniqueId() const override { return id; }
    const std::string& getClassName() const override { return id; }

private:
    std::string id = "ThumbnailExtension";
};

// Peak signal-to-noise ratio over red, green and blue of a JUCE image against packed RGBA bytes.
double psnr(const juce::Image& image, const std::vector<uint8_t>& rgba)
{
    double sum = 0.0;
    size_t count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const juce::Colour c = image.getPixelAt(x, y);
            const uint8_t* want = &rgba[(size_t(y) * size_t(image.getWidth()) + size_t(x)) * 4];
            const int got[3] = { c.getRed(), c.getGreen(), c.getBlue() };
            for (int i = 0; i < 3; ++i, ++count)
                sum += double(got[i] - want[i]) * double(got[i] - want[i]);
        }
    const double mse = sum / double(count);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class SourceThumbnailTest : public sourcetest::SourceRootTest
{
protected:
    void SetUp() override
    {
        SourceRootTest::SetUp();
        ASSERT_NE(root->getVideoSourceManager(), nullptr);
        root->getVideoSourceManager()->init(false);
    }

    // A reader source of the still through the JUCE image format; the source owns the reader.
    std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter> stillSource(const std::string& path)
    {
        zk::VideoFormatReader* reader = format.createReaderFor(zk::File(path));
        if (!reader)
            return {};
        return std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter>(zk::VideoFormatReaderSource::create(reader, false));
    }

    qn::JuceImageVideoFormat format;
};

TEST_F(SourceThumbnailTest, FillCoversTheImageAsFfmpegScalesIt)
{
    const std::string frame = stilltest::scratch() + "/testsrc2.png";
    ASSERT_TRUE(stilltest::ffmpeg({ "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25", "-frames:v", "1", frame }))
        << "ffmpeg could not make the frame";
    const std::string reference = stilltest::scratch() + "/reference.rgba";
    ASSERT_TRUE(stilltest::ffmpeg({ "-i", frame, "-vf",
                                    "scale=350:94:force_original_aspect_ratio=increase,crop=350:94", "-f",
                                    "rawvideo", "-pix_fmt", "rgba", reference }));
    const std::vector<uint8_t> expected = stilltest::readBytes(reference);
    ASSERT_EQ(expected.size(), size_t(350 * 94 * 4));

    auto source = stillSource(frame);
    ASSERT_TRUE(source);
    juce::Image target(juce::Image::ARGB, 350, 94, true);
    ASSERT_TRUE(qn::renderVideoSourceThumbnail(*source, target, zk::AutoSize_Fill, 0.0));
    for (int x : { 0, 175, 349 })
        for (int y : { 0, 47, 93 })
            EXPECT_EQ(target.getPixelAt(x, y).getAlpha(), 255) << x << ", " << y;
    const double db = psnr(target, expected);
    EXPECT_GE(db, 30.0);
    RecordProperty("psnr_db", std::to_string(db));

    // An invalid target draws nothing.
    juce::Image none;
    EXPECT_FALSE(qn::renderVideoSourceThumbnail(*source, none, zk::AutoSize_Fill, 0.0));

    EXPECT_EQ(qn::describeVideoSource(nullptr), "");
}

// A source whose reader makes its thumbnail at a size it is asked for, fitting it within as the
// media layer does, and its whole frame otherwise; each pixel tells its place.
class SizedThumbnailSource : public zk::VideoSource
{
public:
    SizedThumbnailSource(int w, int h) : zk::VideoSource("SizedThumbnailSource") { setSize(w, h); }

    bool hasCustomThumbnail() override { return true; }
    std::shared_ptr<zk::Pixels> getCustomThumbnail() override { return picture(getWidth(), getHeight()); }
    std::shared_ptr<zk::Pixels> getCustomThumbnailWithin(uint16_t w, uint16_t h) override
    {
        askedWidth = w;
        askedHeight = h;
        const zk::avl::Size s = zk::avl::sizeWithin(getWidth(), getHeight(), { double(w), double(h) });
        return picture(int(s.width), int(s.height));
    }

    static std::shared_ptr<zk::Pixels> picture(int w, int h)
    {
        auto p = std::make_shared<zk::Pixels>(uint32_t(w), uint32_t(h), uint16_t(4));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint8_t* q = p->getData() + size_t(y) * p->getStride() + size_t(x) * 4;
                q[0] = uint8_t(x & 255);
                q[1] = uint8_t(y & 255);
                q[2] = uint8_t(((x >> 8) << 4) | (y >> 8));
                q[3] = 255;
            }
        return p;
    }

    int askedWidth = 0, askedHeight = 0;
};

// A reader that scales its own thumbnail is asked for it at the size the fit shows it (covering
// the target for fill and stretch, within it for fit), and the picture lands on whole pixels with
// its middle on the target's, as the ffmpeg tool's crop (51.5 rows to 52, 26.5 to 26) and pad
// (91.5 columns to 91) place it.
TEST(MediaSourceThumbnailTest, ReadersAreAskedForThePictureAtTheSizeShown)
{
    const struct
    {
        int sw, sh, tw, th;
        zk::AutoSize fit;
        int askedWidth, askedHeight;
        int pw, ph;     // the picture the source gives
        int left, top;  // the target's first pixel in the picture (negative: a margin)
    } cases[] = {
        { 1920, 1080, 350, 94, zk::AutoSize_Fill, 350, 197, 350, 197, 0, 52 },
        { 1080, 1920, 350, 94, zk::AutoSize_Fill, 350, 623, 350, 622, 0, 264 },
        { 2048, 858, 350, 94, zk::AutoSize_Fill, 350, 147, 350, 147, 0, 26 },
        { 1000, 1000, 310, 300, zk::AutoSize_Fill, 310, 310, 310, 310, 0, 5 },
        { 1920, 200, 350, 94, zk::AutoSize_Fill, 903, 94, 902, 94, 276, 0 },
        { 1920, 1080, 350, 94, zk::AutoSize_Fit, 350, 94, 167, 94, -91, 0 },
        { 1080, 1920, 350, 300, zk::AutoSize_Fit, 350, 300, 169, 300, -90, 0 },
        { 1920, 1080, 350, 94, zk::AutoSize_Stretch, 350, 197, 350, 197, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const std::string label = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " into " +
                                  std::to_string(c.tw) + "x" + std::to_string(c.th) + ", fit " +
                                  std::to_string(int(c.fit));
        SizedThumbnailSource source(c.sw, c.sh);
        juce::Image target(juce::Image::ARGB, c.tw, c.th, true);
        ASSERT_TRUE(qn::renderVideoSourceThumbnail(source, target, c.fit, 0.05)) << label;
        EXPECT_EQ(source.askedWidth, c.askedWidth) << label;
        EXPECT_EQ(source.askedHeight, c.askedHeight) << label;
        if (c.fit == zk::AutoSize_Stretch)
        {
            // Stretched over the whole target from the larger picture.
            for (int x : { 0, c.tw / 2, c.tw - 1 })
                for (int y : { 0, c.th / 2, c.th - 1 })
                    EXPECT_EQ(target.getPixelAt(x, y).getAlpha(), 255) << label << " at " << x << ", " << y;
            continue;
        }
        const std::shared_ptr<zk::Pixels> picture = SizedThumbnailSource::picture(c.pw, c.ph);
        int wrong = 0;
        for (int y = 0; y < c.th; ++y)
            for (int x = 0; x < c.tw; ++x)
            {
                const int px = x + c.left, py = y + c.top;
                const juce::Colour got = target.getPixelAt(x, y);
                const bool inside = px >= 0 && py >= 0 && px < c.pw && py < c.ph;
                const uint8_t* want = inside ? picture->getData() + size_t(py) * picture->getStride() + size_t(px) * 4
                                             : nullptr;
                const bool same = inside ? got.getRed() == want[0] && got.getGreen() == want[1] &&
                                               got.getBlue() == want[2] && got.getAlpha() == 255
                                         : got.getAlpha() == 0;
                if (!same && wrong++ < 3)
                    ADD_FAILURE() << label << ": pixel " << x << ", " << y;
            }
        EXPECT_EQ(wrong, 0) << label;
    }
}

size_t threadCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Clips through the reader opened for thumbnails: the frame at 5 % as the ffmpeg tool scales,
// crops and pads it, with no thread started for it.
TEST_F(SourceThumbnailTest, ClipThumbnailsMatchTheFfmpegToolsScaling)
{
    const struct
    {
        int sw, sh, tw, th;
        zk::AutoSize fit;
        const char* place; // the ffmpeg tool's filters after its scale
    } cases[] = {
        { 1920, 1080, 350, 94, zk::AutoSize_Fill, "increase,format=rgba,crop=350:94" },
        { 1920, 1080, 350, 94, zk::AutoSize_Fit, "decrease,format=rgba,pad=350:94:(ow-iw)/2:(oh-ih)/2:color=black@0" },
        { 540, 960, 310, 300, zk::AutoSize_Fill, "increase,format=rgba,crop=310:300" },
    };
    for (const auto& c : cases)
    {
        const std::string size = std::to_string(c.sw) + "x" + std::to_string(c.sh);
        const std::string clip = stilltest::scratch() + "/clip" + size + ".mov";
        ASSERT_TRUE(stilltest::ffmpeg({ "-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25", "-t", "1", "-c:v",
                                        "mpeg4", "-q:v", "4", clip }))
            << "ffmpeg could not make " << clip;
        // 5 % of 1 s at 25 fps: the frame at 0.05 s is frame 1.
        const std::string reference = stilltest::scratch() + "/clip" + size + "_" + std::to_string(int(c.fit)) + ".rgba";
        ASSERT_TRUE(stilltest::ffmpeg({ "-i", clip, "-vf",
                                        "select=eq(n\\,1),scale=" + std::to_string(c.tw) + ":" + std::to_string(c.th) +
                                            ":force_original_aspect_ratio=" + c.place,
                                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", reference }));
        const std::vector<uint8_t> expected = stilltest::readBytes(reference);
        ASSERT_EQ(expected.size(), size_t(c.tw) * size_t(c.th) * 4) << size;

        const size_t threadsBefore = threadCount();
        zk::VideoSourcePtr source = zk::createVideoSourceForThumbnail(zk::File(clip), nullptr);
        ASSERT_TRUE(source) << size;
        juce::Image target(juce::Image::ARGB, c.tw, c.th, true);
        ASSERT_TRUE(qn::renderVideoSourceThumbnail(*source, target, c.fit, 0.05)) << size;
        // Nothing plays: no player thread decodes ahead while the source lives.
        EXPECT_EQ(threadCount(), threadsBefore) << size;
        const double db = psnr(target, expected);
        // The same scaler with the same taps: equal but for rounding.
        EXPECT_GE(db, 45.0) << size << ", fit " << int(c.fit);
        RecordProperty("psnr_db_" + size + "_" + std::to_string(int(c.fit)), std::to_string(db));
    }
}

TEST(MediaThumbnailPlacementTest, EachFitHasItsPlacement)
{
    const struct
    {
        int fit;
        int placement;
    } cases[] = { { 0, 256 }, { 1, 256 }, { 2, 128 }, { 3, 64 }, { 4, 0 }, { -1, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(qn::thumbnailPlacement(zk::AutoSize(c.fit)), c.placement) << "fit " << c.fit;
}

TEST_F(SourceThumbnailTest, DescriptionOfAStill)
{
    const std::string path = stilltest::imageFromRaw("640x480.png", "rgb24", 640, 480,
                                                     std::vector<uint8_t>(640 * 480 * 3, 77));
    ASSERT_FALSE(path.empty());
    const std::string big = stilltest::padded(path, "640x480_padded.png", 2048);
    auto source = stillSource(big.empty() ? path : big);
    ASSERT_TRUE(source);
    EXPECT_EQ(qn::describeVideoSource(source.get()), "PNG, 640x480");
}

TEST(MediaExtensionThumbnailTest, RawAndEncodedThumbnails)
{
    juce::Image target(juce::Image::ARGB, 8, 4, true);

    ThumbnailExtension raw;
    ASSERT_TRUE(raw.setRawRGBAThumbnail(std::vector<uint32_t>(4 * 2, 0xFF0000FFu), 4, 2));
    ASSERT_TRUE(qn::drawExtensionThumbnail(raw, target));
    // Opaque red; the far column may lose a step of alpha to the resampling at the edge.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const juce::Colour c = target.getPixelAt(x, y);
            EXPECT_TRUE(c.getGreen() == 0 && c.getBlue() == 0 && c.getRed() >= 250 && c.getAlpha() >= 250)
                << x << ", " << y << ": " << c.toDisplayString(true);
            if (x < 7)
            {
                EXPECT_EQ(c.getARGB(), 0xFFFF0000u) << x << ", " << y;
            }
        }

    // The record refuses short raw data, which leaves it without a thumbnail.
    ThumbnailExtension shortRaw;
    EXPECT_FALSE(shortRaw.setRawRGBAThumbnail(std::vector<uint32_t>(7, 0xFF0000FFu), 4, 2));
    EXPECT_FALSE(qn::drawExtensionThumbnail(shortRaw, target));
    ThumbnailExtension empty;
    EXPECT_FALSE(qn::drawExtensionThumbnail(empty, target));

    // Encoded data goes through JUCE's image cache, which wants the message machinery.
    juce::ScopedJuceInitialiser_GUI gui;
    static const char junk[] = "not an image at all, only text";
    ThumbnailExtension undecodable;
    undecodable.setThumbnail(int32_t(sizeof(junk)), junk);
    EXPECT_FALSE(qn::drawExtensionThumbnail(undecodable, target));

    juce::Image green(juce::Image::RGB, 2, 2, true);
    green.clear(green.getBounds(), juce::Colours::lime);
    juce::MemoryOutputStream png;
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(green, png));
    ThumbnailExtension encoded;
    encoded.setThumbnail(int32_t(png.getDataSize()), static_cast<const char*>(png.getData()));
    juce::Image into(juce::Image::ARGB, 6, 6, true);
    ASSERT_TRUE(qn::drawExtensionThumbnail(encoded, into));
    EXPECT_EQ(into.getPixelAt(3, 3).getARGB(), 0xFF00FF00u);
    juce::ImageCache::releaseUnusedImages();
}

} // namespace
