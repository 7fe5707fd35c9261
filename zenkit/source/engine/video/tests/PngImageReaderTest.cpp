// PNG stills through the registry's image format: which files get a reader, what the reader
// reports, the pixels it serves, the sequences it accepts, and files it must refuse without
// blocking.

#include "ImageTestSupport.h"
#include "MediaTestSupport.h"

#include "animation/behaviour/ZKPositions.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/images/ZKImageVideoFormat.h"
#include "video/formats/images/png/ZKPNGImageFormatReader.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using imagetest::Bytes;

// width x height, 8-bit RGBA (or 16-bit with sixteen), pixel (x, y) = (x, y, x ^ y, 200 + x).
Bytes png(uint32_t width, uint32_t height, bool sixteen = false, int colorType = PNG_COLOR_TYPE_RGB_ALPHA)
{
    // Rows go to the recipe first row first, pixel by pixel, channel by channel, as the raw sample
    // bytes that imagetest::writePng turns into a file.
    imagetest::PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitDepth = sixteen ? 16 : 8;
    recipe.colorType = colorType;
    const size_t channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    const size_t sampleBytes = sixteen ? 2 : 1;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < channels; ++c)
            {
                // Pixel (3, 5) becomes 3, 5, 6, 203. Each channel follows another rule, so swapped
                // channels, swapped axes or a shifted row show up as wrong values. Alpha fits a
                // byte while x is at most 55; the widest picture here, 40 pixels, ends at 239.
                const uint8_t v = static_cast<uint8_t>(c == 0 ? x : c == 1 ? y : c == 2 ? (x ^ y) : 200 + x);
                // A 16-bit sample repeats the same byte, so 3 is stored as 0x0303 and byte order
                // cannot change it.
                for (size_t b = 0; b < sampleBytes; ++b)
                    recipe.rows.push_back(v);
            }
    return imagetest::writePng(recipe);
}

// Taken by value, so the caller's bytes stay whole. A size above the current one would pad with
// zeros instead of cutting.
Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::string place(const std::string& name, const Bytes& bytes)
{
    // The same name gives the same path, which the sequence test relies on to offer one file
    // twice.
    const std::string path = mediatest::scratch().file(name);
    imagetest::writeFile(path, bytes);
    return path;
}

std::unique_ptr<zk::VideoFormatReader> open(zk::VideoFormatManager& manager, const std::string& path)
{
    // The registry hands back a raw pointer that the caller owns, or null when no reader takes the
    // file, so tests compare the result with nullptr before using it.
    return std::unique_ptr<zk::VideoFormatReader>(
        manager.createReaderFor(zk::File(path), false, zk::VideoFormatReader::Purpose::Processing, nullptr, false));
}

TEST(PngImageReader, TheImageFormatOpensPngStills)
{
    zk::VideoFormatManager manager;
    const std::string fifo = mediatest::scratch().file("pipe.png");
    ::unlink(fifo.c_str());
    // mkfifo fails on an existing name, hence the unlink before it. Nobody ever writes to this
    // pipe, so a plain blocking open for reading would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // For refused files the last two columns are fillers that nothing reads. The 20 bytes of
    // cut.png end inside the header chunk, after the 8-byte signature, the chunk's length and
    // type, and the width.
    const struct
    {
        const char* name;
        Bytes bytes;
        bool opens;
        uint32_t bytesPerPixel;
        const char* codec;
    } cases[] = {
        { "photo.PNG", png(33, 17), true, 4, "PNG" },
        { "rgb.png", png(8, 8, false, PNG_COLOR_TYPE_RGB), true, 4, "PNG" },
        { "deep.png", png(5, 3, true), true, 8, "PNG 64 bit" },
        { "grey.png", png(6, 2, false, PNG_COLOR_TYPE_GRAY), true, 1, "PNG" },
        { "photo.tif", png(4, 4), false, 0, "" }, // the TIFF reader refuses PNG bytes
        { "text.png", Bytes{ 'h', 'i' }, false, 0, "" },
        { "empty.png", Bytes{}, false, 0, "" },
        { "cut.png", cut(png(33, 17), 20), false, 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto reader = open(manager, place(c.name, c.bytes));
        ASSERT_EQ(reader != nullptr, c.opens);
        // A refused file has nothing more to check; the assertion above has already confirmed that
        // a null reader was expected.
        if (!reader)
            continue;
        auto* pngReader = dynamic_cast<zk::PNGImageFormatReader*>(reader.get());
        ASSERT_NE(pngReader, nullptr);
        EXPECT_EQ(pngReader->getBytesPerPixel(), c.bytesPerPixel);
        // The bit depth reported here is the count of bytes per pixel, not bits per channel:
        // deep.png gives 8, grey.png gives 1.
        EXPECT_EQ(reader->getBitDepth(), static_cast<int>(c.bytesPerPixel));
        EXPECT_EQ(reader->getCodecName(), c.codec);
        EXPECT_EQ(reader->getFormatName(), "PNG");
        EXPECT_TRUE(reader->canServePixels());
        EXPECT_EQ(reader->getTotalFrames(), 1);
    }
    // Neither the FIFO nor a device blocks the search.
    EXPECT_EQ(open(manager, fifo), nullptr);
    const std::string device = mediatest::scratch().file("device.png");
    ::unlink(device.c_str());
    // /dev/zero never reaches an end, so code that read the whole file before judging it would not
    // return. The .png name makes sure the extension alone does not rule it out.
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    EXPECT_EQ(open(manager, device), nullptr);
    // The image format is also asked directly, so the refusal cannot come only from the manager
    // around it.
    zk::ImageVideoFormat images;
    EXPECT_EQ(images.createReaderFor(zk::File(fifo)), nullptr);
    ::unlink(fifo.c_str());
    ::unlink(device.c_str());
}

TEST(PngImageReader, ServesTheFirstFileAsStored)
{
    zk::VideoFormatManager manager;
    auto reader = open(manager, place("served.png", png(40, 30)));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getTextureWidth(), 40);
    EXPECT_EQ(reader->getTextureHeight(), 30);
    // No frame is current until init, which moves the reader to frame 0.
    EXPECT_EQ(reader->getCurrentFrame(), -1);
    EXPECT_TRUE(reader->init(reader->getTextureWidth(), reader->getTextureHeight()));
    EXPECT_EQ(reader->getCurrentFrame(), 0);
    EXPECT_EQ(reader->getNextFrame(), 1);
    EXPECT_TRUE(reader->readFrame(zk::Positions::fromPhase(0.0)));
    std::shared_ptr<zk::Pixels> pixels;
    ASSERT_TRUE(reader->updatePixels(pixels));
    ASSERT_NE(pixels, nullptr);
    // Depth and size are asserted, not just expected, because the loop below computes addresses
    // from them.
    ASSERT_EQ(pixels->getBPP(), 4);
    ASSERT_EQ(pixels->getWidth(), 40u);
    ASSERT_EQ(pixels->getHeight(), 30u);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x)
        {
            // Rows are found through the stride, as they may be longer than 40 x 4 bytes. Pixel
            // (3, 5) lies at 5 strides plus 12 bytes.
            const uint8_t* p = pixels->getData() + y * pixels->getStride() + x * 4;
            ASSERT_EQ(p[0], x);
            ASSERT_EQ(p[1], y);
            ASSERT_EQ(p[2], x ^ y);
            ASSERT_EQ(p[3], 200 + x);
        }

    // Gone after the reader opened: no pixels, and the pointer is emptied.
    auto vanished = open(manager, place("vanishing.png", png(4, 4)));
    ASSERT_NE(vanished, nullptr);
    ::unlink(mediatest::scratch().file("vanishing.png").c_str());
    // The shared pointer still holds the picture served above, so finding it null afterwards
    // proves that the failed call cleared it.
    EXPECT_FALSE(vanished->updatePixels(pixels));
    EXPECT_EQ(pixels, nullptr);
}

TEST(PngImageReader, SequencesTakeOnlyFilesOfTheSameLayout)
{
    const std::string first = place("seq_a.png", png(12, 8));
    // Built directly on its first file, without the registry, so the list already holds one entry
    // before anything is added.
    zk::PNGImageFormatReader reader{ zk::File(first) };
    ASSERT_TRUE(reader.isValid());
    // All rows work on the same reader, so their order matters: seq_a.png is a duplicate only
    // because the reader started with it.
    const struct
    {
        const char* name;
        Bytes bytes;
        bool refuseDuplicates;
        bool added;
    } cases[] = {
        { "seq_b.png", png(12, 8), true, true },
        { "seq_a.png", png(12, 8), true, false }, // already there
        { "seq_a.png", png(12, 8), false, true },
        { "seq_wide.png", png(13, 8), false, false },
        { "seq_deep.png", png(12, 8, true), false, false },
        { "seq_rgb.png", png(12, 8, false, PNG_COLOR_TYPE_RGB), false, true }, // decodes to 4 bytes too
        { "seq_bad.png", Bytes{ 1, 2, 3 }, false, false },
    };
    size_t expected = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.addFile(zk::File(place(c.name, c.bytes)), c.refuseDuplicates), c.added);
        // The count runs 2, 2, 3, 3, 3, 4, 4 through the rows. Checking it after each one shows
        // that a refused file leaves no entry behind.
        expected += c.added ? 1 : 0;
        EXPECT_EQ(reader.getFiles().size(), expected);
    }
    EXPECT_EQ(reader.getTotalFrames(), static_cast<int64_t>(expected));
}

} // namespace
