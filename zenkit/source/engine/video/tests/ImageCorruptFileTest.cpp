// Damaged PNG and TIFF files: one good file of each, a table of named damages, and for each a null
// image with the named cause and libpng's or libtiff's own words (ASan watches every read).
#include "ImageTestSupport.h"

#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/images/tiff/ZKTIFFImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>

using namespace imagetest;
using zk::ImageResult;

namespace {

// Damages valid PNG and TIFF files held in memory, decodes each one and compares the reported
// status with the one the table row expects. The PNG helpers walk the chunk list to find a field
// and recompute the checksum after an edit, so that the decoder gets past the CRC to the damaged
// value itself. The TIFF damages overwrite header bytes, directory entries or strip bytes, where
// no such checksum has to be mended. A row that expects Ok must also give an image; all others
// must give null and a message.
struct Chunk
{
    size_t offset; // of the length field
    // Counts the data alone; the whole chunk is 12 bytes longer (length, type and CRC, four bytes
    // each).
    uint32_t length;
    std::string type;
};

// Reads four bytes without a bounds check, so o + 4 must not exceed the size.
uint32_t be32(const Bytes& b, size_t o)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit after a shift by 24.
    return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3];
}

// Overwrites in place and never grows the vector; the four bytes must exist already.
void putBe32(Bytes& b, size_t o, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[o + i] = uint8_t(v >> (24 - 8 * i));
}

// Hops from length field to length field without checking any CRC, so it also works on files that
// are damaged already.
std::vector<Chunk> chunksOf(const Bytes& png)
{
    std::vector<Chunk> out;
    // Starts behind the 8-byte signature. 12 bytes is the smallest possible chunk, so the length
    // and type reads below stay inside the file.
    for (size_t o = 8; o + 12 <= png.size();)
    {
        const uint32_t length = be32(png, o);
        out.push_back({ o, length, std::string(png.begin() + o + 4, png.begin() + o + 8) });
        // Widened before it is added, so that a huge claimed length moves o past the end and stops
        // the loop. The chunk that claims it is still listed.
        o += 12 + size_t(length);
    }
    return out;
}

// Finds the first chunk of a type. The reference points into a static list that the next call
// replaces, so callers copy the Chunk or use it within the same expression.
const Chunk& chunk(const Bytes& png, const std::string& type)
{
    static std::vector<Chunk> chunks;
    // Parsed anew on each call, because the damages change lengths and sizes between calls.
    chunks = chunksOf(png);
    for (const Chunk& c : chunks)
        if (c.type == type)
            return c;
    static const Chunk none{ 0, 0, "" };
    return none;
}

// Expects a Chunk that still matches the file. For an IHDR at offset 8 with 13 data bytes, the CRC
// is written at 8 + 8 + 13 = 29.
void fixCrc(Bytes& png, const Chunk& c)
{
    // A PNG checksum covers the type and the data but not the length field, hence the start at + 4
    // and the 4 extra bytes.
    const uint32_t crc = uint32_t(crc32(0, png.data() + c.offset + 4, uInt(c.length + 4)));
    putBe32(png, c.offset + 8 + c.length, crc);
}

// Changes bytes of a chunk's data and gives the chunk a correct checksum again.
void editChunk(Bytes& png, const std::string& type, size_t at, const Bytes& values)
{
    // A copy, which stays right during the edit since overwriting data neither moves nor resizes
    // the chunk. In IHDR, at is 0 for the width, 4 for the height, 8 for the bit depth, 9 for the
    // colour type and 12 for the interlace method.
    const Chunk c = chunk(png, type);
    for (size_t i = 0; i < values.size(); ++i)
        png[c.offset + 8 + at + i] = values[i];
    fixCrc(png, c);
}

Bytes be32Bytes(uint32_t v)
{
    return { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) };
}

// Encodes through the engine's own PNG writer: 16 x 8 pixels of 4 bytes, 512 bytes in a pattern
// that wraps at 256.
Bytes goodPng()
{
    Bytes rows(16 * 8 * 4);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i * 7);
    std::ostringstream out;
    zk::writePixelsToStream(rows.data(), 16, 8, 4, out);
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

// The order matters: the TIFF test uses the enumerator's number as the index into its bases array.
enum class Base
{
    Plain,    // 16-bit RGBA, 12 x 8, one strip
    Deflated, // the same, deflated
    Grey,     // 16-bit grey, 12 x 8, one strip: every tag fits its directory entry
};

Bytes goodTiff(Base base)
{
    TiffRecipe s;
    s.width = 12;
    s.height = 8;
    s.bits = 16;
    // With one sample, BitsPerSample is a single value stored inside its entry, where
    // patchTagValue can reach it. Four 16-bit values need 8 bytes and are stored elsewhere, with
    // only their offset in the entry.
    s.spp = base == Base::Grey ? 1 : 4;
    s.photometric = base == Base::Grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    if (base != Base::Grey)
        s.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_UNASSALPHA };
    // Equal to the height, so there is one strip, and its offset and byte count are single values
    // that a patch can replace.
    s.rowsPerStrip = 8;
    s.compression = base == Base::Deflated ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE;
    // Two bytes per sample: 768 bytes for RGBA, 192 for grey.
    for (size_t i = 0; i < size_t(12) * 8 * s.spp * 2; ++i)
        s.samples.push_back(uint8_t(i * 13 + i / 7));
    return writeTiff(s);
}

// Reads all four value bytes whatever the entry's type, lowest byte first, and gives 0 when the
// tag is absent.
uint32_t tagValue(const Bytes& tiff, uint16_t tag)
{
    const size_t e = findTag(tiff, tag);
    return e ? uint32_t(tiff[e + 8] | tiff[e + 9] << 8 | tiff[e + 10] << 16 | uint32_t(tiff[e + 11]) << 24) : 0;
}

struct Damage
{
    const char* name;
    // Works in place on a private copy of the good file, and may shrink, extend or replace it.
    std::function<void(Bytes&)> apply;
    ImageResult expected;
};

} // namespace

TEST(ImageCorruptFiles, PngDamagesGiveNamedErrors)
{
    const Bytes good = goodPng();
    ASSERT_FALSE(good.empty());
    // The minimum keeps a cut from lengthening the file, which resize would do with zeros.
    const auto cut = [](size_t n) { return [n](Bytes& b) { b.resize(std::min(n, b.size())); }; };
    // The inner lambda captures by value because it runs long after this call has returned. Each
    // edit renews the IHDR checksum, so the claimed size is what gets judged.
    const auto claimSize = [](uint32_t width, uint32_t height) {
        return [width, height](Bytes& b) {
            editChunk(b, "IHDR", 0, be32Bytes(width));
            editChunk(b, "IHDR", 4, be32Bytes(height));
        };
    };
    // A cut at 20 leaves the signature and 12 of the 25 IHDR bytes: length, type and width. The
    // bad header checksum flips a byte just behind the 13 data bytes.
    const Damage damages[] = {
        { "nothing", [](Bytes& b) { b.clear(); }, ImageResult::NotThisFormat },
        { "not a PNG", [](Bytes& b) { b[1] = 'X'; }, ImageResult::NotThisFormat },
        { "signature only", cut(8), ImageResult::Truncated },
        { "cut in the header", cut(20), ImageResult::Truncated },
        { "cut in the image data",
          [](Bytes& b) {
              const Chunk c = chunk(b, "IDAT");
              b.resize(c.offset + 8 + c.length / 2);
          },
          ImageResult::Truncated },
        { "cut before the end chunk", [](Bytes& b) { b.resize(chunk(b, "IEND").offset); }, ImageResult::Truncated },
        { "bad header checksum", [](Bytes& b) { b[chunk(b, "IHDR").offset + 8 + 13] ^= 0x55; }, ImageResult::Corrupt },
        { "bad image data checksum",
          [](Bytes& b) {
              const Chunk c = chunk(b, "IDAT");
              // The first byte behind the data belongs to the stored CRC, so the image data itself
              // stays intact.
              b[c.offset + 8 + c.length] ^= 0x01;
          },
          ImageResult::Corrupt },
        { "damaged compressed data",
          [](Bytes& b) {
              const Chunk c = chunk(b, "IDAT");
              // Skips the 2-byte zlib header, so that the damage lies in the deflate stream behind
              // it.
              for (size_t i = 2; i < c.length; i += 3)
                  b[c.offset + 8 + i] ^= 0xA5;
              // With a matching CRC the chunk is accepted, and the fault only appears while
              // inflating.
              fixCrc(b, c);
          },
          ImageResult::Corrupt },
        { "width 0", [](Bytes& b) { editChunk(b, "IHDR", 0, be32Bytes(0)); }, ImageResult::Corrupt },
        { "width 2^31 - 1", [](Bytes& b) { editChunk(b, "IHDR", 0, be32Bytes(0x7FFFFFFF)); }, ImageResult::TooLarge },
        { "40000 x 40000", claimSize(40000, 40000), ImageResult::TooLarge },
        // Beyond the pixel limit before anything is read.
        { "30000 x 30000", claimSize(30000, 30000), ImageResult::TooLarge },
        // Within the limits, but no deflate stream of this length can hold 768 MB: refused before
        // anything is allocated.
        { "16000 x 16000", claimSize(16000, 16000), ImageResult::Truncated },
        { "bit depth 3", [](Bytes& b) { editChunk(b, "IHDR", 8, { 3 }); }, ImageResult::Corrupt },
        { "colour type 5", [](Bytes& b) { editChunk(b, "IHDR", 9, { 5 }); }, ImageResult::Corrupt },
        { "palette without colours", [](Bytes& b) { editChunk(b, "IHDR", 9, { 3 }); }, ImageResult::Corrupt },
        { "unknown interlace", [](Bytes& b) { editChunk(b, "IHDR", 12, { 7 }); }, ImageResult::Corrupt },
        { "image data chunk longer than the file",
          [](Bytes& b) { putBe32(b, chunk(b, "IDAT").offset, 0x7FFFFF00); }, ImageResult::Truncated },
        { "bytes after the end chunk are ignored", [](Bytes& b) { b.insert(b.end(), 100, 0xEE); }, ImageResult::Ok },
    };
    for (const Damage& d : damages)
    {
        // A fresh copy for each row, so damages never add up.
        Bytes file = good;
        d.apply(file);
        zk::ImageStatus status;
        std::unique_ptr<zk::Pixels> p(zk::PNGImageFormat::pixelsFromMemory(file.data(), int(file.size()), &status));
        EXPECT_EQ(status.result, d.expected) << d.name << ": " << status.toString();
        EXPECT_EQ(p != nullptr, d.expected == ImageResult::Ok) << d.name;
        if (d.expected != ImageResult::Ok)
        {
            // Any wording passes; only an empty message fails.
            EXPECT_FALSE(status.message.empty()) << d.name;
        }
    }
}

TEST(ImageCorruptFiles, TiffDamagesGiveNamedErrors)
{
    // Same order as the enumerators of Base.
    const Bytes bases[] = { goodTiff(Base::Plain), goodTiff(Base::Deflated), goodTiff(Base::Grey) };
    for (const Bytes& b : bases)
        ASSERT_FALSE(b.empty());
    // A failed ASSERT_TRUE leaves only the lambda: the row is reported and the loop goes on with
    // the unpatched file.
    const auto patch = [](uint16_t tag, uint32_t value) {
        return [tag, value](Bytes& b) { ASSERT_TRUE(patchTagValue(b, tag, value)) << tag; };
    };
    // The size a directory claims, in one strip.
    const auto claim = [](uint32_t width, uint32_t height) {
        // Strip offset and byte count keep their old values, so the claim outgrows the data. Sizes
        // must stay below 65536, as only two bytes are written into a SHORT entry.
        return [width, height](Bytes& b) {
            patchTagValue(b, TIFFTAG_IMAGEWIDTH, width);
            patchTagValue(b, TIFFTAG_IMAGELENGTH, height);
            patchTagValue(b, TIFFTAG_ROWSPERSTRIP, height);
        };
    };
    struct TiffDamage
    {
        Damage damage;
        Base base;
    };
    const Base plain = Base::Plain, deflated = Base::Deflated, grey = Base::Grey;
    // Bytes 2 and 3 hold the version number and bytes 4 to 7 the directory's offset. A file of 8
    // bytes is a whole header whose directory is gone, and F0 FF FF 0F reads as offset 0x0FFFFFF0.
    const TiffDamage damages[] = {
        { { "nothing", [](Bytes& b) { b.clear(); }, ImageResult::NotThisFormat }, plain },
        { { "not a TIFF", [](Bytes& b) { b[2] = 0x2B, b[3] = 0x7F; }, ImageResult::NotThisFormat }, plain },
        { { "7 bytes", [](Bytes& b) { b.resize(7); }, ImageResult::Truncated }, plain },
        { { "header only", [](Bytes& b) { b.resize(8); }, ImageResult::Corrupt }, plain },
        { { "cut before the directory", [](Bytes& b) { b.resize(b.size() / 2); }, ImageResult::Corrupt }, plain },
        { { "directory past the end", [](Bytes& b) { b[4] = 0xF0, b[5] = 0xFF, b[6] = 0xFF, b[7] = 0x0F; },
            ImageResult::Corrupt },
          plain },
        { { "cut in the strip",
            [](Bytes& b) {
                // libtiff writes the strip before the directory: put the directory first, then
                // half of the strip, so that only image data is missing.
                const uint32_t strip = tagValue(b, TIFFTAG_STRIPOFFSETS);
                const uint32_t length = tagValue(b, TIFFTAG_STRIPBYTECOUNTS);
                const uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
                Bytes out(b.begin(), b.begin() + 8);
                // The directory will follow the 8-byte header directly.
                out[4] = 8, out[5] = out[6] = out[7] = 0;
                // Moving the directory is only possible with the grey base: entries that pointed
                // to values elsewhere would keep their old offsets.
                out.insert(out.end(), b.begin() + ifd, b.end());
                const uint32_t moved = uint32_t(out.size());
                // 96 of the 192 bytes, while the byte count in the directory still says 192.
                out.insert(out.end(), b.begin() + strip, b.begin() + strip + length / 2);
                b = out;
                // Must follow the assignment, since findTag looks for the entry through the new
                // directory offset.
                patchTagValue(b, TIFFTAG_STRIPOFFSETS, moved);
            },
            ImageResult::Truncated },
          grey },
        { { "strip past the end", patch(TIFFTAG_STRIPOFFSETS, 0x00FFFFFF), ImageResult::Truncated }, plain },
        // libtiff takes a zero count of an uncompressed strip as missing and works it out.
        { { "strip of no bytes", patch(TIFFTAG_STRIPBYTECOUNTS, 0), ImageResult::Ok }, plain },
        { { "strip longer than the file", patch(TIFFTAG_STRIPBYTECOUNTS, 0x0FFFFFFF), ImageResult::Truncated },
          deflated },
        { { "damaged compressed strip",
            [](Bytes& b) {
                const uint32_t strip = tagValue(b, TIFFTAG_STRIPOFFSETS);
                const uint32_t length = tagValue(b, TIFFTAG_STRIPBYTECOUNTS);
                // Leaves the 2-byte zlib header alone, as in the PNG case.
                for (uint32_t i = 2; i < length; i += 2)
                    b[strip + i] ^= 0x5A;
            },
            ImageResult::Corrupt },
          deflated },
        { { "unknown compression", patch(TIFFTAG_COMPRESSION, 12345), ImageResult::Corrupt }, plain },
        { { "width 40000", patch(TIFFTAG_IMAGEWIDTH, 40000), ImageResult::TooLarge }, plain },
        { { "30000 x 30000", claim(30000, 30000), ImageResult::TooLarge }, plain },
        // Within the limits (16000 x 16000 x 8 bytes is 2 GB), but the file holds a few hundred
        // bytes of image: refused before anything is allocated.
        { { "16000 x 16000", claim(16000, 16000), ImageResult::Truncated }, plain },
        { { "16000 x 16000 deflated", claim(16000, 16000), ImageResult::Truncated }, deflated },
        // One row beyond the default limit of 16384 a side.
        { { "16384 x 16385", claim(16384, 16385), ImageResult::TooLarge }, plain },
        { { "no samples", patch(TIFFTAG_SAMPLESPERPIXEL, 0), ImageResult::Corrupt }, grey },
        { { "bits per sample 0", patch(TIFFTAG_BITSPERSAMPLE, 0), ImageResult::Corrupt }, grey },
        { { "rows per strip 0", patch(TIFFTAG_ROWSPERSTRIP, 0), ImageResult::Corrupt }, plain },
    };
    for (const TiffDamage& t : damages)
    {
        const Damage& d = t.damage;
        Bytes file = bases[int(t.base)];
        d.apply(file);
        zk::ImageStatus status;
        uint32_t alphaType = 0;
        std::unique_ptr<zk::Pixels> p(
            zk::TIFFImageFormat::pixelsFromMemory(file.data(), file.size(), false, &alphaType, &status));
        EXPECT_EQ(status.result, d.expected) << d.name << ": " << status.toString();
        EXPECT_EQ(p != nullptr, d.expected == ImageResult::Ok) << d.name;
        if (d.expected != ImageResult::Ok)
        {
            EXPECT_FALSE(status.message.empty()) << d.name;
        }
    }
}
