// Thumbnails of sources drawn into JUCE images, through a library root with graphics on EGL:
// a frame fitted by each mode against the ffmpeg tool's own scaling, extension thumbnails raw and
// encoded, and the description of a still's source.

#include "StillImageTestSupport.h"

#include "media/QNPixelsUtils.h"
#include "media/stills/QNJuceImageVideoFormat.h"
#include "media/stills/QNSourceThumbnails.h"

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
