/*
 * Checks one texture at a time against what GL itself reports: its padded size, uploads and
 * readbacks, binding, ownership of the GL name, and the reference-counted handle. Most content
 * tests follow one path: create() with known bytes, getPixels() for the whole padded allocation,
 * then a comparison that steps through the two buffers with their different row lengths. Tests on
 * the fixture have a current GL context; size arithmetic, pixel writers and handle counting run
 * without one. Static switches changed by a test have to be set back, since the tests share one
 * process.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKTexture.h"

#include <squish.h>

#include <cmath>
#include <cstring>

namespace {

using zk::Texture;
using zk::TextureFormat;
using zk::TextureRef;

// Adds nothing to its base. It gives the tests that create textures a context and a suite name of
// their own.
class TextureTest : public zktest::GLContextTest
{
};

// Deterministic bytes: a gradient with noise, so that neighbouring blocks differ.
std::vector<uint8_t> pattern(size_t width, size_t height, size_t bpp, uint32_t seed)
{
    // Rows are packed without padding, width * bpp bytes each, which is the layout create() is
    // given.
    std::vector<uint8_t> bytes(width * height * bpp);
    uint32_t state = seed;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < bpp; ++c)
            {
                // A linear congruential step that wraps at 32 bits, so the same seed gives the
                // same bytes on every platform. Its upper bits are used below because the low bits
                // of such a generator repeat quickly.
                state = state * 1664525u + 1013904223u;
                // Gradient plus up to 63 of noise, wrapped to a byte. Pixel (10, 4), channel 1: 30
                // + 20 + 60 = 110, so the byte lies between 110 and 173.
                const uint32_t smooth = uint32_t((x * 3 + y * 5 + c * 60) & 0xFF);
                bytes[(y * width + x) * bpp + c] = uint8_t((smooth + ((state >> 24) & 0x3F)) & 0xFF);
            }
    return bytes;
}

// Normally a side is rounded up to a multiple of 64, after compressed formats have been rounded to
// 16. For DXT1, 720 is already 45 * 16 and then becomes 768. In power-of-two mode the next power
// is taken instead and the 64 no longer applies, so a side of 1 stays 1. Zero stays zero in both
// modes.
TEST(TextureSizes, HardwareSizesFollowPagesBlocksAndPowersOfTwo)
{
    const struct
    {
        uint64_t width, height;
        const TextureFormat& format;
        bool powerOfTwo;
        uint64_t hardwareWidth, hardwareHeight;
    } cases[] = {
        { 100, 50, Texture::RGBA8, false, 128, 64 },
        { 128, 64, Texture::RGBA8, false, 128, 64 },
        { 1920, 1080, Texture::DXT1_RGBA, false, 1920, 1088 }, // 1080 -> 1088 by 16, already whole pages
        { 1280, 720, Texture::DXT1_RGB, false, 1280, 768 },
        { 100, 1, Texture::DXT5_RGBA, false, 128, 64 },       // 100 -> 112 by 16, then a page
        { 1, 1, Texture::R8, false, 64, 64 },
        { 0, 0, Texture::RGBA8, false, 0, 0 },
        { 100, 128, Texture::RGBA8, true, 128, 128 },
        { 1920, 1080, Texture::DXT1_RGBA, true, 2048, 2048 },
        { 0, 1, Texture::RGBA8, true, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format.getName());
        // A static switch that the size functions read, so it has to be set before they are
        // called.
        Texture::FORCE_POWER_OF_TWO_TEXTURES = c.powerOfTwo;
        EXPECT_EQ(Texture::getExpectedHardwareWidth(c.width, c.format), c.hardwareWidth);
        EXPECT_EQ(Texture::getExpectedHardwareHeight(c.height, c.format), c.hardwareHeight);
    }
    // Back to the default, or later tests would get power-of-two storage. Only EXPECTs come before
    // this, so a failed case cannot skip it.
    Texture::FORCE_POWER_OF_TWO_TEXTURES = false;
    EXPECT_FALSE(Texture::canBeSparse(4096, 4096, Texture::RGBA8));
}

// The largest coordinate is the used share of the padded side: 100 / 128 = 0.78125. If there is
// padding, the clamped value lies half a texel further in, 0.5 / 128 less, so that filtering does
// not blend in the padding. A side that fills its storage keeps 1.0 for both.
TEST_F(TextureTest, CreatedTexturesReportTheirSizesAndCoordinates)
{
    const struct
    {
        uint64_t width, height;
        const TextureFormat& format;
        uint64_t hardwareWidth, hardwareHeight;
        // Bytes for the padded size, and 0 for uncompressed formats. DXT1 takes half a byte per
        // pixel: 1920 * 1088 / 2 = 1044480. DXT5 takes one: 64 * 64 = 4096.
        uint32_t compressedStorage;
        double maxU, clampedMaxU, maxV;
    } cases[] = {
        { 100, 50, Texture::RGBA8, 128, 64, 0, 0.78125, 0.78125 - 0.5 / 128, 50.0 / 64 },
        { 128, 64, Texture::RGBA8, 128, 64, 0, 1.0, 1.0, 1.0 },
        { 1920, 1080, Texture::DXT1_RGBA, 1920, 1088, 1044480, 1.0, 1.0, 1080.0 / 1088 },
        { 64, 64, Texture::DXT5_RGBA, 64, 64, 4096, 1.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format.getName());
        Texture t;
        ASSERT_TRUE(t.create(c.width, c.height, c.format));
        EXPECT_TRUE(t.isValid());
        EXPECT_EQ(t.getTarget(), uint32_t(GL_TEXTURE_2D));
        EXPECT_EQ(t.getWidth(), c.width);
        EXPECT_EQ(t.getHeight(), c.height);
        EXPECT_EQ(t.getHardwareWidth(), c.hardwareWidth);
        EXPECT_EQ(t.getHardwareHeight(), c.hardwareHeight);
        EXPECT_EQ(t.getCompressedStorageSize(), c.compressedStorage);
        // Compared exactly, which works because the widths divide into binary fractions. 1080 /
        // 1088 does not, so the V value gets a tolerance.
        EXPECT_EQ(t.getMaxU(), c.maxU);
        EXPECT_EQ(t.getClampedMaxU(), c.clampedMaxU);
        EXPECT_DOUBLE_EQ(t.getMaxV(), c.maxV);
        EXPECT_EQ(t.getVRAMSize(), c.hardwareWidth * c.hardwareHeight * c.format.getInternalBytesPerPixel());
        const zk::TVec4<float> mc = t.getMaxAndClamp();
        EXPECT_FLOAT_EQ(mc.x, float(c.maxU));
        EXPECT_FLOAT_EQ(mc.z, float(c.clampedMaxU));
        const zk::TVec4<float> scroll = t.buildScrollVector(0.25f, 0.5f);
        EXPECT_FLOAT_EQ(scroll.x, float(c.maxU));
        // For this target the scroll offsets come back as they were given, not scaled by the
        // largest coordinate. Rectangle textures differ, as the test of wrapped textures shows.
        EXPECT_FLOAT_EQ(scroll.z, 0.25f);
        EXPECT_FLOAT_EQ(scroll.w, 0.5f);
        // The storage GL made is the hardware size.
        GLint w = 0, h = 0;
        // The level queries read whatever is bound to the target, so the texture has to be bound
        // around them.
        t.startBind();
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        t.endBind();
        EXPECT_EQ(uint64_t(w), c.hardwareWidth);
        EXPECT_EQ(uint64_t(h), c.hardwareHeight);
    }
}

// Creation can fail because of the format or because of the size. In either case the texture must
// not report sizes for storage it does not have.
TEST_F(TextureTest, StorageGLRefusesFailsAndLeavesTheTextureEmpty)
{
    const struct
    {
        const char* what;
        uint64_t width, height;
        const TextureFormat& format;
    } cases[] = {
        { "compatibility-only float intensity", 64, 64, Texture::I16F },
        { "Apple 4:2:2", 64, 64, Texture::YCBCR_422 },
        { "wider than the driver allows", uint64_t(zk::GfxInfo::ZK_MAX_TEXTURE_SIZE) + 1, 16, Texture::RGBA8 },
        { "beyond a GL size", uint64_t(1) << 33, 16, Texture::RGBA8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zktest::LogCapture log;
        Texture t;
        const std::vector<uint8_t> data(64 * 64 * 4, 0x7F);
        // The buffer holds 64 x 64 pixels at four bytes. The wider cases pass null, as reading
        // their size from it would run past its end.
        EXPECT_FALSE(t.create(c.width <= 64 ? data.data() : nullptr, c.width, c.height, c.format));
        EXPECT_FALSE(t.isValid());
        EXPECT_EQ(t.getWidth(), 0u);
        EXPECT_EQ(t.getHardwareWidth(), 0u);
        EXPECT_TRUE(log.containsText("ERROR: Escaped from error in create(")) << c.what;
    }
    // A failed re-creation empties a texture that held storage.
    Texture t;
    ASSERT_TRUE(t.create(16, 16, Texture::RGBA8));
    // Same size as before, so only the format can be the cause of the failure.
    EXPECT_FALSE(t.create(16, 16, Texture::I16F));
    EXPECT_FALSE(t.isValid());
}

// Sizes are chosen around the multiple of 64: an exact fit, one pixel over, one line short, and
// very narrow ones. RGB8 at 37 wide has rows of 111 bytes, which is no multiple of GL's default
// row alignment of four, so a wrong alignment would shear the picture.
TEST_F(TextureTest, UncompressedDataIsUploadedAndThePaddingReadsTransparentBlack)
{
    const struct
    {
        const TextureFormat& format;
        uint64_t width, height;
    } cases[] = {
        { Texture::RGBA8, 100, 50 }, { Texture::RGBA8, 64, 64 }, { Texture::RGB8, 37, 65 },
        { Texture::R8, 65, 3 },      { Texture::RGBA16I, 70, 1 }, { Texture::RGB32I, 20, 30 }, // integer data
        { Texture::RGBA32F, 5, 70 }, { Texture::LA8, 64, 63 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.format.getName()) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const size_t bpp = c.format.getBytesPerPixel();
        std::vector<uint8_t> data = pattern(c.width, c.height, bpp, 7);
        // Random bytes can form NaNs, whose bits need not survive a round trip. Each float is
        // rebuilt from the first byte of its group as a value from 0 to 1, which comes back
        // unchanged.
        if (c.format == Texture::RGBA32F)
            for (size_t i = 0; i < data.size() / 4; ++i)
            {
                const float f = float(data[i * 4]) / 255.0f;
                std::memcpy(&data[i * 4], &f, 4);
            }
        Texture t;
        ASSERT_TRUE(t.create(data.data(), c.width, c.height, c.format));
        const std::vector<uint8_t> pixels = t.getPixels();
        ASSERT_EQ(pixels.size(), t.getHardwareWidth() * t.getHardwareHeight() * bpp);
        // Counted separately, so a failure shows whether the upload or the clearing of the padding
        // went wrong.
        size_t wrongContent = 0, wrongPadding = 0;
        for (size_t y = 0; y < t.getHardwareHeight(); ++y)
            for (size_t x = 0; x < t.getHardwareWidth(); ++x)
                for (size_t b = 0; b < bpp; ++b)
                {
                    // The readback uses the padded width and the data the logical one. For 37 x 65
                    // RGB8, pixel (36, 64) starts at (64 * 64 + 36) * 3 = 12396 here and at (64 *
                    // 37 + 36) * 3 = 7212 in the data.
                    const uint8_t got = pixels[(y * t.getHardwareWidth() + x) * bpp + b];
                    if (x < c.width && y < c.height)
                        wrongContent += got != data[(y * c.width + x) * bpp + b];
                    else
                        wrongPadding += got != 0;
                }
        EXPECT_EQ(wrongContent, 0u);
        EXPECT_EQ(wrongPadding, 0u);
    }
}

// The reference is decoded from the same blocks that are uploaded, not taken from the source
// pixels. Compression loss therefore does not count, and only differences between the two decoders
// remain.
TEST_F(TextureTest, CompressedBlocksReadBackAsLibsquishDecodesThem)
{
    const struct
    {
        const TextureFormat& format;
        int flags;
        size_t channels; // compared channels
        uint64_t width, height;
    } cases[] = {
        { Texture::DXT1_RGB, squish::kDxt1, 3, 64, 64 },    { Texture::DXT1_RGB, squish::kDxt1, 3, 1280, 720 },
        { Texture::DXT1_RGBA, squish::kDxt1, 3, 100, 52 },  { Texture::DXT5_RGBA, squish::kDxt5, 4, 64, 64 },
        { Texture::DXT5_RGBA, squish::kDxt5, 4, 1280, 720 }, { Texture::DXT5_RGBA, squish::kDxt5, 4, 100, 52 },
        // Sides that are not multiples of four: the last blocks are whole in the data.
        { Texture::DXT1_RGBA, squish::kDxt1, 3, 102, 54 },  { Texture::DXT1_RGB, squish::kDxt1, 3, 6, 3 },
        { Texture::DXT5_RGBA, squish::kDxt5, 4, 30, 10 },   { Texture::DXT5_RGBA, squish::kDxt5, 4, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.format.getName()) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> rgba = pattern(c.width, c.height, 4, 11);
        // DXT1 has at most one bit of alpha, and libsquish turns pixels with low alpha into
        // transparent ones. Full alpha keeps the blocks to plain colours, which is also why only
        // three channels are compared.
        if (c.flags == squish::kDxt1)
            for (size_t i = 3; i < rgba.size(); i += 4)
                rgba[i] = 255;
        const int w = int(c.width), h = int(c.height);
        // Counts started blocks. 102 x 54 in DXT1 has 26 x 14 blocks of 8 bytes, 2912 in all,
        // while half a byte per pixel would give only 2754. A 1 x 1 DXT5 picture still takes a
        // whole block of 16 bytes.
        std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(w, h, c.flags)));
        // The frame size counts pixels, not blocks: it is the blocks' size for whole blocks only.
        if (c.width % 4 == 0 && c.height % 4 == 0)
        {
            ASSERT_EQ(blocks.size(), Texture::getFrameSize(c.width, c.height, c.format));
        }
        // The quick colour fit will do, since its quality affects both sides of the comparison
        // alike.
        squish::CompressImage(rgba.data(), w, h, blocks.data(), c.flags | squish::kColourRangeFit);
        std::vector<uint8_t> reference(rgba.size());
        squish::DecompressImage(reference.data(), w, h, blocks.data(), c.flags);

        Texture t;
        ASSERT_TRUE(t.create(blocks.data(), c.width, c.height, c.format));
        const std::vector<uint8_t> pixels = t.getPixels();
        // Pixels read back have as many bytes as the format says, while libsquish writes four for
        // each pixel. The two offsets below therefore use different strides.
        const size_t bpp = c.format.getBytesPerPixel();
        ASSERT_EQ(pixels.size(), t.getHardwareWidth() * t.getHardwareHeight() * bpp);
        int worstColour = 0, worstAlpha = 0;
        for (size_t y = 0; y < c.height; ++y)
            for (size_t x = 0; x < c.width; ++x)
                for (size_t ch = 0; ch < c.channels; ++ch)
                {
                    const int d = std::abs(int(pixels[(y * t.getHardwareWidth() + x) * bpp + ch]) -
                                           int(reference[(y * c.width + x) * 4 + ch]));
                    (ch == 3 ? worstAlpha : worstColour) = std::max(ch == 3 ? worstAlpha : worstColour, d);
                }
        // The two decoders round the 1/3 and 2/3 colours apart by at most one. llvmpipe's
        // eight-value alpha ramp lands up to two above the exact sevenths libsquish computes
        // (endpoints 252 and 1 at index 7: 38 against 36).
        EXPECT_LE(worstColour, 1);
        EXPECT_LE(worstAlpha, 2);
    }
}

TEST_F(TextureTest, UpdateRegionsAndTheUnpackBuffer)
{
    Texture t;
    ASSERT_TRUE(t.create(64, 64, Texture::R8));
    const std::vector<uint8_t> zeros(64 * 64, 0);
    // Storage created without data has undefined content, so it is cleared before single regions
    // are checked.
    t.update(zeros.data(), 0, 0, 64, 64);
    // Width and height 0 reach the edges: 54 x 54 from (10, 10).
    const std::vector<uint8_t> ones(54 * 54, 1);
    EXPECT_TRUE(t.update(ones.data(), 10, 10, 0, 0));
    std::vector<uint8_t> pixels = t.getPixels();
    size_t wrong = 0;
    for (size_t y = 0; y < 64; ++y)
        for (size_t x = 0; x < 64; ++x)
            wrong += pixels[y * 64 + x] != ((x >= 10 && y >= 10) ? 1 : 0);
    EXPECT_EQ(wrong, 0u);

    // Without a pointer the bound unpack buffer is the source; without one nothing is read.
    zktest::LogCapture log;
    // This overload takes no pointer. With no unpack buffer bound it has to fail before GL is
    // asked to read from address 0.
    EXPECT_FALSE(t.update(0, 0, 4, 4));
    EXPECT_TRUE(log.containsText("No data and no pixel-unpack buffer"));
    GLuint pbo = 0;
    glGenBuffers(1, &pbo);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
    const std::vector<uint8_t> sevens(16, 7);
    // 16 bytes are exactly the 4 x 4 region at one byte per pixel.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, sevens.data(), GL_STREAM_DRAW);
    EXPECT_TRUE(t.update(0, 0, 4, 4));
    // Unbound before anything else is uploaded. While a buffer is bound, GL takes client pointers
    // as offsets into it.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &pbo);
    pixels = t.getPixels();
    EXPECT_EQ(pixels[0], 7);
    // The last pixel of the region is changed and the next one on the diagonal is not. That one
    // still has its 0, as the earlier update began at (10, 10).
    EXPECT_EQ(pixels[3 * 64 + 3], 7);
    EXPECT_EQ(pixels[4 * 64 + 4], 0);
}

// 100 x 50 is stored as 128 x 64, and sizes up to that change only the logical size. 129 no longer
// fits and gives 3 * 64 = 192.
TEST_F(TextureTest, ResizeWithinTheAllocationKeepsNameAndContent)
{
    Texture t;
    zktest::LogCapture log;
    // A texture without storage has no format to make new storage in, so there is nothing to
    // resize.
    EXPECT_FALSE(t.resize(10, 10));
    const std::vector<uint8_t> data = pattern(100, 50, 4, 3);
    ASSERT_TRUE(t.create(data.data(), 100, 50, Texture::RGBA8));
    const uint32_t name = t.getGLName();
    EXPECT_TRUE(t.resize(100, 50));
    EXPECT_TRUE(t.resize(20, 10));
    EXPECT_EQ(t.getGLName(), name);
    EXPECT_EQ(t.getWidth(), 20u);
    EXPECT_EQ(t.getHardwareWidth(), 128u);
    // The content is still there after shrinking, so no new storage was made behind the same name.
    EXPECT_EQ(t.getPixels()[0], data[0]);
    EXPECT_TRUE(t.resize(128, 64));
    EXPECT_EQ(t.getGLName(), name);
    // Beyond the allocation: new storage of the new size in the same format.
    EXPECT_TRUE(t.resize(129, 64));
    EXPECT_EQ(t.getHardwareWidth(), 192u);
    EXPECT_EQ(t.getFormat(), Texture::RGBA8);
    EXPECT_TRUE(t.isValid());
}

// A name created elsewhere can be wrapped in a Texture, which then describes it but leaves
// deleting it to its owner. A rectangle texture is used because its coordinates count texels
// instead of running from 0 to 1.
TEST_F(TextureTest, WrappedTexturesAreNeverDeleted)
{
    GLuint foreign = 0;
    glGenTextures(1, &foreign);
    // glGenTextures only reserves the name. The first bind makes it a texture and fixes its
    // target, and glIsTexture is false until then.
    glBindTexture(GL_TEXTURE_RECTANGLE, foreign);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 30, 20, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    {
        Texture wrapper;
        // With true as the last argument, neither release() below nor the destructor deletes the
        // name.
        wrapper.setGLData(zk::TextureGLInfo{ 30, 20, 30, 20, GL_TEXTURE_RECTANGLE, foreign }, GL_RGBA8, true);
        EXPECT_EQ(wrapper.getMaxU(), 30.0);
        EXPECT_EQ(wrapper.getMaxV(), 20.0);
        const zk::TVec4<float> scroll = wrapper.buildScrollVector(0.5f, 0.25f);
        EXPECT_FLOAT_EQ(scroll.x, 30.0f);
        // Here the offsets are scaled to texels: 0.5 * 30 = 15 and 0.25 * 20 = 5.
        EXPECT_FLOAT_EQ(scroll.z, 15.0f);
        EXPECT_FLOAT_EQ(scroll.w, 5.0f);
        EXPECT_EQ(wrapper.getFormat().getInternalFormat(), GL_RGBA8);
        EXPECT_EQ(wrapper.getCompressedStorageSize(), 0u);
        uint64_t w = 0, hw = 0;
        int64_t internal = 0;
        uint32_t name = 0;
        // Values that are not wanted are passed as null, here the two heights.
        wrapper.getGLData(&w, nullptr, &hw, nullptr, &internal, &name);
        EXPECT_EQ(w, 30u);
        EXPECT_EQ(hw, 30u);
        EXPECT_EQ(internal, GL_RGBA8);
        EXPECT_EQ(name, foreign);
        wrapper.release();
        EXPECT_TRUE(glIsTexture(foreign));
        // Wrapped once more, through the overload with separate arguments, so that the destructor
        // has a foreign name to leave alone as well.
        wrapper.setGLData(30, 20, 30, 20, GL_TEXTURE_RECTANGLE, foreign, GL_RGBA8, true);
    }
    EXPECT_TRUE(glIsTexture(foreign));
    // The test made the name, so it also has to delete it.
    glDeleteTextures(1, &foreign);

    // An owned texture's name dies with it.
    GLuint owned = 0;
    {
        Texture t;
        ASSERT_TRUE(t.create(8, 8, Texture::RGBA8));
        // Copied out, because the texture cannot be asked once it is gone.
        owned = t.getGLName();
        EXPECT_TRUE(glIsTexture(owned));
    }
    EXPECT_FALSE(glIsTexture(owned));
}

TEST_F(TextureTest, BindingsNestAndSwizzlesFollowTheFormat)
{
    Texture a, b;
    ASSERT_TRUE(a.create(8, 8, Texture::A8));
    ASSERT_TRUE(b.create(8, 8, Texture::LA8));
    auto bound = [] {
        GLint n = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &n);
        return GLuint(n);
    };
    // A known start, so that 0 at the end proves the earlier binding was restored.
    glBindTexture(GL_TEXTURE_2D, 0);
    // Each startBind() remembers what was bound before and its endBind() puts that back. Nested
    // pairs therefore have to be closed in reverse order: b gives way to a, and a to 0.
    a.startBind();
    b.startBind();
    EXPECT_EQ(bound(), b.getGLName());
    b.endBind();
    EXPECT_EQ(bound(), a.getGLName());
    a.endBind();
    EXPECT_EQ(bound(), 0u);

    const struct
    {
        const TextureFormat& format;
        // Where red, green, blue and alpha are read from. Core GL has no alpha or luminance
        // formats, so A8 keeps its value in red and reads as (0, 0, 0, red). LA formats keep
        // luminance in red and alpha in green.
        GLint swizzle[4];
    } cases[] = {
        { Texture::R8, { GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA } },
        { Texture::I8, { GL_RED, GL_RED, GL_RED, GL_RED } },
        { Texture::I16I, { GL_RED, GL_RED, GL_RED, GL_RED } },
        { Texture::A8, { GL_ZERO, GL_ZERO, GL_ZERO, GL_RED } },
        { Texture::LA8, { GL_RED, GL_RED, GL_RED, GL_GREEN } },
        { Texture::LA16, { GL_RED, GL_RED, GL_RED, GL_GREEN } },
    };
    for (const auto& c : cases)
    {
        Texture t;
        ASSERT_TRUE(t.create(4, 4, c.format));
        GLint swizzle[4] = {};
        t.startBind();
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        t.endBind();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(swizzle[i], c.swizzle[i]) << c.format.getName() << " channel " << i;
    }
}

// Two clear colours tell the two grabs apart: magenta for the whole logical size, then green for a
// 2 x 2 corner.
TEST_F(TextureTest, GrabbingTheFramebufferCopiesItsPixels)
{
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Texture t;
    const std::vector<uint8_t> zeros(16 * 8 * 4, 0);
    ASSERT_TRUE(t.create(zeros.data(), 16, 8, Texture::RGBA8));
    EXPECT_TRUE(t.grabFrameBuffer(true));
    std::vector<uint8_t> pixels = t.getPixels();
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    // The last pixel of 16 x 8. Rows are 64 pixels long in the readback, so column 15 of row 7 is
    // pixel 463 and its blue byte is 1854.
    EXPECT_EQ(pixels[(7 * 64 + 15) * 4 + 2], 255);
    EXPECT_EQ(pixels[(7 * 64 + 16) * 4 + 2], 0); // outside the logical size
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(t.grabFrameBuffer(0, 0, 2, 2));
    pixels = t.getPixels();
    EXPECT_EQ(pixels[1], 255);
    // First pixel of row 2, just past the 2 x 2 region. Its green byte is still the 0 of the
    // magenta grab.
    EXPECT_EQ(pixels[(2 * 64) * 4 + 1], 0);
}

// The first two writers take values from 0 to 255 and the next two from 0 to 1. Both cut off the
// fraction: 200.7 becomes 200, and 0.5 * 255 = 127.5 becomes 127. Out of range, 2 is limited to
// 255, and -1 and NaN become 0.
TEST(PixelWriters, EachWriterStoresItsLayout)
{
    const struct
    {
        const char* name;
        zk::PixelWriter writer;
        float r, g, b, a;
        // Bytes in memory order. A8R8G8B8 puts blue first, B8G8R8A8 puts red first, and both end
        // with alpha.
        std::vector<uint8_t> expected;
    } cases[] = {
        { "R8", zk::pixelR8, 200.7f, 0, 0, 0, { 200 } },
        { "R8G8B8", zk::pixelR8G8B8, 10.9f, 20, 30, 0, { 30, 20, 10 } },
        { "A8R8G8B8", zk::pixelA8R8G8B8, 1.0f, 0.5f, 0.0f, 0.25f, { 0, 127, 255, 63 } },
        { "B8G8R8A8", zk::pixelB8G8R8A8, 1.0f, 0.5f, 0.0f, 0.25f, { 255, 127, 0, 63 } },
        { "A8R8G8B8 out of range", zk::pixelA8R8G8B8, 2.0f, -1.0f, NAN, 1.0f, { 0, 0, 255, 255 } },
    };
    for (const auto& c : cases)
    {
        // Column 3, row 2, slice 1 of a buffer with 40-byte rows and 200-byte slices.
        std::vector<uint8_t> buffer(400, 0xEE);
        c.writer(buffer.data(), 3, 2, 1, 40, 200, c.r, c.g, c.b, c.a);
        // Slice, row, then column: 200 + 80 + 3 * 4 = 292 for a four-byte pixel. Every other byte
        // must still be 0xEE, so a write to the wrong place is found too.
        const size_t at = 200 + 2 * 40 + 3 * c.expected.size();
        for (size_t i = 0; i < buffer.size(); ++i)
        {
            const bool inside = i >= at && i < at + c.expected.size();
            EXPECT_EQ(buffer[i], inside ? c.expected[i - at] : 0xEE) << c.name << " byte " << i;
        }
    }
    std::vector<float> floats(64, -1.0f);
    // Row and slice lengths are in bytes also for floats. Row 1 at 32 bytes plus column 1 at 4
    // bytes is byte 36, which is float 9.
    zk::pixelR32F(floats.data(), 1, 1, 0, 32, 0, 0.5f, 0, 0, 0);
    EXPECT_EQ(floats[9], 0.5f);
    // Slice 1 at 128 bytes plus one 16-byte pixel is byte 144, so the pixel covers floats 36 to 39
    // and float 40 stays untouched.
    zk::pixelA32B32G32R32F(floats.data(), 1, 0, 1, 0, 128, 1, 2, 3, 4);
    EXPECT_EQ(floats[36], 1.0f);
    EXPECT_EQ(floats[39], 4.0f);
    EXPECT_EQ(floats[40], -1.0f);
}

TEST_F(TextureTest, TheWriterFollowsTheFormat)
{
    const struct
    {
        const TextureFormat& format;
        // Null for a format whose pixels cannot be written one by one, here a block-compressed
        // one.
        zk::PixelWriter writer;
    } cases[] = {
        { Texture::R8, zk::pixelR8 },         { Texture::I8, zk::pixelR8 },
        { Texture::RGB8, zk::pixelR8G8B8 },   { Texture::RGBA8, zk::pixelA8R8G8B8 },
        { Texture::BGRA8, zk::pixelB8G8R8A8 }, { Texture::R32F, zk::pixelR32F },
        { Texture::RGBA32F, zk::pixelA32B32G32R32F }, { Texture::DXT1_RGB, nullptr },
    };
    for (const auto& c : cases)
    {
        Texture t;
        ASSERT_TRUE(t.create(4, 4, c.format));
        EXPECT_EQ(t.getPixelWriter(), c.writer) << c.format.getName();
    }
    // A format without a writer keeps the one the texture had.
    Texture t;
    ASSERT_TRUE(t.create(4, 4, Texture::RGBA8));
    // Created again in the same object. A null writer is seen only on a texture that never had
    // another, so a caller cannot tell from it whether the current format has one.
    ASSERT_TRUE(t.create(4, 4, Texture::LA8));
    EXPECT_EQ(t.getPixelWriter(), zk::pixelA8R8G8B8);
}

TEST_F(TextureTest, MatricesAndRandomTextures)
{
    Texture t;
    const zk::Matrix4x4 m = t.buildMatrix(10, 20, 2, 3);
    // The matrix scales first and then moves: 1 * 2 + 10 = 12 and 1 * 3 + 20 = 23.
    const zk::TVec4<float> p = m * zk::TVec4<float>(1, 1, 0, 1);
    EXPECT_FLOAT_EQ(p.x, 12.0f);
    EXPECT_FLOAT_EQ(p.y, 23.0f);

    ASSERT_NE(context().getRenderer(), nullptr);
    zk::Renderer& renderer = *context().getRenderer();
    // A zero side gives an empty handle.
    EXPECT_FALSE(Texture::createRandom(renderer, 0, 16));
    TextureRef random = Texture::createRandom(renderer, 16, 8);
    ASSERT_TRUE(random);
    EXPECT_EQ(random->getFormat(), Texture::RGBA8);
    EXPECT_EQ(random->getWidth(), 16u);
    // The caller gets the sole reference, so dropping it releases the texture.
    EXPECT_EQ(random.getRefCount(), 1);
}

TEST(TextureRefs, TheLastHandleRunsTheReleaseOnce)
{
    // Lives on the stack, so the handles need a release function that does not delete it. Here it
    // only records the call.
    Texture texture;
    int releases = 0;
    Texture* released = nullptr;
    TextureRef a(&texture, [&](Texture* t) {
        ++releases;
        released = t;
    });
    TextureRef b = a;
    EXPECT_EQ(a.getRefCount(), 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, &texture);
    a.reset();
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(a.getRefCount(), 0);
    // A move hands the reference over without adding one: b is left empty and the count is 1, as a
    // was reset before.
    TextureRef c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c.getRefCount(), 1);
    c.reset();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(released, &texture);

    // Empty handles compare equal to each other and to null.
    TextureRef empty, fromNull(nullptr);
    EXPECT_EQ(empty, fromNull);
    EXPECT_EQ(empty, static_cast<Texture*>(nullptr));
    EXPECT_NE(empty, &texture);
    // A release function runs also for a null texture; without one nothing happens.
    int nullReleases = 0;
    {
        // Counts only calls that receive null, so it checks the argument as well as the call.
        TextureRef n(nullptr, [&](Texture* t) { nullReleases += t == nullptr; });
        // With no release function, the end of the scope leaves the stack texture alone.
        TextureRef plain(&texture, nullptr);
    }
    EXPECT_EQ(nullReleases, 1);
}

} // namespace
