/*
 * Checks the pixel transfers between memory, framebuffers, textures and image files by comparing
 * their results with bytes worked out separately in the tests. Layout conversions and in-memory
 * decoding come first and need no GL context; the later fixtures add a renderer and then a
 * temporary directory, each building on the one before. Inputs are seeded random bytes or simple
 * formulas, so a shifted row or swapped channel shows up as a mismatch. Refusals are tested as
 * closely as successes: output buffers must stay untouched and decoders must report the expected
 * result.
 */
#include "core/files/ZKFile.h"
#include "core/tests/LogCapture.h"
#include "gfx/tests/CanvasTestSupport.h"
#include "gfx/texture/ZKPixelsUtils.h"
#include "gfx/texture/ZKTextureManager.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace PU = zk::PixelsUtils;
using Bytes = std::vector<uint8_t>;
using zk::Pixels;
using zk::Texture;
using zk::TextureRef;

// Text, which no image format's signature takes.
Bytes notAnImage()
{
    // The text is repeated so that a reader has plenty of bytes to examine: it must turn them down
    // for their content and not because the file is empty, which is a different result in the file
    // tests.
    const std::string text = "These bytes hold words, not pixels. ";
    Bytes bytes;
    for (int i = 0; i < 8; ++i)
        bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Takes two digits per byte. The bound i + 1 < size handles an empty string and ignores an
// unpaired last digit; std::stoi throws if a pair does not begin with a hex digit.
Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A JPEG whose quantisation segment swallows the Huffman tables; it made stb_image's decoder read
// through an unset table.
Bytes hostileJPEG()
{
    return fromHex(
        "ffd8ffe000104ac6494600010200000100010000fffe00104c61766335392e33372e31303000ffdb0043000804040404"
        "040505050505050606060606060606060606060649484452000000010207010021000000000000000002030405011306"
        "21233600071275b4141100010401030305010100000000000000020504030106071411001312b475b273363315ffc000"
        "11080005000703011200021200031200ffda000c03012002110311003f009912b0a9a9a9a9a9a9a9a9a9a9a9a9a9a9a9"
        "a9a9a99d34bff53a77eeb967aacefaf7d9");
}

// The C++ standard fixes the sequence of mt19937 for a given seed, so a failure repeats with the
// same bytes on every run. The cast keeps the low 8 bits of each number.
Bytes randomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// Layout conversions

TEST(PixelsUtilsConversionTest, EveryPixelAlongTheStride)
{
    using Convert = std::function<bool(const Pixels&, uint8_t*)>;
    // Packs four floats in the host's own representation into one 16-byte pixel, the form in which
    // the float conversions read them.
    auto floats = [](float a, float b, float c, float d) {
        Bytes bytes(16);
        const float f[4] = { a, b, c, d };
        std::memcpy(bytes.data(), f, 16);
        return bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The 16-bit cases keep the high byte of each channel: 0x22, 0x11 is 0x1122 on a little-endian
    // host and becomes 0x11. Float channels are scaled by 255 and cut, not rounded: 0.5 gives
    // 127.5 and so 127, and 0.999 gives 254.745 and so 254. NaN has to come out as 0.
    const struct
    {
        const char* name;
        Convert convert;
        // One source pixel, repeated over the whole image; its length also sets the bytes per
        // pixel of the source, so no separate field can disagree with it.
        Bytes pixel;
        Bytes expected;
    } cases[] = {
        { "swap RB 3", [](const Pixels& p, uint8_t* d) { return PU::copyPixelsToBufferAndSwapRB(p, d, 0, 0); },
          { 1, 2, 3 }, { 3, 2, 1 } },
        { "swap RB 4", [](const Pixels& p, uint8_t* d) { return PU::copyPixelsToBufferAndSwapRB(p, d, 0, 0); },
          { 1, 2, 3, 4 }, { 3, 2, 1, 4 } },
        { "8 to 32", [](const Pixels& p, uint8_t* d) { return PU::copyPixels8BitTo32BitBuffer(p, d, 0, 0); }, { 9 },
          { 9, 9, 9, 255 } },
        { "24 to 32", [](const Pixels& p, uint8_t* d) { return PU::copyPixels24BitTo32BitBuffer(p, d, 0, 0, false); },
          { 1, 2, 3 }, { 1, 2, 3, 255 } },
        { "24 to 32 swapped",
          [](const Pixels& p, uint8_t* d) { return PU::copyPixels24BitTo32BitBuffer(p, d, 0, 0, true); }, { 1, 2, 3 },
          { 3, 2, 1, 255 } },
        { "32 to 24", [](const Pixels& p, uint8_t* d) { return PU::copyPixels32BitTo24BitBuffer(p, d, 0, 0, false); },
          { 1, 2, 3, 4 }, { 1, 2, 3 } },
        { "32 to 24 swapped",
          [](const Pixels& p, uint8_t* d) { return PU::copyPixels32BitTo24BitBuffer(p, d, 0, 0, true); },
          { 1, 2, 3, 4 }, { 3, 2, 1 } },
        { "64 to 32", [](const Pixels& p, uint8_t* d) { return PU::copyPixels64BitTo32BitBuffer(p, d, 0, 0, false); },
          { 0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77 }, { 0x11, 0x33, 0x55, 0x77 } },
        { "64 to 32 swapped",
          [](const Pixels& p, uint8_t* d) { return PU::copyPixels64BitTo32BitBuffer(p, d, 0, 0, true); },
          { 0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77 }, { 0x55, 0x33, 0x11, 0x77 } },
        { "float", [](const Pixels& p, uint8_t* d) { return PU::copyPixels128FloatBitTo32BitBuffer(p, d, 0, 0, false); },
          floats(1.0f, 0.5f, 0.0f, 1.0f), { 255, 127, 0, 255 } },
        { "float swapped",
          [](const Pixels& p, uint8_t* d) { return PU::copyPixels128FloatBitTo32BitBuffer(p, d, 0, 0, true); },
          floats(1.0f, 0.5f, 0.0f, 1.0f), { 0, 127, 255, 255 } },
        // Clamped, not wrapped: 2.0 is 510, which wrapped to 254.
        { "float out of range",
          [](const Pixels& p, uint8_t* d) { return PU::copyPixels128FloatBitTo32BitBuffer(p, d, 0, 0, false); },
          floats(2.0f, -1.0f, nan, 0.999f), { 255, 0, 0, 254 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 3 x 2 pixels, every row followed by padding that must never be read.
        const uint16_t bpp = uint16_t(c.pixel.size());
        // For a 3-byte pixel this is 3 * 3 + 5 = 14, so the second row starts at byte 14. A
        // conversion that assumed packed rows would start it at byte 9 and carry 0xEE into the
        // output.
        const size_t stride = 3 * bpp + 5;
        Bytes source(stride * 2, 0xEE);
        for (size_t y = 0; y < 2; ++y)
            for (size_t x = 0; x < 3; ++x)
                std::copy(c.pixel.begin(), c.pixel.end(), source.begin() + long(y * stride + x * bpp));
        // The stride is not passed in but follows from the block size divided by the two rows,
        // which is why the source has to be exactly stride * 2 bytes long. The next check confirms
        // it.
        const Pixels pixels(3, 2, bpp, source.size(), source.data());
        ASSERT_EQ(pixels.getStride(), stride);

        Bytes expected;
        for (int i = 0; i < 6; ++i)
            expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        // The output is packed even though the source is not. The 8 extra bytes are a guard: they
        // must still read 0xAB after the conversion, or it wrote past the sixth pixel.
        Bytes out(expected.size() + 8, 0xAB);
        EXPECT_TRUE(c.convert(pixels, out.data()));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(expected.size())), expected);
        EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xAB));

        // Another layout, or bytes that do not hold the rows, write nothing.
        const Pixels other(3, 2, uint16_t(bpp == 1 ? 2 : 1));
        // The geometry still says 3 x 2 while the block is one byte short of six pixels, for
        // example 17 bytes instead of 18 at 3 bytes per pixel. Only a check of the data size can
        // catch this, since the layout itself is the right one.
        Pixels shortData(3, 2, bpp);
        shortData.resize(size_t(3 * bpp * 2 - 1));
        // The cast gives both list elements the type const Pixels*; without it the braced list has
        // no single type to deduce.
        for (const Pixels* refused : { &other, static_cast<const Pixels*>(&shortData) })
        {
            Bytes untouched(expected.size(), 0xAB);
            EXPECT_FALSE(c.convert(*refused, untouched.data()));
            EXPECT_EQ(untouched, Bytes(expected.size(), 0xAB));
        }
    }
}

// Binary PNM through stb_image: its header numbers and its samples are checked first.
TEST(PixelsUtilsMemoryTest, BinaryPNMHeadersAndSamplesAreChecked)
{
    // Appends sample bytes 10, 17, 24 and so on straight after the header, so neighbouring samples
    // differ and a start that is off by one byte would be noticed. The count is in bytes, not in
    // pixels.
    auto pnm = [](const std::string& header, size_t samples) {
        Bytes bytes(header.begin(), header.end());
        for (size_t i = 0; i < samples; ++i)
            bytes.push_back(uint8_t(10 + i * 7));
        return bytes;
    };
    // A maximum of 65535 means two bytes per sample, so 2 x 1 grey needs 4 bytes and 3 are too
    // few. The refusals differ by cause: 999999999 still fits an int and fails for lack of
    // samples, giving Truncated, while 99999999999 and 4294967296 do not fit and give Corrupt.
    const struct
    {
        const char* name;
        Bytes data;
        uint32_t width, height;
        uint16_t bpp; // 0: refused
        zk::ImageResult refusal;
        // Left false for the 16-bit case, where two stored bytes become one decoded byte and the
        // tail of the file therefore cannot equal the pixels.
        bool samplesAreBytes = false;
    } cases[] = {
        { "grey", pnm("P5\n3 2\n255\n", 6), 3, 2, 1, zk::ImageResult::Ok, true },
        { "colour", pnm("P6 3 2 255\n", 18), 3, 2, 3, zk::ImageResult::Ok, true },
        { "comments", pnm("P5 # made here\n3 # wide\n2\n255\n", 6), 3, 2, 1, zk::ImageResult::Ok, true },
        { "16-bit samples", pnm("P5 2 1 65535\n", 4), 2, 1, 1, zk::ImageResult::Ok },
        { "nine digits, too large for the limits", pnm("P5 999999999 1 255\n", 16), 0, 0, 0,
          zk::ImageResult::Truncated },
        { "one sample short", pnm("P5\n3 2\n255\n", 5), 0, 0, 0, zk::ImageResult::Truncated },
        { "16-bit, one byte short", pnm("P5 2 1 65535\n", 3), 0, 0, 0, zk::ImageResult::Truncated },
        { "no samples", pnm("P6 3 2 255\n", 0), 0, 0, 0, zk::ImageResult::Truncated },
        { "a width past an int", pnm("P5 99999999999 1 255\n", 16), 0, 0, 0, zk::ImageResult::Corrupt },
        { "a maximum past an int", pnm("P6 1 1 4294967296\n", 6), 0, 0, 0, zk::ImageResult::Corrupt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zk::ImageStatus status;
        const std::unique_ptr<Pixels> pixels = PU::pixelsFromMemory(c.data.data(), c.data.size(), &status);
        if (c.bpp == 0)
        {
            EXPECT_FALSE(pixels);
            EXPECT_EQ(status.result, c.refusal) << status.toString();
            continue;
        }
        ASSERT_TRUE(pixels) << status.toString();
        EXPECT_EQ(pixels->getWidth(), c.width);
        EXPECT_EQ(pixels->getHeight(), c.height);
        EXPECT_EQ(pixels->getBPP(), c.bpp);
        if (c.samplesAreBytes)
        {
            // 8-bit samples come through as they are stored, at the data's end.
            ASSERT_EQ(pixels->getDataSize(), size_t(c.width) * c.height * c.bpp);
            // The header's length varies with its spacing and comments, so the samples are found
            // by counting back from the end of the file.
            EXPECT_EQ(Bytes(pixels->getData(), pixels->getData() + pixels->getDataSize()),
                      Bytes(c.data.end() - long(pixels->getDataSize()), c.data.end()));
        }
    }
}

// stb_image's TGA reader takes rows the data does not hold without a word: they must come out as
// zeros, not as whatever the heap held before.
TEST(PixelsUtilsMemoryTest, RowsATruncatedTGALacksAreZero)
{
    // The count runs from no rows at all up to the complete image, so the last pass also shows
    // that intact data decodes unchanged.
    for (int rowsPresent : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE(rowsPresent);
        const int width = 40, height = 3; // rows first in the file (descriptor bit 5)
        Bytes tga = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), 0, uint8_t(height), 0, 24, 0x20 };
        // Starts as zeros for the whole image, and the loop fills in only the rows that are
        // present, so the missing ones are already expected to be zero. The file holds blue,
        // green, red and the pixels red, green, blue: pixel (1, 1) sits at (1 * 40 + 1) * 3 = 123,
        // red first.
        Bytes expected(size_t(width) * height * 3, 0);
        for (int y = 0; y < rowsPresent; ++y)
            for (int x = 0; x < width; ++x)
            {
                const uint8_t b = uint8_t(x * 5 + y), g = uint8_t(200 - x), r = uint8_t(7 * y + 1);
                tga.insert(tga.end(), { b, g, r });
                const size_t at = (size_t(y) * width + size_t(x)) * 3;
                expected[at] = r, expected[at + 1] = g, expected[at + 2] = b;
            }
        const std::unique_ptr<Pixels> pixels = PU::pixelsFromMemory(tga.data(), tga.size());
        ASSERT_TRUE(pixels);
        ASSERT_EQ(pixels->getBPP(), 3);
        EXPECT_EQ(Bytes(pixels->getData(), pixels->getData() + pixels->getDataSize()), expected);
    }
}

// Framebuffer and texture read-backs

class PixelsUtilsGLTest : public zktest::FontRendererFixture
{
protected:
    // A render target over a texture holding the bytes, pushed (so it is the read framebuffer).
    struct Source
    {
        // Declared ahead of the target, so the target is destroyed first, while this reference to
        // its texture still exists.
        TextureRef texture;
        zk::RenderTarget target;
    };
    // Stops at the first step that fails. On success the target stays pushed and the caller has to
    // pop it, as the framebuffer test does at its end.
    bool pushSource(Source& source, const Bytes& rgba, uint64_t width, uint64_t height)
    {
        source.texture = renderer().getTextureManager().textureFromData(rgba.data(), width, height, 4);
        return source.texture && source.target.create2D({ source.texture }) && renderer().pushRenderTarget(source.target);
    }
    TextureRef textureOf(const Bytes& rgba, uint64_t width, uint64_t height)
    {
        return renderer().getTextureManager().textureFromData(rgba.data(), width, height, 4);
    }
    // Asks GL for the current state, so a test can see what alignment a read left behind and not
    // just what it was given.
    static GLint packAlignment()
    {
        GLint value = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &value);
        return value;
    }
};

// Reads rectangles whose corner is at (1, 2), not at the origin, so a read that ignores its offset
// fails. The largest of them reach the edges of the 8 x 6 target: 1 + 7 = 8 and 2 + 4 = 6.
TEST_F(PixelsUtilsGLTest, FramebufferRowsArriveTightlyPackedWhateverTheAlignmentWas)
{
    const uint64_t W = 8, H = 6;
    const Bytes texels = randomBytes(W * H * 4, 3);
    Source source;
    ASSERT_TRUE(pushSource(source, texels, W, H));
    // Channel c of the texel (x, y) as read at bpp bytes per pixel.
    auto expectedRead = [&](int x0, int y0, int w, int h, int bpp) {
        // Follows the texture's own rows without padding. For two bytes per pixel the 8-bit red v
        // widens to v * 257, so 0x2A becomes 0x2A2A; both bytes are equal and the host's byte
        // order makes no difference.
        Bytes out;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
            {
                const uint8_t* t = &texels[(size_t(y) * W + size_t(x)) * 4];
                if (bpp == 2) // red as a 16-bit value, host order
                    out.insert(out.end(), { t[0], t[0] });
                else
                    out.insert(out.end(), t, t + bpp);
            }
        return out;
    };
    // Most rows are of a length that the alignment set beforehand would pad: 5 pixels of 3 bytes
    // are 15 bytes and would take 16 at alignment 4, and 7 pixels of 4 bytes are 28 and would take
    // 32 at alignment 8.
    const struct
    {
        int width, height, bpp;
        GLint alignmentBefore;
    } cases[] = {
        { 3, 2, 1, 4 }, // 3-byte rows: alignment 1, or the second row would start at byte 4
        { 4, 3, 1, 8 }, // 4-byte rows: alignment 4 (8 would pad every row)
        { 5, 2, 3, 4 }, { 2, 2, 3, 8 }, { 7, 3, 4, 8 }, { 3, 4, 2, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.bpp);
        // Set anew for each case, because the previous read has left the alignment at 4, as the
        // last check in this loop demands.
        glPixelStorei(GL_PACK_ALIGNMENT, c.alignmentBefore);
        const Bytes want = expectedRead(1, 2, c.width, c.height, c.bpp);
        // The 16 bytes behind the rows catch padding written after a row, which would push the
        // last pixels beyond the packed size.
        Bytes got(want.size() + 16, 0xAB);
        EXPECT_TRUE(PU::readFromFrameBufferToBuffer(1, 2, c.width, c.height, c.bpp, got.data()));
        EXPECT_EQ(Bytes(got.begin(), got.begin() + long(want.size())), want);
        EXPECT_EQ(Bytes(got.end() - 16, got.end()), Bytes(16, 0xAB)) << "written past the rows";
        EXPECT_EQ(packAlignment(), 4);
    }

    // No layout for 5 bytes per pixel: nothing read, unless the caller names one.
    Bytes untouched(64, 0xAB);
    EXPECT_FALSE(PU::readFromFrameBufferToBuffer(0, 0, 2, 2, 5, untouched.data()));
    EXPECT_EQ(untouched, Bytes(64, 0xAB));
    EXPECT_TRUE(PU::readFromFrameBufferToBuffer(0, 0, 2, 2, 5, untouched.data(), GL_UNSIGNED_BYTE, GL_RGBA));
    // Only the first row is compared: two pixels of 4 bytes, because the named format GL_RGBA
    // decides what arrives and not the 5 that was passed.
    EXPECT_EQ(Bytes(untouched.begin(), untouched.begin() + 8), expectedRead(0, 0, 2, 1, 4));

    // A rectangle as pixels; inverted, empty or unknown layouts give none.
    const std::unique_ptr<Pixels> read = PU::readPixelsFromFrameBuffer(2, 1, 5, 4, 4);
    ASSERT_TRUE(read);
    // The arguments are two corners, the second one exclusive: 5 - 2 = 3 wide and 4 - 1 = 3 high.
    EXPECT_EQ(read->getWidth(), 3u);
    EXPECT_EQ(read->getHeight(), 3u);
    EXPECT_EQ(Bytes(read->getData(), read->getData() + read->getDataSize()), expectedRead(2, 1, 3, 3, 4));
    // Here the right edge lies left of the left one. The next call has equal edges and thus no
    // width, and the last has a proper rectangle but 5 bytes per pixel.
    EXPECT_FALSE(PU::readPixelsFromFrameBuffer(5, 1, 2, 4, 4));
    EXPECT_FALSE(PU::readPixelsFromFrameBuffer(2, 1, 2, 4, 4));
    EXPECT_FALSE(PU::readPixelsFromFrameBuffer(0, 0, 2, 2, 5));
    // Undoes the push made by pushSource; the reads above needed the target to stay bound until
    // here.
    renderer().popRenderTarget();
}

// Draws on both routes have to give the same bytes: through an offscreen target and through the
// back buffer. The texture is 5 wide, so packed rows of 1, 2 or 3 bytes per pixel are 5, 10 and 15
// bytes long, none a multiple of 4.
TEST_F(PixelsUtilsGLTest, TexturesReadBackInEveryChannelOrderOnAndOffScreen)
{
    const uint64_t W = 5, H = 3;
    const Bytes texels = randomBytes(W * H * 4, 11);
    const TextureRef texture = textureOf(texels, W, H);
    ASSERT_TRUE(texture);
    // The read-back of texel i at bpp bytes per pixel in that order.
    auto expected = [&](int order, int bpp) {
        // Channels are reordered first and cut to bpp afterwards, so a one-byte read in BGR order
        // is blue and in ARGB order alpha. A texel 10, 20, 30, 40 reads as 30, 20, 10, 40 in BGR
        // and as 40, 10, 20, 30 in ARGB. Other order values keep the texel as it is.
        Bytes out;
        for (size_t i = 0; i < W * H; ++i)
        {
            const uint8_t* t = &texels[i * 4];
            uint8_t c[4] = { t[0], t[1], t[2], t[3] };
            if (order == PU::PIXELS_ORDER_BGR)
                c[0] = t[2], c[2] = t[0];
            else if (order == PU::PIXELS_ORDER_ARGB)
                c[0] = t[3], c[1] = t[0], c[2] = t[1], c[3] = t[2];
            if (bpp == 8)
                for (uint8_t v : c) // 16-bit channels of v x 257, host order
                    out.insert(out.end(), { v, v });
            else if (bpp == 2)
                out.insert(out.end(), { c[0], c[0] });
            else
                out.insert(out.end(), c, c + bpp);
        }
        return out;
    };
    // Order 7 matches neither named order in the lambda above, so an unknown value is expected to
    // give the texture's own channel order and not a failure.
    for (bool offscreen : { true, false })
        for (int order : { 0, 1, 2, 7 })
            for (int bpp : { 1, 2, 3, 4, 8 })
            {
                if (!offscreen && (bpp == 2 || bpp == 8))
                    continue; // the back buffer has 8-bit channels
                SCOPED_TRACE(::testing::Message() << "offscreen " << offscreen << ", order " << order << ", bpp " << bpp);
                const std::unique_ptr<Pixels> pixels = PU::textureToPixels(renderer(), *texture, bpp, order, offscreen);
                ASSERT_TRUE(pixels);
                EXPECT_EQ(pixels->getWidth(), W);
                EXPECT_EQ(pixels->getHeight(), H);
                EXPECT_EQ(Bytes(pixels->getData(), pixels->getData() + pixels->getDataSize()), expected(order, bpp));
                // The read-back must take down whatever target it used: a leftover one would
                // redirect the next pass of these loops.
                EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
                expectCleanState();
            }

    // Into given pixels: their size must be the texture's; their stride is kept.
    Pixels tooLow(uint32_t(W), uint32_t(H - 1), 4), tooNarrow(uint32_t(W - 1), uint32_t(H), 4);
    // One row or one column too few is enough for a refusal; the image is neither cropped nor
    // scaled to fit.
    EXPECT_FALSE(PU::textureToPixels(renderer(), *texture, tooLow, 0, true));
    EXPECT_FALSE(PU::textureToPixels(renderer(), *texture, tooNarrow, 0, true));
    // 5 * 4 + 6 = 26 bytes per row and 78 in all, from which the Pixels derive the same stride
    // again, 78 / 3.
    const size_t stride = W * 4 + 6;
    // The vector with the 0xEE filling is a temporary that is gone after this statement, so the
    // test relies on the Pixels holding bytes of their own.
    Pixels strided(uint32_t(W), uint32_t(H), 4, stride * H, Bytes(stride * H, 0xEE).data());
    ASSERT_TRUE(PU::textureToPixels(renderer(), *texture, strided, PU::PIXELS_ORDER_BGR, true));
    const Bytes want = expected(PU::PIXELS_ORDER_BGR, 4);
    for (size_t y = 0; y < H; ++y)
    {
        // Each row is checked in two parts: 20 bytes of pixels that must match the packed
        // expectation, then 6 bytes of padding that must still be 0xEE.
        const uint8_t* row = strided.getData() + y * stride;
        EXPECT_EQ(Bytes(row, row + W * 4), Bytes(want.begin() + long(y * W * 4), want.begin() + long((y + 1) * W * 4)));
        EXPECT_EQ(Bytes(row + W * 4, row + stride), Bytes(6, 0xEE));
    }
    // No layout for float read-backs: nothing is read, and nothing pretends it was.
    Pixels floats(uint32_t(W), uint32_t(H), 16);
    // Both overloads are tried, the one that fills given pixels and the one that makes them, so
    // the refusal has to come out as false and as null.
    EXPECT_FALSE(PU::textureToPixels(renderer(), *texture, floats, 0, true));
    EXPECT_FALSE(PU::textureToPixels(renderer(), *texture, 16, 0, true));
}

// A single texture goes through all the steps, and their order matters: the first creates it, the
// next ones find it with another size, and the last finds it with another format.
TEST_F(PixelsUtilsGLTest, PixelsUploadIntoNewResizedAndRemadeTextures)
{
    Texture texture;
    const struct
    {
        const char* name;
        uint32_t width, height;
        uint16_t bpp;
        size_t padding;
        const zk::TextureFormat& format;
    } steps[] = {
        { "made", 3, 2, 4, 0, Texture::RGBA8 },
        { "resized", 6, 5, 4, 0, Texture::RGBA8 },
        { "strided rows", 4, 3, 4, 9, Texture::RGBA8 },
        { "another format", 5, 2, 3, 0, Texture::RGB8 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // The padded step has rows of 4 * 4 + 9 = 25 bytes, which is not a whole number of 4-byte
        // pixels, so its stride cannot be expressed as a row length in pixels.
        const size_t stride = size_t(s.width) * s.bpp + s.padding;
        const Bytes bytes = randomBytes(stride * s.height, s.width);
        const Pixels pixels(s.width, s.height, s.bpp, bytes.size(), bytes.data());
        ASSERT_TRUE(PU::updateTextureFromPixels(texture, pixels));
        EXPECT_EQ(texture.getWidth(), s.width);
        EXPECT_EQ(texture.getHeight(), s.height);
        EXPECT_EQ(texture.getFormat(), s.format);
        // The read-back is packed while the source may be strided, so the comparison goes row by
        // row, stepping by row on one side and by stride on the other.
        const std::unique_ptr<Pixels> back = PU::textureToPixels(renderer(), texture, s.bpp, 0, true);
        ASSERT_TRUE(back);
        for (size_t y = 0; y < s.height; ++y)
        {
            const size_t row = size_t(s.width) * s.bpp;
            EXPECT_EQ(Bytes(back->getData() + y * row, back->getData() + (y + 1) * row),
                      Bytes(bytes.begin() + long(y * stride), bytes.begin() + long(y * stride + row)));
        }
    }
    // Five bytes per pixel match no texture format, so the update must report failure.
    EXPECT_FALSE(PU::updateTextureFromPixels(texture, Pixels(2, 2, 5)));
    texture.release();
}

// Files and memory

class PixelsUtilsFileTest : public PixelsUtilsGLTest
{
protected:
    // The base fixture comes first because it sets up the renderer. mkdtemp replaces the X
    // characters in place, which is why it gets the string's own writable buffer and why the
    // pattern afterwards is the directory's name. The name is unique, so parallel runs do not
    // share files.
    void SetUp() override
    {
        PixelsUtilsGLTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "zkpixels-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // With an error_code remove_all reports a failure instead of throwing, so the base
        // fixture's TearDown still runs when the directory cannot be removed.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        PixelsUtilsGLTest::TearDown();
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The stream is closed when the function returns, so the bytes are in the file before a reader
    // or the ffmpeg process opens it.
    static void writeBytes(const std::string& file, const Bytes& bytes)
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A file that cannot be opened gives an empty vector and no error, so a test that needs
    // content has to check the size itself.
    static Bytes readBytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The ffmpeg tool's encoding of raw 7 x 5 pixels of that pix_fmt; false when it fails.
    bool ffmpeg(const Bytes& raw, const std::string& pixFmt, const std::string& out, const std::string& outFmt = "")
    {
        const std::string in = path("raw.bin");
        writeBytes(in, raw);
        // Raw video has no header, so format and size have to be given, and ahead of -i, where
        // options apply to the input. For rgb24 the raw bytes must number 7 * 5 * 3 = 105. What
        // follows the input applies to the output, which is where outFmt goes.
        zk::testing::Argv command = { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", pixFmt,
                                      "-s", "7x5", "-i", in, "-frames:v", "1" };
        if (!outFmt.empty())
            command.insert(command.end(), { "-pix_fmt", outFmt });
        command.push_back(out);
        return zk::testing::succeeds(command);
    }
    // A one-channel JPEG of the plane, written by libjpeg-turbo.
    static Bytes greyJPEG(const Bytes& plane, int width, int height)
    {
        // Starting from a null buffer lets the library allocate the JPEG, so it has to be freed
        // with tjFree, on failure too, where a null pointer is harmless. The result is empty if
        // any step failed. The second width is the pitch: rows of the plane are packed.
        tjhandle handle = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        Bytes out;
        if (handle && tjCompress2(handle, plane.data(), width, width, height, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 98,
                                  0) == 0)
            out.assign(jpeg, jpeg + size);
        tjFree(jpeg);
        if (handle)
            tjDestroy(handle);
        return out;
    }
    // Copies the whole block, padding included, so a comparison with packed bytes holds only for
    // pixels without any.
    static Bytes bytesOf(const Pixels& p) { return Bytes(p.getData(), p.getData() + p.getDataSize()); }

    std::string dir;
};

// The same contents are stored under extensions in different case, because the case decides the
// reader: .png goes to the PNG reader and .PNG to stb_image. The differing results, 8 against 4
// bytes per pixel for the deep image, show which one was used.
TEST_F(PixelsUtilsFileTest, FilesGoToTheirReaderByTheExtensionAsWritten)
{
    const Bytes rgb = randomBytes(7 * 5 * 3, 21);
    Bytes rgba = randomBytes(7 * 5 * 4, 22);
    Bytes greyAlpha = randomBytes(7 * 5 * 2, 23);
    std::vector<uint16_t> deep(7 * 5 * 4);
    // The step of 1811 covers the 16-bit range and wraps: entry 36 is 65203 and entry 37 is 67014
    // - 65536 = 1478. Both high and low bytes vary, so these really are 16-bit samples.
    for (size_t i = 0; i < deep.size(); ++i)
        deep[i] = uint16_t(i * 1811 + 7);
    ASSERT_TRUE(zk::PNGImageFormat::writeToPng(zk::File(path("deep.png")), 7, 5, 8, deep.data()));
    std::filesystem::copy_file(path("deep.png"), path("deep.PNG"));
    ASSERT_TRUE(zk::PNGImageFormat::writeToPng(zk::File(path("rgba.png")), 7, 5, 4, rgba.data()));
    std::filesystem::copy_file(path("rgba.png"), path("rgba.PNG"));
    ASSERT_TRUE(ffmpeg(greyAlpha, "ya8", path("grey.png")));
    // ffmpeg picks the output format by the file's extension, so the picture is written as .png
    // first and only then gets its mixed-case name.
    std::filesystem::rename(path("grey.png"), path("grey.Png"));
    ASSERT_TRUE(ffmpeg(rgb, "rgb24", path("picture.bmp")));
    // JPEG of a smooth picture, without chroma subsampling, so that it decodes close to its source.
    Bytes smooth;
    // Red runs from 40 to 160 and green from 60 to 160, in even steps and well inside 0 to 255,
    // which keeps the JPEG loss small enough for the bound checked further down.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            smooth.insert(smooth.end(), { uint8_t(40 + x * 20), uint8_t(60 + y * 25), 128 });
    ASSERT_TRUE(ffmpeg(smooth, "rgb24", path("smooth.jpg"), "yuvj444p"));
    std::filesystem::copy_file(path("smooth.jpg"), path("smooth.JPG"));
    Bytes greyPlane;
    // Counts pixels, not bytes: i / 3 goes up to 34, so the last value is 238 and nothing wraps in
    // the 8 bits.
    for (size_t i = 0; i < smooth.size(); i += 3)
        greyPlane.push_back(uint8_t(i / 3 * 7));
    writeBytes(path("grey.jpeg"), greyJPEG(greyPlane, 7, 5)); // the ffmpeg tool writes no grey JPEG
    writeBytes(path("hostile.jpg"), hostileJPEG());
    const Bytes whole = readBytes(path("smooth.jpg"));
    // Makes sure that half of the file is still at least 100 bytes, so the cut one is a started
    // JPEG and not a nearly empty file.
    ASSERT_GT(whole.size(), 200u);
    writeBytes(path("cut.jpg"), Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    ASSERT_TRUE(ffmpeg(rgb, "rgb24", path("picture.tif")));
    std::filesystem::copy_file(path("picture.tif"), path("picture.TIF"));
    writeBytes(path("empty.bmp"), {});
    writeBytes(path("noise.bmp"), notAnImage());
    // A directory with an image's extension must be reported as CannotOpen, like the missing and
    // the empty file.
    std::filesystem::create_directory(path("folder.jpg"));

    // 8-bit data read through stb_image and premultiplied like the PNG reader's.
    auto premultipliedRGBA = [](const Bytes& straight) {
        Bytes out(straight);
        Pixels::premultiply(4, out.data(), out.size());
        return out;
    };
    Bytes greyRGBA;
    // Grey with alpha is expected as four channels, the grey value repeated for red, green and
    // blue: 90, 200 becomes 90, 90, 90, 200 before premultiplying.
    for (size_t i = 0; i < greyAlpha.size(); i += 2)
        greyRGBA.insert(greyRGBA.end(), { greyAlpha[i], greyAlpha[i], greyAlpha[i], greyAlpha[i + 1] });
    Bytes rgbOpaque;
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgbOpaque.insert(rgbOpaque.end(), { rgb[i], rgb[i + 1], rgb[i + 2], 255 });
    // The reader returns a plain pointer that the caller owns; the temporary unique_ptr frees it
    // once bytesOf has made its copy. The bytes are compared after the loop, to show that both PNG
    // routes agree.
    const Bytes fromPngReader = bytesOf(*std::unique_ptr<Pixels>(zk::PNGImageFormat::pixelsFromFile(zk::File(path("rgba.png")))));

    const struct
    {
        const char* name;
        uint16_t bpp; // 0: refused
        Bytes bytes;  // empty: not compared
        zk::ImageResult refusal;
    } cases[] = {
        { "deep.png", 8, {}, zk::ImageResult::Ok },                     // the PNG reader keeps 16 bits
        { "deep.PNG", 4, {}, zk::ImageResult::Ok },                     // stb_image gives 8
        { "rgba.PNG", 4, premultipliedRGBA(rgba), zk::ImageResult::Ok }, // as the PNG reader would
        { "grey.Png", 4, premultipliedRGBA(greyRGBA), zk::ImageResult::Ok },
        { "picture.bmp", 3, rgb, zk::ImageResult::Ok },
        { "picture.tif", 4, rgbOpaque, zk::ImageResult::Ok },
        { "picture.TIF", 4, rgbOpaque, zk::ImageResult::Ok }, // stb_image reads no TIFF
        { "missing.bmp", 0, {}, zk::ImageResult::CannotOpen },
        { "empty.bmp", 0, {}, zk::ImageResult::CannotOpen },
        { "folder.jpg", 0, {}, zk::ImageResult::CannotOpen },
        { "noise.bmp", 0, {}, zk::ImageResult::NotThisFormat },
        { "smooth.jpg", 3, {}, zk::ImageResult::Ok },
        { "smooth.JPG", 3, {}, zk::ImageResult::Ok },
        { "grey.jpeg", 1, {}, zk::ImageResult::Ok },
        { "hostile.jpg", 0, {}, zk::ImageResult::Corrupt },
        { "cut.jpg", 0, {}, zk::ImageResult::Corrupt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zk::ImageStatus status;
        const std::unique_ptr<Pixels> pixels = PU::pixelsFromFile(zk::File(path(c.name)), true, &status);
        if (c.bpp == 0)
        {
            EXPECT_FALSE(pixels);
            EXPECT_EQ(status.result, c.refusal) << status.toString();
            continue;
        }
        ASSERT_TRUE(pixels) << status.toString();
        EXPECT_EQ(pixels->getWidth(), 7u);
        EXPECT_EQ(pixels->getHeight(), 5u);
        EXPECT_EQ(pixels->getBPP(), c.bpp);
        if (!c.bytes.empty())
        {
            EXPECT_EQ(bytesOf(*pixels), c.bytes);
        }
    }
    EXPECT_EQ(fromPngReader, premultipliedRGBA(rgba));

    // JPEG decodes to its source within the codec's loss.
    const std::unique_ptr<Pixels> jpeg = PU::pixelsFromFile(zk::File(path("smooth.jpg")), true);
    const std::unique_ptr<Pixels> greyJpeg = PU::pixelsFromFile(zk::File(path("grey.jpeg")), true);
    ASSERT_TRUE(jpeg && greyJpeg);
    // The largest difference of any single channel is bounded, not the average, so one badly wrong
    // pixel is enough to fail.
    int worst = 0, worstGrey = 0;
    for (size_t i = 0; i < smooth.size(); ++i)
        worst = std::max(worst, std::abs(int(jpeg->getData()[i]) - int(smooth[i])));
    for (size_t i = 0; i < greyPlane.size(); ++i)
        worstGrey = std::max(worstGrey, std::abs(int(greyJpeg->getData()[i]) - int(greyPlane[i])));
    EXPECT_LE(worst, 6);
    EXPECT_LE(worstGrey, 6);

    // Nothing is decoded beyond the limits.
    zk::ImageLimits small;
    // The picture is 7 x 5, so only its width exceeds 6; one side over the limit must be enough
    // for TooLarge.
    small.maxSide = 6;
    zk::ImageStatus status;
    EXPECT_FALSE(PU::pixelsFromFile(zk::File(path("picture.bmp")), true, &status, small));
    EXPECT_EQ(status.result, zk::ImageResult::TooLarge);

    // Memory: stb_image's formats and TIFF data; no data is refused.
    const Bytes bmp = readBytes(path("picture.bmp")), tiff = readBytes(path("picture.tif"));
    // Data in memory has no extension to go by, so the TIFF must be recognised from its bytes. The
    // results keep the difference seen with files: three channels for the BMP, four with an opaque
    // alpha for the TIFF.
    EXPECT_EQ(bytesOf(*PU::pixelsFromMemory(bmp.data(), bmp.size())), rgb);
    EXPECT_EQ(bytesOf(*PU::pixelsFromMemory(tiff.data(), tiff.size())), rgbOpaque);
    EXPECT_FALSE(PU::pixelsFromMemory(nullptr, 10));
    EXPECT_FALSE(PU::pixelsFromMemory(bmp.data(), 0));
    EXPECT_FALSE(PU::pixelsFromMemory(bmp.data(), 40)); // cut in the header
}

TEST_F(PixelsUtilsFileTest, TextureManagerLoadsFilesAndMemoryThroughTheTransfers)
{
    const Bytes rgba = randomBytes(7 * 5 * 4, 31);
    ASSERT_TRUE(zk::PNGImageFormat::writeToPng(zk::File(path("a.png")), 7, 5, 4, rgba.data()));
    writeBytes(path("noise.gif"), notAnImage());
    // The PNG reader's own output serves as the reference, not the random input, because reading
    // premultiplies the colours by their alpha.
    const std::unique_ptr<Pixels> expected(zk::PNGImageFormat::pixelsFromFile(zk::File(path("a.png"))));
    ASSERT_TRUE(expected);
    zk::TextureManager& textures = renderer().getTextureManager();

    const Bytes png = readBytes(path("a.png"));
    // Both textures are made before the loop body runs, one from the file and one from the same
    // bytes in memory, and both have to read back as the reference.
    for (const TextureRef& texture : { textures.textureFromFile(zk::File(path("a.png"))),
                                       textures.textureFromMemory(png.data(), png.size()) })
    {
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getFormat(), Texture::RGBA8);
        const std::unique_ptr<Pixels> back = PU::textureToPixels(renderer(), *texture, 4, 0, true);
        ASSERT_TRUE(back);
        EXPECT_EQ(bytesOf(*back), bytesOf(*expected));
    }

    // The capture starts only now, and the missing file has to come first: it must fail silently,
    // which an empty log can show only as long as nothing else has been logged.
    zktest::LogCapture log;
    EXPECT_FALSE(textures.textureFromFile(zk::File(path("missing.png"))));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(textures.textureFromFile(zk::File(path("noise.gif"))));
    EXPECT_TRUE(log.containsText("noise.gif does not load: Not this format"));
    // The first 20 bytes of a valid PNG fail as an image from memory; there is no file name to
    // report, so the message names the function.
    EXPECT_FALSE(textures.textureFromMemory(png.data(), 20));
    EXPECT_TRUE(log.containsText("textureFromMemory: the image does not load"));
}

} // namespace
