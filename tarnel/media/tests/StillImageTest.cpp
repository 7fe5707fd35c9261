// Stills as one-frame videos through a format manager of the test's own, and the conversions
// between JUCE images and the engine's CPU images. The reader's frames are rendered on EGL and
// read back.

#include "tarnel/media/tests/StillImageTestSupport.h"

#include "qn/media/QNPixelsUtils.h"
#include "tarnel/media/stills/QNJuceImageVideoFormat.h"

#include "animation/behaviour/ZKPositions.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/pixels/ZKPixels.h"
#include "video/tests/SourceTestSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <memory>
#include <zlib.h>

namespace {

using qn::JuceImageVideoFormatReader;

struct ReaderDeleter
{
    void operator()(zk::VideoFormatReader* reader) const { delete reader; }
};
using ReaderPtr = std::unique_ptr<zk::VideoFormatReader, ReaderDeleter>;

// Six pixels with distinct channels: a skewed row or swapped red and blue shows.
const std::vector<uint8_t> rgb3x2 = { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180 };

class StillImageTest : public sourcetest::SourceRootTest
{
protected:
    ReaderPtr open(const std::string& path)
    {
        return ReaderPtr(manager.createReaderFor(zk::File(path), false, zk::VideoFormatReader::Purpose::Processing, nullptr,
                                                 false));
    }

    // The reader's frame as the render path gives it, RGBA.
    zk::TextureRef rendered(zk::VideoFormatReader& reader)
    {
        EXPECT_TRUE(reader.init(0, 0));
        return reader.render(*renderer);
    }

    zk::VideoFormatManager manager;

    void SetUp() override
    {
        SourceRootTest::SetUp();
        // Ahead of the engine's own image formats, which the manager starts with.
        manager.registerFormat(new qn::JuceImageVideoFormat(), false, true);
    }
};

TEST_F(StillImageTest, SmallFilesAndUndecodableBytesGiveNoReader)
{
    qn::JuceImageVideoFormat format;
    // An 8 x 8 grey square compresses to far less than 300 bytes.
    const std::string small = stilltest::imageFromRaw("small.png", "rgb24", 8, 8, std::vector<uint8_t>(8 * 8 * 3, 90));
    ASSERT_FALSE(small.empty()) << "ffmpeg could not make the image";
    const struct
    {
        const char* name;
        size_t size;
        bool opens;
    } cases[] = { { "300.png", 300, false }, { "511.png", 511, false }, { "512.png", 512, true }, { "600.png", 600, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = stilltest::padded(small, c.name, c.size);
        ASSERT_FALSE(path.empty());
        // Through the format itself: the manager would go on to the engine's PNG reader.
        EXPECT_EQ(ReaderPtr(format.createReaderFor(zk::File(path))) != nullptr, c.opens);
    }

    // A damaged data chunk makes libpng report an error, which must come back to the loader and
    // not run on into the frame the error handler left.
    std::vector<uint8_t> damaged = stilltest::readBytes(small);
    const auto idat = std::search(damaged.begin(), damaged.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, damaged.end());
    for (auto at = idat + 4; at < damaged.end() && at < idat + 12; ++at)
        *at = uint8_t(*at ^ 0x5a);
    damaged.resize(600, 0);
    const std::string damagedPath = stilltest::scratch() + "/damaged.png";
    ASSERT_TRUE(stilltest::writeBytes(damagedPath, damaged));
    EXPECT_FALSE(ReaderPtr(format.createReaderFor(zk::File(damagedPath))));

    // A header that declares a size no still has, with a valid checksum: refused before JUCE
    // allocates it.
    std::vector<uint8_t> huge = stilltest::readBytes(small);
    ASSERT_GT(huge.size(), 33u);
    for (int i = 0; i < 2; ++i)
    {
        const uint32_t side = 100000;
        for (int b = 0; b < 4; ++b)
            huge[size_t(16 + i * 4 + b)] = uint8_t(side >> (24 - 8 * b));
    }
    const uLong crc = crc32(0L, huge.data() + 12, 17);
    for (int b = 0; b < 4; ++b)
        huge[size_t(29 + b)] = uint8_t(crc >> (24 - 8 * b));
    huge.resize(600, 0);
    const std::string hugePath = stilltest::scratch() + "/huge.png";
    ASSERT_TRUE(stilltest::writeBytes(hugePath, huge));
    EXPECT_FALSE(ReaderPtr(format.createReaderFor(zk::File(hugePath))));

    // A JPEG whose frame header names a component count libjpeg refuses: its error exit must
    // not return into the decoder.
    const std::string jpeg = stilltest::imageFromRaw("small.jpg", "rgb24", 64, 64, std::vector<uint8_t>(64 * 64 * 3, 90));
    ASSERT_FALSE(jpeg.empty());
    std::vector<uint8_t> badJpeg = stilltest::readBytes(jpeg);
    for (size_t i = 2; i + 10 < badJpeg.size(); ++i)
        if (badJpeg[i] == 0xff && badJpeg[i + 1] == 0xc0)
        {
            badJpeg[i + 9] = 0; // no components
            break;
        }
    badJpeg.resize(std::max<size_t>(badJpeg.size(), 600), 0);
    const std::string badJpegPath = stilltest::scratch() + "/bad.jpg";
    ASSERT_TRUE(stilltest::writeBytes(badJpegPath, badJpeg));
    EXPECT_FALSE(ReaderPtr(format.createReaderFor(zk::File(badJpegPath))));

    // A JPEG frame header that declares 60000 x 60000: refused before libjpeg allocates it.
    std::vector<uint8_t> hugeJpeg = stilltest::readBytes(jpeg);
    bool resized = false;
    for (size_t i = 2; i + 9 < hugeJpeg.size() && !resized; ++i)
        if (hugeJpeg[i] == 0xff && hugeJpeg[i + 1] == 0xc0)
        {
            for (size_t at : { i + 5, i + 7 })
            {
                hugeJpeg[at] = 0xea;
                hugeJpeg[at + 1] = 0x60;
            }
            resized = true;
        }
    ASSERT_TRUE(resized);
    hugeJpeg.resize(std::max<size_t>(hugeJpeg.size(), 600), 0);
    const std::string hugeJpegPath = stilltest::scratch() + "/huge.jpg";
    ASSERT_TRUE(stilltest::writeBytes(hugeJpegPath, hugeJpeg));
    EXPECT_FALSE(ReaderPtr(format.createReaderFor(zk::File(hugeJpegPath))));

    std::vector<uint8_t> junk(4096);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t((i * 131) ^ (i >> 3));
    const std::string junkPath = stilltest::scratch() + "/junk.png";
    ASSERT_TRUE(stilltest::writeBytes(junkPath, junk));
    EXPECT_FALSE(ReaderPtr(format.createReaderFor(zk::File(junkPath))));
    EXPECT_FALSE(ReaderPtr(format.createReaderFor(zk::File(stilltest::scratch() + "/missing.png"))));
}

TEST_F(StillImageTest, OneFrameWithTimingDepthAndExactPixels)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 6; ++i)
        rgba.insert(rgba.end(), { uint8_t(200), uint8_t(i * 10), uint8_t(0), uint8_t(i == 0 ? 255 : 128) });
    std::vector<uint8_t> grey(32 * 32);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 7);

    const struct
    {
        const char* name;
        std::string path;
        int bitDepth;
        int width, height;
    } cases[] = {
        { "rgb", stilltest::imageFromRaw("rgb.png", "rgb24", 3, 2, rgb3x2), 3, 3, 2 },
        { "alpha", stilltest::imageFromRaw("alpha.png", "rgba", 3, 2, rgba), 4, 3, 2 },
        { "grey", stilltest::imageFromRaw("grey.png", "gray", 32, 32, grey, { "-pix_fmt", "gray" }), 1, 32, 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty()) << "ffmpeg could not make the image";
        // Tiny PNGs are below the reader's least size: padded, as a real still would be larger.
        const std::string path = stilltest::padded(c.path, std::string("padded_") + c.name + ".png", 1024);
        ReaderPtr reader = open(path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->getFormatName(), "Juce Image file");
        EXPECT_EQ(reader->getBitDepth(), c.bitDepth);
        EXPECT_EQ(int(reader->getOriginalWidth()), c.width);
        EXPECT_EQ(int(reader->getOriginalHeight()), c.height);
        EXPECT_EQ(reader->getTotalFrames(), 1);
        EXPECT_DOUBLE_EQ(reader->getMsecPerFrame(), 40.0);
        EXPECT_DOUBLE_EQ(reader->getDuration(), 1000.0);
        EXPECT_EQ(reader->getCodecName(), "PNG");
        EXPECT_FALSE(reader->getHasSeveralFrames());
        if (c.bitDepth == 4)
        {
            EXPECT_EQ(reader->getAlphaType(), zk::VideoFormatReader::ALPHA_PREMULTIPLIED);
        }

        zk::Positions positions;
        EXPECT_FALSE(reader->readFrame(positions)) << "before init";
        ASSERT_TRUE(reader->init(0, 0));
        EXPECT_TRUE(reader->readFrame(positions));
        EXPECT_FALSE(reader->readFrame(positions));
        EXPECT_FALSE(reader->readFrame(positions));
        ASSERT_TRUE(reader->init(0, 0));
        EXPECT_TRUE(reader->readFrame(positions)) << "again after the next init";

        // The CPU pixels are JUCE's bitmap packed: blue first.
        std::shared_ptr<zk::Pixels> pixels;
        ASSERT_TRUE(reader->canServePixels());
        ASSERT_TRUE(reader->updatePixels(pixels));
        ASSERT_TRUE(pixels);
        ASSERT_EQ(int(pixels->getBPP()), c.bitDepth);
        ASSERT_EQ(pixels->getDataSize(), size_t(c.width * c.height * c.bitDepth));

        const zk::TextureRef texture = rendered(*reader);
        ASSERT_TRUE(texture);
        ASSERT_EQ(int(texture->getWidth()), c.width);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
                const size_t i = size_t(y * c.width + x);
                const sourcetest::Rgba got = sourcetest::pixelOf(texture, x, y);
                const uint8_t* stored = pixels->getData() + i * size_t(c.bitDepth);
                if (c.bitDepth == 3)
                {
                    const sourcetest::Rgba want{ rgb3x2[i * 3], rgb3x2[i * 3 + 1], rgb3x2[i * 3 + 2], 255 };
                    EXPECT_EQ(got, want) << sourcetest::text(got);
                    EXPECT_EQ(stored[0], want[2]);
                    EXPECT_EQ(stored[2], want[0]);
                }
                else if (c.bitDepth == 4)
                {
                    // JUCE premultiplies.
                    const uint8_t a = rgba[i * 4 + 3];
                    const sourcetest::Rgba want{ uint8_t(rgba[i * 4] * a / 255), uint8_t(rgba[i * 4 + 1] * a / 255), 0, a };
                    EXPECT_TRUE(sourcetest::near(got, want, 1)) << sourcetest::text(got);
                }
                else
                {
                    EXPECT_EQ(stored[0], grey[i]);
                    EXPECT_EQ(got, (sourcetest::Rgba{ grey[i], grey[i], grey[i], grey[i] })) << sourcetest::text(got);
                }
            }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(MediaPixelsUtilsTest, ImageToPixelsGivesRedFirstRowsUnpadded)
{
    juce::Image argb(juce::Image::ARGB, 2, 1, true);
    {
        const juce::Image::BitmapData bitmap(argb, juce::Image::BitmapData::writeOnly);
        const uint8_t stored[8] = { 30, 20, 10, 255, 3, 2, 1, 255 }; // B, G, R, A
        std::memcpy(bitmap.getLinePointer(0), stored, 8);
    }
    std::unique_ptr<zk::Pixels> pixels(qn::PixelsUtils::imageToPixels(argb));
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->getBPP(), 4);
    EXPECT_EQ(std::vector<uint8_t>(pixels->getData(), pixels->getData() + 8),
              (std::vector<uint8_t>{ 10, 20, 30, 255, 1, 2, 3, 255 }));

    // Three pixels a row: JUCE pads each row to twelve bytes, 9 of them pixels.
    juce::Image rgb(juce::Image::RGB, 3, 2, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            const uint8_t* p = &rgb3x2[size_t(y * 3 + x) * 3];
            rgb.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
        }
    pixels.reset(qn::PixelsUtils::imageToPixels(rgb));
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->getBPP(), 3);
    EXPECT_EQ(std::vector<uint8_t>(pixels->getData(), pixels->getData() + pixels->getDataSize()), rgb3x2);

    EXPECT_EQ(qn::PixelsUtils::imageToPixels(juce::Image()), nullptr);
    EXPECT_EQ(qn::PixelsUtils::imageToPixels(juce::Image(juce::Image::SingleChannel, 4, 4, true)), nullptr);
}

TEST(MediaPixelsUtilsTest, PixelsToImageWritesARGBOfTheRightSize)
{
    // Two-byte pixels clear the image and fail.
    juce::Image image(juce::Image::ARGB, 2, 2, false);
    image.clear(image.getBounds(), juce::Colours::red);
    EXPECT_FALSE(qn::PixelsUtils::pixelsToImage(zk::Pixels(2, 2, 2), image, false));
    EXPECT_EQ(image.getPixelAt(1, 1).getARGB(), 0u);

    const uint8_t rgbaBytes[] = { 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255 };
    const zk::Pixels rgba(3, 1, 4, rgbaBytes);
    const zk::Pixels rgbPixels(3, 2, 3, rgb3x2.data());
    const uint8_t greyBytes[] = { 0, 128, 255 };
    const zk::Pixels grey(3, 1, 1, greyBytes);
    const struct
    {
        const char* name;
        const zk::Pixels& pixels;
        juce::Image target;
        std::vector<juce::Colour> first; // the first row's colours
    } cases[] = {
        // The target of the right size but RGB: four-byte rows would overrun it.
        { "rgba into rgb", rgba, juce::Image(juce::Image::RGB, 3, 1, true),
          { juce::Colour(10, 20, 30), juce::Colour(40, 50, 60), juce::Colour(70, 80, 90) } },
        { "rgb into invalid", rgbPixels, juce::Image(),
          { juce::Colour(10, 20, 30), juce::Colour(40, 50, 60), juce::Colour(70, 80, 90) } },
        { "grey into another size", grey, juce::Image(juce::Image::ARGB, 9, 9, true),
          { juce::Colour(0, 0, 0), juce::Colour(128, 128, 128), juce::Colour(255, 255, 255) } },
        { "rgb into single channel", rgbPixels, juce::Image(juce::Image::SingleChannel, 3, 2, true),
          { juce::Colour(10, 20, 30), juce::Colour(40, 50, 60), juce::Colour(70, 80, 90) } },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qn::PixelsUtils::pixelsToImage(c.pixels, c.target, true));
        EXPECT_EQ(c.target.getFormat(), juce::Image::ARGB);
        EXPECT_EQ(c.target.getWidth(), int(c.pixels.getWidth()));
        EXPECT_EQ(c.target.getHeight(), int(c.pixels.getHeight()));
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(c.target.getPixelAt(x, 0).getARGB(), c.first[size_t(x)].getARGB()) << "x " << x;
    }
    // Without the swap the bytes go in as they are: red-first data comes out with red and blue
    // exchanged.
    juce::Image plain;
    ASSERT_TRUE(qn::PixelsUtils::pixelsToImage(rgba, plain, false));
    EXPECT_EQ(plain.getPixelAt(0, 0).getARGB(), juce::Colour(30, 20, 10).getARGB());
}

} // namespace
