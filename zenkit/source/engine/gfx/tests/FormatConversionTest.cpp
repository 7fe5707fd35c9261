// The YUV format-conversion passes by read-back on llvmpipe: when the input-side pass is needed,
// its decoding modes (packed UYVY with each standard and range, YUYV, stacked planes at odd and
// even sizes), swizzles, premultiply, forced alpha and flips on 2D and rectangle inputs; the
// output-side encoder's texels, its pixel pairing, and the round trip through both passes for
// each standard, and both directions of both passes against the standards' 8-bit quantisation.

#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/tests/PassTestSupport.h"
#include "gfx/tests/RendererTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using zk::FormatConversion;
using zk::RGBtoYUV;
using zktest::Rgba;

class FormatConversionPassTest : public zktest::RendererFixture
{
protected:
    // The pass over the input at the given output size; the pixels of its output.
    std::vector<Rgba> convert(FormatConversion& pass, const zk::TextureRef& input, int width, int height)
    {
        pass.setSize(width, height);
        const zk::TextureRef out = pass.produceFrame(renderer(), input);
        EXPECT_TRUE(out);
        EXPECT_NE(out, input);
        std::vector<Rgba> pixels = out ? zktest::readPixels(*out) : std::vector<Rgba>();
        pass.release();
        return pixels;
    }
};

TEST(FormatConversionSettings, NeededOnlyForWorkThatChangesPixels)
{
    const struct
    {
        const char* name;
        std::function<void(FormatConversion&)> change;
        bool needed;
    } cases[] = {
        { "fresh", [](FormatConversion&) {}, false },
        { "colour space alone", [](FormatConversion& p) { p.yuvColorSpace = zk::YUVColorSpace::BT601; }, false },
        { "colour range alone", [](FormatConversion& p) { p.yuvColorRange = zk::YUVColorRange::SMPTE; }, false },
        { "vertical flip", [](FormatConversion& p) { p.enableVerticalFlip(); }, true },
        { "horizontal flip", [](FormatConversion& p) { p.enableHorizontalFlip(); }, true },
        { "swizzle", [](FormatConversion& p) { p.setSwizzleMode(zk::SWIZZLE_BGRA_TO_RGBA); }, true },
        { "planar", [](FormatConversion& p) { p.sequentialYUVToRGBA = true; }, true },
        { "YUV mode", [](FormatConversion& p) { p.yuvToRGBA = 3; }, true },
        { "premultiply", [](FormatConversion& p) { p.premultiply = true; }, true },
        { "opaque", [](FormatConversion& p) { p.forceOpaque = true; }, true },
    };
    for (const auto& c : cases)
    {
        FormatConversion pass;
        c.change(pass);
        EXPECT_EQ(pass.needsToBeRendered(), c.needed) << c.name;
        pass.toDefaults();
        EXPECT_FALSE(pass.needsToBeRendered()) << c.name << " after toDefaults";
    }
    EXPECT_EQ(FormatConversion::classType(), "FormatConversion");
    EXPECT_EQ(FormatConversion::classDisplayStr(), "Format Conversion");
    EXPECT_EQ(FormatConversion::uniqueId(), "12949899826025724691");
    EXPECT_EQ(FormatConversion().getDescription(), "Performs YUV conversion, swizzles RGBA and does backflips.");
    EXPECT_EQ(RGBtoYUV::classType(), "RGBtoYUV");
    EXPECT_EQ(RGBtoYUV::classDisplayStr(), "RGBtoYUV");
    EXPECT_EQ(RGBtoYUV::uniqueId(), "8867583670889706");
    EXPECT_EQ(RGBtoYUV().getDescription(), "RGB to YUV effect");
}

// Packed texels in, one row of output pixels out (two per texel).
TEST_F(FormatConversionPassTest, PackedYUVToRGBA)
{
    const float y235 = 235.0f / 255.0f, y16 = 16.0f / 255.0f;
    // Video-range RGB keeps colour differences in 219 steps; the chroma below is uploaded as code
    // 184, 56 above the centre 128 (0.5 is code 128).
    const float bd = (219.0f / 112.0f) * (1.0f - 0.0722f) * (56.0f / 255.0f);
    const float rd = (219.0f / 112.0f) * 0.701f * (56.0f / 255.0f);
    const struct
    {
        const char* name;
        uint8_t mode;
        zk::YUVColorSpace space;
        zk::YUVColorRange range;
        Rgba texel; // as sampled: mode 2 (Cr, Y0, Cb, Y1), mode 1 (Y0, Cb, Y1, Cr)
        Rgba even, odd;
    } cases[] = {
        { "UYVY 709 full: white and black", 2, zk::YUVColorSpace::BT709, zk::YUVColorRange::FullRGB,
          { 0.5f, y235, 0.5f, y16 }, { 1, 1, 1, 1 }, { 0, 0, 0, 1 } },
        { "UYVY 709 video range kept", 2, zk::YUVColorSpace::BT709, zk::YUVColorRange::SMPTE,
          { 0.5f, y235, 0.5f, y16 }, { y235, y235, y235, 1 }, { y16, y16, y16, 1 } },
        { "UYVY 709 blue difference", 2, zk::YUVColorSpace::BT709, zk::YUVColorRange::SMPTE,
          { 0.5f, 0.5f, 0.5f + 112.0f / 510.0f, 0.5f },
          { 0.5f, 0.5f - bd * 0.0722f / 0.7152f, 0.5f + bd, 1 }, { 0.5f, 0.5f - bd * 0.0722f / 0.7152f, 0.5f + bd, 1 } },
        { "UYVY 601 red difference", 2, zk::YUVColorSpace::BT601, zk::YUVColorRange::SMPTE,
          { 0.5f + 56.0f / 255.0f, 0.5f, 0.5f, 0.5f },
          { 0.5f + rd, 0.5f - rd * 0.299f / 0.587f, 0.5f, 1 }, { 0.5f + rd, 0.5f - rd * 0.299f / 0.587f, 0.5f, 1 } },
        { "UYVY 2020 grey", 2, zk::YUVColorSpace::BT2020, zk::YUVColorRange::SMPTE,
          { 0.5f, 0.25f, 0.5f, 0.75f }, { 0.25f, 0.25f, 0.25f, 1 }, { 0.75f, 0.75f, 0.75f, 1 } },
        { "UYVY unknown standard", 2, zk::YUVColorSpace(0), zk::YUVColorRange::FullRGB,
          { 0.5f, y235, 0.5f, y235 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "YUYV black at video black", 1, zk::YUVColorSpace::BT709, zk::YUVColorRange::FullRGB,
          { y16, 0.5f, y16, 0.5f }, { 0, 0, 0, 1 }, { 0, 0, 0, 1 } },
        { "YUYV white and black", 1, zk::YUVColorSpace::BT709, zk::YUVColorRange::FullRGB,
          { y235, 0.5f, y16, 0.5f }, { 1, 1, 1, 1 }, { 0, 0, 0, 1 } },
        { "already decoded", 3, zk::YUVColorSpace::BT709, zk::YUVColorRange::FullRGB,
          { 0.1f, 0.2f, 0.3f, 0.4f }, { 0.1f, 0.2f, 0.3f, 0.4f }, { 0.1f, 0.2f, 0.3f, 0.4f } },
    };
    // Three texels (six pixels) in a 64-texel allocation, two rows.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FormatConversion pass;
        pass.yuvToRGBA = c.mode;
        pass.yuvColorSpace = c.space;
        pass.yuvColorRange = c.range;
        const bool packed = c.mode != 3;
        const auto pixels = convert(pass, zktest::makeFilled(3, 2, c.texel), packed ? 6 : 3, 2);
        ASSERT_EQ(pixels.size(), packed ? 12u : 6u);
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_TRUE(zktest::near(pixels[i], (packed && i % 2) ? c.odd : c.even, 2.5f / 255.0f)) << "pixel " << i;
    }
}

// Each packed pixel takes its own luma: a ramp of distinct texels comes out in order.
TEST_F(FormatConversionPassTest, PackedPixelsKeepTheirPlace)
{
    std::vector<Rgba> texels;
    for (int i = 0; i < 5; ++i)
        texels.push_back({ 0.5f, (40.0f + 40 * i) / 255.0f, 0.5f, (60.0f + 40 * i) / 255.0f });
    FormatConversion pass;
    pass.yuvToRGBA = 2;
    pass.yuvColorRange = zk::YUVColorRange::SMPTE;
    const auto pixels = convert(pass, zktest::makeRGBA8(5, 1, texels), 10, 1);
    ASSERT_EQ(pixels.size(), 10u);
    for (int x = 0; x < 10; ++x)
    {
        const float y = (40.0f + 20 * x) / 255.0f;
        EXPECT_TRUE(zktest::near(pixels[size_t(x)], { y, y, y, 1 })) << x;
    }
}

TEST_F(FormatConversionPassTest, SwizzlesPremultiplyAndOpacity)
{
    const Rgba in{ 0.1f, 0.2f, 0.3f, 0.4f };
    const struct
    {
        const char* name;
        std::function<void(FormatConversion&)> set;
        Rgba out;
    } cases[] = {
        { "BGRA to RGBA", [](FormatConversion& p) { p.setSwizzleMode(zk::SWIZZLE_BGRA_TO_RGBA); }, { 0.3f, 0.2f, 0.1f, 0.4f } },
        { "ARGB to RGBA", [](FormatConversion& p) { p.setSwizzleMode(zk::SWIZZLE_ARGB_TO_RGBA); }, { 0.2f, 0.3f, 0.4f, 0.1f } },
        { "premultiplied", [](FormatConversion& p) { p.premultiply = true; }, { 0.04f, 0.08f, 0.12f, 0.4f } },
        { "opaque", [](FormatConversion& p) { p.forceOpaque = true; }, { 0.1f, 0.2f, 0.3f, 1.0f } },
        { "swizzled, then premultiplied, then opaque",
          [](FormatConversion& p) {
              p.setSwizzleMode(zk::SWIZZLE_ARGB_TO_RGBA);
              p.premultiply = true;
              p.forceOpaque = true;
          },
          { 0.02f, 0.03f, 0.04f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FormatConversion pass;
        c.set(pass);
        for (const Rgba& p : convert(pass, zktest::makeFilled(5, 3, in), 5, 3))
            ASSERT_TRUE(zktest::near(p, c.out));
    }
}

// Callers change the settings between frames of one pass: each frame follows the settings it is
// drawn with.
TEST_F(FormatConversionPassTest, SettingsChangedBetweenFramesTakeEffect)
{
    const zk::TextureRef texel = zktest::makeFilled(1, 1, { 0.5f, 235.0f / 255.0f, 0.5f, 235.0f / 255.0f });
    FormatConversion pass;
    pass.setSize(2, 1);
    const struct
    {
        const char* name;
        std::function<void(FormatConversion&)> set;
        Rgba out;
    } frames[] = {
        { "UYVY", [](FormatConversion& p) { p.yuvToRGBA = 2; }, { 1, 1, 1, 1 } },
        { "plain, swizzled", [](FormatConversion& p) {
              p.toDefaults();
              p.setSwizzleMode(zk::SWIZZLE_BGRA_TO_RGBA);
          }, { 0.5f, 235.0f / 255.0f, 0.5f, 235.0f / 255.0f } },
        { "UYVY, video range kept", [](FormatConversion& p) {
              p.toDefaults();
              p.yuvToRGBA = 2;
              p.yuvColorRange = zk::YUVColorRange::SMPTE;
          }, { 235.0f / 255.0f, 235.0f / 255.0f, 235.0f / 255.0f, 1 } },
    };
    for (const auto& f : frames)
    {
        SCOPED_TRACE(f.name);
        f.set(pass);
        const zk::TextureRef out = pass.produceFrame(renderer(), texel);
        ASSERT_TRUE(out);
        EXPECT_TRUE(zktest::near(zktest::readPixels(*out)[0], f.out, 2.5f / 255.0f));
    }
    pass.release();
}

// A rectangle texture wrapping GL data of its own.
zk::TextureRef makeRectangle(int width, int height, const std::vector<uint8_t>& rgba)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    auto* texture = new zk::Texture;
    texture->setGLData(uint64_t(width), uint64_t(height), uint64_t(width), uint64_t(height), GL_TEXTURE_RECTANGLE, name,
                       GL_RGBA8, true);
    return zk::TextureRef(texture, [name](zk::Texture* t) {
        GLuint n = name;
        glDeleteTextures(1, &n);
        delete t;
    });
}

// Rows and columns of a 3 x 2 picture, numbered by their red and green; flips mirror them, on 2D
// and rectangle inputs alike.
TEST_F(FormatConversionPassTest, FlipsMirrorThePicture)
{
    const int w = 3, h = 2;
    std::vector<Rgba> picture;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            picture.push_back({ x / 4.0f, y / 4.0f, 1, 1 });
            for (float c : picture.back())
                bytes.push_back(zktest::toByte(c));
        }
    const struct
    {
        const char* name;
        bool vertical, horizontal;
    } cases[] = { { "none", false, false }, { "vertical", true, false }, { "horizontal", false, true }, { "both", true, true } };
    for (bool rectangle : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (rectangle ? ", rectangle" : ", 2D"));
            FormatConversion pass;
            if (c.vertical)
                pass.enableVerticalFlip();
            if (c.horizontal)
                pass.enableHorizontalFlip();
            if (!c.vertical && !c.horizontal)
                pass.forceOpaque = true; // something to render
            const zk::TextureRef input = rectangle ? makeRectangle(w, h, bytes) : zktest::makeRGBA8(w, h, picture);
            const auto pixels = convert(pass, input, w, h);
            ASSERT_EQ(pixels.size(), size_t(w * h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const int sx = c.horizontal ? w - 1 - x : x, sy = c.vertical ? h - 1 - y : y;
                    EXPECT_TRUE(zktest::near(pixels[size_t(y * w + x)], picture[size_t(sy * w + sx)])) << x << ", " << y;
                }
        }
}

// Neutral chroma and a luma of its own for every pixel: the outermost rows and columns, an odd
// width's half-used last texel and rectangle inputs included, each pixel shows its own luma.
TEST_F(FormatConversionPassTest, EdgePixelsKeepTheirOwnLuma)
{
    auto luma = [](int x, int y) { return uint8_t(20 + 20 * x + 25 * y); };
    const struct
    {
        const char* name;
        int width, height;
        bool stacked, rectangle;
    } cases[] = {
        { "UYVY, odd width", 9, 2, false, false },
        { "UYVY, odd width, rectangle", 9, 2, false, true },
        { "UYVY, even width, rectangle", 8, 2, false, true },
        { "stacked planes", 8, 2, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FormatConversion pass;
        zk::TextureRef input;
        if (c.stacked)
        {
            // Y, then V and U at 128: the planes meet between rows 1 and 2.
            std::vector<uint8_t> bytes(size_t(c.width * c.height * 2), 128);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    bytes[size_t(y * c.width + x)] = luma(x, y);
            input = zktest::makeTexture(c.width, c.height * 2, zk::Texture::A8, bytes.data());
            pass.sequentialYUVToRGBA = true;
        }
        else
        {
            // Texels (V, Y0, U, Y1); the last one of an odd width is half used.
            const int texels = (c.width + 1) / 2;
            std::vector<uint8_t> bytes;
            for (int y = 0; y < c.height; ++y)
                for (int t = 0; t < texels; ++t)
                    for (uint8_t b : { uint8_t(128), luma(2 * t, y), uint8_t(128), luma(2 * t + 1, y) })
                        bytes.push_back(b);
            input = c.rectangle ? makeRectangle(texels, c.height, bytes)
                                : zktest::makeTexture(texels, c.height, zk::Texture::RGBA8, bytes.data());
            pass.yuvToRGBA = 2;
            pass.yuvColorRange = zk::YUVColorRange::SMPTE;
        }
        ASSERT_TRUE(input);
        const auto pixels = convert(pass, input, c.width, c.height);
        ASSERT_EQ(pixels.size(), size_t(c.width * c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const float v = luma(x, y) / 255.0f;
                EXPECT_TRUE(zktest::near(pixels[size_t(y * c.width + x)], { v, v, v, 1 })) << x << ", " << y;
            }
    }
}

// Stacked planes as the video reader uploads them, at every kind of size: rows of the width
// rounded up to even, Y a row each, then V and U of (w + 1) / 2 bytes a line, line after line.
// Neighbouring bytes differ strongly, so a pixel that reads another plane, line or chroma pair
// shows. Flips, rectangle inputs and a pass wider than the picture (non-square pixels) map each
// output pixel to its source pixel.
TEST_F(FormatConversionPassTest, StackedPlanesAtEverySize)
{
    const struct
    {
        const char* name;
        int width, height; // the picture
        int passWidth;     // 0: the picture's
        bool vertical, horizontal, rectangle;
    } cases[] = {
        { "8 x 4", 8, 4, 0, false, false, false },
        { "7 x 4, odd width", 7, 4, 0, false, false, false },
        { "8 x 5, odd height", 8, 5, 0, false, false, false },
        { "7 x 5, both odd, vertical flip", 7, 5, 0, true, false, false },
        { "5 x 3, horizontal flip, rectangle", 5, 3, 0, false, true, true },
        { "1 x 1", 1, 1, 0, false, false, false },
        { "1 x 3", 1, 3, 0, false, false, false },
        { "3 x 1, rectangle", 3, 1, 0, false, false, true },
        { "6 x 4 shown 8 wide", 6, 4, 8, false, false, false },
        { "5 x 3 shown 7 wide, both flips", 5, 3, 7, true, true, false },
    };
    auto unit = [](uint8_t b) { return double(b) / 255.0; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int w = c.width, h = c.height, cw = (w + 1) / 2, row = cw * 2;
        const int outWidth = c.passWidth > 0 ? c.passWidth : w;
        std::vector<uint8_t> bytes(size_t(row * h * 2));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t((i * 97 + 31) % 256);
        zk::TextureRef input;
        if (c.rectangle)
        {
            std::vector<uint8_t> rgba;
            for (uint8_t b : bytes)
                for (uint8_t v : { uint8_t(0), uint8_t(0), uint8_t(0), b })
                    rgba.push_back(v);
            input = makeRectangle(row, h * 2, rgba);
        }
        else
            input = zktest::makeTexture(row, h * 2, zk::Texture::A8, bytes.data());
        ASSERT_TRUE(input);
        FormatConversion pass;
        pass.sequentialYUVToRGBA = true;
        pass.planesWidth = c.passWidth > 0 ? w : 0;
        if (c.vertical)
            pass.enableVerticalFlip();
        if (c.horizontal)
            pass.enableHorizontalFlip();
        const auto pixels = convert(pass, input, outWidth, h);
        ASSERT_EQ(pixels.size(), size_t(outWidth * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < outWidth; ++x)
            {
                const double across = c.horizontal ? outWidth - x - 0.5 : x + 0.5;
                const int sx = int(std::floor(across * w / outWidth)), sy = c.vertical ? h - 1 - y : y;
                const double Y = unit(bytes[size_t(sy * row + sx)]);
                const double V = unit(bytes[size_t(row * h + sy * cw + sx / 2)]) - 0.5;
                const double U = unit(bytes[size_t(row * h + cw * h + sy * cw + sx / 2)]) - 0.5;
                auto clamp01 = [](double v) { return float(std::min(std::max(v, 0.0), 1.0)); };
                const Rgba expected = { clamp01(Y + 1.403 * V), clamp01(Y - 0.344 * U - 0.714 * V), clamp01(Y + 1.770 * U), 1 };
                EXPECT_TRUE(zktest::near(pixels[size_t(y * outWidth + x)], expected)) << x << ", " << y;
            }
    }
}

// RGB pairs in, one texel per pair out.
std::vector<Rgba> encode(zk::Renderer& renderer, RGBtoYUV& pass, const std::vector<Rgba>& pixels, int width, int height)
{
    pass.setSize(width / 2, height);
    const zk::TextureRef out = pass.produceFrame(renderer, zktest::makeRGBA8(width, height, pixels));
    EXPECT_TRUE(out);
    std::vector<Rgba> texels = out ? zktest::readPixels(*out) : std::vector<Rgba>();
    pass.release();
    return texels;
}

TEST_F(FormatConversionPassTest, EncoderTexels)
{
    const float whiteLuma = 219.0f / 255.0f + 16.0f / 256.0f;
    const struct
    {
        const char* name;
        zk::YUVColorSpace space;
        uint8_t mode;
        zk::YUVColorRange range;
        Rgba in, texel;
    } cases[] = {
        { "601 white, UYVY", zk::YUVColorSpace::BT601, 2, zk::YUVColorRange::FullRGB, { 1, 1, 1, 1 },
          { 0.5f, 0.92162f, 0.5f, 0.92162f } },
        { "601 white, YUYV", zk::YUVColorSpace::BT601, 1, zk::YUVColorRange::FullRGB, { 1, 1, 1, 1 },
          { 0.92162f, 0.5f, 0.92162f, 0.5f } },
        { "709 white", zk::YUVColorSpace::BT709, 2, zk::YUVColorRange::FullRGB, { 1, 1, 1, 1 },
          { 0.5f, whiteLuma, 0.5f, whiteLuma } },
        { "2020 white", zk::YUVColorSpace::BT2020, 2, zk::YUVColorRange::FullRGB, { 1, 1, 1, 1 },
          { 0.5f, whiteLuma, 0.5f, whiteLuma } },
        { "709 video-range white stretched", zk::YUVColorSpace::BT709, 2, zk::YUVColorRange::SMPTE,
          { 0.95f, 0.95f, 0.95f, 1 }, { 0.5f, whiteLuma, 0.5f, whiteLuma } },
        { "709 video-range black stretched", zk::YUVColorSpace::BT709, 2, zk::YUVColorRange::SMPTE,
          { 0.05f, 0.05f, 0.05f, 1 }, { 0.5f, 16.0f / 256.0f, 0.5f, 16.0f / 256.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RGBtoYUV pass;
        pass.colorSpace = c.space;
        pass.yuvMode = c.mode;
        pass.colorRange = c.range;
        for (const Rgba& t : encode(renderer(), pass, std::vector<Rgba>(12, c.in), 6, 2))
            ASSERT_TRUE(zktest::near(t, c.texel));
    }

    // Each texel takes its own two pixels: black and white pairs give black then white luma, in
    // a picture narrower than its allocation.
    std::vector<Rgba> stripes;
    for (int x = 0; x < 10; ++x)
        stripes.push_back(x % 2 ? Rgba{ 1, 1, 1, 1 } : Rgba{ 0, 0, 0, 1 });
    RGBtoYUV pass;
    for (const Rgba& t : encode(renderer(), pass, stripes, 10, 1))
        EXPECT_TRUE(zktest::near(t, { 0.5f, 16.0f / 256.0f, 0.5f, whiteLuma }));
}

// Encoding with a standard and decoding with the same one gives the colours back: the chroma
// weights and the luma weights belong to the same standard.
TEST_F(FormatConversionPassTest, RoundTripThroughBothPassesForEachStandard)
{
    const std::vector<Rgba> colours = {
        { 1, 0, 0, 1 }, { 0, 1, 0, 1 }, { 0, 0, 1, 1 }, { 1, 1, 0, 1 }, { 0.5f, 0.5f, 0.5f, 1 }, { 0.2f, 0.6f, 0.9f, 1 },
    };
    // Each colour twice, so a texel's pair shares its chroma.
    std::vector<Rgba> picture;
    for (const Rgba& c : colours)
        picture.insert(picture.end(), { c, c });
    const int width = int(picture.size());
    for (zk::YUVColorSpace space : { zk::YUVColorSpace::BT601, zk::YUVColorSpace::BT709, zk::YUVColorSpace::BT2020 })
    {
        SCOPED_TRACE(int(space));
        RGBtoYUV encoder;
        encoder.colorSpace = space;
        const std::vector<Rgba> texels = encode(renderer(), encoder, picture, width, 1);
        ASSERT_EQ(texels.size(), size_t(width / 2));
        // The UYVY bytes as a reader uploads them: as BGRA texels.
        std::vector<uint8_t> bytes;
        for (const Rgba& t : texels)
            for (float c : t)
                bytes.push_back(zktest::toByte(c));
        FormatConversion decoder;
        decoder.yuvToRGBA = 2;
        decoder.yuvColorSpace = space;
        const auto pixels =
            convert(decoder, zktest::makeTexture(width / 2, 1, zk::Texture::BGRA8, bytes.data()), width, 1);
        ASSERT_EQ(pixels.size(), picture.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_TRUE(zktest::near(pixels[i], picture[i], 6.0f / 255.0f)) << "pixel " << i;
    }
}

// The standards' 8-bit quantisation, worked out here in double precision from each standard's Kr
// and Kb alone: luma Y = 16 + 219 E'Y, chroma C = 128 + 224 E'C with E'Cb = (B' - E'Y) / (2 (1 - Kb))
// and E'Cr = (R' - E'Y) / (2 (1 - Kr)). Full-range RGB spans 0 to 255, video-range RGB 16 to 235.
struct YUVStandard
{
    zk::YUVColorSpace space;
    double kr, kb;
};

using Codes = std::array<double, 3>;

double clampCode(double v)
{
    return std::clamp(v, 0.0, 255.0);
}

// Video-range Y, Cb, Cr codes to RGB codes of the range.
Codes decodeReference(const YUVStandard& s, const Codes& ycc, zk::YUVColorRange range)
{
    const double ey = (ycc[0] - 16.0) / 219.0, pb = (ycc[1] - 128.0) / 224.0, pr = (ycc[2] - 128.0) / 224.0;
    const double r = ey + 2.0 * (1.0 - s.kr) * pr, b = ey + 2.0 * (1.0 - s.kb) * pb;
    const double g = (ey - s.kr * r - s.kb * b) / (1.0 - s.kr - s.kb);
    Codes rgb;
    const double e[3] = { r, g, b };
    for (int i = 0; i < 3; ++i)
        rgb[size_t(i)] = clampCode(range == zk::YUVColorRange::SMPTE ? 16.0 + 219.0 * e[i] : 255.0 * e[i]);
    return rgb;
}

// RGB codes of the range to unrounded video-range Y, Cb, Cr codes (RGB outside the range's span is
// clipped to it first).
Codes encodeReference(const YUVStandard& s, const Codes& rgb, zk::YUVColorRange range)
{
    double e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = std::clamp(range == zk::YUVColorRange::SMPTE ? (rgb[size_t(i)] - 16.0) / 219.0 : rgb[size_t(i)] / 255.0,
                          0.0, 1.0);
    const double ey = s.kr * e[0] + (1.0 - s.kr - s.kb) * e[1] + s.kb * e[2];
    return { 16.0 + 219.0 * ey, 128.0 + 224.0 * (e[2] - ey) / (2.0 * (1.0 - s.kb)),
             128.0 + 224.0 * (e[0] - ey) / (2.0 * (1.0 - s.kr)) };
}

// The colour bars at a level (0.75 or 1) in RGB codes of the range: white, yellow, cyan, green,
// magenta, red, blue, black.
std::vector<Codes> bars(double level, zk::YUVColorRange range)
{
    std::vector<Codes> out;
    const double lo = range == zk::YUVColorRange::SMPTE ? 16.0 : 0.0;
    const double hi = lo + level * (range == zk::YUVColorRange::SMPTE ? 219.0 : 255.0);
    for (int bar : { 7, 6, 3, 2, 5, 4, 1, 0 })
        out.push_back({ bar & 4 ? hi : lo, bar & 2 ? hi : lo, bar & 1 ? hi : lo });
    return out;
}

// Both directions of both passes against those formulas, read back from the GPU, over content
// that covers every code: ramps of each component over 0 to 255, the 75 % and 100 % bars, a grid
// through the video range with its extremes 16, 235 and 240, and (encoding) pairs of different
// colours, whose chroma is the pair's mean.
TEST_F(FormatConversionPassTest, EveryStandardAndRangeMatchesTheQuantisationFormulas)
{
    const YUVStandard standards[] = {
        { zk::YUVColorSpace::BT601, 0.299, 0.114 },
        { zk::YUVColorSpace::BT709, 0.2126, 0.0722 },
        { zk::YUVColorSpace::BT2020, 0.2627, 0.0593 },
    };
    const std::vector<double> grid = { 0, 16, 30, 64, 100, 128, 160, 200, 235, 240, 255 };
    constexpr int TEXELS_PER_ROW = 64;
    const auto rowsFor = [](size_t n, size_t perRow) { return int((n + perRow - 1) / perRow); };

    for (const YUVStandard& standard : standards)
        for (zk::YUVColorRange range : { zk::YUVColorRange::FullRGB, zk::YUVColorRange::SMPTE })
            for (bool decode : { true, false })
            {
                const std::string name = std::to_string(int(standard.space)) +
                                         (range == zk::YUVColorRange::SMPTE ? " video range" : " full range") +
                                         (decode ? ", decoding" : ", encoding");
                SCOPED_TRACE(name);
                double worst = 0;
                std::string worstAt;
                const auto check = [&](double actualCode, double expected, const std::string& where) {
                    const double error = std::fabs(actualCode - expected);
                    if (error > worst)
                    {
                        worst = error;
                        worstAt = where + ": " + std::to_string(actualCode) + " for " + std::to_string(expected);
                    }
                };

                if (decode)
                {
                    // Texels (Y0, Y1, Cb, Cr) in codes.
                    std::vector<std::array<double, 4>> texels;
                    for (int c = 0; c < 256; c += 2)
                        texels.push_back({ double(c), double(c + 1), 128, 128 });
                    for (int c = 0; c < 256; ++c)
                    {
                        texels.push_back({ 81, 170, double(c), 128 });
                        texels.push_back({ 126, 126, 128, double(c) });
                        texels.push_back({ 60, 200, double(c), double(255 - c) });
                    }
                    for (double level : { 0.75, 1.0 })
                        for (const Codes& bar : bars(level, zk::YUVColorRange::FullRGB))
                        {
                            Codes ycc = encodeReference(standard, bar, zk::YUVColorRange::FullRGB);
                            for (double& v : ycc)
                                v = std::round(v);
                            texels.push_back({ ycc[0], ycc[0], ycc[1], ycc[2] });
                        }
                    for (double y : grid)
                        for (double cb : grid)
                            for (double cr : grid)
                                texels.push_back({ y, 255 - y, cb, cr });
                    const int rows = rowsFor(texels.size(), TEXELS_PER_ROW);
                    texels.resize(size_t(rows) * TEXELS_PER_ROW, { 16, 16, 128, 128 });
                    // UYVY bytes as a reader uploads them: BGRA texels.
                    std::vector<uint8_t> bytes;
                    for (const auto& t : texels)
                        for (double v : { t[2], t[0], t[3], t[1] })
                            bytes.push_back(uint8_t(v));
                    FormatConversion pass;
                    pass.yuvToRGBA = 2;
                    pass.yuvColorSpace = standard.space;
                    pass.yuvColorRange = range;
                    const auto pixels =
                        convert(pass, zktest::makeTexture(TEXELS_PER_ROW, rows, zk::Texture::BGRA8, bytes.data()),
                                2 * TEXELS_PER_ROW, rows);
                    ASSERT_EQ(pixels.size(), texels.size() * 2);
                    for (size_t i = 0; i < pixels.size(); ++i)
                    {
                        const auto& t = texels[i / 2];
                        const Codes ycc{ i % 2 ? t[1] : t[0], t[2], t[3] };
                        const Codes expected = decodeReference(standard, ycc, range);
                        for (size_t c = 0; c < 3; ++c)
                            check(pixels[i][c] * 255.0, expected[c],
                                  "YCbCr (" + std::to_string(int(ycc[0])) + ", " + std::to_string(int(ycc[1])) +
                                      ", " + std::to_string(int(ycc[2])) + ") channel " + std::to_string(c));
                    }
                }
                else
                {
                    // Pixels in RGB codes, in pairs.
                    std::vector<Codes> pixels;
                    for (int c = 0; c < 256; ++c)
                    {
                        const double v = c;
                        pixels.push_back({ v, v, v });
                        pixels.push_back({ v, 0, 0 });
                        pixels.push_back({ 0, v, 0 });
                        pixels.push_back({ 0, 0, v });
                        pixels.push_back({ 255 - v, v, 255 });
                    }
                    for (double level : { 0.75, 1.0 })
                    {
                        const std::vector<Codes> b = bars(level, range);
                        for (size_t i = 0; i < b.size(); ++i)
                            pixels.insert(pixels.end(), { b[i], b[i], b[i], b[(i + 1) % b.size()] });
                    }
                    for (double r : grid)
                        for (double g : grid)
                            for (double b : grid)
                                pixels.push_back({ r, g, b });
                    if (pixels.size() % 2)
                        pixels.push_back({ 0, 0, 0 });
                    const size_t perRow = 2 * TEXELS_PER_ROW;
                    const int rows = rowsFor(pixels.size(), perRow);
                    pixels.resize(size_t(rows) * perRow, Codes{ 0, 0, 0 });
                    std::vector<Rgba> picture;
                    for (const Codes& p : pixels)
                        picture.push_back({ float(p[0] / 255.0), float(p[1] / 255.0), float(p[2] / 255.0), 1 });
                    RGBtoYUV pass;
                    pass.colorSpace = standard.space;
                    pass.colorRange = range;
                    pass.yuvMode = 2;
                    const auto texels = encode(renderer(), pass, picture, int(perRow), rows);
                    ASSERT_EQ(texels.size(), pixels.size() / 2);
                    for (size_t i = 0; i < texels.size(); ++i)
                    {
                        const Codes a = encodeReference(standard, pixels[2 * i], range);
                        const Codes b = encodeReference(standard, pixels[2 * i + 1], range);
                        const auto rgb = [](const Codes& p) {
                            return "(" + std::to_string(int(p[0])) + ", " + std::to_string(int(p[1])) + ", " +
                                   std::to_string(int(p[2])) + ")";
                        };
                        const std::string where = "RGB " + rgb(pixels[2 * i]) + " " + rgb(pixels[2 * i + 1]);
                        check(texels[i][0] * 255.0, (a[1] + b[1]) / 2, where + " Cb");
                        check(texels[i][1] * 255.0, a[0], where + " Y0");
                        check(texels[i][2] * 255.0, (a[2] + b[2]) / 2, where + " Cr");
                        check(texels[i][3] * 255.0, b[0], where + " Y1");
                    }
                }
                EXPECT_LE(worst, 1.0) << "worst " << worst << " levels at " << worstAt;
            }
}

} // namespace
