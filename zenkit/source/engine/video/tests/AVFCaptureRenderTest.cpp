// Camera frames on the render side, on llvmpipe: BGRA and RGBA frames through the input's frame
// buffer and chain, planar frames that upload nothing, and frames whose sizes do not fit the frame
// buffer's 16-bit fields, which are dropped whole.

#include "ZKRenderPassChain.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/tests/AVFCameraFixtures.h"
#include "video/tests/CaptureRootTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using zk::avl::FakeCamera;
using zk::avl::FakeFrame;
using zk::avl::PixelFormat;

// Pixel (x, y) of the test frames, straight RGBA with an alpha that is not opaque.
void framePixel(int x, int y, uint8_t rgba[4])
{
    rgba[0] = uint8_t(20 * x + 5);
    rgba[1] = uint8_t(40 * y + 10);
    rgba[2] = uint8_t(200 - 3 * x);
    rgba[3] = uint8_t(60 + x);
}

// A packed frame in BGRA or RGBA, each row padded by `padding` bytes of 0xEE.
FakeFrame packedFrame(int width, int height, PixelFormat format, size_t padding)
{
    FakeFrame frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    frame.bytesPerRow = size_t(width) * 4 + padding;
    frame.bytes.assign(frame.bytesPerRow * size_t(height), 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t rgba[4];
            framePixel(x, y, rgba);
            uint8_t* p = frame.bytes.data() + size_t(y) * frame.bytesPerRow + size_t(x) * 4;
            const bool bgra = format == PixelFormat::BGRA32;
            p[0] = bgra ? rgba[2] : rgba[0];
            p[1] = rgba[1];
            p[2] = bgra ? rgba[0] : rgba[2];
            p[3] = rgba[3];
        }
    return frame;
}

class AVFCaptureRenderTest : public zktest::CaptureRootTest
{
protected:
    void SetUp() override
    {
        // Render chains need the render-pass manager.
        bringUp(zk::Zenkit::RENDER_PASSES_BIT);
        if (HasFatalFailure())
            return;
        context.addExtension(std::make_unique<zk::ContextExtensionGFX>(renderer()));
    }

    void TearDown() override
    {
        input.reset();
        device.reset();
        cameras.reset();
        CaptureRootTest::TearDown();
    }

    // A fresh camera (its first format 64 x 32) with its device and open input.
    void openCamera(PixelFormat delivery = PixelFormat::BGRA32)
    {
        input.reset();
        device.reset();
        cameras.emplace();
        camera = cameras->plug(zktest::cameraDescription("render"));
        camera->setDeliveryFormat(delivery);
        device = zktest::cameraDevice(camera);
        input = device->getAVFInput();
        ASSERT_TRUE(input->open());
        input->waitForQueue();
    }

    // One update of the input as a host makes it: the output of its chain, or empty.
    zk::TextureRef step()
    {
        time.setTime(time.getTime() + 1000.0 / 60.0);
        input->update(time);
        zk::AffectableGroup group;
        if (!input->affect(context, group))
            return {};
        return zk::GetFirstVideoTexture(group).getTexture();
    }

    zk::AffectorContext context;
    zk::TimeInfo time;
    std::optional<zktest::PluggedCameras> cameras;
    std::shared_ptr<FakeCamera> camera;
    std::shared_ptr<zk::CaptureDeviceAVF> device;
    std::shared_ptr<zk::CaptureDeviceAVFInput> input;
};

TEST_F(AVFCaptureRenderTest, PackedFramesReadBackAsTheirPixelsMadeOpaque)
{
    const struct
    {
        const char* name;
        PixelFormat format;
        zk::CaptureFrameBuffer::PixelFormat passed;
        size_t padding;
    } cases[] = {
        { "BGRA", PixelFormat::BGRA32, zk::CaptureFrameBuffer::PF_BGRA8, 0 },
        { "RGBA", PixelFormat::RGBA32, zk::CaptureFrameBuffer::PF_RGBA8, 0 },
        { "BGRA with padded rows", PixelFormat::BGRA32, zk::CaptureFrameBuffer::PF_BGRA8, 12 },
        { "RGBA with padded rows", PixelFormat::RGBA32, zk::CaptureFrameBuffer::PF_RGBA8, 36 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        openCamera();
        // The stream takes its size from the first frame, which is not the camera's format size.
        const int width = 11, height = 5;
        ASSERT_TRUE(camera->deliverFrame(packedFrame(width, height, c.format, c.padding)));
        input->waitForQueue();
        EXPECT_EQ(input->getFrameBuffer().getFront().getFormat(), c.passed);
        EXPECT_EQ(input->getSize(), std::make_pair(uint32_t(width), uint32_t(height)));

        const zk::TextureRef out = step();
        ASSERT_TRUE(out);
        ASSERT_EQ(out->getWidth(), uint32_t(width));
        ASSERT_EQ(out->getHeight(), uint32_t(height));
        auto chain = input->getRenderChain();
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->getNumPasses(), 1);
        EXPECT_TRUE(chain->getRenderPassByName(zk::FormatConversion::classType()));

        const std::vector<uint8_t> pixels = out->getPixels();
        const size_t stride = size_t(out->getHardwareWidth()) * 4;
        ASSERT_GE(pixels.size(), stride * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                uint8_t want[4];
                framePixel(x, y, want);
                const uint8_t* got = pixels.data() + size_t(y) * stride + size_t(x) * 4;
                EXPECT_NEAR(int(got[0]), int(want[0]), 1) << x << "," << y;
                EXPECT_NEAR(int(got[1]), int(want[1]), 1) << x << "," << y;
                EXPECT_NEAR(int(got[2]), int(want[2]), 1) << x << "," << y;
                EXPECT_EQ(int(got[3]), 255) << x << "," << y;
            }
        input->close();
    }
}

TEST_F(AVFCaptureRenderTest, PlanarFramesUploadNothingAndOtherTexturesLoseTheConversion)
{
    openCamera(PixelFormat::YUV420BiPlanar);
    ASSERT_TRUE(camera->deliverFrame());
    input->waitForQueue();
    EXPECT_EQ(input->getSize(), std::make_pair(64u, 32u)) << "the size is taken all the same";
    EXPECT_EQ(input->getFrameBuffer().getFront().getUpload(), nullptr);
    EXPECT_EQ(input->getFrameBuffer().getBack().getUpload(), nullptr);
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(input->getFrameBuffer().toTexture(renderer(), width, height));
    EXPECT_FALSE(step());

    // A BGRA frame sets up the conversion; a texture of any other format takes it out again.
    camera->setDeliveryFormat(PixelFormat::BGRA32);
    ASSERT_TRUE(camera->deliverFrame());
    input->waitForQueue();
    ASSERT_TRUE(step());
    auto chain = input->getRenderChain();
    ASSERT_TRUE(chain && chain->getRenderPassByName(zk::FormatConversion::classType()));

    const std::vector<uint8_t> rgb(size_t(4) * 3 * 2, 0x80);
    zk::CaptureFrameBuffer other;
    ASSERT_TRUE(other.updateAndFill(4, 2, 12, false, zk::CaptureFrameBuffer::PF_RGB8, rgb.data()));
    const zk::TextureRef texture = other.toTexture(renderer(), width, height);
    ASSERT_TRUE(texture);
    ASSERT_FALSE(texture->getFormat() == zk::Texture::BGRA8 || texture->getFormat() == zk::Texture::RGBA8);
    EXPECT_TRUE(input->updateRenderChain(*chain, renderer(), time, *texture));
    EXPECT_FALSE(chain->getRenderPassByName(zk::FormatConversion::classType()));
    EXPECT_EQ(chain->getNumPasses(), 0);
    input->close();
}

// Width, height and row length travel to the frame buffer in 16 bits: a frame that does not fit is
// dropped, never cut down to a wrong size.
TEST_F(AVFCaptureRenderTest, FramesBeyondSixteenBitFieldsAreDroppedWhole)
{
    const struct
    {
        const char* name;
        int width, height;
        size_t padding;
        bool kept;
    } cases[] = {
        { "16384 wide: rows of 65536 bytes", 16384, 1, 0, false },
        { "rows padded past 65535 bytes", 64, 2, 70000 - 256, false },
        { "rows of exactly 65535 bytes", 64, 2, 65535 - 256, true },
        { "the widest BGRA row that fits", 16383, 1, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        openCamera();
        ASSERT_TRUE(camera->deliverFrame(packedFrame(c.width, c.height, PixelFormat::BGRA32, c.padding)));
        input->waitForQueue();
        EXPECT_EQ(input->getDroppedFrames(), c.kept ? 0u : 1u);
        uint32_t width = 0, height = 0;
        const zk::TextureRef texture = input->getFrameBuffer().toTexture(renderer(), width, height);
        EXPECT_EQ(bool(texture), c.kept);
        if (c.kept)
        {
            EXPECT_EQ(width, uint32_t(c.width));
            EXPECT_EQ(height, uint32_t(c.height));
            EXPECT_EQ(input->getSize(), std::make_pair(uint32_t(c.width), uint32_t(c.height)));
        }
        else
        {
            EXPECT_EQ(input->getSize(), std::make_pair(0u, 0u)) << "a dropped frame sets no size";
        }
        input->close();
    }
}

} // namespace
