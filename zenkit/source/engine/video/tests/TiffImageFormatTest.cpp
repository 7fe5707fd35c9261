// TIFF stills written by libtiff at test time: the alpha matrix (8, 16 and float colour with every
// ExtraSamples value), grey in both photometric senses, palettes of every index width, bilevel
// images, and files whose strips, tiles, planes, compression or orientation differ from a plain
// one but whose pixels must not; refused layouts name the reason.
#include "ImageTestSupport.h"

#include "core/files/ZKFile.h"
#include "video/formats/images/tiff/ZKTIFFImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>
#include <atomic>
#include <sstream>
#include <thread>

using namespace imagetest;
using zk::Pixels;
using zk::TIFFImageBase;
using zk::TIFFImageFormat;

namespace {

// The sample depths the decoder is tested at. The depth sets sample width, sample format, expected
// bytes per pixel and the unit in which differences are measured.
enum Depth
{
    D8,
    D16,
    DFloat
};

const char* depthName(Depth d)
{
    return d == D8 ? "8-bit" : d == D16 ? "16-bit" : "float";
}

// Bytes per sample: 1, 2 or 4. Four of these make the RGBA pixel size the tests expect, so 4, 8 or
// 16 bytes per pixel.
size_t sampleSize(Depth d)
{
    return d == D8 ? 1 : d == D16 ? 2 : 4;
}

// Unit values as samples of the depth.
Bytes samplesOf(Depth d, const std::vector<double>& units)
{
    // Halves round away from zero: 0.5 becomes 128 at 8 bits (127.5 rounded) and 32768 at 16 bits,
    // stored as 0x00, 0x80. 16-bit samples go low byte first, which maxDiff relies on when it puts
    // them together again; floats keep the byte order of the host.
    Bytes out;
    for (double u : units)
    {
        if (d == D8)
            out.push_back(uint8_t(std::lround(u * 255)));
        else if (d == D16)
        {
            const auto v = uint16_t(std::lround(u * 65535));
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
        else
        {
            const float f = float(u);
            const auto* b = reinterpret_cast<const uint8_t*>(&f);
            out.insert(out.end(), b, b + 4);
        }
    }
    return out;
}

// Builds a contiguous recipe from samples already encoded for the depth. The bit width comes from
// the same sampleSize that samplesOf's output follows, so the two must be called with the same
// depth. Extra samples, compression, tiling and orientation keep the recipe's defaults until a
// test sets them.
TiffRecipe recipeFor(Depth d, uint32_t width, uint32_t height, uint16_t spp, uint16_t photometric, const Bytes& samples)
{
    TiffRecipe s;
    s.width = width;
    s.height = height;
    s.spp = spp;
    s.bits = uint16_t(sampleSize(d) * 8);
    s.sampleFormat = d == DFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    s.photometric = photometric;
    s.samples = samples;
    return s;
}

// The outcome of one decode. pixels is null when the file was refused, and status then carries the
// kind and the reason. alphaType starts at 99, which is none of the expected types 0, 1 and 2, so
// a decoder that leaves it unset fails the comparison.
struct Loaded
{
    std::unique_ptr<Pixels> pixels;
    uint32_t alphaType = 99;
    zk::ImageStatus status;
};

// With keepAsStored the alpha type describes the samples as they come from the file; without it,
// straight alpha is premultiplied on the way out and the type reported is 2. The returned Loaded
// owns the pixels.
Loaded loadMemory(const Bytes& file, bool keepAsStored)
{
    Loaded l;
    l.pixels.reset(TIFFImageFormat::pixelsFromMemory(file.data(), file.size(), keepAsStored, &l.alphaType, &l.status));
    return l;
}

Bytes bytesOf(const Pixels& p)
{
    return Bytes(p.getData(), p.getData() + p.getDataSize());
}

// The largest difference between two images' samples, in steps of the depth (float: in units of
// 2^-20).
double maxDiff(Depth d, const Bytes& a, const Bytes& b)
{
    // Images of different size have no meaningful difference, so the result is a value far above
    // the tolerances used here and the comparison fails.
    if (a.size() != b.size())
        return 1e30;
    double worst = 0;
    for (size_t i = 0; i + sampleSize(d) <= a.size(); i += sampleSize(d))
    {
        // The unit depends on the depth: one step is 1/255 at 8 bits and 1/65535 at 16 bits, while
        // a float difference is multiplied by 2^20. A tolerance of 1 thus allows about 0.00000095
        // for float samples.
        double x = 0, y = 0;
        if (d == D8)
            x = a[i], y = b[i];
        else if (d == D16)
            x = a[i] | a[i + 1] << 8, y = b[i] | b[i + 1] << 8;
        else
        {
            float fx, fy;
            // Copying the bytes avoids reading a float through a byte pointer that may not be
            // aligned for it.
            std::memcpy(&fx, &a[i], 4);
            std::memcpy(&fy, &b[i], 4);
            x = fx * double(1 << 20), y = fy * double(1 << 20);
        }
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

// Every sample of the RGBA result of a depth, as uint8 units of its size, for readable failures.
Bytes premultiplied(Depth d, Bytes rgba)
{
    // The first argument is the size of a pixel, 4, 8 or 16 bytes, from the four samples of the
    // depth. The buffer is changed in place, which is why rgba is taken by value: the caller's
    // straight samples stay as they were.
    Pixels::premultiply(uint16_t(4 * sampleSize(d)), rgba.data(), rgba.size());
    return rgba;
}

// Colour pixels straight: (0.8, 0.4, 0.2, 0.5), (1, 0, 0.6, 0), (0.1, 0.9, 0.3, 1) and again in
// another order on the second row.
const std::vector<double> kColour = { 0.8, 0.4, 0.2, 0.5, 1.0, 0.0, 0.6, 0.0, 0.1, 0.9, 0.3, 1.0,
                                      0.1, 0.9, 0.3, 1.0, 0.8, 0.4, 0.2, 0.5, 1.0, 0.0, 0.6, 0.0 };

// Drops every fourth value, so the 24 units of kColour become the 18 of a 3 x 2 RGB image.
std::vector<double> withoutAlpha(const std::vector<double>& rgba)
{
    std::vector<double> rgb;
    for (size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3)
            rgb.push_back(rgba[i]);
    return rgb;
}

// What an RGB file must decode to: the same colours with alpha 1.0 in every pixel, since the
// result has four samples even when the file has three.
std::vector<double> opaque(const std::vector<double>& rgba)
{
    std::vector<double> out = rgba;
    for (size_t i = 3; i < out.size(); i += 4)
        out[i] = 1.0;
    return out;
}

} // namespace

// Runs every depth against every way of describing the fourth sample, 15 files in all. Each is
// decoded twice, once as stored and once premultiplied, and getInfo must agree with the decoded
// size.
TEST(TiffAlpha, ColourMatrixOfDepthsAndExtraSamples)
{
    enum class Extra
    {
        NoAlpha, // three samples
        Absent,  // four samples, no ExtraSamples tag
        Unspecified,
        Associated,
        Unassociated,
    };
    struct Row
    {
        Extra extra;
        // Alpha types are 0 for no alpha, 1 for straight and 2 for premultiplied.
        const char* name;
        // The alpha type of the bytes as stored, per depth, and whether it was libtiff that
        // premultiplied them.
        uint32_t type8, type16, typeFloat;
        // Whether decoding must log that the extra channel is undescribed. Only the file with four
        // samples and no ExtraSamples tag does so; an explicit value of 0 is also treated as
        // straight, but silently.
        bool warns;
    };
    // ExtraSamples 2 is the one row whose type varies with depth: at 8 bits the stored result is
    // already premultiplied, at 16 bits and float it is still straight.
    const Row rows[] = {
        { Extra::NoAlpha, "RGB", 0, 0, 0, false },
        { Extra::Absent, "RGBA without ExtraSamples", 1, 1, 1, true },
        { Extra::Unspecified, "ExtraSamples 0", 1, 1, 1, false },
        { Extra::Associated, "ExtraSamples 1", 2, 2, 2, false },
        { Extra::Unassociated, "ExtraSamples 2", 2, 1, 1, false },
    };
    LogCapture log;
    for (Depth depth : { D8, D16, DFloat })
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(depthName(depth)) + " " + row.name);
            const bool hasAlpha = row.extra != Extra::NoAlpha;
            TiffRecipe recipe = recipeFor(depth, 3, 2, hasAlpha ? 4 : 3, PHOTOMETRIC_RGB,
                                    samplesOf(depth, hasAlpha ? kColour : withoutAlpha(kColour)));
            // NoAlpha and Absent match none of these branches, so their recipes name no extra
            // samples.
            if (row.extra == Extra::Unspecified)
                recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_UNSPECIFIED };
            else if (row.extra == Extra::Associated)
                recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_ASSOCALPHA };
            else if (row.extra == Extra::Unassociated)
                recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_UNASSALPHA };
            const Bytes file = writeTiff(recipe);
            ASSERT_FALSE(file.empty());

            const uint32_t type = depth == D8 ? row.type8 : depth == D16 ? row.type16 : row.typeFloat;
            const bool libtiffPremultiplies = depth == D8 && row.extra == Extra::Unassociated;
            // For the RGB file the expected bytes gain an opaque alpha, such as 255 at 8 bits. For
            // ExtraSamples 1 the colours may exceed alpha, as in 0.8 with alpha 0.5, and must
            // still come back unchanged.
            const Bytes asStored = samplesOf(depth, hasAlpha ? kColour : opaque(kColour));
            // libtiff rounds its own way: within one step of ours.
            const Bytes expectedStored = libtiffPremultiplies ? premultiplied(depth, asStored) : asStored;
            const int tolerance = libtiffPremultiplies ? 1 : 0;

            // The log is shared by all rows, so it is emptied here; otherwise the warning of an
            // earlier file would satisfy the check for this one.
            log.clear();
            Loaded kept = loadMemory(file, true);
            ASSERT_TRUE(kept.pixels) << kept.status.toString();
            EXPECT_EQ(kept.pixels->getBPP(), 4 * sampleSize(depth));
            EXPECT_EQ(kept.alphaType, type);
            EXPECT_LE(maxDiff(depth, bytesOf(*kept.pixels), expectedStored), tolerance);
            EXPECT_EQ(log.contains("Tiff file doesn't describe extra channels' type, assuming it's an alpha channel."),
                      row.warns);

            // Second decode, now with premultiplication asked for. Only type 1 changes: 8-bit
            // (204, 102, 51, 128) becomes about (102, 51, 26, 128). Types 0 and 2 must give the
            // same bytes as before, since premultiplying twice would darken the colours.
            Loaded loaded = loadMemory(file, false);
            ASSERT_TRUE(loaded.pixels) << loaded.status.toString();
            const Bytes expected = type == 1 ? premultiplied(depth, asStored) : expectedStored;
            EXPECT_LE(maxDiff(depth, bytesOf(*loaded.pixels), expected), tolerance);
            EXPECT_EQ(loaded.alphaType, type == 0 ? 0u : 2u) << "what pixelsFromFile hands out is premultiplied";

            // bpp counts bytes of the decoded pixel, not of the file's: an 8-bit RGB file reports
            // 4, a float one 16.
            uint32_t w = 0, h = 0, bpp = 0;
            ASSERT_TRUE(TIFFImageFormat::getInfo(file.data(), file.size(), w, h, bpp));
            EXPECT_EQ(w, 3u);
            EXPECT_EQ(h, 2u);
            EXPECT_EQ(bpp, kept.pixels->getBPP());
        }
}

TEST(TiffAlpha, UnknownExtraSampleValuesAreRefusedByLibtiff)
{
    // libtiff refuses an ExtraSamples value above 2 while reading the directory, so such a file
    // never reaches the alpha decision; it is refused with libtiff's reason.
    for (Depth depth : { D8, D16, DFloat })
    {
        TiffRecipe recipe = recipeFor(depth, 3, 2, 4, PHOTOMETRIC_RGB, samplesOf(depth, kColour));
        // The tag has to be in the file before its value can be patched, so a legal 0 is written
        // first and then replaced by 3 in the finished bytes.
        recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_UNSPECIFIED };
        Bytes file = writeTiff(recipe);
        ASSERT_TRUE(patchTagValue(file, TIFFTAG_EXTRASAMPLES, 3));
        Loaded l = loadMemory(file, false);
        EXPECT_FALSE(l.pixels) << depthName(depth);
        EXPECT_EQ(l.status.result, zk::ImageResult::Corrupt) << l.status.toString();
        // Checking the text as well as the result ties the refusal to this tag and not to some
        // other damage done by the patch.
        EXPECT_NE(l.status.message.find("ExtraSamples"), std::string::npos) << l.status.toString();
    }
}

// Takes one 16-bit straight-alpha file through the entry points that read from disk. The image
// class keeps the samples as stored, while pixelsFromFile premultiplies them when asked not to
// keep them.
TEST(TiffAlpha, ThroughFilesAndTheImageClasses)
{
    TiffRecipe recipe = recipeFor(D16, 3, 2, 4, PHOTOMETRIC_RGB, samplesOf(D16, kColour));
    recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_UNASSALPHA };
    const Bytes file = writeTiff(recipe);
    const std::string path = mediatest::scratch().file("straight16.tif");
    writeFile(path, file);

    std::unique_ptr<TIFFImageBase> image(TIFFImageFormat::load(zk::File(path)));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isValid());
    EXPECT_EQ(image->getAlphaType(), uint32_t(TIFFImageBase::ALPHA_STRAIGHT));
    EXPECT_EQ(image->getTotalBytes(), 3u * 2u * 8u);
    // One byte short, 47 of the 48 needed, to hit the exact limit of the size check.
    Bytes buffer(image->getTotalBytes() - 1);
    EXPECT_FALSE(image->decompressIntoBuffer(buffer.data(), buffer.size())) << "a buffer too small is refused";
    buffer.resize(image->getTotalBytes());
    ASSERT_TRUE(image->decompressIntoBuffer(buffer.data(), buffer.size()));
    // Still straight: decompressing through the image class does not premultiply, in agreement
    // with the ALPHA_STRAIGHT it reports.
    EXPECT_EQ(buffer, samplesOf(D16, kColour));
    EXPECT_EQ(image->decompressToBytes(), buffer) << "the second decode reuses the first";

    uint32_t alphaType = 99;
    std::unique_ptr<Pixels> p(TIFFImageFormat::pixelsFromFile(zk::File(path), false, &alphaType));
    ASSERT_TRUE(p);
    EXPECT_EQ(bytesOf(*p), premultiplied(D16, samplesOf(D16, kColour)));
    EXPECT_EQ(alphaType, 2u);
    uint32_t w = 0, h = 0, bpp = 0;
    EXPECT_TRUE(TIFFImageFormat::getInfo(zk::File(path), w, h, bpp));
    EXPECT_EQ(bpp, 8u);
}

// Grey files of one or two samples must come out as RGBA with the grey repeated in three channels.
// The loop covers three depths, both photometric senses and four alpha descriptions, then a single
// pixel pins the sense with literal values.
TEST(TiffGrey, PhotometricSensesAndAlpha)
{
    // Grey and alpha of six pixels on two rows.
    const std::vector<double> grey = { 0.0, 0.25, 1.0, 0.6, 0.5, 0.1 };
    const std::vector<double> alpha = { 1.0, 0.5, 0.0, 0.75, 1.0, 0.25 };
    enum class Alpha
    {
        None,
        Straight,       // ExtraSamples 2
        Premultiplied,  // ExtraSamples 1
        Undescribed,    // a second sample without ExtraSamples: taken as straight, with a warning
    };
    LogCapture log;
    for (Depth depth : { D8, D16, DFloat })
        for (uint16_t photometric : { PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK })
            for (Alpha a : { Alpha::None, Alpha::Straight, Alpha::Premultiplied, Alpha::Undescribed })
            {
                SCOPED_TRACE(std::string(depthName(depth)) + " photometric " + std::to_string(photometric) + " alpha " +
                             std::to_string(int(a)));
                // stored holds what goes into the file, one or two values per pixel; expected
                // holds four per pixel, with alpha 1.0 where the file has none.
                std::vector<double> stored, expected;
                for (size_t i = 0; i < grey.size(); ++i)
                {
                    const double al = a == Alpha::None ? 1.0 : alpha[i];
                    stored.push_back(grey[i]);
                    if (a != Alpha::None)
                        stored.push_back(al);
                    // White is zero for photometric 0: the grey inverts (within alpha when it is
                    // premultiplied); alpha never does.
                    double g = grey[i];
                    // With grey 0.25 and alpha 0.5, straight alpha gives 1 - 0.25 = 0.75 and
                    // premultiplied gives 0.5 - 0.25 = 0.25. Grey 1.0 with alpha 0 would give -1
                    // when premultiplied, so the result is held at 0.
                    if (photometric == PHOTOMETRIC_MINISWHITE)
                        g = std::max(0.0, (a == Alpha::Premultiplied ? al : 1.0) - g);
                    expected.insert(expected.end(), { g, g, g, al });
                }
                TiffRecipe recipe = recipeFor(depth, 3, 2, a == Alpha::None ? 1 : 2, photometric, samplesOf(depth, stored));
                if (a == Alpha::Straight)
                    recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_UNASSALPHA };
                if (a == Alpha::Premultiplied)
                    recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_ASSOCALPHA };
                const Bytes file = writeTiff(recipe);
                ASSERT_FALSE(file.empty());
                log.clear();
                Loaded kept = loadMemory(file, true);
                ASSERT_TRUE(kept.pixels) << kept.status.toString();
                EXPECT_EQ(kept.pixels->getBPP(), 4 * sampleSize(depth));
                EXPECT_EQ(log.contains("assuming it's an alpha channel"), a == Alpha::Undescribed);
                const Bytes want = samplesOf(depth, expected);
                // Unit values round to the nearest sample on both sides: an inverted sample may
                // land one step away.
                EXPECT_LE(maxDiff(depth, bytesOf(*kept.pixels), want), 1);
                // The undescribed second sample counts as straight here, the same as ExtraSamples
                // 2. Unlike 8-bit RGBA, 8-bit grey with straight alpha is expected to stay
                // straight when kept as stored.
                const uint32_t type = a == Alpha::None ? 0 : a == Alpha::Premultiplied ? 2 : 1;
                EXPECT_EQ(kept.alphaType, type);
            }

    // The pinned values: 8-bit grey 0 is white with photometric 0 and black with photometric 1.
    for (uint16_t photometric : { PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK })
    {
        const Bytes file = writeTiff(recipeFor(D8, 1, 1, 1, photometric, { 0 }));
        Loaded l = loadMemory(file, false);
        ASSERT_TRUE(l.pixels);
        const uint8_t v = photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
        EXPECT_EQ(bytesOf(*l.pixels), (Bytes{ v, v, v, 255 }));
    }
}

// Palette images must decode to 16-bit RGBA through the file's colour map, whatever the width of
// the index. Each case builds its own map, writes the indices and looks every pixel up again by
// hand.
TEST(TiffPalette, IndexWidthsAndTheColourMap)
{
    struct Case
    {
        uint16_t bits;
        uint32_t width;
        // One index per pixel, row by row; the height follows from the count. When empty, two rows
        // are generated.
        std::vector<uint16_t> indices;
        bool tiled;
        uint16_t compression;
    };
    const Case cases[] = {
        { 8, 4, { 5, 0, 255, 5 }, false, COMPRESSION_NONE },
        { 8, 4, { 5, 0, 255, 5 }, false, COMPRESSION_PACKBITS },
        { 4, 5, { 5, 15, 0, 7, 1, 2, 3, 4, 5, 6 }, false, COMPRESSION_NONE }, // odd width: rows start on bytes
        { 4, 21, {}, true, COMPRESSION_NONE },
        { 2, 3, { 3, 0, 1, 2, 2, 1 }, false, COMPRESSION_NONE },
        { 1, 9, { 1, 0, 1, 1, 0, 0, 1, 0, 1 }, false, COMPRESSION_NONE },
        { 16, 3, { 5, 0x1234, 65535 }, false, COMPRESSION_LZW },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit palette, width " + std::to_string(c.width) +
                     (c.tiled ? ", tiled" : ""));
        const size_t entries = size_t(1) << c.bits;
        // The map holds all reds, then all greens, then all blues, each part 2^bits long. Entry i
        // is therefore found at i, entries + i and 2 * entries + i.
        std::vector<uint16_t> map(3 * entries);
        for (size_t i = 0; i < entries; ++i)
        {
            // Each channel has its own formula, so a swapped channel shows. The low and high bytes
            // differ too: red of entry 1 is 260, or 0x0104, and cutting the map to 8 bits would
            // lose that. Larger results wrap to 16 bits, as red of entry 255 does, from 65538 to
            // 2.
            map[i] = uint16_t(i * 257 + 3);
            map[entries + i] = uint16_t(65535 - i * 5);
            map[2 * entries + i] = uint16_t(i * 11);
        }
        // Index 5 gets fixed extremes that are easy to recognise. Palettes of 1 and 2 bits have
        // only 2 and 4 entries, and writing there would damage another channel's part or run past
        // the map.
        if (entries > 5)
        {
            map[5] = 0xFFFF;
            map[entries + 5] = 0;
            map[2 * entries + 5] = 0x8000;
        }
        std::vector<uint16_t> indices = c.indices;
        // For the 4-bit tiled case this gives 42 indices starting 0, 7, 14, 5, 12. The modulus
        // keeps them inside the palette.
        if (indices.empty())
            for (size_t i = 0; i < c.width * 2; ++i)
                indices.push_back(uint16_t((i * 7) % entries));
        const uint32_t height = uint32_t(indices.size() / c.width);
        TiffRecipe recipe;
        recipe.width = c.width;
        recipe.height = height;
        recipe.bits = c.bits;
        recipe.spp = 1;
        recipe.photometric = PHOTOMETRIC_PALETTE;
        recipe.colourMap = map;
        recipe.tiled = c.tiled;
        recipe.compression = c.compression;
        // The recipe takes 16-bit indices as two bytes, low byte first, and narrower ones as a
        // whole byte each, even when the file stores 4, 2 or 1 bits.
        for (uint16_t i : indices)
        {
            if (c.bits == 16)
                recipe.samples.insert(recipe.samples.end(), { uint8_t(i), uint8_t(i >> 8) });
            else
                recipe.samples.push_back(uint8_t(i));
        }
        const Bytes file = writeTiff(recipe);
        ASSERT_FALSE(file.empty());
        Loaded l = loadMemory(file, false);
        ASSERT_TRUE(l.pixels) << l.status.toString();
        // 8 bytes per pixel even for a 1-bit index, because colour map entries are 16 bits wide.
        // The alpha added is opaque and the type says there is none.
        EXPECT_EQ(l.pixels->getBPP(), 8);
        EXPECT_EQ(l.alphaType, 0u);
        std::vector<uint16_t> expected;
        for (uint16_t i : indices)
            expected.insert(expected.end(), { map[i], map[entries + i], map[2 * entries + i], 0xFFFF });
        EXPECT_EQ(valuesOf<uint16_t>(bytesOf(*l.pixels)), expected);
        // Both 8-bit cases start with index 5, so the first pixel can be checked against literal
        // values that do not depend on the lookup above.
        if (c.bits == 8)
        {
            EXPECT_EQ(valuesOf<uint16_t>(bytesOf(*l.pixels))[0], 0xFFFF);
            EXPECT_EQ(std::vector<uint16_t>(expected.begin(), expected.begin() + 4),
                      (std::vector<uint16_t>{ 0xFFFF, 0, 0x8000, 0xFFFF }))
                << "index 5";
        }
        uint32_t w = 0, h = 0, bpp = 0;
        ASSERT_TRUE(TIFFImageFormat::getInfo(file.data(), file.size(), w, h, bpp));
        EXPECT_EQ(bpp, 8u);
    }
}

TEST(TiffLayout, BilevelImagesReadThroughTheRGBAReader)
{
    // One byte per pixel in the recipe. The width of 9 needs a second byte per packed row, so a
    // reader that ignored row padding would shift the second row.
    const std::vector<uint8_t> bits = { 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0 }; // 9 x 2
    for (uint16_t photometric : { PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK })
    {
        SCOPED_TRACE(photometric);
        TiffRecipe recipe;
        recipe.width = 9;
        recipe.height = 2;
        recipe.bits = 1;
        recipe.spp = 1;
        recipe.photometric = photometric;
        recipe.samples = bits;
        const Bytes file = writeTiff(recipe);
        Loaded l = loadMemory(file, false);
        ASSERT_TRUE(l.pixels) << l.status.toString();
        EXPECT_EQ(l.pixels->getBPP(), 4);
        EXPECT_EQ(l.alphaType, 0u);
        Bytes expected;
        for (uint8_t b : bits)
        {
            // A pixel is white when its bit agrees with the sense: bit 1 with photometric 1, or
            // bit 0 with photometric 0. The other two combinations are black.
            const uint8_t v = (b == 1) == (photometric == PHOTOMETRIC_MINISBLACK) ? 255 : 0;
            expected.insert(expected.end(), { v, v, v, 255 });
        }
        EXPECT_EQ(bytesOf(*l.pixels), expected);
    }
}

// Writes each picture twice, once plainly and once with a different layout, and requires both to
// decode to the same bytes. The plain decode is the reference, so this test says nothing about
// whether the colours themselves are right; the tests above do that.
TEST(TiffLayout, StripsTilesPlanesCompressionAndOrientationKeepThePixels)
{
    struct Case
    {
        const char* name;
        Depth depth;
        uint16_t spp;
        uint16_t photometric;
        std::optional<uint16_t> extra;
        // Alters a copy of the plain recipe. It changes only how the file is laid out; rows that
        // must move for a flipped case are moved by the loop below.
        std::function<void(TiffRecipe&)> change;
        bool flipped; // the changed file stores its rows bottom first
    };
    const auto tiled = [](TiffRecipe& s) { s.tiled = true; };
    const auto separate = [](TiffRecipe& s) { s.separatePlanes = true; };
    const auto tiledSeparate = [](TiffRecipe& s) { s.tiled = s.separatePlanes = true; };
    // Returns a new function for each compression. The value is captured by copy because the
    // parameter c is gone once compress returns.
    const auto compress = [](uint16_t c) { return [c](TiffRecipe& s) { s.compression = c; }; };
    const auto bottomFirst = [](TiffRecipe& s) { s.orientation = ORIENTATION_BOTLEFT; };
    const auto oneStrip = [](TiffRecipe& s) { s.rowsPerStrip = s.height; };
    const Case cases[] = {
        { "8-bit RGB tiled", D8, 3, PHOTOMETRIC_RGB, {}, tiled, false },
        { "8-bit RGBA planar", D8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, separate, false },
        { "8-bit RGB tiled planar", D8, 3, PHOTOMETRIC_RGB, {}, tiledSeparate, false },
        { "8-bit RGB deflate", D8, 3, PHOTOMETRIC_RGB, {}, compress(COMPRESSION_ADOBE_DEFLATE), false },
        { "8-bit RGBA bottom first", D8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, bottomFirst, true },
        { "8-bit grey + alpha planar", D8, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, separate, false },
        { "16-bit RGBA tiled", D16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, tiled, false },
        { "16-bit RGB planar", D16, 3, PHOTOMETRIC_RGB, {}, separate, false },
        { "16-bit RGBA tiled planar", D16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, tiledSeparate, false },
        { "16-bit RGB LZW", D16, 3, PHOTOMETRIC_RGB, {}, compress(COMPRESSION_LZW), false },
        { "16-bit RGB one strip", D16, 3, PHOTOMETRIC_RGB, {}, oneStrip, false },
        { "16-bit RGB bottom first", D16, 3, PHOTOMETRIC_RGB, {}, bottomFirst, true },
        { "float RGB tiled", DFloat, 3, PHOTOMETRIC_RGB, {}, tiled, false },
        { "float RGBA planar", DFloat, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, separate, false },
        { "float grey tiled", DFloat, 1, PHOTOMETRIC_MINISBLACK, {}, tiled, false },
        { "float grey deflate", DFloat, 1, PHOTOMETRIC_MINISBLACK, {}, compress(COMPRESSION_ADOBE_DEFLATE), false },
    };
    // 37 x 21: tiles of 16 x 16 leave partial tiles on the right and at the bottom.
    const uint32_t width = 37, height = 21;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Colours run over 97 levels from 0 to 1 and differ by column, row and channel, so
        // misplaced tiles, planes or rows do not match. Alpha, the fourth sample or the second of
        // two, has 11 levels from 0.2 to 1. At x = 1, y = 0 the first colour is 13 / 96 and alpha
        // is 0.6.
        std::vector<double> units;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint16_t s = 0; s < c.spp; ++s)
                    units.push_back(s == 3 || (c.spp == 2 && s == 1) ? 0.2 + 0.8 * ((x * 5 + y) % 11) / 10.0
                                                                      : ((x * 13 + y * 29 + s * 71) % 97) / 96.0);
        TiffRecipe plain = recipeFor(c.depth, width, height, c.spp, c.photometric, samplesOf(c.depth, units));
        if (c.extra)
            plain.extraSamples = std::vector<uint16_t>{ *c.extra };
        TiffRecipe changed = plain;
        c.change(changed);
        if (c.flipped)
        {
            // Rows stored bottom first show the same picture.
            const size_t row = size_t(width) * c.spp * sampleSize(c.depth);
            // Row 0 of the changed file receives row 20 of the plain one, and so on. Together with
            // the bottom-first orientation tag the two reversals cancel out. A row is 148 bytes
            // for 8-bit RGBA and 222 for 16-bit RGB.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(changed.samples.data() + y * row, plain.samples.data() + (height - 1 - y) * row, row);
        }
        const Bytes plainFile = writeTiff(plain), changedFile = writeTiff(changed);
        ASSERT_FALSE(plainFile.empty());
        ASSERT_FALSE(changedFile.empty());
        // Identical files would make the comparison below pass without testing anything, so the
        // change must have reached the bytes written.
        ASSERT_NE(plainFile, changedFile);
        Loaded a = loadMemory(plainFile, true), b = loadMemory(changedFile, true);
        ASSERT_TRUE(a.pixels) << a.status.toString();
        ASSERT_TRUE(b.pixels) << b.status.toString();
        // Equality is exact, even for 8-bit straight alpha, because both files go through the same
        // conversion and any rounding must agree.
        EXPECT_EQ(bytesOf(*b.pixels), bytesOf(*a.pixels));
        EXPECT_EQ(b.alphaType, a.alphaType);
    }
}

// Files that can be written but not decoded must yield no pixels, the right kind of result and a
// message. Unsupported stands for a layout the decoder does not take, Corrupt for one libtiff
// refuses itself.
TEST(TiffLayout, RefusedLayoutsNameTheReason)
{
    struct Case
    {
        const char* name;
        std::function<void(TiffRecipe&)> make;
        zk::ImageResult expected;
    };
    // Each case changes the default recipe only in the fields named, so the rest of the file stays
    // the same throughout.
    const Case cases[] = {
        { "24-bit samples", [](TiffRecipe& s) { s.bits = 24; }, zk::ImageResult::Unsupported },
        { "32-bit integer samples", [](TiffRecipe& s) { s.bits = 32; }, zk::ImageResult::Unsupported },
        { "16-bit floating point", [](TiffRecipe& s) { s.bits = 16, s.sampleFormat = SAMPLEFORMAT_IEEEFP; },
          zk::ImageResult::Unsupported },
        { "64-bit floating point", [](TiffRecipe& s) { s.bits = 64, s.sampleFormat = SAMPLEFORMAT_IEEEFP; },
          zk::ImageResult::Unsupported },
        { "colour with one sample", [](TiffRecipe& s) { s.bits = 16, s.spp = 1; }, zk::ImageResult::Unsupported },
        { "32-bit palette", [](TiffRecipe& s) { s.bits = 32, s.spp = 1, s.photometric = PHOTOMETRIC_PALETTE; },
          zk::ImageResult::Unsupported },
        // libtiff itself refuses a small palette without its colour map (an 8-bit one it reads as
        // grey).
        { "4-bit palette without a colour map",
          [](TiffRecipe& s) { s.bits = 4, s.spp = 1, s.photometric = PHOTOMETRIC_PALETTE; }, zk::ImageResult::Corrupt },
    };
    for (const Case& c : cases)
    {
        TiffRecipe recipe;
        c.make(recipe);
        // Whole bytes per sample: 3 for 24 bits and 8 for 64. The 4-bit palette would give 0 and
        // so an empty image, hence the minimum of 1.
        const size_t sampleBytes = std::max<size_t>(1, recipe.bits / 8);
        recipe.samples.assign(size_t(recipe.width) * recipe.height * recipe.spp * sampleBytes, 0x11);
        const Bytes file = writeTiff(recipe);
        ASSERT_FALSE(file.empty()) << c.name;
        Loaded l = loadMemory(file, false);
        EXPECT_FALSE(l.pixels) << c.name;
        EXPECT_EQ(l.status.result, c.expected) << c.name << ": " << l.status.toString();
        EXPECT_FALSE(l.status.message.empty()) << c.name;
        uint32_t w = 0, h = 0, bpp = 0;
        // getInfo has to refuse what the decoder refuses, or a caller could reserve memory for an
        // image that never arrives.
        EXPECT_FALSE(TIFFImageFormat::getInfo(file.data(), file.size(), w, h, bpp)) << c.name;
    }

    zk::ImageStatus status;
    // A missing file is told apart from a damaged one: load returns null and the status says it
    // could not be opened.
    EXPECT_EQ(TIFFImageFormat::load(zk::File(mediatest::scratch().file("missing.tif")), &status), nullptr);
    EXPECT_EQ(status.result, zk::ImageResult::CannotOpen);
}

// Decodes one TIFF and one PNG once on this thread for reference, then repeats both on eight
// threads and counts the results that differ.
TEST(ImageThreads, StillsDecodeOnManyThreadsAtOnce)
{
    // Each call owns its libpng and libtiff state; the libraries' process-wide handlers are set
    // once. Run under ThreadSanitizer this shows any shared state.
    TiffRecipe recipe = recipeFor(D16, 37, 21, 4, PHOTOMETRIC_RGB, {});
    // 3108 samples of two bytes each, low byte first, with a pattern that varies in both bytes.
    for (size_t i = 0; i < size_t(37) * 21 * 4; ++i)
        recipe.samples.insert(recipe.samples.end(), { uint8_t(i * 7), uint8_t(i * 3) });
    recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_UNASSALPHA };
    recipe.compression = COMPRESSION_LZW;
    const Bytes tiff = writeTiff(recipe);
    Bytes rgba(size_t(37) * 21 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 11);
    std::ostringstream out;
    ASSERT_TRUE(zk::writePixelsToStream(rgba.data(), 37, 21, 4, out));
    const std::string png = out.str();

    // The reference is decoded before any thread starts. bytesOf copies the samples out, so the
    // temporary Loaded may go at the end of the statement.
    const Bytes tiffOnce = bytesOf(*loadMemory(tiff, false).pixels);
    std::unique_ptr<Pixels> pngOnce(zk::PNGImageFormat::pixelsFromMemory(png.data(), int(png.size())));
    ASSERT_TRUE(pngOnce);
    std::vector<std::thread> threads;
    // Threads only add to this counter, and the one expectation is checked on the test's own
    // thread at the end.
    std::atomic<int> mismatches{ 0 };
    // Eight threads of 20 rounds give 160 decodes of each format. The inputs and references are
    // captured by reference and only read, so they must outlive the threads.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
            {
                std::unique_ptr<Pixels> a(TIFFImageFormat::pixelsFromMemory(tiff.data(), tiff.size(), false));
                std::unique_ptr<Pixels> b(zk::PNGImageFormat::pixelsFromMemory(png.data(), int(png.size())));
                // The null tests come first in each pair, so a failed decode is counted as a
                // mismatch and never dereferenced.
                if (!a || bytesOf(*a) != tiffOnce || !b || bytesOf(*b) != bytesOf(*pngOnce))
                    ++mismatches;
                // Encoding runs concurrently as well, each time into a stream of its own. Only its
                // success is checked, and a null b is skipped because it was counted above.
                std::ostringstream again;
                if (b && !zk::PNGImageFormat::writePixelsToStream(*b, again))
                    ++mismatches;
            }
        });
    // Joining comes before the counter is read, so every result is in. It is also required:
    // destroying a thread that is still joinable ends the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}
