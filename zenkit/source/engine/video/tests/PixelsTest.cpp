// CPU images: the 8-bit conversion tables, premultiplying and unpremultiplying at every depth, the
// pixel walk, and the image's own bookkeeping (strides, formats, resizing, flipping).
#include "gfx/texture/ZKTexture.h"
#include "video/formats/avfoundation/media/ZKMediaPixelBuffer.h"
#include "video/formats/images/osx/ZKOSXImageUtils.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using zk::Pixels;

namespace {

// Lays out 16-bit and float samples as raw bytes in host order, so that one byte vector type can
// hold the cases of every depth. T must be trivially copyable, because the bytes are copied with
// memcpy.
template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values)
{
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// The reverse of bytesOf. The copy avoids reading through a cast pointer that may not be aligned
// for T. The caller must supply at least count * sizeof(T) bytes, since nothing here checks the
// length.
template <typename T>
std::vector<T> valuesOf(const uint8_t* bytes, size_t count)
{
    std::vector<T> out(count);
    std::memcpy(out.data(), bytes, count * sizeof(T));
    return out;
}

// Both tables hold one row of 256 colours per alpha, so alpha picks the row and colour the column:
// colour 255 at alpha 128 is entry 128 * 256 + 255 = 33023. Swapping the two would still stay
// within the table and give wrong values silently.
uint8_t s2p(int c, int a) { return zk::StraightToPremultiplied[a * 256 + c]; }
uint8_t p2s(int c, int a) { return zk::PremultipliedToStraight[a * 256 + c]; }

} // namespace

TEST(PixelsTables, NamedEntries)
{
    struct Entry
    {
        const char* table;
        int c, a, expected;
    };
    // Premultiplying rounds c * a / 255 to the nearest value: 100 at alpha 200 is 78.4 and gives
    // 78, and 255 at alpha 128 gives 128. The way back cuts the fraction off: 1 at alpha 2 is
    // 127.5 and gives 127.
    const Entry entries[] = {
        { "S->P", 255, 128, 128 }, { "S->P", 128, 128, 64 }, { "S->P", 100, 200, 78 }, { "S->P", 200, 255, 200 },
        { "S->P", 1, 1, 0 },       { "S->P", 0, 0, 0 },      { "S->P", 255, 0, 0 },    { "S->P", 255, 255, 255 },
        // Single-precision arithmetic: 64 / (128 x k) lands just under 127.5.
        { "P->S", 64, 128, 127 },  { "P->S", 128, 128, 255 }, { "P->S", 1, 2, 127 },   { "P->S", 127, 255, 127 },
        { "P->S", 0, 1, 0 },       { "P->S", 1, 1, 255 },    { "P->S", 255, 255, 255 },
    };
    for (const Entry& e : entries)
    {
        const int got = std::strcmp(e.table, "S->P") == 0 ? s2p(e.c, e.a) : p2s(e.c, e.a);
        EXPECT_EQ(got, e.expected) << e.table << " c " << e.c << " a " << e.a;
    }
}

TEST(PixelsTables, WholeTableRules)
{
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
        {
            // Premultiplied colour never exceeds alpha and grows with the colour.
            ASSERT_LE(s2p(c, a), a) << "c " << c << " a " << a;
            // The first colour of each row has no predecessor to compare with; c - 1 would index
            // the row before it, or in front of the table at alpha 0.
            if (c > 0)
            {
                ASSERT_GE(s2p(c, a), s2p(c - 1, a)) << "c " << c << " a " << a;
            }
            if (a == 0)
            {
                ASSERT_EQ(p2s(c, a), 0) << "alpha 0 gives 0, c " << c;
            }
            else if (c > a)
            {
                ASSERT_EQ(p2s(c, a), 255) << "a colour above alpha gives 255, c " << c << " a " << a;
            }
            // Round trips recover the colour within the precision alpha leaves.
            if (a > 0)
            {
                // One premultiplied step is worth 255 / a straight steps, so rounding can cost
                // half of that, and the extra 1 covers the fraction lost on the way back. At alpha
                // 1 the tolerance is 128.5, at alpha 255 it is 1.5.
                const double tolerance = 255.0 / (2.0 * a) + 1.0;
                ASSERT_LE(std::abs(int(p2s(s2p(c, a), a)) - c), tolerance) << "c " << c << " a " << a;
            }
        }
    // The tolerance above would still let an opaque colour be off by one, so exactness at alpha
    // 255 is asked for separately.
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(p2s(s2p(c, 255), 255), c) << "opaque colours come back exactly";
}

TEST(Pixels, PremultiplyAndBackAtEveryDepth)
{
    struct Case
    {
        const char* name;
        uint16_t bpp;
        // The back column may differ from straight, because premultiplying loses precision, and at
        // alpha 0 it loses the colour altogether.
        std::vector<uint8_t> straight, premultiplied, back;
    };
    // In the 16-bit half case 40000 * 32768 / 65535 is 20000.3 and is stored as 20000; going back,
    // 20000 * 65535 / 32768 is 39999.4 and gives 39999, not 40000. Layouts without alpha must pass
    // through both ways unchanged.
    const std::vector<Case> cases = {
        { "rgba8 half red", 4, { 255, 0, 0, 128 }, { 128, 0, 0, 128 }, { 255, 0, 0, 128 } },
        { "rgba8 opaque", 4, { 10, 20, 30, 255 }, { 10, 20, 30, 255 }, { 10, 20, 30, 255 } },
        { "rgba8 alpha 0", 4, { 90, 80, 70, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "rgba16 half", 8, bytesOf<uint16_t>({ 65535, 40000, 0, 32768 }),
          bytesOf<uint16_t>({ 32768, 20000, 0, 32768 }), bytesOf<uint16_t>({ 65535, 39999, 0, 32768 }) },
        { "rgba16 alpha 0", 8, bytesOf<uint16_t>({ 65535, 1234, 9, 0 }), bytesOf<uint16_t>({ 0, 0, 0, 0 }),
          bytesOf<uint16_t>({ 0, 0, 0, 0 }) },
        { "float quarter", 16, bytesOf<float>({ 0.5f, 1.0f, 0.25f, 0.5f }),
          bytesOf<float>({ 0.25f, 0.5f, 0.125f, 0.5f }), bytesOf<float>({ 0.5f, 1.0f, 0.25f, 0.5f }) },
        { "float alpha 0", 16, bytesOf<float>({ 0.5f, 1.0f, 0.25f, 0.0f }), bytesOf<float>({ 0, 0, 0, 0 }),
          bytesOf<float>({ 0, 0, 0, 0 }) },
        { "rgb8 untouched", 3, { 1, 2, 3 }, { 1, 2, 3 }, { 1, 2, 3 } },
        { "grey16 untouched", 2, { 7, 9 }, { 7, 9 }, { 7, 9 } },
    };
    for (const Case& c : cases)
    {
        // The returned image belongs to the caller, hence the unique_ptr. Its data is already
        // premultiplied, which the next check reads directly.
        std::unique_ptr<Pixels> p(Pixels::fromStraightData(1, 1, c.bpp, c.straight.data()));
        EXPECT_EQ(std::vector<uint8_t>(p->getData(), p->getData() + p->getDataSize()), c.premultiplied) << c.name;
        EXPECT_EQ(p->toStraightData(), c.back) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(p->getData(), p->getData() + p->getDataSize()), c.premultiplied)
            << c.name << ": toStraightData leaves the image alone";
    }
}

TEST(Pixels, PremultipliedColoursAboveAlphaSaturateAtEveryDepth)
{
    // This constructor takes the bytes as they are, without premultiplying, so colours above alpha
    // can be put in. 200 at alpha 100 would be 510 and is held at 255, while 40 becomes 40 * 255 /
    // 100 = 102.
    Pixels p8(1, 1, 4, std::vector<uint8_t>{ 200, 40, 0, 100 });
    EXPECT_EQ(p8.toStraightData(), (std::vector<uint8_t>{ 255, 102, 0, 100 }));
    Pixels p16(1, 1, 8, bytesOf<uint16_t>({ 60000, 100, 0, 30000 }));
    // valuesOf copies the samples before the full expression ends, so the vector returned by
    // toStraightData may die right after. Keeping its data pointer instead would leave it
    // dangling.
    const auto s16 = valuesOf<uint16_t>(p16.toStraightData().data(), 4);
    // 60000 at alpha 30000 is held at 65535 instead of wrapping round, and 100 * 65535 / 30000 =
    // 218.4 gives 218.
    EXPECT_EQ(s16, (std::vector<uint16_t>{ 65535, 218, 0, 30000 }));
    Pixels pf(1, 1, 16, bytesOf<float>({ 0.75f, 0.25f, 0.0f, 0.5f }));
    const auto sf = valuesOf<float>(pf.toStraightData().data(), 4);
    // 0.75 / 0.5 is 1.5 and is held at 1, so floats saturate like the integer depths.
    EXPECT_EQ(sf, (std::vector<float>{ 1.0f, 0.5f, 0.0f, 0.5f }));
}

TEST(Pixels, IsDefinitelyStraightFindsTheFirstOffendingPixel)
{
    struct Case
    {
        const char* name;
        uint16_t bpp;
        std::vector<uint8_t> bytes;
        // The position of the first pixel with a colour above its alpha, counted from 1, because 0
        // means that none was found.
        uint32_t expected;
    };
    // In the first case pixel 2 has colour 10 at alpha 10, which is still valid premultiplied
    // data; pixel 3 has 200 at alpha 100 and is reported, although pixel 4 offends too. A result
    // of 0 does not prove that data is premultiplied, only that nothing contradicts it.
    const std::vector<Case> cases = {
        { "rgba8 third pixel", 4, { 50, 50, 50, 255, 10, 0, 0, 10, 200, 0, 0, 100, 255, 255, 255, 1 }, 3 },
        { "rgba8 premultiplied", 4, { 50, 50, 50, 255, 10, 0, 0, 10, 100, 0, 0, 100 }, 0 },
        { "rgba16 second pixel", 8, bytesOf<uint16_t>({ 1, 1, 1, 1, 0, 9, 0, 8 }), 2 },
        { "float first pixel", 16, bytesOf<float>({ 0.6f, 0.0f, 0.0f, 0.5f }), 1 },
        { "rgb8 has no alpha", 3, { 255, 255, 255, 0, 0, 0 }, 0 },
        { "grey has no alpha", 1, { 255, 0 }, 0 },
    };
    for (const Case& c : cases)
    {
        // The pixels are laid out as a single row, so the position expected is the same as the
        // offset in the byte list divided by the pixel size, plus one.
        const uint32_t pixels = uint32_t(c.bytes.size() / c.bpp);
        Pixels p(pixels, 1, c.bpp, c.bytes.data());
        EXPECT_EQ(p.isDefinitelyStraight(), c.expected) << c.name;
    }
}

TEST(Pixels, ForEachPixelWalksWholePixels)
{
    struct Case
    {
        const char* name;
        uint16_t bpp;
        std::vector<uint8_t> bytes;
        size_t stopAt; // 0: never stop
        size_t expectedCalls;
        // 0 when the walk reaches the end, otherwise the position, counted from 1, of the pixel
        // whose callback returned false.
        uint32_t expectedResult;
        zk::Color first;
    };
    // Integer samples are scaled to 0..1, so alpha 51 becomes 51 / 255 = 0.2, while floats pass
    // unscaled and 2.0 stays 2.0. Grey fills all three colours, and a missing alpha reads as 1.
    // Six bytes at four per pixel make one call, the last two being ignored, and an unsupported
    // pixel size makes none.
    const std::vector<Case> cases = {
        { "grey8", 1, { 255, 0, 51 }, 0, 3, 0, zk::Color(1, 1, 1, 1) },
        { "grey16 host order", 2, bytesOf<uint16_t>({ 65535, 0, 1 }), 0, 3, 0, zk::Color(1, 1, 1, 1) },
        { "rgb8", 3, { 255, 0, 0, 0, 255, 0 }, 0, 2, 0, zk::Color(1, 0, 0, 1) },
        { "rgba8 with a trailing partial pixel", 4, { 0, 0, 255, 51, 1, 2 }, 0, 1, 0, zk::Color(0, 0, 1, 0.2f) },
        { "rgba16", 8, bytesOf<uint16_t>({ 0, 65535, 0, 65535 }), 0, 1, 0, zk::Color(0, 1, 0, 1) },
        { "rgb float", 12, bytesOf<float>({ 0.5f, 0.25f, 2.0f, 0, 0, 0 }), 0, 2, 0, zk::Color(0.5f, 0.25f, 2.0f, 1) },
        { "rgba float", 16, bytesOf<float>({ 0.5f, 0.25f, 0.125f, 0.75f }), 0, 1, 0,
          zk::Color(0.5f, 0.25f, 0.125f, 0.75f) },
        { "stops at the second", 4, std::vector<uint8_t>(16, 255), 2, 2, 2, zk::Color(1, 1, 1, 1) },
        { "five bytes per pixel", 5, std::vector<uint8_t>(10, 1), 0, 0, 0, zk::Color() },
        { "no data", 4, {}, 0, 0, 0, zk::Color() },
    };
    for (const Case& c : cases)
    {
        size_t calls = 0;
        zk::Color first;
        const uint32_t result = zk::forEachPixel(c.bpp, c.bytes.data(), c.bytes.size(), [&](const zk::Color& col) {
            if (calls == 0)
                first = col;
            ++calls;
            // Returning false ends the walk. With stopAt 2 the first call gives 1 < 2 and goes on;
            // the second gives 2 < 2, so the walk stops there and returns 2, with two of the four
            // pixels unvisited.
            return c.stopAt == 0 || calls < c.stopAt;
        });
        EXPECT_EQ(calls, c.expectedCalls) << c.name;
        EXPECT_EQ(result, c.expectedResult) << c.name;
        // Without a call first keeps its default value, so there is nothing to compare.
        if (c.expectedCalls > 0)
        {
            EXPECT_TRUE(first.distance(c.first) < 1e-6f) << c.name;
        }
    }
}

TEST(Pixels, SizesStridesAndFormats)
{
    struct Case
    {
        uint16_t bpp;
        const zk::TextureFormat* format;
    };
    // The format is derived from the pixel size alone. Sizes with no matching format, here 5 and
    // 0, still make an image with consistent stride and size, but its format is unknown.
    const Case formats[] = {
        { 1, &zk::Texture::I8 },       { 2, &zk::Texture::I16I },     { 3, &zk::Texture::RGB8 },
        { 4, &zk::Texture::RGBA8 },    { 8, &zk::Texture::RGBA16I },  { 12, &zk::Texture::RGB32F },
        { 16, &zk::Texture::RGBA32F }, { 5, &zk::Texture::UNKNOWN_FORMAT }, { 0, &zk::Texture::UNKNOWN_FORMAT },
    };
    for (const Case& c : formats)
    {
        EXPECT_EQ(Pixels::determineTextureFormatForBytesPerPixel(c.bpp), *c.format) << "bpp " << c.bpp;
        Pixels p(3, 2, c.bpp);
        EXPECT_EQ(p.getStride(), 3u * c.bpp);
        EXPECT_EQ(p.getDataSize(), 6u * c.bpp);
        EXPECT_EQ(p.getTextureFormat(), *c.format);
        EXPECT_FALSE(p.isCompressed());
    }

    // With a byte count given, the stride comes from dividing it by the height: 200 / 4 = 50,
    // although ten packed pixels need only 40. This is how padded rows are described.
    Pixels explicitSize(10, 4, 4, size_t(200));
    EXPECT_EQ(explicitSize.getStride(), 50u);
    EXPECT_EQ(explicitSize.getDataSize(), 200u);
    // Dividing 64 bytes by zero rows is impossible, so the stride falls back to 10 * 4 = 40.
    Pixels noRows(10, 0, 4, size_t(64));
    EXPECT_EQ(noRows.getStride(), 40u) << "a height of 0 keeps the packed stride";
    const uint8_t source[4] = { 1, 2, 3, 4 };
    Pixels copied(1, 1, 4, size_t(4), source);
    EXPECT_EQ(copied.getData()[3], 4);
    // A null source is allowed and leaves the image zero-filled, not uninitialised.
    Pixels zeroed(2, 2, 4, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(zeroed.getData(), zeroed.getData() + zeroed.getDataSize()),
              std::vector<uint8_t>(16, 0));

    Pixels compressed(4, 4, 4);
    // Compression follows the format that was set and not the pixel size: four bytes per pixel
    // counted as uncompressed in the loop above.
    compressed.setTextureFormat(zk::Texture::DXT5_RGBA);
    EXPECT_TRUE(compressed.isCompressed());

    // The product is close to 2 to the power of 68 and does not fit a 64-bit size. It has to be
    // refused before anything is allocated, because a wrapped product would give a buffer far too
    // small for the stated dimensions.
    EXPECT_THROW(Pixels(0xFFFFFFFFu, 0xFFFFFFFFu, 16), std::length_error);
    // 4 * 4 * 4 needs 64 bytes, so a vector one byte short is refused rather than read past its
    // end.
    EXPECT_THROW(Pixels(4, 4, 4, std::vector<uint8_t>(63)), std::invalid_argument);
}

TEST(Pixels, ResizeUpdateAndFlip)
{
    Pixels p(2, 3, 1, std::vector<uint8_t>{ 1, 2, 3, 4, 5, 6 });
    p.resize(2, 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(p.getData(), p.getData() + 6), (std::vector<uint8_t>{ 1, 2, 3, 4, 5, 6 }))
        << "the same size keeps the bytes";

    p.flip();
    EXPECT_EQ(std::vector<uint8_t>(p.getData(), p.getData() + 6), (std::vector<uint8_t>{ 5, 6, 3, 4, 1, 2 }))
        << "rows 0 and 2 swap, row 1 stays";

    // A real change of geometry discards the old pixels: the stride becomes 5 * 4 = 20, the format
    // is chosen again from the pixel size, and every byte is zero, including those that held the
    // earlier image.
    p.resize(5, 2, 4);
    EXPECT_EQ(p.getStride(), 20u);
    EXPECT_EQ(p.getDataSize(), 40u);
    EXPECT_EQ(p.getTextureFormat(), zk::Texture::RGBA8);
    EXPECT_EQ(std::vector<uint8_t>(p.getData(), p.getData() + 40), std::vector<uint8_t>(40, 0));
    EXPECT_THROW(p.resize(-1, 2, 4), std::invalid_argument);

    const uint8_t bytes[3] = { 9, 8, 7 };
    // The data size follows the new bytes alone, so it may no longer match width, height and
    // stride. The width of 5 also shows that the refused resize just before changed nothing.
    p.updateData(3, bytes);
    EXPECT_EQ(p.getDataSize(), 3u);
    EXPECT_EQ(p.getWidth(), 5u) << "updateData keeps the geometry";
    // The size_t argument picks the overload that takes a byte count. It clears the whole buffer,
    // so the 9, 8, 7 stored just before are gone as well.
    p.resize(size_t(8));
    EXPECT_EQ(std::vector<uint8_t>(p.getData(), p.getData() + 8), std::vector<uint8_t>(8, 0));

    Pixels one(3, 1, 1, std::vector<uint8_t>{ 1, 2, 3 });
    one.flip();
    EXPECT_EQ(one.getData()[0], 1) << "a single row stays";
}

TEST(NSImageToPixels, PremultipliesRowsAndRefusesShortRecords)
{
    zk::NSImage image;
    image.width = 2;
    image.height = 2;
    image.rowBytes = 12; // four bytes of padding per row
    image.rgba = { 255, 0, 0, 128, 0, 0, 255, 255, 99, 99, 99, 99, 10, 20, 30, 0, 200, 100, 50, 255, 99, 99, 99, 99 };
    zk::NSImage packed = image;
    packed.rowBytes = 8;
    // Without padding the rows fill 16 bytes, and the trailing 7, 7 must not reach the image,
    // whose data size is checked to be 16 below.
    packed.rgba = { 255, 0, 0, 128, 0, 0, 255, 255, 10, 20, 30, 0, 200, 100, 50, 255, 7, 7 }; // two bytes past the rows
    // Packed and premultiplied: 255 at alpha 128 becomes 128, the pixel with alpha 0 loses its
    // colour, and opaque pixels stay. No 99 from the padding may appear.
    const std::vector<uint8_t> want{ 128, 0, 0, 128, 0, 0, 255, 255, 0, 0, 0, 0, 200, 100, 50, 255 };
    // Copied from a record kept, and taken over from one handed in (padded rows are copied still).
    struct Way
    {
        const char* name;
        std::function<Pixels*()> make;
    };
    // The handed-in ways pass a temporary copy, which selects the overload for rvalues while image
    // and packed stay intact for the other entries. The lambdas capture by reference, so both
    // records must outlive the array.
    const Way ways[] = {
        { "padded, kept", [&] { return zk::OSXImageUtils::NSImageToPixels(image); } },
        { "packed, kept", [&] { return zk::OSXImageUtils::NSImageToPixels(packed); } },
        { "padded, handed in", [&] { return zk::OSXImageUtils::NSImageToPixels(zk::NSImage(image)); } },
        { "packed, handed in", [&] { return zk::OSXImageUtils::NSImageToPixels(zk::NSImage(packed)); } },
    };
    for (const Way& way : ways)
    {
        std::unique_ptr<Pixels> p(way.make());
        ASSERT_TRUE(p) << way.name;
        EXPECT_EQ(p->getBPP(), 4) << way.name;
        EXPECT_EQ(p->getStride(), 8u) << way.name;
        EXPECT_EQ(p->getDataSize(), 16u) << way.name;
        EXPECT_EQ(std::vector<uint8_t>(p->getData(), p->getData() + p->getDataSize()), want) << way.name;
    }

    // Only the alpha of the last pixel below 255, and none: the first is premultiplied, the
    // second left as it is.
    const struct
    {
        std::vector<uint8_t> rgba, want;
    } alphas[] = {
        { { 10, 20, 30, 255, 200, 100, 50, 128 }, { 10, 20, 30, 255, 100, 50, 25, 128 } },
        { { 10, 20, 30, 255, 200, 100, 50, 255 }, { 10, 20, 30, 255, 200, 100, 50, 255 } },
    };
    // Premultiplying may be skipped only if every pixel is opaque. With the alpha of 128 in the
    // last pixel, 200 becomes 100, 100 becomes 50 and 50 becomes 25; a check that stopped early
    // would leave them as they are.
    for (const auto& a : alphas)
    {
        zk::NSImage row;
        row.width = 2;
        row.height = 1;
        row.rowBytes = 8;
        row.rgba = a.rgba;
        std::unique_ptr<Pixels> p(zk::OSXImageUtils::NSImageToPixels(std::move(row)));
        ASSERT_TRUE(p);
        EXPECT_EQ(std::vector<uint8_t>(p->getData(), p->getData() + p->getDataSize()), a.want);
    }

    struct Bad
    {
        const char* name;
        uint32_t width, height;
        size_t rowBytes, size;
    };
    // Two pixels need 8 bytes, so 7 per row is too few. Two rows end at 12 + 8 = 20 bytes, one
    // more than the 19 given. In the last case two row steps plus 8 bytes would wrap round to 6 in
    // 64-bit arithmetic and seem to fit into 24.
    const Bad bad[] = {
        { "no width", 0, 2, 12, 24 },          { "no height", 2, 0, 12, 24 },
        { "rows shorter than a row", 2, 2, 7, 24 }, { "last row missing", 2, 2, 12, 19 },
        { "row bytes overflow", 2, 3, SIZE_MAX / 2, 24 },
    };
    for (const Bad& b : bad)
    {
        zk::NSImage broken;
        broken.width = b.width;
        broken.height = b.height;
        broken.rowBytes = b.rowBytes;
        broken.rgba.assign(b.size, 1);
        // The kept record is tried first because the call after it may take the contents over; the
        // other order could test an emptied record.
        EXPECT_EQ(zk::OSXImageUtils::NSImageToPixels(broken), nullptr) << b.name;
        EXPECT_EQ(zk::OSXImageUtils::NSImageToPixels(std::move(broken)), nullptr) << b.name;
    }
}

TEST(NSImageToPixels, TakesMediaLayerPictures)
{
    using zk::avl::PixelFormat;
    struct Case
    {
        PixelFormat format;
        std::vector<uint8_t> pixel; // one pixel as the format stores it: red 200, green 100, blue 50, alpha 128
    };
    const Case cases[] = {
        { PixelFormat::RGBA32, { 200, 100, 50, 128 } },
        { PixelFormat::BGRA32, { 50, 100, 200, 128 } },
        { PixelFormat::ARGB32, { 128, 200, 100, 50 } },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> rows(2 * 16, 0); // 3 x 2 pixels, 16-byte rows
        // Starts of the three pixels in each row: 0, 4, 8 and, after the padding, 16, 20, 24.
        // Bytes 12 to 15 and 28 to 31 stay zero and would show up if padding were copied.
        for (size_t at : { 0, 4, 8, 16, 20, 24 })
            std::memcpy(rows.data() + at, c.pixel.data(), 4);
        // The buffer refers to the memory of rows without a release callback, so rows has to live
        // longer. It does, being declared first and therefore destroyed last.
        auto buffer = zk::avl::PixelBuffer::wrap(3, 2, c.format, rows.data(), 16, nullptr);
        ASSERT_TRUE(buffer);
        const zk::NSImage image = zk::NSImage::fromPixelBuffer(*buffer);
        std::vector<uint8_t> want;
        for (int i = 0; i < 6; ++i)
            want.insert(want.end(), { 200, 100, 50, 128 });
        // The record comes out packed, 3 * 4 = 12 bytes per row, in RGBA order whatever the source
        // order was, and with straight alpha; premultiplying is left to NSImageToPixels.
        EXPECT_EQ(image.rowBytes, 12u);
        EXPECT_EQ(image.rgba, want);
        std::unique_ptr<Pixels> p(zk::OSXImageUtils::NSImageToPixels(image));
        ASSERT_TRUE(p);
        EXPECT_EQ(std::vector<uint8_t>(p->getData(), p->getData() + 4), (std::vector<uint8_t>{ 100, 50, 25, 128 }));
    }
    auto planar = zk::avl::PixelBuffer::create(4, 4, PixelFormat::YUV420Planar);
    ASSERT_TRUE(planar);
    // A planar picture has no packed pixels to reorder, so the result is an empty record and not
    // an error or a null.
    EXPECT_TRUE(zk::NSImage::fromPixelBuffer(*planar).rgba.empty());
}
