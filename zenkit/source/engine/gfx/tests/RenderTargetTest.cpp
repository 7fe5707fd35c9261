/*
 * Checks render targets from their configuration to the pixels drawn into them: which sizes and
 * formats are refused, how the two sides of a ping-pong target alternate, and how colour and depth
 * textures are attached to the framebuffer object. Most drawing tests push a target on the
 * renderer, draw, pop it and read the texture back, while one binds the framebuffer object
 * directly to inspect its draw buffers. The last tests cover scissoring and clearing on the back
 * buffer and the settings of the texture debugger.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/rendertarget/ZKFrameBufferObject.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/rendertarget/ZKTextureDebugger.h"
#include "gfx/tests/RendererTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace zk;

class RenderTargetTest : public zktest::RendererFixture
{
protected:
    TextureManager& textures() const { return renderer().getTextureManager(); }
};

TEST(RenderTargetConfigurations, ColourBuffersDepthAndSupport)
{
    RenderTargetConfiguration config(100, 50, Texture::RGBA8);
    EXPECT_EQ(config.getNumColorBuffers(), 1u);
    EXPECT_FALSE(config.isDepthRequired());
    // A format is reported even while no depth is required, so isDepthRequired() has to be asked
    // to know whether it matters.
    EXPECT_EQ(config.getDepthStencilFormat(), DSF_D24_S8);
    const struct
    {
        // The rows run one after the other on the same configuration. One to four buffers are
        // accepted, and a refused count leaves the previous one standing: 5 after 4 still reads 4.
        uint32_t count;
        bool accepted;
        uint8_t after;
    } cases[] = { { 0, false, 1 }, { 1, true, 1 }, { 4, true, 4 }, { 5, false, 4 }, { 2, true, 2 }, { 255, false, 2 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(config.setNumColorBuffers(c.count), c.accepted) << c.count;
        EXPECT_EQ(config.getNumColorBuffers(), c.after) << c.count;
    }
    config.RequireDepth(DSF_D16);
    EXPECT_TRUE(config.isDepthRequired());
    EXPECT_EQ(config.getDepthStencilFormat(), DSF_D16);
    config.unrequireDepth();
    EXPECT_FALSE(config.isDepthRequired());

    const int32_t max = GfxInfo::ZK_MAX_TEXTURE_SIZE;
    // The limit itself is allowed and one more is not. The sizes are kept wider than 16 bits, so
    // that 70000 is seen as too large and not cut down to something smaller.
    EXPECT_TRUE(RenderTargetConfiguration(uint32_t(max), uint32_t(max), Texture::RGBA8).isSupportedOnCurrentSystem());
    EXPECT_FALSE(RenderTargetConfiguration(uint32_t(max) + 1, 1, Texture::RGBA8).isSupportedOnCurrentSystem());
    EXPECT_FALSE(RenderTargetConfiguration(1, 70000, Texture::RGBA8).isSupportedOnCurrentSystem());
}

TEST(GfxFunctions, ViewportRectanglesTurnYUpwards)
{
    const struct
    {
        // Window coordinates count y from the top and GL counts from the bottom. In the first row
        // the lower edge 70 of a height of 480 becomes 480 - 70 = 410, and adding the rectangle's
        // height of 50 gives 460. The x values stay as they are.
        RectT<int> rect;
        int height;
        RectT<int> expected;
    } cases[] = {
        { { 10, 20, 110, 70 }, 480, { 10, 410, 110, 460 } },
        { { 0, 0, 64, 64 }, 64, { 0, 0, 64, 64 } },
        // Corners in any order give the same box.
        { { 110, 70, 10, 20 }, 480, { 110, 460, 210, 510 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(gfx::toViewportRect(c.rect, c.height), c.expected) << c.rect.left << ", " << c.rect.top;
}

TEST_F(RenderTargetTest, CreationRefusesWhatNoTargetCanBe)
{
    const uint32_t max = uint32_t(GfxInfo::ZK_MAX_TEXTURE_SIZE);
    const struct
    {
        const char* name;
        uint32_t width;
        uint32_t height;
        const TextureFormat& format;
        // Matched letter for letter as part of a log line, so message and table have to change
        // together. The size messages stop before the limit, which depends on the system.
        const char* line;
        const char* pingPongLine;
    } cases[] = {
        { "no width", 0, 10, Texture::RGBA8, "Cannot retain rendertarget without a size.",
          "Cannot retain ping-pong rendertarget without a size." },
        { "no height", 10, 0, Texture::RGBA8, "Cannot retain rendertarget without a size.",
          "Cannot retain ping-pong rendertarget without a size." },
        { "DXT1", 64, 64, Texture::DXT1_RGBA, "Canont retain rendertarget for compressed texture format.",
          "Canont retain ping-pong rendertarget for compressed texture format." },
        { "DXT5", 64, 64, Texture::DXT5_RGBA, "Canont retain rendertarget for compressed texture format.",
          "Canont retain ping-pong rendertarget for compressed texture format." },
        // 70000 would wrap to 4464 in 16 bits.
        { "beyond 16 bits", 70000, 16, Texture::RGBA8, "Cannot retain rendertarget of 70000 x 16, the limit is ",
          "Cannot retain rendertarget of 70000 x 16, the limit is " },
        { "beyond the driver", 16, max + 1, Texture::RGBA8, "Cannot retain rendertarget of 16 x ",
          "Cannot retain rendertarget of 16 x " },
    };
    for (const auto& c : cases)
        for (bool pingPong : { false, true })
        {
            SCOPED_TRACE(testing::Message() << c.name << (pingPong ? " ping-pong" : ""));
            RenderTarget target;
            // A valid target comes first, so that the failing call has something to give up. The
            // capture starts only after it and sees just the lines of the failure.
            ASSERT_TRUE(target.create2D(textures(), 8, 8, Texture::RGBA8));
            zktest::LogCapture log;
            const bool made = pingPong ? target.createPingPong2D(textures(), c.width, c.height, c.format)
                                       : target.create2D(textures(), c.width, c.height, c.format);
            EXPECT_FALSE(made);
            EXPECT_TRUE(log.containsText(pingPong ? c.pingPongLine : c.line));
            EXPECT_TRUE(log.containsText(pingPong ? "Escaped from error in createPingPong2D("
                                                  : "Escaped from error in create2D("));
            // Failure starts with a release: nothing of the earlier target is left.
            EXPECT_FALSE(target.isValid());
            EXPECT_EQ(target.getNumColorBuffers(), 0u);
            EXPECT_TRUE(target.getFormat() == Texture::UNKNOWN_FORMAT);
        }
}

TEST_F(RenderTargetTest, PingPongTargetsAlternateAndOthersRefuseToFlip)
{
    RenderTarget single;
    ASSERT_TRUE(single.create2D(textures(), 40, 30, Texture::RGBA16F));
    EXPECT_EQ(single.getWidth(), 40);
    EXPECT_EQ(single.getHeight(), 30);
    EXPECT_TRUE(single.getFormat() == Texture::RGBA16F);
    EXPECT_FALSE(single.isPingPong());
    // Remembered to show that the refused flip below logs an error and leaves the texture where it
    // was.
    const Texture* only = single.getTexture(0);
    {
        zktest::LogCapture log;
        single.flip();
        EXPECT_TRUE(log.contains("  ERROR: flip: Cannot flip RenderTarget, we aren't a ping-pong RenderTarget."));
    }
    EXPECT_EQ(single.getTexture(0), only);

    RenderTarget pingPong;
    ASSERT_TRUE(pingPong.createPingPong2D(textures(), 40, 30, Texture::RGBA8));
    EXPECT_TRUE(pingPong.isPingPong());
    // getTexture(0) means slot 0 of the current side, so the same call returns another texture
    // after a flip and the first one again after two.
    const Texture* side0 = pingPong.getTexture(0);
    pingPong.flip();
    const Texture* side1 = pingPong.getTexture(0);
    EXPECT_NE(side0, side1);
    EXPECT_EQ(pingPong.getCurrentSide(), 1);
    pingPong.flip();
    EXPECT_EQ(pingPong.getTexture(0), side0);

    // Drawing goes to the current side.
    ASSERT_TRUE(renderer().pushRenderTarget(pingPong));
    gfx::clear(1, 0, 0, 1, false);
    renderer().popRenderTarget();
    pingPong.flip();
    ASSERT_TRUE(renderer().pushRenderTarget(pingPong));
    gfx::clear(0, 1, 0, 1, false);
    renderer().popRenderTarget();
    // The pixels are RGBA bytes, so index 1 is the green of the first pixel and index 0 its red.
    EXPECT_EQ(pingPong.getTexture(0)->getPixels()[1], 255);
    pingPong.flip();
    EXPECT_EQ(pingPong.getTexture(0)->getPixels()[0], 255);
}

TEST_F(RenderTargetTest, StealingATextureEmptiesItsSlot)
{
    RenderTarget target;
    RenderTargetConfiguration config(32, 16, Texture::RGBA8);
    ASSERT_TRUE(config.setNumColorBuffers(2));
    ASSERT_TRUE(target.create2D(textures(), config));
    EXPECT_EQ(target.getNumColorBuffers(), 2u);
    const Texture* second = target.getTexture(1);
    // The reference takes over the very texture that was in the slot, without a copy. The slot is
    // null afterwards, but the target stays valid as long as slot 0 is filled.
    TextureRef stolen = target.stealTexture(1);
    EXPECT_EQ(stolen.get(), second);
    EXPECT_EQ(target.getTexture(1), nullptr);
    EXPECT_TRUE(target.isValid());
    // With this one gone the target has no texture left, so it turns invalid and counts no
    // buffers. Slots that never existed give an empty reference or null.
    stolen = target.stealTexture(0);
    EXPECT_FALSE(target.isValid());
    EXPECT_TRUE(stolen);
    EXPECT_EQ(target.getNumColorBuffers(), 0u);
    EXPECT_FALSE(target.stealTexture(7));
    EXPECT_EQ(target.getTexture(4), nullptr);
}

TEST_F(RenderTargetTest, DepthBuffersCoverTheColourAllocation)
{
    const struct
    {
        DepthStencilFormat format;
        const char* name;
    } cases[] = { { DSF_D16, "D16" }, { DSF_D24, "D24" }, { DSF_D24_S8, "D24_S8" }, { DSF_D32, "D32" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTargetConfiguration config(100, 50, Texture::RGBA8);
        config.RequireDepth(c.format);
        RenderTarget target;
        ASSERT_TRUE(target.create2D(textures(), config));
        ASSERT_TRUE(target.hasDepth());
        ASSERT_NE(target.getDepthStencilFormat(), nullptr);
        EXPECT_EQ(target.getDepthStencilFormat()->getName(), c.name);
        const TextureRef depth = target.getDepthStencilBuffer()->getTexture();
        // 128 x 64 are the next powers of two above 100 x 50. GL draws only where all attachments
        // overlap, so a depth buffer smaller than the colour texture would cut off part of it.
        EXPECT_EQ(depth->getWidth(), 128u);
        EXPECT_EQ(depth->getHeight(), 64u);

        // The depth test works in it: a nearer quad is kept, a farther one is not drawn over it.
        ASSERT_TRUE(renderer().pushRenderTarget(target));
        gfx::clear(0, 0, 0, 0, true);
        // Turns the default DF_ALWAYS into DF_LESS and keeps depth writing on. The clear before it
        // has already reset the depth values to compare with.
        renderer().pushRenderState(RenderState::getContextDefault().withDepthBufferEnabled(true));
        Matrix4x4 near, far;
        near.buildT(0, 0, 10);
        far.buildT(0, 0, -10);
        // The nearer quad must be drawn first. In the other order red would end up on top even
        // without a working depth test; this way a missing test shows as green.
        renderer().setWorldMatrix(near);
        renderer().fillRect({ 0, 0, 10, 10 }, Color(1, 0, 0, 1));
        renderer().setWorldMatrix(far);
        renderer().fillRect({ 0, 0, 10, 10 }, Color(0, 1, 0, 1));
        renderer().popRenderState();
        renderer().popRenderTarget();
        const std::vector<uint8_t> pixels = target.getTexture(0)->getPixels();
        EXPECT_EQ(pixels[0], 255);
        EXPECT_EQ(pixels[1], 0);
    }
    RenderTarget none;
    ASSERT_TRUE(none.create2D(textures(), 16, 16, Texture::RGBA8));
    EXPECT_FALSE(none.hasDepthStencilBuffer());
    EXPECT_EQ(none.getDepthStencilFormat(), nullptr);
    DepthStencilBuffer unknown;
    // 9 is none of the formats listed above, and creating a buffer with it has to fail.
    EXPECT_FALSE(unknown.create(textures(), 16, 16, DepthStencilFormat(9)));
}

TEST_F(RenderTargetTest, DrawBuffersFollowTheColourSlotsInUse)
{
    RenderTargetConfiguration two(16, 16, Texture::RGBA8);
    ASSERT_TRUE(two.setNumColorBuffers(2));
    RenderTarget first, second;
    ASSERT_TRUE(first.create2D(textures(), two));
    ASSERT_TRUE(second.create2D(textures(), 16, 16, Texture::RGBA8));
    // Reads the outputs 0 and 1 of the framebuffer that is bound at the time of the call.
    auto drawBuffers = [] {
        GLint zero = 0, one = 0;
        glGetIntegerv(GL_DRAW_BUFFER0, &zero);
        glGetIntegerv(GL_DRAW_BUFFER1, &one);
        return std::make_pair(zero, one);
    };
    FrameBufferObject& fbo = renderer().getFrameBufferObject();
    ASSERT_TRUE(fbo.bindRenderTarget(first));
    EXPECT_EQ(drawBuffers(), std::make_pair(GLint(GL_COLOR_ATTACHMENT0), GLint(GL_COLOR_ATTACHMENT1)));
    // Going from two colour slots to one must detach the second texture and switch its output off.
    // Otherwise drawing into the second target could still reach a texture of the first.
    ASSERT_TRUE(fbo.bindRenderTarget(second));
    EXPECT_EQ(drawBuffers(), std::make_pair(GLint(GL_COLOR_ATTACHMENT0), GLint(GL_NONE)));
    GLint attached = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
    EXPECT_EQ(attached, 0);

    // Both colours reach their textures when two are bound.
    ASSERT_TRUE(fbo.bindRenderTarget(first));
    // Maps positions from 0 to 1 straight to clip space, 0 to -1 and 1 to 1, so the quad fills the
    // target without any matrices. Each output has its own colour, which tells the two textures
    // apart.
    ShaderProgram twoOutputs;
    ASSERT_TRUE(twoOutputs.loadString(
        "#version 410\nin vec3 vPosition;\nvoid main() { gl_Position = vec4(vPosition.xy * 2.0 - 1.0, 0.0, 1.0); }\n",
        "#version 410\nlayout(location = 0) out vec4 a;\nlayout(location = 1) out vec4 b;\n"
        "void main() { a = vec4(1, 0, 0, 1); b = vec4(0, 0, 1, 1); }\n"));
    // The viewport is set by hand to the 16 x 16 of the target and put back to 64 x 64 once the
    // framebuffer is unbound.
    glViewport(0, 0, 16, 16);
    ASSERT_TRUE(renderer().getRenderContext().bindShader(twoOutputs));
    renderer().drawQuadVBO();
    renderer().getRenderContext().unbindShader();
    fbo.unbindFBO();
    glViewport(0, 0, 64, 64);
    EXPECT_EQ(first.getTexture(0)->getPixels()[0], 255);
    EXPECT_EQ(first.getTexture(1)->getPixels()[2], 255);
    twoOutputs.release();
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
}

TEST_F(RenderTargetTest, AnIncompleteFramebufferLogsItsDiagnosticsAndIsNotPushed)
{
    // A compressed texture cannot be drawn into; adopted as it is, it makes the framebuffer
    // incomplete.
    TextureRef compressed = textures().acquireTexture(64, 64, Texture::DXT1_RGBA);
    ASSERT_TRUE(compressed);
    RenderTarget target;
    ASSERT_TRUE(target.create2D({ compressed }));
    // The id is fetched before the push, since the framebuffer is unbound again once the push has
    // failed.
    const uint32_t fbo = renderer().getFrameBufferObject().getID();
    zktest::LogCapture log;
    EXPECT_FALSE(renderer().pushRenderTarget(target));
    const std::string id = std::to_string(compressed->getGLName());
    // The whole log is compared, so an additional or missing line fails as well. The capture began
    // after the target was created and holds only what the push wrote.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "  ERROR: Invalid framebuffer configuration encountered:",
                               "  ERROR:     fbo id: " + std::to_string(fbo),
                               "  ERROR:     Attachments: ",
                               "  ERROR:         tex id: " + id,
                               "  ERROR:         tex target: 3553",
                               "  ERROR:         format: DXT1_RGBA",
                               "  ERROR:         hw size: 64, 64",
                               "  ERROR:         content size: 64, 64",
                               "  ERROR:     GL error: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT",
                           }));
    // A failed push leaves nothing on the stack, so the caller must not pop for it. The output
    // stays the back buffer, where the 2 x 2 rectangle below lights four pixels.
    EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    EXPECT_EQ(renderer().getCurrentFBOID(), 0u);
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
    // Drawing goes on to the back buffer.
    renderer().fillRect({ 0, 0, 2, 2 }, Color(1, 1, 1, 1));
    EXPECT_EQ(litPixels().size(), 4u);
}

TEST_F(RenderTargetTest, ScissorAndClearWorkOnTheCurrentOutput)
{
    // Fills everything with blue before any scissor is set, so that the red clear further down
    // shows exactly which pixels the box lets through.
    gfx::clear(Color(0, 0, 1, 1), false);
    gfx::setScissor(RectT<int>(10, 20, 4, 12)); // corners in either order
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{ 10, 20, 6, 8 }));
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
    // This overload takes x, y, width and height. The box covers x from 2 to 5 and y from 3 to 7,
    // so (2, 3) and (5, 7) are its outermost pixels and turn red, while (6, 7) and (5, 8) lie just
    // outside and stay blue.
    gfx::setScissor(2, 3, 4, 5);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{ 2, 3, 4, 5 }));
    gfx::clear(1, 0, 0, 1, false);
    // GL clips clears to the scissor box. The depth and stencil clears below are read at (0, 0),
    // outside the box, and would not arrive there with the scissor still on.
    gfx::disableScissor();
    const std::vector<uint8_t> rgba = zktest::readBackBuffer();
    EXPECT_EQ(zktest::pixelAt(rgba, 2, 3), (std::array<uint8_t, 4>{ 255, 0, 0, 255 }));
    EXPECT_EQ(zktest::pixelAt(rgba, 5, 7), (std::array<uint8_t, 4>{ 255, 0, 0, 255 }));
    EXPECT_EQ(zktest::pixelAt(rgba, 6, 7), (std::array<uint8_t, 4>{ 0, 0, 255, 255 }));
    EXPECT_EQ(zktest::pixelAt(rgba, 5, 8), (std::array<uint8_t, 4>{ 0, 0, 255, 255 }));

    gfx::clearDepth(0.25);
    float depth = 0;
    glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // The depth buffer may store the value with limited precision, hence the small tolerance. The
    // stencil value is an integer and has to match exactly.
    EXPECT_NEAR(depth, 0.25f, 1e-6f);
    gfx::clearStencil(7);
    GLint stencil = 0;
    glReadPixels(0, 0, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_EQ(stencil, 7);
}

TEST(TextureDebuggers, HoldTheirSettingsAndWriteNothing)
{
    TextureDebugger debugger;
    EXPECT_TRUE(debugger.usesUniqueFilenames());
    debugger.setUseUniqueFilenames(false);
    EXPECT_FALSE(debugger.usesUniqueFilenames());
    // The directory is only stored and read back, and nothing in this test asks the debugger to
    // write a texture, so the path need not exist.
    debugger.setDirectory(File("/tmp/somewhere/textureDebugger/"));
    EXPECT_EQ(debugger.getDirectory().getFullPath(), "/tmp/somewhere/textureDebugger/");
}

} // namespace
