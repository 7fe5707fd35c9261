/*
 * Checks the renderer's setup and shared state: initialisation, output size, matrices, render
 * state and target stacks, standard shader uniforms and the shared vertex buffers. The tests
 * change state through the renderer and then compare what it reports with what GL reports, or read
 * pixels and buffers back. Pushes and pops have to balance, since pushing a target changes the
 * framebuffer, the viewport and the matrices together, and popping brings them back. Tests that
 * change the back buffer size or scale set it to 64 x 64 at scale 1 again before they end.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/tests/MonitorTestSupport.h"
#include "gfx/tests/RendererTestSupport.h"
#include "gfx/texture/ZKTextureAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace zk;

// Adds helpers that read matrices and uniforms in a form the tests can compare directly.
class RendererTest : public zktest::RendererFixture
{
protected:
    // The clip-space position of a pixel-space point under the current matrices.
    TVec4<float> project(float x, float y) const
    {
        return renderer().getMatrixStack().getWorldViewProjMatrix() * TVec4<float>(x, y, 0.0f, 1.0f);
    }

    // Reads a uniform back from GL as plain floats. The count must be at least the number of
    // components of the uniform, because GL writes them all without knowing the size of the
    // vector. The values start at -1, so a name the program does not have leaves them at -1 and
    // the comparison fails visibly.
    static std::vector<float> uniform(const ShaderProgram& program, const char* name, int count)
    {
        std::vector<float> values(size_t(count), -1.0f);
        glGetUniformfv(program.getProgram(), glGetUniformLocation(program.getProgram(), name), values.data());
        return values;
    }

    // Copies the 16 elements into a vector, so that comparisons are element by element without
    // tolerance and a failure prints the values.
    static std::vector<float> floats(const Matrix4x4& m) { return { m.m, m.m + 16 }; }
};

// Uses no fixture: it creates a context of its own, so that the log capture is already running
// while the renderer initialises.
TEST(RendererSetUp, InitialisesWithEverythingItOwns)
{
    zktest::LogCapture log;
    std::unique_ptr<Context> context = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(log.contains("   INFO: Initializing renderer."));
    EXPECT_TRUE(log.contains("   INFO: Successfully initialized renderer."));

    // The GL calls and getters below work on the current context, so the new one has to be
    // selected first.
    ScopedContextSelector selector(*context);
    Renderer& renderer = *context->getRenderer();
    EXPECT_NE(renderer.getFrameBufferObject().getID(), 0u);
    EXPECT_EQ(renderer.getBackbufferSize(), (TVec2<uint16_t>{ 64, 64 }));
    EXPECT_NE(renderer.getShaders().textBitmap.getProgram(), 0u); // the last of the table
    EXPECT_TRUE(renderer.getTextureManager().isInitialized());
    EXPECT_TRUE(renderer.getBufferManager().isInitialized());
    const struct
    {
        const char* name;
        StreamingRingBuffer& ring;
        // Total size in bytes over the three buckets: 18 << 20 is 18874368, or 6 MiB a bucket, and
        // 6 << 20 gives 2 MiB a bucket.
        uint64_t size;
    } rings[] = {
        { "positions2", renderer.getPos2RingBuffer(), 18u << 20 },
        { "positions3", renderer.getPos3RingBuffer(), 18u << 20 },
        { "uvs", renderer.getUv2RingBuffer(), 6u << 20 },
        { "colours", renderer.getColor4RingBuffer(), 6u << 20 },
    };
    for (const auto& r : rings)
    {
        EXPECT_EQ(r.ring.getHardwareBuffer().getSize(), r.size) << r.name;
        EXPECT_EQ(r.ring.getNumBuckets(), 3u) << r.name;
    }
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 64);
}

TEST_F(RendererTest, WithoutS3TCInitialisationStopsAtTheFirstStep)
{
    // Reports the extensions the real context supports except the S3TC one, so that this extension
    // alone decides the outcome.
    zktest::FakeGPUQueries gl;
    for (const std::string& name : getSupportedExtensions())
        if (name != "GL_EXT_texture_compression_s3tc")
            gl.extensions.insert(name);
    Renderer second(context(), [] {});
    zktest::LogCapture log;
    EXPECT_FALSE(second.initialize(gl));
    // Comparing all lines, not just searching for one, proves that initialisation went no further:
    // a later step that logged would add a line.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "   INFO: Initializing renderer.",
                               "  ERROR: GL_EXT_texture_compression_s3tc is required, but not supported.",
                           }));
    EXPECT_EQ(second.getFrameBufferObject().getID(), 0u);
    EXPECT_FALSE(second.getTextureManager().isInitialized());

    // The same object is initialised again, so the failed attempt must have left it in a state
    // from which it can still start.
    gl.extensions.insert("GL_EXT_texture_compression_s3tc");
    EXPECT_TRUE(second.initialize(gl));
    second.release();
}

TEST_F(RendererTest, OutputSizeFollowsTheTopTargetOrTheScaledBackBuffer)
{
    RenderTarget target;
    ASSERT_TRUE(target.create2D(renderer().getTextureManager(), 256, 128, Texture::RGBA8));
    const struct
    {
        const char* name;
        TVec2<uint16_t> backBuffer;
        float scale;
        bool withTarget;
        // Expected size in points: the back buffer divided by the scale and truncated, so 1001 x
        // 601 at scale 2 gives 500 x 300. A pushed target ignores the scale and reports its own
        // size for both queries.
        TVec2<uint16_t> scaled;
        TVec2<uint16_t> unscaled;
        float outputScale;
    } cases[] = {
        { "retina back buffer", { 2880, 1800 }, 2.0f, false, { 1440, 900 }, { 2880, 1800 }, 2.0f },
        { "odd sizes truncate", { 1001, 601 }, 2.0f, false, { 500, 300 }, { 1001, 601 }, 2.0f },
        { "scale 1", { 64, 64 }, 1.0f, false, { 64, 64 }, { 64, 64 }, 1.0f },
        { "target", { 2880, 1800 }, 2.0f, true, { 256, 128 }, { 256, 128 }, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        renderer().setupBackbufferInfo(c.backBuffer, c.scale);
        if (c.withTarget)
        {
            ASSERT_TRUE(renderer().pushRenderTarget(target));
        }
        EXPECT_EQ(renderer().getCurrentOutputSize(true), c.scaled);
        EXPECT_EQ(renderer().getCurrentOutputSize(false), c.unscaled);
        EXPECT_EQ(renderer().getCurrentOutputScale(), c.outputScale);
        // Without a target the output is GL's default framebuffer, which has the name 0; with one
        // it is the renderer's own framebuffer object.
        EXPECT_EQ(renderer().getCurrentFBOID(), c.withTarget ? renderer().getFrameBufferObject().getID() : 0u);
        if (c.withTarget)
            renderer().popRenderTarget();
    }
    // The last case leaves 2880 x 1800 at scale 2 behind, which does not match the real 64 x 64
    // buffer.
    renderer().setupBackbufferInfo({ 64, 64 }, 1.0f);
}

TEST_F(RendererTest, GuiMatricesPutTheOriginTopLeftOnTheBackBufferAndBottomLeftInATarget)
{
    // Clip space: the back buffer's origin is its top-left corner, the far corner bottom-right.
    renderer().setupGuiMatrices(100);
    // With the y axis flipped, pixel (0, 0) maps to clip (-1, 1) and (64, 64) to (1, -1).
    EXPECT_EQ(project(0, 0), TVec4<float>(-1, 1, 0, 1));
    EXPECT_EQ(project(64, 64), TVec4<float>(1, -1, 0, 1));
    renderer().fillRect({ 0, 0, 1, 1 }, Color(1, 1, 1, 1));
    EXPECT_EQ(litPixels(), (std::set<std::pair<int, int>>{ { 0, 0 } }));

    RenderTarget target;
    ASSERT_TRUE(target.create2D(renderer().getTextureManager(), 32, 24, Texture::RGBA8));
    ASSERT_TRUE(renderer().pushRenderTarget(target));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{ 0, 0, 32, 24 }));
    // No matrix setup is called after the push, so pushing the target must have installed matrices
    // for 32 x 24 itself. Here y is not flipped: (0, 0) maps to clip (-1, -1).
    EXPECT_EQ(project(0, 0), TVec4<float>(-1, -1, 0, 1));
    EXPECT_EQ(project(32, 24), TVec4<float>(1, 1, 0, 1));
    gfx::clear(0, 0, 0, 0, false);
    renderer().fillRect({ 0, 0, 1, 1 }, Color(1, 0, 0, 1));
    renderer().drawRectWithin({ 10, 10, 20, 20 }, Color(0, 1, 0, 1));
    renderer().popRenderTarget();

    // In the texture, row 0 is the first row of its data.
    const std::vector<uint8_t> texels = target.getTexture(0)->getPixels();
    // Rows are stepped by the hardware width and not by the 32 asked for, so the lookup stays
    // right if the storage is wider than the requested size.
    const size_t rowBytes = target.getTexture(0)->getHardwareWidth() * 4;
    auto texel = [&](int x, int y) { return std::array<uint8_t, 4>{ texels[y * rowBytes + x * 4], texels[y * rowBytes + x * 4 + 1], texels[y * rowBytes + x * 4 + 2], texels[y * rowBytes + x * 4 + 3] }; };
    EXPECT_EQ(texel(0, 0), (std::array<uint8_t, 4>{ 255, 0, 0, 255 }));
    EXPECT_EQ(texel(1, 0), (std::array<uint8_t, 4>{ 0, 0, 0, 0 }));
    std::set<std::pair<int, int>> green;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            if (texel(x, y)[1] == 255)
                green.emplace(x, y);
    EXPECT_EQ(green, outline(10, 10, 19, 19));
}

TEST_F(RendererTest, AnRGBA8TextureDrawnOneToOneWithoutFilteringReadsBackByteForByte)
{
    const uint64_t w = 48, h = 40;
    std::vector<uint8_t> bytes(w * h * 4);
    // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced. The alpha
    // bytes are random too, which means that a draw blended by alpha would change the colours and
    // be noticed.
    std::mt19937 random(7);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    TextureRef texture = renderer().acquireTexture(w, h, Texture::RGBA8);
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->update(bytes.data(), 0, 0, w, h));

    ShaderProgram& program = renderer().getShaders().textured;
    ASSERT_TRUE(renderer().beginShader(program));
    Matrix4x4 place, size;
    // The quad spans 0 to 1, and place * size applies the scale first and the move second. It
    // becomes 48 x 40 pixels with its corner at (8, 12), so a texel covers exactly one pixel.
    place.buildT(8, 12, 0);
    size.buildS(float(w), float(h), 1);
    // Set after beginShader, which works because the matrix setters also update the active shader.
    renderer().setWorldMatrix(place * size);
    const TVec4<float> scroll = texture->buildScrollVector(0, 0);
    program.setVec4(ShaderUniforms::TexScroll, scroll.x, scroll.y, scroll.z, scroll.w);
    program.setVec2(ShaderUniforms::MaxUV1, texture->getMaxUV().x, texture->getMaxUV().y);
    program.setVec4(ShaderUniforms::Albedo, 1, 1, 1, 1);
    program.setVec4(ShaderUniforms::Emission, 0, 0, 0, 0);
    program.setSampler(ShaderUniforms::Texture, 0);
    RenderContext& state = renderer().getRenderContext();
    // Sampling without filtering is needed for an exact match, since filtering could mix
    // neighbouring texels.
    ASSERT_TRUE(state.bind2DTexture(0, *texture, SamplerState::getZKNoFilter()));
    renderer().drawQuadVBO();
    state.unbind2DTextures();
    state.unbindShader();

    const std::vector<uint8_t> screen = zktest::readBackBuffer();
    // Mismatches are counted and checked once, so a wrong result gives one failure instead of up
    // to 1920, one for each pixel.
    size_t mismatches = 0;
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
        {
            const auto got = pixel(screen, int(8 + x), int(12 + y));
            const uint8_t* want = &bytes[(y * w + x) * 4];
            mismatches += !std::equal(got.begin(), got.end(), want);
        }
    EXPECT_EQ(mismatches, 0u);
    // The pixels just left of the quad's first column, x = 7, and just right of its last one, x =
    // 56, must stay clear, so the quad is neither shifted nor too wide.
    EXPECT_EQ(pixel(screen, 7, 12), (std::array<uint8_t, 4>{ 0, 0, 0, 0 }));
    EXPECT_EQ(pixel(screen, 8 + int(w), 12 + int(h) - 1), (std::array<uint8_t, 4>{ 0, 0, 0, 0 }));
}

TEST_F(RendererTest, PoppingEmptyStacksLogsAndKeepsTheState)
{
    RenderTarget target;
    ASSERT_TRUE(target.create2D(renderer().getTextureManager(), 16, 16, Texture::RGBA8));
    const struct
    {
        const char* name;
        std::function<void(Renderer&)> pop;
        const char* line;
    } cases[] = {
        { "render state", [](Renderer& r) { r.popRenderState(); }, "You cannot pop a RenderState, as the stack is empty." },
        { "render target", [](Renderer& r) { r.popRenderTarget(); }, "You cannot pop a RenderTarget, as the stack is empty." },
        { "matrices", [](Renderer& r) { r.popMatrix(); }, "You cannot pop the last matrices from the stack." },
    };
    // A state that differs from the context default everywhere it can be seen.
    renderer().getRenderContext().setRenderState(RenderState::getStraight2D());
    Matrix4x4 world;
    world.buildT(3, 4, 5);
    renderer().setWorldMatrix(world);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::LogCapture log;
        c.pop(renderer());
        EXPECT_TRUE(log.containsText(std::string("ERROR: Escaped from error in ")));
        EXPECT_TRUE(log.containsText(c.line));
        // Both texts were found above and only one line was logged, so they stand in the same line
        // and the pop is reported once.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(renderer().getRenderContext().getCurrentRenderState() == RenderState::getStraight2D());
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
        // The matrix stack keeps a bottom entry that cannot be popped, so its smallest size is
        // one, not zero.
        EXPECT_EQ(renderer().getMatrixStack().size(), 1u);
        EXPECT_EQ(renderer().getMatrixStack().getWorldMatrix().getTranslation(), TVec3<float>(3, 4, 5));
        GLint framebuffer = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        EXPECT_EQ(framebuffer, 0);
    }

    // Balanced use: the state under the top comes back, and the last pop gives the context
    // default; a popped target gives the back buffer and its viewport back.
    renderer().pushRenderState(RenderState::getMultiply2D());
    renderer().pushRenderState(RenderState::getZKDefault());
    renderer().popRenderState();
    EXPECT_TRUE(renderer().getRenderContext().getCurrentRenderState() == RenderState::getMultiply2D());
    // The stack is empty after this pop, and the context default is applied. The state set
    // directly with setRenderState before the loop does not come back, because it was never
    // pushed.
    renderer().popRenderState();
    EXPECT_TRUE(renderer().getRenderContext().getCurrentRenderState() == RenderState::getContextDefault());
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);

    ASSERT_TRUE(renderer().pushRenderTarget(target));
    renderer().popRenderTarget();
    GLint framebuffer = -1, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{ 0, 0, 64, 64 }));
    // Popping the target also sets the matrices for the back buffer again; the translation by (3,
    // 4, 5) from above no longer shows in the product.
    EXPECT_EQ(project(0, 0), TVec4<float>(-1, 1, 0, 1));
}

TEST_F(RendererTest, NestedTargetsComeBackInOrder)
{
    RenderTarget outer, inner;
    ASSERT_TRUE(outer.create2D(renderer().getTextureManager(), 40, 30, Texture::RGBA8));
    ASSERT_TRUE(inner.create2D(renderer().getTextureManager(), 20, 10, Texture::RGBA8));
    ASSERT_TRUE(renderer().pushRenderTarget(outer));
    ASSERT_TRUE(renderer().pushRenderTarget(inner));
    // Clearing with a different colour at each level shows which framebuffer was bound at that
    // moment: blue while the inner target is on top, red after it has been popped.
    gfx::clear(0, 0, 1, 1, false);
    renderer().popRenderTarget();
    // The pop must bring back the outer target with its size and viewport, not go straight to the
    // back buffer.
    EXPECT_EQ(renderer().getCurrentOutputSize(false), (TVec2<uint16_t>{ 40, 30 }));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 40);
    gfx::clear(1, 0, 0, 1, false);
    renderer().popRenderTarget();
    EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    EXPECT_EQ(outer.getTexture(0)->getPixels()[0], 255); // red went to the outer target
    EXPECT_EQ(inner.getTexture(0)->getPixels()[2], 255); // blue to the inner one
    EXPECT_EQ(zktest::readBackBuffer()[0], 0);           // nothing to the back buffer
}

TEST_F(RendererTest, MatrixSettersKeepTheProductsAndTheActiveShaderInStep)
{
    Matrix4x4 world, view, projection;
    world.buildT(1, 2, 3);
    view.buildS(2, 3, 4);
    projection.buildOrthoMatrix(640, 480, 100);

    ShaderProgram& program = renderer().getShaders().uniformColored;
    ASSERT_TRUE(renderer().beginShader(program));
    renderer().setWorldMatrix(world);
    renderer().setViewMatrix(view);
    renderer().setProjectionMatrix(projection);
    const MatrixStack& stack = renderer().getMatrixStack();
    EXPECT_EQ(floats(stack.getWorldViewMatrix()), floats(view * world));
    // The product is projection * view * world, so a point goes through the world matrix first.
    // Changing one factor must refresh the combined matrices that contain it.
    EXPECT_EQ(floats(stack.getWorldViewProjMatrix()), floats(projection * view * world));
    // The shader was begun before the matrices were set, so finding the product here proves that
    // the setters pass it on to the active program.
    EXPECT_EQ(uniform(program, "WorldViewProj", 16), floats(projection * view * world));
    renderer().getRenderContext().unbindShader();

    // Pushed matrices are copies; popping brings the earlier ones back.
    renderer().pushMatrix();
    renderer().setWorldMatrix(Matrix4x4());
    EXPECT_EQ(floats(stack.getWorldViewProjMatrix()), floats(projection * view));
    renderer().popMatrix();
    EXPECT_EQ(floats(stack.getWorldMatrix()), floats(world));

    // Clearing some matrices keeps the products right; clearing all makes five identities.
    renderer().clearMatrices(false, true, false);
    // Only the view was cleared, which makes it an identity and lets it drop out of the product.
    // World and projection keep their values.
    EXPECT_EQ(floats(stack.getWorldViewProjMatrix()), floats(projection * world));
    renderer().clearMatrices(true, true, true);
    EXPECT_EQ(floats(stack.getWorldViewProjMatrix()), floats(Matrix4x4()));
    EXPECT_EQ(floats(stack.getProjMatrix()), floats(Matrix4x4()));
}

TEST_F(RendererTest, BeginShaderSetsTheStandardUniforms)
{
    ShaderProgram& program = renderer().getShaders().stippled;
    renderer().setupBackbufferInfo({ 64, 64 }, 2.0f);
    renderer().setupGuiMatrices(100);
    ASSERT_TRUE(renderer().beginShader(program));
    EXPECT_EQ(uniform(program, "WorldViewProj", 16), floats(renderer().getMatrixStack().getWorldViewProjMatrix()));
    EXPECT_EQ(uniform(program, "WorldView", 16), floats(renderer().getMatrixStack().getWorldViewMatrix()));
    renderer().getRenderContext().unbindShader();
    renderer().setupBackbufferInfo({ 64, 64 }, 1.0f);

    // RenderSize is the unscaled output in pixels (a program that declares it).
    ShaderProgram sized;
    // The fragment shader writes both uniforms to its output, because GL may drop uniforms that do
    // not affect the result, and they could then not be read back.
    ASSERT_TRUE(sized.loadString("#version 410\nin vec3 vPosition;\nvoid main() { gl_Position = vec4(vPosition, 1.0); }\n",
                           "#version 410\nuniform vec2 RenderSize;\nuniform float Time;\nout vec4 c;\n"
                           "void main() { c = vec4(RenderSize, Time, 1.0); }\n"));
    renderer().setupBackbufferInfo({ 2880, 1800 }, 2.0f);
    ASSERT_TRUE(renderer().beginShader(sized));
    // At scale 2 the scaled size would be 1440 x 900, so this value tells the pixel size from the
    // scaled one.
    EXPECT_EQ(uniform(sized, "RenderSize", 2), (std::vector<float>{ 2880, 1800 }));
    EXPECT_GT(uniform(sized, "Time", 1)[0], 0.0f);
    renderer().getRenderContext().unbindShader();
    renderer().setupBackbufferInfo({ 64, 64 }, 1.0f);
    sized.release();
}

TEST_F(RendererTest, TheSharedQuadAndCubeHoldTheirTables)
{
    auto read = [](const VertexBuffer& buffer, auto& out) {
        // The buffer must be exactly as large as the array, or the read would leave elements unset
        // or miss vertices. A failure leaves only the lambda; the arrays stay zeroed, and the
        // checks that follow fail too.
        ASSERT_EQ(buffer.getSize(), sizeof(out));
        glBindBuffer(GL_ARRAY_BUFFER, buffer.getGLName());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(out)), out.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    };
    std::array<Vertex::Pos2Uv2, 4> quad{};
    read(renderer().getQuadBuffer(), quad);
    // Position x, y followed by u, v for the four corners. The texture coordinates equal the
    // positions, so a scaled quad shows the texture once.
    const float quadTable[4][4] = { { 0, 0, 0, 0 }, { 1, 0, 1, 0 }, { 1, 1, 1, 1 }, { 0, 1, 0, 1 } };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((std::array<float, 4>{ quad[i].x, quad[i].y, quad[i].u, quad[i].v }),
                  (std::array<float, 4>{ quadTable[i][0], quadTable[i][1], quadTable[i][2], quadTable[i][3] }))
            << i;

    std::array<Vertex::Pos3Nor3Uv2, 36> cube{};
    read(renderer().getCubeBuffer(), cube);
    const float faceNormals[6][3] = { { 0, 0, -1 }, { 0, 0, 1 }, { -1, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 1, 0 } };
    const float uv[6][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 0, 1 }, { 1, 0 }, { 1, 1 } };
    for (int i = 0; i < 36; ++i)
    {
        SCOPED_TRACE(i);
        const auto& v = cube[size_t(i)];
        // Six vertices in a row make one face and i % 6 picks the corner. Vertex 13 belongs to
        // face 2 with normal (-1, 0, 0), and as corner 1 it has the texture coordinate (1, 0).
        const float* n = faceNormals[i / 6];
        EXPECT_EQ((std::array<float, 3>{ v.nx, v.ny, v.nz }), (std::array<float, 3>{ n[0], n[1], n[2] }));
        EXPECT_EQ((std::array<float, 2>{ v.u, v.v }), (std::array<float, 2>{ uv[i % 6][0], uv[i % 6][1] }));
        for (float p : { v.x, v.y, v.z })
            EXPECT_EQ(std::fabs(p), 0.5f);
        // The dot product with the normal picks the coordinate along it. On the face with normal
        // (-1, 0, 0), x is -0.5 and the product 0.5; a vertex on the opposite side would give
        // -0.5.
        EXPECT_EQ(v.x * n[0] + v.y * n[1] + v.z * n[2], 0.5f); // on its face
    }
    // Seen from outside every triangle turns counter-clockwise: its normal points outwards.
    for (int t = 0; t < 12; ++t)
    {
        const auto& a = cube[size_t(3 * t)];
        const auto& b = cube[size_t(3 * t + 1)];
        const auto& c = cube[size_t(3 * t + 2)];
        const TVec3<float> e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z);
        // The cross product of the two edges points to the side from which the triangle turns
        // counter-clockwise. A positive dot product with the stored normal means that this is the
        // outside; swapping two vertices would flip the sign.
        const TVec3<float> cross(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        EXPECT_GT(cross.x * a.nx + cross.y * a.ny + cross.z * a.nz, 0.0f) << "triangle " << t;
    }

    // Drawn lit: the face towards the viewer covers the centre; outside stays clear.
    Matrix4x4 place, scale;
    place.buildT(32, 32, 0);
    // The unit cube becomes 30 wide around (32, 32) and spans 17 to 47 on screen, so the centre is
    // covered and (10, 10) lies outside.
    scale.buildS(30, 30, 30);
    renderer().setWorldMatrix(place * scale);
    renderer().drawCube(Color(1, 1, 1, 1));
    const std::vector<uint8_t> screen = zktest::readBackBuffer();
    EXPECT_NE(pixel(screen, 32, 32)[0], 0);
    EXPECT_EQ(pixel(screen, 10, 10), (std::array<uint8_t, 4>{ 0, 0, 0, 0 }));
}

} // namespace
