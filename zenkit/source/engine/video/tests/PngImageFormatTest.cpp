// PNG stills: every stored layout the ffmpeg tool writes decodes to the bytes ffmpeg itself reads
// from the file; layouts only libpng writes here (transparent grey, small palettes, interlacing);
// written files read back in ffmpeg exactly; premultiplying on the way in and out; refusals.
#include "ImageTestSupport.h"

#include "core/files/ZKFile.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/images/ZKImageUtils.h"
#include "video/formats/images/ZKMemoryStream.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

using namespace imagetest;
using zk::PNGImageFormat;
using zk::Pixels;

namespace {

// One decoding result gathered into a value, so that tests can compare its fields. The bytes are
// straight, not premultiplied, and 16-bit samples are in host order. When ok is false, status
// tells why.
struct Decoded
{
    bool ok = false;
    uint32_t width = 0, height = 0, bpp = 0;
    size_t rowBytes = 0;
    bool hasAlpha = false;
    Bytes bytes;
    zk::ImageStatus status;
};

Decoded decode(const Bytes& file)
{
    Decoded d;
    // The stream reads from the caller's bytes and ends with this function, so nothing in the
    // result may point into it; the pixels are collected in d.bytes.
    zk::MemoryInputStream in(file.data(), file.size());
    d.ok = PNGImageFormat::decodeImage(in, d.width, d.height, d.rowBytes, d.bpp, d.hasAlpha, d.bytes, &d.status);
    return d;
}

// ffmpeg's native decode of each stored layout, turned into the layout this decoder delivers.
Bytes greyToRGBA(const Bytes& ya)
{
    Bytes out;
    // The bound i + 1 < size drops an odd byte at the end and copes with empty input, where size -
    // 1 would wrap round. A pair of grey 9 and alpha 7 becomes 9, 9, 9, 7.
    for (size_t i = 0; i + 1 < ya.size(); i += 2)
        out.insert(out.end(), { ya[i], ya[i], ya[i], ya[i + 1] });
    return out;
}

Bytes addOpaqueAlpha8(const Bytes& rgb)
{
    Bytes out;
    // Only whole triples are taken, and each gets alpha 255, since the decoder delivers plain RGB
    // as RGBA.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        out.insert(out.end(), { rgb[i], rgb[i + 1], rgb[i + 2], 255 });
    return out;
}

Bytes addOpaqueAlpha16(const Bytes& rgbHost)
{
    Bytes out;
    for (size_t i = 0; i + 5 < rgbHost.size(); i += 6)
    {
        out.insert(out.end(), rgbHost.begin() + i, rgbHost.begin() + i + 6);
        // Full alpha is 65535, whose two bytes are equal, so the same pair is right for either
        // byte order. Each pixel grows from 6 to 8 bytes.
        out.insert(out.end(), { 0xFF, 0xFF });
    }
    return out;
}

Bytes unpackMonoRows(const Bytes& packed, uint32_t width, uint32_t height)
{
    Bytes out;
    // Each row begins on a new byte, so a width of 7 takes (7 + 7) / 8 = 1 byte and leaves its
    // lowest bit unused. Treating the bits as one continuous run would shift every row after the
    // first.
    const size_t rowBytes = (width + 7) / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            out.push_back((packed[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
    return out;
}

} // namespace

TEST(PngDecode, FfmpegLayoutsDecodeAsFfmpegReadsThem)
{
    struct Case
    {
        const char* pixFmt;
        uint32_t bpp;
        bool hasAlpha;
        const char* ffmpegAs; // the pix_fmt ffmpeg decodes the file to, without conversion where it can
        // Turns ffmpeg's raw bytes into the decoder's layout. A plain function pointer is enough
        // because the lambdas capture nothing.
        Bytes (*expected)(const Bytes& raw);
    };
    // Grey without alpha keeps one channel; everything else comes out as RGBA, so rgb24 reports
    // four bytes and an alpha channel although the file has none. The big-endian readings go
    // through swap16 because the decoder delivers host order. The palette file is read back as
    // rgba, so that colours are compared and not indices.
    const Case cases[] = {
        { "gray", 1, false, "gray", [](const Bytes& r) { return r; } },
        { "gray16be", 2, false, "gray16be", [](const Bytes& r) { return swap16(r); } },
        { "ya8", 4, true, "ya8", [](const Bytes& r) { return greyToRGBA(r); } },
        { "rgb24", 4, true, "rgb24", [](const Bytes& r) { return addOpaqueAlpha8(r); } },
        { "rgba", 4, true, "rgba", [](const Bytes& r) { return r; } },
        { "rgb48be", 8, true, "rgb48be", [](const Bytes& r) { return addOpaqueAlpha16(swap16(r)); } },
        { "rgba64be", 8, true, "rgba64be", [](const Bytes& r) { return swap16(r); } },
        { "pal8", 4, true, "rgba", [](const Bytes& r) { return r; } },
        { "monob", 1, false, "monob", [](const Bytes& r) { return unpackMonoRows(r, 7, 5); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pixFmt);
        const std::string path = ffmpegPng(c.pixFmt);
        ASSERT_FALSE(path.empty());
        // If ffmpeg had stored another layout than the one asked for, the case could pass without
        // testing its own decoding path.
        ASSERT_EQ(ffprobePixFmt(path), c.pixFmt) << "the fixture holds the layout asked for";
        const Bytes file = mediatest::readFile(path);
        const Decoded d = decode(file);
        ASSERT_TRUE(d.ok) << d.status.toString();
        EXPECT_EQ(d.width, 7u);
        EXPECT_EQ(d.height, 5u);
        EXPECT_EQ(d.bpp, c.bpp);
        EXPECT_EQ(d.rowBytes, 7u * c.bpp);
        EXPECT_EQ(d.hasAlpha, c.hasAlpha);
        EXPECT_EQ(d.bytes, c.expected(ffmpegRaw(path, c.ffmpegAs)));

        // The header alone tells the same layout.
        zk::MemoryInputStream in(file.data(), file.size());
        // A fresh stream is needed, because the decoding above ran on a stream of its own and a
        // header has to be read from the start.
        uint32_t w = 0, h = 0, channels = 0;
        size_t rowBytes = 0;
        bool hasAlpha = false;
        ASSERT_TRUE(PNGImageFormat::decodeHeader(in, w, h, rowBytes, channels, hasAlpha));
        EXPECT_EQ(rowBytes, d.rowBytes);
        // Channels are counted, not bytes: 16-bit grey has one channel in two bytes, and 16-bit
        // RGBA has four channels in eight.
        EXPECT_EQ(channels, c.bpp == 1 || c.bpp == 2 ? 1u : 4u);
        EXPECT_EQ(hasAlpha, c.hasAlpha);

        // The image form holds the same pixels premultiplied.
        std::unique_ptr<Pixels> p(PNGImageFormat::pixelsFromMemory(file.data(), int(file.size())));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->getBPP(), c.bpp);
        // Works on a copy, because premultiply changes the bytes in place. The expectation is
        // built from the straight result, already compared with ffmpeg, so a mismatch here points
        // to the image form and not to the decoding.
        Bytes premultiplied = d.bytes;
        Pixels::premultiply(uint16_t(c.bpp), premultiplied.data(), premultiplied.size());
        EXPECT_EQ(Bytes(p->getData(), p->getData() + p->getDataSize()), premultiplied);
        EXPECT_EQ(p->getTextureFormat(), Pixels::determineTextureFormatForBytesPerPixel(uint16_t(c.bpp)));
    }
}

TEST(PngDecode, LayoutsWrittenByLibpng)
{
    // The braces zero the whole struct, so only the grey member, the one that matters for a grey
    // image, carries a value.
    const auto grey16 = [](uint16_t v) {
        png_color_16 c{};
        c.gray = v;
        return c;
    };
    struct Case
    {
        const char* name;
        PngRecipe recipe;
        uint32_t bpp;
        bool hasAlpha;
        Bytes expected; // straight, host order
    };
    std::vector<Case> cases;
    {
        PngRecipe s;
        s.width = 5;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        s.transparentColour = grey16(50);
        // The value 50 is marked as transparent, so both samples of 50 get alpha 0 and the others
        // 255. The colour itself is kept, as the result is straight. The added alpha turns one
        // stored byte into four.
        s.rows = { 0, 50, 100, 50, 255 };
        cases.push_back({ "grey 8 with a transparent value", s, 4, true,
                          { 0, 0, 0, 255, 50, 50, 50, 0, 100, 100, 100, 255, 50, 50, 50, 0, 255, 255, 255, 255 } });
    }
    {
        PngRecipe s;
        s.width = 3;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        s.bitDepth = 16;
        s.transparentColour = grey16(0x1234);
        // File samples are big-endian, so the bytes 0x12, 0x34 are the value 0x1234 that was
        // marked transparent. The match has to be made on all 16 bits, and the result is in host
        // order.
        s.rows = { 0x12, 0x34, 0xAB, 0xCD, 0x12, 0x34 };
        cases.push_back({ "grey 16 with a transparent value", s, 8, true,
                          bytesOf<uint16_t>({ 0x1234, 0x1234, 0x1234, 0, 0xABCD, 0xABCD, 0xABCD, 0xFFFF, 0x1234,
                                              0x1234, 0x1234, 0 }) });
    }
    {
        PngRecipe s;
        s.width = 7;
        s.colorType = PNG_COLOR_TYPE_PALETTE;
        s.bitDepth = 2;
        s.palette = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 10, 20, 30 } };
        // Seven 2-bit indices take 14 bits, so the last two bits of the second byte are filler.
        // Reading them as an eighth pixel would add an entry of colour 0.
        s.rows = { 0b00011011, 0b11100100 }; // indices 0 1 2 3 3 2 1
        cases.push_back({ "2-bit palette", s, 4, true,
                          { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255, 10, 20, 30, 255, 0, 0,
                            255, 255, 0, 255, 0, 255 } });
    }
    {
        PngRecipe s;
        s.width = 3;
        s.colorType = PNG_COLOR_TYPE_PALETTE;
        s.palette = { { 255, 0, 0 }, { 0, 255, 0 } };
        // The alpha list may be shorter than the palette: entry 0 gets 128, and entry 1, which has
        // no value here, counts as opaque.
        s.paletteAlpha = { 128 };
        s.rows = { 0, 1, 0 };
        cases.push_back({ "palette with alpha", s, 4, true,
                          { 255, 0, 0, 128, 0, 255, 0, 255, 255, 0, 0, 128 } });
    }
    {
        PngRecipe s;
        s.width = 4;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        s.bitDepth = 4;
        // Two samples per byte, the high half first: 0, 15, 1 and 8. Widening to eight bits
        // multiplies by 17, so 15 becomes 255 and 8 becomes 136; a mere shift by four would never
        // reach white.
        s.rows = { 0x0F, 0x18 };
        cases.push_back({ "4-bit grey", s, 1, false, { 0, 255, 17, 136 } });
    }
    {
        PngRecipe s;
        s.width = 9;
        s.height = 7;
        s.interlaced = true;
        // The second byte, 255 - i, is different for each of the 63 pixels, so a pixel put in the
        // wrong place by an interlacing pass is noticed. Neither 9 nor 7 is a multiple of 8, which
        // leaves passes with incomplete blocks. The rows are given in normal order and must come
        // back the same way.
        for (uint32_t i = 0; i < 9 * 7; ++i)
            s.rows.insert(s.rows.end(), { uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7), uint8_t(100 + i) });
        cases.push_back({ "interlaced RGBA", s, 4, true, s.rows });
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(writePng(c.recipe));
        ASSERT_TRUE(d.ok) << d.status.toString();
        EXPECT_EQ(d.bpp, c.bpp);
        EXPECT_EQ(d.hasAlpha, c.hasAlpha);
        EXPECT_EQ(d.bytes, c.expected);
    }
}

TEST(PngWrite, WrittenLayoutsReadBackInFfmpeg)
{
    struct Case
    {
        int bpp;
        const char* storedAs;
        const char* ffmpegAs;
    };
    // 16-bit samples are stored big-endian but handed over in host order, so the file is probed as
    // rgba64be and read back as rgba64le to compare with the source rows on a little-endian
    // machine.
    const Case cases[] = {
        { 1, "gray", "gray" }, { 3, "rgb24", "rgb24" }, { 4, "rgba", "rgba" }, { 8, "rgba64be", "rgba64le" },
    };
    const uint32_t width = 5, height = 3;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.storedAs);
        Bytes rows(size_t(width) * height * c.bpp);
        // Neighbouring bytes differ by 37 modulo 256, so exchanged channels, exchanged sample
        // halves or shifted rows change the comparison.
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = uint8_t(i * 37 + 11); // 16-bit samples with distinct high and low bytes
        // The same rows written packed and from a padded buffer give the same file.
        const size_t stride = size_t(width) * c.bpp + 5;
        // Each row is followed by 5 filler bytes; at four bytes per pixel the stride is 20 + 5 =
        // 25. If the writer ignored the stride, the 0xEE filler would get into the picture and the
        // two outputs would differ.
        Bytes padded(stride * height, 0xEE);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(padded.data() + y * stride, rows.data() + y * width * c.bpp, width * c.bpp);
        std::ostringstream packedOut, paddedOut;
        // Without a stride argument the rows are taken as packed.
        ASSERT_TRUE(zk::writePixelsToStream(rows.data(), width, height, c.bpp, packedOut));
        ASSERT_TRUE(zk::writePixelsToStream(padded.data(), width, height, c.bpp, paddedOut, stride));
        EXPECT_EQ(packedOut.str(), paddedOut.str());

        const std::string path = mediatest::scratch().file(std::string("written_") + c.storedAs + ".png");
        ASSERT_TRUE(PNGImageFormat::writeToPng(zk::File(path), int(width), int(height), c.bpp, rows.data()));
        EXPECT_EQ(ffprobePixFmt(path), c.storedAs);
        // The file is judged by another program's decoder, so a mistake shared by this library's
        // own writer and reader cannot cancel out.
        EXPECT_EQ(ffmpegRaw(path, c.ffmpegAs), rows);
        EXPECT_TRUE(zk::testing::succeeds({ "pngfix", "--quiet", path })) << "pngfix finds nothing to fix";
    }
}

TEST(PngWrite, HalfTransparentRedLoadsPremultipliedAndWritesBackStraight)
{
    const Bytes straight = { 255, 0, 0, 128 };
    std::ostringstream out;
    // The free function takes straight rows and stores them as they are, while the PNGImageFormat
    // functions below take an image and unpremultiply it first. Passing premultiplied bytes here
    // would store colours that are too dark.
    ASSERT_TRUE(zk::writePixelsToStream(straight.data(), 1, 1, 4, out));
    const std::string file = out.str();
    std::unique_ptr<Pixels> p(PNGImageFormat::pixelsFromMemory(file.data(), int(file.size())));
    ASSERT_TRUE(p);
    EXPECT_EQ(Bytes(p->getData(), p->getData() + 4), (Bytes{ 128, 0, 0, 128 }));

    const std::string path = mediatest::scratch().file("half_red.png");
    ASSERT_TRUE(PNGImageFormat::writePixelsToPng(zk::File(path), *p));
    // 128 at alpha 128 goes back to 255, so this colour survives the round trip without loss and
    // can be compared exactly.
    EXPECT_EQ(ffmpegRaw(path, "rgba"), straight);
    EXPECT_EQ(decode(PNGImageFormat::writePixelsToPng(*p)).bytes, straight);
    std::ostringstream again;
    ASSERT_TRUE(PNGImageFormat::writePixelsToStream(*p, again));
    // The stored pixels are the same either way, so even the encoded files must agree byte for
    // byte.
    EXPECT_EQ(again.str(), file);
}

TEST(PngWrite, RefusedLayoutsWriteNothing)
{
    struct Case
    {
        const char* name;
        int bpp;
        int width, height;
        bool nullData;
    };
    const Case cases[] = {
        { "2 bytes per pixel", 2, 2, 2, false },  { "12 bytes per pixel", 12, 2, 2, false },
        { "16 bytes per pixel", 16, 2, 2, false }, { "no width", 4, 0, 2, false },
        { "no height", 4, 2, 0, false },          { "no data", 4, 2, 2, true },
    };
    // Enough bytes for the largest layout listed, 2 * 2 * 16 = 64, so no case is refused, or reads
    // too far, for want of data.
    const Bytes data(2 * 2 * 16, 0x40);
    for (const Case& c : cases)
    {
        std::ostringstream out;
        EXPECT_FALSE(zk::writePixelsToStream(c.nullData ? nullptr : data.data(), size_t(c.width), size_t(c.height),
                                             c.bpp, out))
            << c.name;
        // The arguments have to be checked before the signature is written; otherwise a refused
        // call would leave the start of a file in the stream.
        EXPECT_TRUE(out.str().empty()) << c.name;
        // Every case gets its own name, such as refused_4_02.png for no width and
        // refused_4_22n.png for null data, so the check that no file exists cannot be confused by
        // another case.
        const std::string path = mediatest::scratch().file(std::string("refused_") + std::to_string(c.bpp) + "_" +
                                                           std::to_string(c.width) + std::to_string(c.height) +
                                                           (c.nullData ? "n" : "") + ".png");
        EXPECT_FALSE(PNGImageFormat::writeToPng(zk::File(path), c.width, c.height, c.bpp,
                                                c.nullData ? nullptr : data.data()))
            << c.name;
        EXPECT_FALSE(zk::File(path).exists()) << c.name << ": no file is created";
        // An image can be built here only from real dimensions and data, so the image forms of the
        // writer are tried just for the unsupported pixel sizes.
        if (c.width > 0 && c.height > 0 && !c.nullData)
        {
            Pixels p(uint32_t(c.width), uint32_t(c.height), uint16_t(c.bpp), data.data());
            EXPECT_TRUE(PNGImageFormat::writePixelsToPng(p).empty()) << c.name;
            EXPECT_FALSE(PNGImageFormat::writePixelsToPng(zk::File(path), p)) << c.name;
            EXPECT_FALSE(zk::File(path).exists()) << c.name;
        }
    }
    // The layout is valid this time and the folder is missing: failing to open the file is
    // reported by the same false as a refused layout.
    EXPECT_FALSE(PNGImageFormat::writeToPng(zk::File(mediatest::scratch().file("no/such/folder/x.png")), 1, 1, 4,
                                            data.data()));
}

TEST(PngFormat, SignatureAndFormatQueries)
{
    const std::string png = ffmpegPng("rgba");
    ASSERT_FALSE(png.empty());
    const Bytes file = mediatest::readFile(png);
    struct Case
    {
        const char* name;
        // How much of the file the stream is given. The PNG signature is eight bytes long, so 8 is
        // the shortest length that can pass and 7 has to fail.
        size_t length;
        bool expected;
    };
    const Case cases[] = { { "whole file", file.size(), true }, { "signature only", 8, true }, { "7 bytes", 7, false },
                           { "nothing", 0, false } };
    for (const Case& c : cases)
    {
        zk::MemoryInputStream in(file.data(), c.length);
        EXPECT_EQ(PNGImageFormat::validate(in), c.expected) << c.name;
        // Validation only peeks. Even when a short stream runs out, its error state must be
        // cleared and its position restored, or a decoder called next, or a check for another
        // format, would fail on it.
        EXPECT_TRUE(in.good()) << c.name;
        EXPECT_EQ(in.tellg(), 0) << c.name << ": the stream is back at its start";
    }
    Bytes notPng = file;
    // One changed byte inside the signature is enough for a refusal. The change is made to a copy,
    // which leaves the file's own bytes intact.
    notPng[1] = 'Q';
    zk::MemoryInputStream other(notPng.data(), notPng.size());
    EXPECT_FALSE(PNGImageFormat::validate(other));

    struct Format
    {
        const zk::TextureFormat* format;
        bool supported;
    };
    // 8-bit layouts with one, three or four channels can be written, and 16-bit only as RGBA. I16I
    // is refused although the decoder produces two-byte grey, so a 16-bit grey image that was
    // loaded cannot be written back as it is.
    const Format formats[] = {
        { &zk::Texture::RGB8, true },     { &zk::Texture::RGBA8, true },   { &zk::Texture::BGRA8, true },
        { &zk::Texture::RGBA16I, true },  { &zk::Texture::R8, true },      { &zk::Texture::I8, true },
        { &zk::Texture::A8, true },       { &zk::Texture::I16I, false },   { &zk::Texture::RGBA32F, false },
        { &zk::Texture::DXT5_RGBA, false }, { &zk::Texture::UNKNOWN_FORMAT, false },
    };
    for (const Format& f : formats)
        EXPECT_EQ(PNGImageFormat::isFormatSupportedForPngWriting(*f.format), f.supported) << f.format->getName();
}

TEST(PngFormat, PixelsFromFileNamesWhyNothingWasRead)
{
    const std::string empty = mediatest::scratch().file("empty.png");
    writeFile(empty, {});
    const std::string good = ffmpegPng("rgb24");
    struct Case
    {
        const char* name;
        std::string path;
        zk::ImageResult expected;
    };
    // An empty file and a folder count as not openable, just like a missing path, and not as
    // broken pictures. The good file shows that status is also set to Ok on success and that an
    // image is returned only then.
    const Case cases[] = {
        { "missing", mediatest::scratch().file("missing.png"), zk::ImageResult::CannotOpen },
        { "empty", empty, zk::ImageResult::CannotOpen },
        { "a folder", mediatest::scratch().path(), zk::ImageResult::CannotOpen },
        { "good", good, zk::ImageResult::Ok },
    };
    for (const Case& c : cases)
    {
        zk::ImageStatus status;
        std::unique_ptr<Pixels> p(PNGImageFormat::pixelsFromFile(zk::File(c.path), &status));
        EXPECT_EQ(status.result, c.expected) << c.name << ": " << status.toString();
        EXPECT_EQ(p != nullptr, c.expected == zk::ImageResult::Ok) << c.name;
    }
}

TEST(ImageUtils, FlipsRows)
{
    Bytes rows = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }; // 5 rows of one 2-byte pixel
    // The arguments are width, height and bytes per pixel. Rows are exchanged from the outside in,
    // and with five rows the middle one, 5, 6, stays in place.
    zk::ImageUtils::flip(rows.data(), 1, 5, 2);
    EXPECT_EQ(rows, (Bytes{ 9, 10, 7, 8, 5, 6, 3, 4, 1, 2 }));
    // The height is signed, so a negative one must end the work before it is turned into a row
    // count or an offset.
    zk::ImageUtils::flip(rows.data(), 1, -5, 2);
    EXPECT_EQ(rows[0], 9) << "nothing for a negative height";
}

TEST(ImageUtils, EmbedsThePngBytesInSourceFiles)
{
    const Bytes straight = { 10, 200, 30, 255 };
    Pixels pixels(1, 1, 4, straight.data());
    // Encoded separately as the reference; the generated source has to contain these same bytes,
    // so encoding the same image twice must give the same result.
    const Bytes png = PNGImageFormat::writePixelsToPng(pixels);
    ASSERT_FALSE(png.empty());

    for (const bool inLibrary : { false, true })
    {
        SCOPED_TRACE(inLibrary ? "in the library's namespace" : "own namespace");
        // The two passes use different file names, so neither can read what the other wrote, and
        // the include line checked below has to follow the name of the header.
        const std::string header = mediatest::scratch().file(inLibrary ? "icon_zk.h" : "icon.h");
        const std::string source = mediatest::scratch().file(inLibrary ? "icon_zk.cpp" : "icon.cpp");
        ASSERT_TRUE(zk::ImageUtils::writeToPngAsCFiles(zk::File(header), zk::File(source), inLibrary, "icons", "logo",
                                                       pixels));
        const std::vector<uint8_t> headerBytes = mediatest::readFile(header), sourceBytes = mediatest::readFile(source);
        const std::string h(headerBytes.begin(), headerBytes.end()), s(sourceBytes.begin(), sourceBytes.end());
        // The header is compared as a whole, white space included, so any change to the generated
        // text has to be made here too. The library variant wraps everything in an outer namespace
        // whose closing brace has no newline after it.
        std::string expectedHeader = "#pragma once\n";
        expectedHeader += inLibrary ? "namespace zk\n{\n" : "";
        expectedHeader += "namespace icons\n{\n\textern const unsigned char* logo_png;\n\tconst int logo_size = " +
                          std::to_string(png.size()) + ";\n}\n";
        expectedHeader += inLibrary ? "}" : "";
        EXPECT_EQ(h, expectedHeader);

        const std::string include = std::string("#include \"") + (inLibrary ? "icon_zk.h" : "icon.h") + "\"\n";
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the source begins with the include line.
        EXPECT_EQ(s.rfind(include, 0), 0u);
        const std::string open = "static const unsigned char data[] = {\n";
        const size_t begin = s.find(open);
        const size_t end = s.find("\n};\n");
        // Both markers must be found before the text between them is cut out; npos in the
        // arithmetic below would give a meaningless range.
        ASSERT_NE(begin, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        Bytes embedded;
        std::stringstream list(s.substr(begin + open.size(), end - begin - open.size()));
        // Splits the array text at its commas. stoi skips white space before a number, so the way
        // the list is broken into lines does not matter, but an item without digits would throw
        // and fail the test.
        for (std::string item; std::getline(list, item, ',');)
            embedded.push_back(uint8_t(std::stoi(item)));
        EXPECT_EQ(embedded, png) << "exactly the PNG's bytes";
        EXPECT_NE(s.find("const unsigned char* icons::logo_png = (const unsigned char*) data;"), std::string::npos);
        // Only the library variant ends with the brace that closes the outer namespace. The size
        // is tested first because substr would throw if s.size() - 2 wrapped round on a shorter
        // text.
        EXPECT_EQ(s.size() >= 2 && s.substr(s.size() - 2) == "\n}", inLibrary);
    }
    EXPECT_FALSE(zk::ImageUtils::writeToPngAsCFiles(zk::File(mediatest::scratch().file("none/icon.h")),
                                                    zk::File(mediatest::scratch().file("icon2.cpp")), false, "icons",
                                                    "logo", pixels))
        << "a header that cannot be written is reported";
    // Here the header can be written and only the source fails, so success with the first file
    // must not hide failure with the second.
    EXPECT_FALSE(zk::ImageUtils::writeToPngAsCFiles(zk::File(mediatest::scratch().file("icon3.h")),
                                                    zk::File(mediatest::scratch().file("none/icon3.cpp")), false,
                                                    "icons", "logo", pixels))
        << "a source that cannot be written is reported";
}
