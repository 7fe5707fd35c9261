/*
 * Checks the vertex formats, the vertex, index and uniform buffers, the vertex array object and
 * the 2d mesh, mostly against a live GL context. Tests on the fixture allocate real GL storage;
 * the plain ones look at format arithmetic or at the refusal when no context is current. Tables of
 * cases drive several tests, with a streamed label or a scoped trace naming the failing row. Index
 * contents are read back through a mapping, and meshes are judged by the pixels they leave in the
 * back buffer. Log captures settle which refusals speak and which stay silent.
 */
#include "core/tests/LogCapture.h"
#include "gfx/renderer/ZKIndexBuffer.h"
#include "gfx/renderer/ZKMesh2d.h"
#include "gfx/renderer/ZKUniformBuffer.h"
#include "gfx/renderer/ZKVertexArrayObject.h"
#include "gfx/renderer/ZKVertexBuffer.h"
#include "gfx/tests/GLTestSupport.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using namespace zk;

class VertexBufferTest : public zktest::GLContextTest
{
};

TEST(VertexFormats, SizesOfTheFixedVertexTypes)
{
    // The sizes are written out by hand so that the format and the struct are each held to a third
    // figure. Pos3Col3Uv2, for example, has 3 + 3 + 2 floats of 4 bytes, which makes 32.
    const struct
    {
        const char* name;
        const VertexFormat& format;
        uint32_t size;
        uint32_t attributes;
        size_t structSize;
    } cases[] = {
        { "Pos2", Vertex::Pos2::getFormat(), 8, 1, sizeof(Vertex::Pos2) },
        { "Pos3", Vertex::Pos3::getFormat(), 12, 1, sizeof(Vertex::Pos3) },
        { "Uv2", Vertex::Uv2::getFormat(), 8, 1, sizeof(Vertex::Uv2) },
        { "Color4", Vertex::Color4::getFormat(), 16, 1, sizeof(Vertex::Color4) },
        { "Pos2Uv2", Vertex::Pos2Uv2::getFormat(), 16, 2, sizeof(Vertex::Pos2Uv2) },
        { "Pos2Uv2Uv2", Vertex::Pos2Uv2Uv2::getFormat(), 24, 3, sizeof(Vertex::Pos2Uv2Uv2) },
        { "Pos3Uv2", Vertex::Pos3Uv2::getFormat(), 20, 2, sizeof(Vertex::Pos3Uv2) },
        { "Pos3Col3Uv2", Vertex::Pos3Col3Uv2::getFormat(), 32, 3, sizeof(Vertex::Pos3Col3Uv2) },
        { "Pos3Nor3Uv2", Vertex::Pos3Nor3Uv2::getFormat(), 32, 3, sizeof(Vertex::Pos3Nor3Uv2) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.format.getVertexSize(), c.size) << c.name;
        EXPECT_EQ(c.format.getNumAttributes(), c.attributes) << c.name;
        // Padding added by the compiler would show here: an array of these structs only matches
        // the format if one struct is exactly one vertex long.
        EXPECT_EQ(c.structSize, c.size) << c.name;
    }
    const VertexFormat& f = Vertex::Pos3Col3Uv2::getFormat();
    EXPECT_EQ(f.getAttribute(1)->location, VAL_COLOR);
    // An offset is the sum of the attributes before it: 12 bytes of position plus 12 of colour put
    // the uv at 24.
    EXPECT_EQ(f.getAttributeOffset(2), 24u);
    // One past the last attribute answers null, so callers can probe an index without knowing the
    // count.
    EXPECT_EQ(f.getAttribute(3), nullptr);
    EXPECT_EQ(VertexFormat().getVertexSize(), 0u);

    // The position in this table is the enumerator's number. A type inserted in the middle of the
    // enum shifts the rows after it, and the table has to follow.
    const uint32_t sizes[] = { 1, 2, 4, 1, 2, 4, 4, 8 };
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(VertexAttributeTypeToSize(VertexAttributeType(t)), sizes[t]) << t;
    EXPECT_EQ(VertexAttributeTypeToGLType(VAT_FLOAT), uint32_t(GL_FLOAT));
    // The first number after the eight types has no size and must give 0.
    EXPECT_EQ(VertexAttributeTypeToSize(VertexAttributeType(8)), 0u);
}

TEST(VertexFormats, AttributesAreFoundByLocation)
{
    VertexFormat f;
    f.addAttribute(VAL_POSITION, 2, VAT_FLOAT);
    f.addAttribute(VAL_COLOR, 4, VAT_UNSIGNED_BYTE);
    f.addAttribute(VAL_UV1, 2, VAT_FLOAT);
    // Two floats, four bytes and two floats: 8 + 4 + 8 = 20.
    EXPECT_EQ(f.getVertexSize(), 20u);
    // Disabling keeps the bytes in the vertex.
    f.disableAttribute(VAL_COLOR);
    EXPECT_FALSE(f.getAttribute(1)->enabled);
    EXPECT_EQ(f.getVertexSize(), 20u);
    // The disabled colour still counts in the offset: 8 bytes of position plus its 4. Vertex data
    // already laid out therefore stays readable when an attribute is switched off.
    EXPECT_EQ(f.getAttributeOffset(2), 12u);
    f.enableAttribute(VAL_COLOR);
    EXPECT_TRUE(f.getAttribute(1)->enabled);
    // Removing an absent location changes nothing; a present one goes.
    const VertexFormat before = f;
    f.removeAttribute(VAL_TANGENT);
    EXPECT_TRUE(f == before);
    f.removeAttribute(VAL_POSITION);
    EXPECT_EQ(f.getNumAttributes(), 2u);
    // The remaining attributes move down one index, so an index held across a removal names
    // another attribute. The size loses the 8 bytes of position, 20 - 8 = 12.
    EXPECT_EQ(f.getAttribute(0)->location, VAL_COLOR);
    EXPECT_EQ(f.getVertexSize(), 12u);
}

TEST_F(VertexBufferTest, BuffersSizeThemselvesByTheirFormatAndIndexType)
{
    VertexBuffer vertices;
    EXPECT_EQ(vertices.getMaxNumVertices(), 0u);
    ASSERT_TRUE(vertices.init(Vertex::Pos3Nor3Uv2::getFormat(), 10, HBU_STATIC_DRAW));
    // Ten vertices of 32 bytes; the capacity below is the way back, 320 / 32.
    EXPECT_EQ(vertices.getSize(), 320u);
    EXPECT_EQ(vertices.getMaxNumVertices(), 10u);
    EXPECT_TRUE(vertices.getVertexFormat() == Vertex::Pos3Nor3Uv2::getFormat());
    // A refused allocation keeps the old format.
    EXPECT_FALSE(vertices.init(Vertex::Pos2::getFormat(), ~uint64_t(0) / 4, HBU_STATIC_DRAW));
    // The count refused above is 2^62 - 1. At 8 bytes a vertex that is 2^65 - 8 bytes, more than a
    // 64-bit size can hold. The format must not change before the allocation has succeeded, or it
    // would no longer describe the buffer.
    EXPECT_TRUE(vertices.getVertexFormat() == Vertex::Pos3Nor3Uv2::getFormat());
    // Moving hands the GL buffer and the format over.
    ASSERT_TRUE(vertices.init(Vertex::Pos2::getFormat(), 4, HBU_STATIC_DRAW));
    // Read before the move, because the source gives up its name.
    const GLuint name = vertices.getGLName();
    VertexBuffer moved(std::move(vertices));
    EXPECT_EQ(moved.getGLName(), name);
    EXPECT_EQ(moved.getMaxNumVertices(), 4u);
    // Were the name left behind, two objects would own one GL buffer and both would delete it.
    EXPECT_EQ(vertices.getGLName(), 0u);

    // Bytes are count times index width: 12 * 2 = 24 and 12 * 4 = 48.
    const struct
    {
        IndexType type;
        uint64_t count;
        uint64_t bytes;
        GLenum glType;
    } cases[] = { { IT_16BIT, 12, 24, GL_UNSIGNED_SHORT }, { IT_32BIT, 12, 48, GL_UNSIGNED_INT } };
    for (const auto& c : cases)
    {
        IndexBuffer indices;
        // A new buffer starts as 16 bit, so the second row also shows that init changes the type.
        EXPECT_EQ(indices.getIndexType(), IT_16BIT);
        EXPECT_EQ(indices.getNumIndices(), 0u);
        ASSERT_TRUE(indices.init(c.type, c.count, HBU_STATIC_DRAW));
        EXPECT_EQ(indices.getSize(), c.bytes);
        EXPECT_EQ(indices.getNumIndices(), c.count);
        EXPECT_EQ(indices.getGLIndexFormat(), uint32_t(c.glType));
        IndexBuffer other;
        // The type has to travel with the storage: 48 bytes taken for 16-bit indices would pass
        // for 24 of them.
        other = std::move(indices);
        EXPECT_EQ(other.getIndexType(), c.type);
        EXPECT_EQ(other.getNumIndices(), c.count);
    }
}

// Copies the indices out through a mapping, widened to 32 bits so that both index types compare
// against the same lists. Index must have the width of the buffer's own type, since it sets the
// step through the mapped memory. The result is empty when the mapping fails as well as when there
// are no indices.
template <typename Index>
std::vector<uint32_t> readIndices(IndexBuffer& buffer)
{
    std::vector<uint32_t> out;
    const auto* mapped = static_cast<const Index*>(buffer.map(true, false));
    if (!mapped)
        return out;
    for (uint64_t i = 0; i < buffer.getNumIndices(); ++i)
        out.push_back(mapped[i]);
    buffer.unmap();
    return out;
}

TEST_F(VertexBufferTest, TriangleQuadsFillTheIndexBuffer)
{
    // Each quad takes four vertices and six indices, as the triangles 0 1 2 and 2 1 3. The next
    // quad repeats the pattern with 4 added, giving 4 5 6 and 6 5 7.
    const std::vector<uint32_t> twelve = { 0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7 };
    // Only whole quads can be filled: 12 and 6 are multiples of six, 9 and 3 are not, and a count
    // of zero is refused too.
    const struct
    {
        IndexType type;
        uint64_t count;
        bool filled;
    } cases[] = {
        { IT_16BIT, 12, true }, { IT_32BIT, 12, true }, { IT_16BIT, 9, false },
        { IT_16BIT, 6, true },  { IT_32BIT, 3, false }, { IT_16BIT, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " x " + std::to_string(c.count));
        // The value fits in 16 bits, so one list serves both widths. A refused fill must leave it
        // untouched in the buffer.
        const std::vector<uint32_t> sentinel(c.count, 0xABCD);
        // init takes raw memory of the buffer's own index width, hence a narrowed copy for the
        // 16-bit rows.
        std::vector<uint16_t> sentinel16(sentinel.begin(), sentinel.end());
        IndexBuffer indices;
        ASSERT_TRUE(indices.init(c.type, c.type == IT_16BIT ? static_cast<const void*>(sentinel16.data()) : sentinel.data(),
                                 c.count, HBU_STATIC_DRAW));
        // Made anew for each row, so a warning from an earlier row cannot satisfy a later one.
        zktest::LogCapture log;
        EXPECT_EQ(indices.fillWithTriangleQuads(), c.filled);
        const std::vector<uint32_t> got =
            c.type == IT_16BIT ? readIndices<uint16_t>(indices) : readIndices<uint32_t>(indices);
        if (c.filled)
            EXPECT_EQ(got, std::vector<uint32_t>(twelve.begin(), twelve.begin() + c.count));
        else
        {
            EXPECT_EQ(got, sentinel);
            EXPECT_TRUE(log.contains("WARNING: Failed filling IndexBuffer with quad triangles, index count is invalid."));
        }
    }
}

TEST(TriangleQuads, NeedACurrentContext)
{
    IndexBuffer indices; // no storage, no context: only the context test runs
    zktest::LogCapture log;
    EXPECT_FALSE(indices.fillWithTriangleQuads());
    ASSERT_EQ(log.lines().size(), 1u);
    // The number in brackets is matched loosely, so the message may come from another line without
    // breaking the test.
    EXPECT_THAT(log.lines()[0], ::testing::MatchesRegex(
                                    "  ERROR: Escaped from error in fillWithTriangleQuads\\([0-9]+\\): Cannot fill "
                                    "IndexBuffer with quad triangles because no context is active\\."));
}

TEST_F(VertexBufferTest, UniformBufferLimitsAndVertexArrays)
{
    // These limits belong to the driver and differ between machines, so they are held to lower
    // bounds and to each other instead of to exact values.
    EXPECT_GE(UniformBuffer::getMaxBoundBuffers(false), UniformBuffer::getMaxBoundBuffers(true));
    EXPECT_GE(UniformBuffer::getMaxBoundBuffers(true), 12);
    EXPECT_GE(UniformBuffer::getMaxBufferSize(), 16384);
    EXPECT_GE(UniformBuffer::getOffsetAlignment(), 1);
    UniformBuffer uniforms;
    ASSERT_TRUE(uniforms.init(HBU_DYNAMIC_DRAW, 256, nullptr));
    uniforms.bind(3);
    GLint bound = 0;
    // Uniform buffers bind to numbered points, so the query has to name point 3 as well.
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &bound);
    EXPECT_EQ(GLuint(bound), uniforms.getGLName());
    uniforms.unbind(3);
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &bound);
    EXPECT_EQ(bound, 0);

    VertexArrayObject vao;
    // Without a GL name there is nothing to bind, and the call has to say so.
    EXPECT_FALSE(vao.bind());
    ASSERT_TRUE(vao.initialize());
    const GLuint first = vao.getGLID();
    ASSERT_TRUE(vao.initialize()); // a new name; the old one is gone
    EXPECT_FALSE(glIsVertexArray(first));
    EXPECT_TRUE(vao.bind());
    GLint current = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &current);
    EXPECT_EQ(GLuint(current), vao.getGLID());
    vao.unbind();
    const GLuint second = vao.getGLID();
    vao.release();
    EXPECT_EQ(vao.getGLID(), 0u);
    // GL only recognises a vertex array name that has been bound, and this one was bound above, so
    // false here means it was deleted.
    EXPECT_FALSE(glIsVertexArray(second));
}

// A triangle over the left half and one over the right half of the back buffer.
Mesh2d twoTriangles(bool withUvs)
{
    // The six vertices make three triangles. The first two share the edge from 1 to 2 and together
    // fill the left half as a rectangle; the third lies in the right half.
    Mesh2d mesh;
    mesh.pos({ -1.0f, -1.0f });
    mesh.pos({ 0.0f, -1.0f });
    mesh.pos({ -1.0f, 1.0f });
    mesh.pos({ 0.0f, 1.0f });
    mesh.pos({ 1.0f, 1.0f });
    mesh.pos({ 1.0f, -1.0f });
    if (withUvs)
        for (size_t i = 0; i < mesh.positions.size(); ++i)
            mesh.uv({ float(i), 0.0f });
    mesh.addTriangle(0, 1, 2);
    mesh.addTriangle(1, 3, 2);
    // This triangle winds clockwise and the other two counter-clockwise, so all three show only
    // while face culling is off.
    mesh.addTriangle(3, 4, 5);
    return mesh;
}

TEST_F(VertexBufferTest, MeshesDrawWhatTheyHold)
{
    zktest::SolidColourProgram program;
    ASSERT_TRUE(program.isValid());
    Renderer& renderer = *context().getRenderer();
    const struct
    {
        const char* what;
        bool withUvs;
        int triangles; // kept of the three
    } cases[] = { { "positions only", false, 3 }, { "with uvs", true, 3 }, { "the left half only", false, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so green in the read-back can only come from this row's draw.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        Mesh2d mesh = twoTriangles(c.withUvs);
        // Cutting the list to 2 * 3 = 6 indices drops the right-hand triangle while its vertices
        // stay in the mesh.
        mesh.indices.resize(size_t(c.triangles) * 3);
        EXPECT_FALSE(mesh.isInitialized());
        ASSERT_TRUE(mesh.init());
        EXPECT_TRUE(mesh.isInitialized());
        // The format follows the arrays: 8 bytes of position, and 8 more when there are uvs.
        EXPECT_EQ(mesh.getVertexBuffer().getVertexFormat().getVertexSize(), c.withUvs ? 16u : 8u);
        // The draw goes through the moved mesh, which shows that its GL buffers came along with
        // the arrays.
        Mesh2d moved = std::move(mesh);
        EXPECT_TRUE(moved.isInitialized());
        program.use(0.0f, 1.0f, 0.0f, 1.0f);
        moved.render(renderer);
        glUseProgram(0);
        const std::vector<uint8_t> pixels = zktest::readBackBuffer();
        // The program paints pure green, hence channel 1. Column 10 lies in the left rectangle and
        // column 50 in the third triangle.
        EXPECT_EQ(zktest::pixelAt(pixels, 10, 32)[1], 255);
        EXPECT_EQ(zktest::pixelAt(pixels, 50, 32)[1], c.triangles == 3 ? 255 : 0);
        GLint vertexBuffer = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &vertexBuffer);
        EXPECT_EQ(vertexBuffer, 0); // nothing left bound
    }
}

TEST_F(VertexBufferTest, MeshesWithMismatchedUvsAreRefused)
{
    Renderer& renderer = *context().getRenderer();
    zktest::LogCapture log;
    // A uv array neither empty nor one per position would be read past its end.
    Mesh2d shortUvs = twoTriangles(false);
    shortUvs.uv({ 0, 0 });
    shortUvs.uv({ 1, 0 });
    EXPECT_FALSE(shortUvs.init());
    EXPECT_FALSE(shortUvs.getVertexBuffer().isValid());
    EXPECT_TRUE(log.containsText("ERROR: Escaped from error in initBuffers("));
    EXPECT_TRUE(log.containsText("mismatch between number of positions and uvs"));

    // Arrays changed after init: the mismatch is caught when drawing, nothing is drawn.
    Mesh2d mesh = twoTriangles(false);
    // With no uvs at all the mesh is valid, so the buffers exist by the time the arrays are
    // changed.
    ASSERT_TRUE(mesh.init());
    mesh.uv({ 0, 0 });
    mesh.uv({ 1, 0 });
    // The refusal in init above has already logged, and the next check counts lines.
    log.clear();
    mesh.render(renderer);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], ::testing::MatchesRegex("  ERROR: Escaped from error in render\\([0-9]+\\): Cannot "
                                                        "render 2d mesh, mismatch between number of positions and "
                                                        "uvs\\."));
    // Positions without indices, and an uninitialised mesh, draw nothing and say nothing.
    Mesh2d noIndices;
    noIndices.pos({ 0, 0 });
    Mesh2d notInitialised = twoTriangles(false);
    log.clear();
    noIndices.render(renderer);
    notInitialised.render(renderer);
    EXPECT_TRUE(log.lines().empty());
    // Releasing keeps the arrays.
    mesh.release();
    EXPECT_EQ(mesh.positions.size(), 6u);
    EXPECT_FALSE(mesh.getIndexBuffer().isValid());
}

} // namespace
