/*
 * Runs HardwareBuffer and Texture2DArray against a real GL context and asks GL itself, or reads
 * the data back, to see what they did. Both follow one order: init gives the object storage, and
 * updates and mappings work only after that. startBind and endBind enclose each direct GL query,
 * so it reaches the object under test and leaves the earlier binding in place. Formats come from
 * zk::Texture, while filters, wraps and the format registry come from zktemp::Texture.
 */
#include "core/tests/LogCapture.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKHardwareBuffer.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureArray.h"

#include <cstring>

namespace {

using zk::HardwareBuffer;
using zk::Texture;
using zktemp::Texture2DArray;

class HardwareBufferTest : public zktest::GLContextTest
{
protected:
    // Copies the whole buffer out through a read-only mapping. It has to unmap before returning,
    // because GL refuses updates to a mapped buffer and the callers write again afterwards. If the
    // mapping fails, the result is all zeros.
    static std::vector<uint8_t> contents(HardwareBuffer& buffer)
    {
        std::vector<uint8_t> bytes(buffer.getSize());
        const void* mapped = buffer.map(true, false);
        if (mapped)
        {
            std::memcpy(bytes.data(), mapped, bytes.size());
            buffer.unmap();
        }
        return bytes;
    }
};

TEST_F(HardwareBufferTest, UsageValuesAllocateTheirGLUsage)
{
    const struct
    {
        // A plain int, so that the cast can also produce values beyond the six usages. Those, 6, 7
        // and -1, must fall back to GL_STATIC_DRAW.
        int usage;
        GLenum gl;
    } cases[] = {
        { 0, GL_STATIC_DRAW },  { 1, GL_DYNAMIC_DRAW }, { 2, GL_STREAM_DRAW }, { 3, GL_STATIC_READ },
        { 4, GL_DYNAMIC_READ }, { 5, GL_STREAM_READ },  { 6, GL_STATIC_DRAW }, { 7, GL_STATIC_DRAW },
        { -1, GL_STATIC_DRAW },
    };
    for (const auto& c : cases)
    {
        HardwareBuffer buffer(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING);
        ASSERT_TRUE(buffer.init(static_cast<zk::HardwareBufferUsage>(c.usage), 64, nullptr));
        // The queries below read whatever is bound to GL_ARRAY_BUFFER, so this buffer has to be
        // bound around them.
        buffer.startBind();
        GLint usage = 0, size = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        buffer.endBind();
        EXPECT_EQ(GLenum(usage), c.gl) << "usage " << c.usage;
        EXPECT_EQ(size, 64);
    }
}

TEST_F(HardwareBufferTest, UpdatesStayInsideTheBuffer)
{
    HardwareBuffer buffer(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING);
    // The source is longer than the 64 byte buffer, so even the 65 byte request stays inside it.
    // Its values run from 1 to 96 and are never 0, so a written byte always differs from the
    // cleared background.
    std::vector<uint8_t> bytes(96);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    EXPECT_FALSE(buffer.update(4, bytes.data())); // no storage yet
    ASSERT_TRUE(buffer.init(zk::HBU_DYNAMIC_DRAW, 64, nullptr));
    // Storage created from a null pointer has undefined contents, so the zeros are uploaded
    // explicitly.
    const std::vector<uint8_t> zeros(64, 0);
    ASSERT_TRUE(buffer.update(64, zeros.data()));

    // The rows sit on both sides of the limit, offset + size <= 64. In the last one the sum wraps:
    // 2^64 - 4 plus 8 is 4 in 64 bits, so a check of the plain sum would let it through.
    const struct
    {
        const char* what;
        uint64_t offset, size;
        bool accepted;
    } cases[] = {
        { "the whole buffer", 0, 64, true },
        { "the last 8 bytes", 56, 8, true },
        { "nothing at the end", 64, 0, true },
        { "one byte too many", 0, 65, false },
        { "in range by size but running past the end", 60, 8, false },
        { "an offset past the end", 65, 0, false },
        { "a wrapping offset", ~uint64_t(0) - 3, 8, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears what the previous case wrote, so that each comparison sees one update only.
        ASSERT_TRUE(buffer.update(64, zeros.data()));
        EXPECT_EQ(buffer.update(c.offset, c.size, bytes.data()), c.accepted);
        const std::vector<uint8_t> now = contents(buffer);
        for (size_t i = 0; i < now.size(); ++i)
        {
            // For offset 56 and size 8, bytes 56 to 63 must hold 1 to 8 and the rest 0. Testing
            // c.accepted first keeps the wrapping offset out of the arithmetic, and a rejected
            // update must leave every byte at 0.
            const bool written = c.accepted && i >= c.offset && i < c.offset + c.size;
            ASSERT_EQ(now[i], written ? bytes[i - c.offset] : 0) << "byte " << i;
        }
    }

    // GL refuses to write a mapped buffer: that is a failure, not a success.
    zktest::LogCapture log;
    ASSERT_NE(buffer.map(false, true), nullptr);
    EXPECT_FALSE(buffer.update(8, bytes.data()));
    // The mapping has to end before the buffer can be used normally again.
    buffer.unmap();
    EXPECT_TRUE(log.containsText("ERROR: Escaped from error in update("));
}

TEST_F(HardwareBufferTest, MappingNeedsAnAccessAndStorage)
{
    HardwareBuffer buffer(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING);
    EXPECT_EQ(buffer.map(false, true), nullptr); // no storage
    EXPECT_EQ(buffer.mapRange(0, 4, false, true, true), nullptr);
    const uint32_t initial[4] = { 1, 2, 3, 4 };
    ASSERT_TRUE(buffer.init(zk::HBU_STREAM_DRAW, sizeof initial, initial));
    // A mapping that asks for neither reading nor writing is refused even though storage now
    // exists.
    EXPECT_EQ(buffer.map(false, false), nullptr);
    EXPECT_EQ(buffer.mapRange(0, 4, false, false, false), nullptr);
    // Offset and size are in bytes, so 8 and 4 select the third integer, which holds 3 until it is
    // overwritten.
    auto* range = static_cast<uint32_t*>(buffer.mapRange(8, 4, false, true, true));
    ASSERT_NE(range, nullptr);
    *range = 99;
    buffer.unmap();
    auto* all = static_cast<const uint32_t*>(buffer.map(true, true));
    ASSERT_NE(all, nullptr);
    // The first integer must survive, which shows that mapping a range for writing leaves the rest
    // of the buffer alone.
    EXPECT_EQ(all[0], 1u);
    EXPECT_EQ(all[2], 99u);
    buffer.unmap();

    // Bindings nest and come back.
    HardwareBuffer other(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING);
    ASSERT_TRUE(other.init(zk::HBU_STATIC_DRAW, 4, nullptr));
    auto bound = [] {
        GLint n = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &n);
        return GLuint(n);
    };
    // A plain bind stays in force until unbind. The startBind and endBind pair of the other buffer
    // then has a binding to come back to that is not 0.
    buffer.bind();
    other.startBind();
    EXPECT_EQ(bound(), other.getGLName());
    other.endBind();
    EXPECT_EQ(bound(), buffer.getGLName());
    buffer.unbind();
    EXPECT_EQ(bound(), 0u);

    zktest::LogCapture log;
    EXPECT_FALSE(HardwareBuffer::AreImmutableBuffersSupported());
    // Where immutable storage is not supported, the request fails with a logged error, and the
    // buffer can still be released normally below.
    EXPECT_FALSE(buffer.initImmutable(16, false, true, true));
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in initImmutable(88): Cannot use immutable hardware buffers, "
                             "they aren't supported on osx."));
    // The name is kept before the release, so GL can be asked afterwards whether the object is
    // really gone.
    const GLuint name = buffer.getGLName();
    buffer.release();
    EXPECT_FALSE(buffer.isValid());
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_FALSE(glIsBuffer(name));
}

TEST_F(HardwareBufferTest, ArrayTexturesRoundHardwareSizesForBlocksOnly)
{
    // Block-compressed sizes are rounded up to a multiple of 16 in all three directions, the depth
    // included: 100 x 50 x 3 becomes 112 x 64 x 16. Uncompressed sizes stay as they are, and so
    // does a size that already fits.
    const struct
    {
        uint64_t w, h, d;
        const zk::TextureFormat& format;
        uint64_t hw, hh, hd;
    } cases[] = {
        { 100, 50, 3, Texture::DXT1_RGBA, 112, 64, 16 },
        { 100, 50, 3, Texture::RGBA8, 100, 50, 3 },
        { 16, 16, 16, Texture::DXT5_RGBA, 16, 16, 16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format.getName());
        Texture2DArray array;
        ASSERT_TRUE(array.init(c.w, c.h, c.d, c.format, nullptr, zktemp::Texture::LINEAR, zktemp::Texture::REPEAT));
        EXPECT_EQ(array.getHardwareWidth(), c.hw);
        EXPECT_EQ(array.getHardwareHeight(), c.hh);
        EXPECT_EQ(array.getHardwareDepth(), c.hd);
        // Memory is counted on the rounded size, not on the requested one.
        EXPECT_EQ(array.getVramSize(), c.hw * c.hh * c.hd * c.format.getInternalBytesPerPixel());
        // The largest texture coordinate is the used share of the rounded width: 100 / 112, about
        // 0.893, for the compressed case and 1 for the others.
        EXPECT_FLOAT_EQ(array.getMaxU(), float(c.w) / float(c.hw));
        // GL holds the logical size.
        GLint w = 0, h = 0, d = 0;
        array.startBind();
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &d);
        array.endBind();
        EXPECT_EQ(uint64_t(w), c.w);
        EXPECT_EQ(uint64_t(h), c.h);
        EXPECT_EQ(uint64_t(d), c.d);
    }
    // DXT1 takes 4 bits a texel, so 16 x 16 x 2 texels make 256 bytes.
    EXPECT_EQ(zktemp::Texture::getFrameSize(16, 16, 2, Texture::DXT1_RGBA), 16u * 16 * 2 * 4 / 8);
    EXPECT_EQ(Texture2DArray::createSparseImmutable(64, 64, 4, Texture::RGBA8), nullptr);
}

TEST_F(HardwareBufferTest, ArrayDataReadsBackWhateverTheFormat)
{
    // Integer formats are counted at 0 GPU bytes; the read still writes 12 or 16 bytes a texel.
    const struct
    {
        const zk::TextureFormat& format;
        uint64_t w, h, d;
    } cases[] = {
        { Texture::RGB32I, 5, 3, 2 }, { Texture::RGBA32I, 4, 4, 3 }, { Texture::RGBA8, 7, 5, 2 },
        { Texture::R8, 13, 3, 4 },    { Texture::RGBA16F, 2, 2, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format.getName());
        const size_t bytes = c.w * c.h * c.d * c.format.getBytesPerPixel();
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < bytes; ++i)
            data[i] = uint8_t(i * 7 + 3);
        // Arbitrary bytes could form floats that a half float cannot hold, and the comparison
        // would then fail through rounding. Small multiples of 1/8 survive the conversion exactly.
        if (c.format == Texture::RGBA16F)
            for (size_t i = 0; i < bytes / 4; ++i)
            {
                const float f = float(i) / 8.0f;
                std::memcpy(&data[i * 4], &f, 4);
            }
        Texture2DArray array;
        ASSERT_TRUE(array.init(c.w, c.h, c.d, c.format, data.data(), zktemp::Texture::NEAREST,
                               zktemp::Texture::CLAMP_TO_EDGE));
        // The bytes must come back tightly packed. The R8 case has rows of 13 bytes, which GL's
        // default alignment of 4 would pad to 16.
        EXPECT_EQ(array.getData(), data);
        // A sub-box update lands where it is put.
        const std::vector<uint8_t> texel(c.format.getBytesPerPixel(), 0x42);
        EXPECT_TRUE(array.update(1, 1, 1, 1, 1, 1, texel.data()));
        const std::vector<uint8_t> after = array.getData();
        // Finds the texel at (1, 1, 1) in the packed data, layer by layer and row by row. For the
        // 7 x 5 RGBA8 array that is ((5 + 1) x 7 + 1) x 4 = 172.
        const size_t at = ((1 * c.h + 1) * c.w + 1) * c.format.getBytesPerPixel();
        // Four bytes of 0x42 read as a float are about 48.56, which a half float has to round, so
        // the byte cannot be expected back unchanged.
        if (c.format != Texture::RGBA16F)
        {
            EXPECT_EQ(after[at], 0x42);
        }
        EXPECT_EQ(after[0], data[0]);
    }
}

TEST_F(HardwareBufferTest, ArrayFiltersWrapsAndExternalNames)
{
    Texture2DArray array;
    ASSERT_TRUE(array.init(8, 8, 2, Texture::RGBA8, nullptr, zktemp::Texture::NEAREST, zktemp::Texture::REPEAT));
    // Asks GL for the filter rather than the array, so the two can be seen to differ.
    auto minFilter = [&] {
        GLint f = 0;
        array.startBind();
        glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, &f);
        array.endBind();
        return f;
    };
    EXPECT_EQ(minFilter(), GL_NEAREST);
    array.pushMinFilter(zktemp::Texture::LINEAR);
    EXPECT_EQ(minFilter(), GL_LINEAR);
    // Pushing the filter on top again sets nothing: a value set behind its back stays.
    array.startBind();
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    array.endBind();
    array.pushMinFilter(zktemp::Texture::LINEAR);
    EXPECT_EQ(minFilter(), GL_NEAREST);
    // The initial filter and both pushes are counted, including the push that changed nothing in
    // GL.
    EXPECT_EQ(array.getNumMinFilters(), 3u);
    EXPECT_EQ(array.getMinFilter(), zktemp::Texture::LINEAR);
    array.popMinFilter(); // restores the binding only
    EXPECT_EQ(array.getNumMinFilters(), 3u);

    array.setWrap(zktemp::Texture::REPEAT, zktemp::Texture::WRAP_T);
    GLint wrap = 0;
    array.startBind();
    glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, &wrap);
    array.endBind();
    EXPECT_EQ(wrap, GL_REPEAT);

    // Resizing to another size makes new storage; the same size keeps it.
    EXPECT_TRUE(array.resize(8, 8, 2));
    // After the storage is replaced, the array must report the new size.
    EXPECT_TRUE(array.resize(4, 4, 1));
    EXPECT_EQ(array.getWidth(), 4u);

    // An external name is never allocated nor deleted.
    GLuint foreign = 0;
    // This only reserves a name; it becomes a texture when it is first bound, which the wrapper's
    // startBind does below.
    glGenTextures(1, &foreign);
    {
        Texture2DArray external(foreign);
        ASSERT_TRUE(external.init(16, 16, 4, Texture::RGBA8, nullptr, zktemp::Texture::LINEAR,
                                  zktemp::Texture::CLAMP_TO_EDGE));
        EXPECT_EQ(external.getId(), foreign);
        GLint w = -1;
        external.startBind();
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_WIDTH, &w);
        external.endBind();
        // A width of 0 shows that init left the foreign texture without storage.
        EXPECT_EQ(w, 0);
        external.destroy();
    }
    EXPECT_TRUE(glIsTexture(foreign));
    // The wrapper has left the name alive, so the test has to delete it itself.
    glDeleteTextures(1, &foreign);

    zktemp::Texture::registerFormat(Texture::DXT5_RGBA);
    EXPECT_EQ(zktemp::Texture::getFormat(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), Texture::DXT5_RGBA);
    EXPECT_EQ(zktemp::Texture::getFormat(12345), Texture::UNKNOWN_FORMAT);
    // Looking up an unknown GL format leaves an entry for it in the shared map, so the map grows
    // with each new unknown key.
    EXPECT_EQ(zktemp::formats.count(12345), 1u);
}

TEST_F(HardwareBufferTest, ArrayScrollVectorsAndMatrices)
{
    Texture2DArray array;
    ASSERT_TRUE(array.init(100, 50, 3, Texture::DXT1_RGBA, nullptr, zktemp::Texture::LINEAR,
                           zktemp::Texture::CLAMP_TO_EDGE));
    // The used share of the rounded size: 100 of 112 texels across and 50 of 64 down.
    const float u = 100.0f / 112.0f, v = 50.0f / 64.0f;
    const zk::TVec4<float> plain = array.buildScrollVector(0.25f, 0.5f, false);
    EXPECT_FLOAT_EQ(plain.x, u);
    EXPECT_FLOAT_EQ(plain.y, v);
    EXPECT_FLOAT_EQ(plain.w, 0.5f);
    const zk::TVec4<float> flipped = array.buildScrollVector(0.25f, 0.5f, true);
    // Flipping negates the vertical scale and moves the offset by v, here to 0.5 + 0.78125 =
    // 1.28125. The same strip is sampled from the other end, since the offset plus the negative
    // scale comes back to 0.5.
    EXPECT_FLOAT_EQ(flipped.y, -v);
    EXPECT_FLOAT_EQ(flipped.w, 0.5f + v);
    // Flip asked for and not yet flipped: upright; otherwise mirrored in y.
    const zk::TVec4<float> corner(1, 1, 0, 1);
    // The matrix takes the unit square to the logical size at the given position, so the corner
    // (1, 1) lands at y = 20 + 50 = 70. Mirrored, the same corner lands at y = 20, while x is 10 +
    // 100 = 110; the rounded 112 x 64 plays no part.
    const zk::TVec4<float> upright = array.buildMatrix(10, 20, 0, 0, true) * corner;
    EXPECT_FLOAT_EQ(upright.y, 70.0f);
    const zk::TVec4<float> mirrored = array.buildMatrix(10, 20, 0, 0, false) * corner;
    EXPECT_FLOAT_EQ(mirrored.x, 110.0f);
    EXPECT_FLOAT_EQ(mirrored.y, 20.0f);
    array.setFlipped(true);
    EXPECT_FLOAT_EQ((array.buildMatrix(10, 20, 0, 0, true) * corner).y, 20.0f);
}

} // namespace
