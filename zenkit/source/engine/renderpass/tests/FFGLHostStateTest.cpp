// The GL state around plug-in calls: a plug-in that leaves scissor, stencil, pixel store, pixel
// buffers, its own frame buffer and viewport behind changes nothing for the host's own work.

#include "FFGLHostTestSupport.h"

#include "ZKFFGLEffect.h"
#include "core/files/ZKFile.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/effectlibrary/ZKPixelFormatPasses.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using zk::FFGLPluginInstance;
using zktest::FFGLHostTest;

class FFGLHostStateTest : public FFGLHostTest
{
protected:
    // Distinct bytes in every row and column, alpha below 255 so premultiplying changes them.
    static std::vector<uint8_t> picture(int width, int height)
    {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The byte wraps in wide pictures: column 10 gives 270, stored as 14. The factors
                // 25 and 21 are odd, so wrapped values repeat only after 256 columns or rows, and
                // a shifted row or column is still noticed.
                bytes.push_back(uint8_t(20 + 25 * x));
                bytes.push_back(uint8_t(30 + 21 * y));
                bytes.push_back(uint8_t(200 - 9 * (x + y)));
                // Alpha runs in steps of 16 from 96 to 208. At x = 3, y = 4 it is 96 + 16 * (11 %
                // 8) = 144.
                bytes.push_back(uint8_t(96 + 16 * ((x + 2 * y) % 8)));
            }
        return bytes;
    }

    // The logical rectangle of an RGBA8 texture, row 0 first.
    static std::vector<uint8_t> logicalBytes(const zk::TextureRef& texture)
    {
        // Stays empty for a missing texture, so a pass that drew nothing shows up as missing bytes
        // in the comparison and not as a crash.
        std::vector<uint8_t> out;
        if (!texture)
            return out;
        const std::vector<uint8_t> all = texture->getPixels();
        const size_t stride = size_t(texture->getHardwareWidth()) * 4;
        for (uint64_t y = 0; y < texture->getHeight(); ++y) {
            const size_t row = size_t(y) * stride;
            // Stops when the pixel data is too short for a full row. The result is then shorter
            // than expected, which differences() counts.
            if (row + size_t(texture->getWidth()) * 4 > all.size())
                break;
            // Copies the logical part of the row and leaves out any padding up to the hardware
            // width.
            out.insert(out.end(), all.begin() + long(row), all.begin() + long(row + texture->getWidth() * 4));
        }
        return out;
    }

    // The host's own work of one frame: a CPU upload, a premultiply pass over it and a flipping
    // transform over that, each read back. GL errors on the way are counted.
    struct HostWork {
        // Each stage works on the result of the one before, so a damaged upload shows in all
        // three. Keeping them apart tells which stage went wrong first.
        std::vector<uint8_t> uploaded, premultiplied, transformed;
        int errors = 0;
    };
    // The two passes are borrowed from the caller, so the runs before and after the plug-in use
    // the same objects and differ only in the GL state they meet.
    HostWork hostWork(int width, int height, zk::Premultiply& premultiply, zk::TransformEffect& transform) const
    {
        HostWork work;
        const auto countErrors = [&] {
            // glGetError hands out one recorded error per call, so it is asked until none is left.
            // An error then counts for the step that caused it and not for the next one.
            while (glGetError() != GL_NO_ERROR)
                ++work.errors;
        };
        const std::vector<uint8_t> bytes = picture(width, height);
        const zk::TextureRef uploaded =
            renderer->getTextureManager().textureFromData(bytes.data(), uint64_t(width), uint64_t(height), 4);
        countErrors();
        work.uploaded = logicalBytes(uploaded);
        countErrors();
        premultiply.setSize(uint32_t(width), uint32_t(height));
        const zk::TextureRef premultiplied = premultiply.produceFrame(*renderer, uploaded);
        countErrors();
        work.premultiplied = logicalBytes(premultiplied);
        countErrors();
        transform.setSize(uint32_t(width), uint32_t(height));
        const zk::TextureRef transformed = transform.produceFrame(*renderer, premultiplied);
        countErrors();
        work.transformed = logicalBytes(transformed);
        countErrors();
        return work;
    }

    // Bytes that differ, plus the difference in length. An empty result against an 8 x 8 picture
    // gives 256, so missing data never passes as equal. The smaller size is taken from the larger
    // because the sizes are unsigned.
    static int differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        int wrong = a.size() > b.size() ? int(a.size() - b.size()) : int(b.size() - a.size());
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            wrong += a[i] != b[i] ? 1 : 0;
        return wrong;
    }
};

// After every GL call into the plug-in the context is as the host assumes it, whatever the
// plug-in left: checked state by state with the host drawing into a render target of its own.
TEST_F(FFGLHostStateTest, EveryGLCallLeavesTheContextAsTheHostAssumes)
{
    auto instance = FFGLPluginInstance::load(zk::File(pluginPath("LeavesState")));
    ASSERT_TRUE(instance);
    zk::RenderTarget target;
    ASSERT_TRUE(target.create2D(renderer->getTextureManager(), 16, 8, zk::Texture::RGBA8));
    // With a target of its own pushed, the host's frame buffer is not 0. Code that simply bound
    // frame buffer 0 after a plug-in call would be found out.
    ASSERT_TRUE(renderer->pushRenderTarget(target));
    const GLint hostFramebuffer = GLint(renderer->getCurrentFBOID());
    ASSERT_NE(hostFramebuffer, 0);
    // Deliberately neither the target's 16 x 8 nor placed at the origin, so resetting the viewport
    // to the full target does not pass for restoring it.
    const GLint viewport[4] = { 1, 2, 13, 5 };
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    const std::vector<uint8_t> bytes = picture(8, 8);
    const zk::TextureRef input = renderer->getTextureManager().textureFromData(bytes.data(), 8, 8, 4);
    ASSERT_TRUE(input);
    // Drops errors from the setup, so the check after each call reports that call alone.
    while (glGetError() != GL_NO_ERROR) {
    }

    struct Expected {
        const char* name;
        GLenum state;
        GLint value;
    };
    // Mostly GL's own initial values, such as an alignment of 4 and zero offsets. The exceptions
    // are the two frame buffer bindings, which are the host's, and the depth test, which GL starts
    // with off and this host keeps on.
    const Expected expected[] = {
        { "scissor test", GL_SCISSOR_TEST, GL_FALSE },
        { "stencil test", GL_STENCIL_TEST, GL_FALSE },
        { "unpack alignment", GL_UNPACK_ALIGNMENT, 4 },
        { "unpack row length", GL_UNPACK_ROW_LENGTH, 0 },
        { "unpack skip pixels", GL_UNPACK_SKIP_PIXELS, 0 },
        { "unpack skip rows", GL_UNPACK_SKIP_ROWS, 0 },
        { "pack alignment", GL_PACK_ALIGNMENT, 4 },
        { "pack row length", GL_PACK_ROW_LENGTH, 0 },
        { "pack skip pixels", GL_PACK_SKIP_PIXELS, 0 },
        { "pack skip rows", GL_PACK_SKIP_ROWS, 0 },
        { "unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 0 },
        { "pack buffer", GL_PIXEL_PACK_BUFFER_BINDING, 0 },
        { "draw frame buffer", GL_DRAW_FRAMEBUFFER_BINDING, hostFramebuffer },
        { "read frame buffer", GL_READ_FRAMEBUFFER_BINDING, hostFramebuffer },
        { "program", GL_CURRENT_PROGRAM, 0 },
        { "texture unit", GL_ACTIVE_TEXTURE, GL_TEXTURE0 },
        { "blending", GL_BLEND, GL_FALSE },
        { "depth test", GL_DEPTH_TEST, GL_TRUE },
    };
    struct Call {
        const char* name;
        std::function<bool()> run;
    };
    // The order is the life of an instance: it has to be instantiated before it can process, and
    // is de-instantiated last. The state is checked after each step, so a leak is pinned to the
    // call that made it.
    const Call calls[] = {
        { "instantiate", [&] { return instance->instantiateGL(*renderer, 0, 0, 16, 8); } },
        { "connect", [&] { return instance->connectGL(*renderer); } },
        { "resize", [&] { return instance->resizeGL(*renderer, 0, 0, 16, 8); } },
        { "process",
          [&] {
              // The input is set once. The "process again" step draws with it unchanged, which
              // checks a second draw on an instance that has already left its state behind.
              instance->setInput(0, *input, 0, 0);
              return instance->processOpenGL(*renderer);
          } },
        { "process again", [&] { return instance->processOpenGL(*renderer); } },
        { "disconnect", [&] { return instance->disconnectGL(*renderer); } },
        { "de-instantiate", [&] { return instance->deInstantiateGL(*renderer); } },
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_TRUE(call.run());
        for (const Expected& e : expected) {
            // No expected value is -1, so a query that writes nothing counts as a failure.
            GLint value = -1;
            // These four are switches and are read with glIsEnabled. The rest are values and
            // bindings, read as integers.
            if (e.state == GL_SCISSOR_TEST || e.state == GL_STENCIL_TEST || e.state == GL_BLEND ||
                e.state == GL_DEPTH_TEST)
                value = glIsEnabled(e.state);
            else
                glGetIntegerv(e.state, &value);
            EXPECT_EQ(value, e.value) << e.name;
        }
        // The viewport consists of four numbers and does not fit the table, so it is compared on
        // its own.
        GLint now[4] = {};
        glGetIntegerv(GL_VIEWPORT, now);
        EXPECT_EQ(std::vector<GLint>(now, now + 4), std::vector<GLint>(viewport, viewport + 4));
        // Comes after the queries, so it covers both the plug-in call and the reading of the
        // state.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Undoes the push from the start of the test before the plug-in is unloaded.
    renderer->popRenderTarget();
    EXPECT_TRUE(instance->unload());
}

// The host's upload, premultiply pass and transform give every byte as they do without the
// plug-in, frame after frame and at sizes whose rows do and do not fill eight-byte words.
TEST_F(FFGLHostStateTest, HostWorkAfterACarelessPluginIsUntouched)
{
    struct Size {
        int width, height;
    };
    // An RGBA row takes 32 bytes at width 8, but 20 at width 5 and 132 at width 33, which are not
    // multiples of eight. If an alignment of 8 were left behind, GL would step 24 bytes for a
    // 20-byte row and the picture would shear.
    const Size sizes[] = { { 8, 8 }, { 5, 3 }, { 33, 17 } };
    zk::Premultiply premultiply;
    zk::TransformEffect transform;
    transform.getFlipHorizontal()->setValue(true, zk::ValueChangeInfo()); // so that it draws
    zk::RenderPassPtr plugin(new zk::FFGLEffect(nullptr, FFGLPluginInstance::load(zk::File(pluginPath("LeavesState")))));
    // Without a loaded plug-in nothing would disturb the GL state and the comparisons would prove
    // nothing.
    ASSERT_TRUE(static_cast<zk::FFGLEffect&>(*plugin).getPlugin().getPluginInstance());
    const std::vector<uint8_t> bytes = picture(8, 8);
    // The plug-in keeps this 8 x 8 input throughout, while the size of the host's work changes
    // around it.
    const zk::TextureRef input = renderer->getTextureManager().textureFromData(bytes.data(), 8, 8, 4);
    plugin->setSize(8, 8);

    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        // The reference for this size, taken before the plug-in draws its frames in this round.
        const HostWork alone = hostWork(size.width, size.height, premultiply, transform);
        ASSERT_EQ(alone.errors, 0);
        ASSERT_EQ(alone.uploaded.size(), size_t(size.width * size.height * 4));
        ASSERT_EQ(alone.transformed.size(), alone.uploaded.size());
        // A premultiply pass that changed nothing would leave its output equal to the upload, and
        // comparing it would add no information.
        ASSERT_NE(alone.premultiplied, alone.uploaded) << "the premultiply pass changed nothing";
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // The time moves on with each frame: 0, 40 and 80.
            plugin->update(zk::TimeInfo(40.0 * frame));
            const zk::TextureRef drawn = plugin->produceFrame(*renderer, input);
            ASSERT_TRUE(drawn);
            // Getting the input back would mean that the plug-in was passed over, and the work
            // after it would match for the wrong reason.
            EXPECT_NE(drawn.get(), input.get()) << "the plug-in did not draw";
            // Runs straight after the plug-in's frame, with nothing in between that could put the
            // GL state right.
            const HostWork after = hostWork(size.width, size.height, premultiply, transform);
            EXPECT_EQ(after.errors, 0);
            EXPECT_EQ(differences(after.uploaded, alone.uploaded), 0) << "upload";
            EXPECT_EQ(differences(after.premultiplied, alone.premultiplied), 0) << "premultiply";
            EXPECT_EQ(differences(after.transformed, alone.transformed), 0) << "transform";
        }
    }
}

} // namespace
