// DeckLink streams on the render side, on llvmpipe: captured frames that reach (or, refused, do
// not reach) the input's textures, and output pictures drawn between begin and end that the card
// shows, with the render state given back when an open fails.

#include "ZKRenderPassChain.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkInput.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkOutput.h"
#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"
#include "video/tests/CaptureRootTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace zk::fake;
namespace dl = decklink;

// The codes are case sensitive: Hi50 and Hp25 are 1080-line modes, interlaced and progressive,
// while hp50 with a small h is 720 lines progressive.
constexpr DeckLinkDisplayMode Hi50 = DeckLinkFourCC("Hi50");
constexpr DeckLinkDisplayMode Hp25 = DeckLinkFourCC("Hp25");
constexpr DeckLinkDisplayMode hp50 = DeckLinkFourCC("hp50");

// Fixture that puts one fake card behind the real DeckLink device classes. Tests drive the card's
// side through `card` and check what `input` and `output` make of it.
class DeckLinkRenderTest : public zktest::CaptureRootTest
{
protected:
    void SetUp() override
    {
        // Render chains need the render-pass manager.
        bringUp(zk::Zenkit::RENDER_PASSES_BIT);
        // A fatal assertion inside bringUp only leaves bringUp itself, so the failure has to be
        // checked here before the rest of the setup runs.
        if (HasFatalFailure())
            return;

        DeckLinkCardConfig config;
        config.displayName = "DeckLink Render";
        config.duplex = dl::duplexFull;
        config.inputSupport = std::vector<DeckLinkModeSupport>{ { Hp25, dl::pixelFormat2vuy },
                                                                { Hp25, dl::pixelFormatBGRA },
                                                                { Hi50, dl::pixelFormat2vuy } };
        // The single output mode fixes the picture at 1280x720 in 2vuy, which the output test's
        // size and byte checks rely on.
        config.outputSupport = std::vector<DeckLinkModeSupport>{ { hp50, dl::pixelFormat2vuy } };
        card = &driver->addCard(config);
        device = std::make_shared<zk::CaptureDeviceDeckLink>(card->instance(), "DeckLink Render");
        // getInput and getOutput hand out weak pointers. A failed lock or a wrong type both end as
        // null, which the assertion below catches.
        input = std::dynamic_pointer_cast<zk::CaptureDeviceDeckLinkInput>(device->getInput(0).lock());
        output = std::dynamic_pointer_cast<zk::CaptureDeviceDeckLinkOutput>(device->getOutput(0).lock());
        ASSERT_TRUE(input && output);
    }

    void TearDown() override
    {
        // Release runs from user to used: streams, then the device, then the API scope that was
        // given the driver's address, then the driver, all before the base class tears down. Each
        // reset also works on an empty member, so an early return from SetUp is fine.
        input.reset();
        output.reset();
        device.reset();
        api.reset();
        driver.reset();
        CaptureRootTest::TearDown();
    }

    // One captured frame through the input's chain, as the input's affect runs it; empty when
    // no frame came or the chain refused.
    zk::TextureRef captureThroughChain(zk::RenderPassChain& chain, const zk::TimeInfo& time)
    {
        card->input().requestFrames(1);
        EXPECT_TRUE(card->input().waitIdle());
        const zk::TextureRef frame = input->getTexture(renderer(), time);
        // The frame is dereferenced in the second condition, so the null test must stay first.
        if (!frame || !input->updateRenderChain(chain, renderer(), time, *frame))
            return {};
        zk::AffectorContext context;
        context.addExtension(std::make_unique<zk::ContextExtensionGFX>(renderer()));
        zk::AffectableGroup group;
        group.addNewAffectable<zk::AffectableVideoTexture>(frame);
        // The size comes from the input, not from the texture: a 2vuy texture is half as wide as
        // its picture, so 1920 pixels arrive as 960 texels and the chain still has to render 1920.
        chain.setSize(int(input->getWidth()), int(input->getHeight()));
        EXPECT_TRUE(chain.affect(context, group));
        // The chain's result is read back from the same group that carried the captured frame in.
        return zk::GetFirstVideoTexture(group).getTexture();
    }

    std::shared_ptr<zk::RenderPassChain> makeChain() const
    {
        // Built with new because make_shared cannot take a custom deleter.
        std::shared_ptr<zk::RenderPassChain> chain(new zk::RenderPassChain(), zk::GfxObjectDeleter());
        chain->setAlwaysRendered(true);
        return chain;
    }

    // Must be declared before `api`, whose initialiser takes the driver's address. Both are
    // optionals so that TearDown can end them at a chosen point, before the base class teardown.
    std::optional<FakeDeckLinkDriver> driver{ std::in_place };
    std::optional<zk::ScopedDeckLinkAPI> api{ std::in_place, &*driver };
    // Not owned: it points at the card the driver returned, so it must not be used once the driver
    // is reset.
    FakeDeckLinkCard* card = nullptr;
    std::shared_ptr<zk::CaptureDeviceDeckLink> device;
    std::shared_ptr<zk::CaptureDeviceDeckLinkInput> input;
    std::shared_ptr<zk::CaptureDeviceDeckLinkOutput> output;
};

TEST_F(DeckLinkRenderTest, OnlyFramesInTheTwoCaptureFormatsBecomeTextures)
{
    ASSERT_TRUE(input->open());
    const struct
    {
        const char* name;
        DeckLinkPixelFormat format;
        int32_t rowBytes;
        HRESULT result;
        // A texel holds four bytes. For 16 pixels, 2vuy has 32 bytes a row and gives 8 texels;
        // BGRA has 64 and gives 16.
        uint32_t textureWidth; // 0: no texture
    } cases[] = {
        { "2vuy: two pixels a texel", dl::pixelFormat2vuy, 32, S_OK, 8 },
        { "v210 refused", DeckLinkFourCC("v210"), 64, E_FAIL, 0 },
        { "BGRA", dl::pixelFormatBGRA, 64, S_OK, 16 },
        { "ARGB refused", DeckLinkFourCC("ARGB"), 64, E_FAIL, 0 },
    };
    // Accepted and refused formats alternate, so a refused frame that left the previous picture
    // available would show up as an unexpected texture.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDeckLinkCapture::FrameShape frame;
        frame.width = 16;
        frame.height = 4;
        frame.rowBytes = c.rowBytes;
        frame.pixelFormat = c.format;
        frame.bytes.assign(size_t(c.rowBytes) * 4, 0x55);
        card->input().pushFrame(frame);
        ASSERT_TRUE(card->input().waitIdle());
        EXPECT_EQ(card->input().frameResults().back(), c.result);
        uint32_t width = 0, height = 0;
        const zk::TextureRef texture = input->getFrameBuffer().toTexture(renderer(), width, height);
        EXPECT_EQ(bool(texture), c.textureWidth != 0);
        if (texture)
        {
            EXPECT_EQ(texture->getWidth(), c.textureWidth);
            // The returned size is in picture pixels, so it stays 16 for 2vuy even though that
            // texture is 8 wide.
            EXPECT_EQ(width, 16u);
            EXPECT_EQ(height, 4u);
        }
    }
    input->close();
}

// Colour bars captured in 2vuy (YUV signal) and in BGRA (RGB 4:4:4 signal) read back as the bars'
// RGB after the input's conversion pass.
TEST_F(DeckLinkRenderTest, CapturedBarsReadBackAsTheirRGB)
{
    const struct
    {
        const char* name;
        uint32_t signal;
    } cases[] = {
        { "2vuy through the packed 4:2:2 conversion", dl::detectedYCbCr422 },
        { "BGRA made opaque", dl::detectedRGB444 },
    };
    card->input().setSignal(Hp25);
    ASSERT_TRUE(input->open());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        card->input().setSignal(Hp25, c.signal);
        card->input().requestFrames(1); // reports the change; the frame after it has the new format
        ASSERT_TRUE(card->input().waitIdle());
        // The returned texture is dropped; the one checked comes from the frame that
        // captureThroughChain requests next.
        input->getTexture(renderer(), zk::TimeInfo());
        // A new chain for each format keeps the pass count below free of passes from the previous
        // case.
        auto chain = makeChain();
        const zk::TextureRef out = captureThroughChain(*chain, zk::TimeInfo());
        ASSERT_TRUE(out);
        ASSERT_EQ(out->getWidth(), 1920u);
        EXPECT_EQ(chain->getNumPasses(), 1); // the conversion alone: progressive
        const std::vector<uint8_t> pixels = out->getPixels();
        // Rows are stepped by the hardware width, which may be larger than the picture's width.
        const size_t stride = size_t(out->getHardwareWidth()) * 4;
        for (int bar = 0; bar < 8; ++bar)
        {
            const BarColour& colour = colourBars()[size_t(bar)];
            // Eight bars over 1920 pixels are 240 wide, so this samples each bar's centre, from
            // 120 for bar 0 to 1800 for bar 7, away from edges where 4:2:2 pixels share chroma.
            const size_t x = size_t(bar * 240 + 120);
            // First, middle and last row, so a picture that is shifted or cut short is noticed.
            for (size_t y : { size_t(0), size_t(539), size_t(1079) })
            {
                const uint8_t* p = pixels.data() + y * stride + x * 4;
                // The tolerance leaves room for rounding in the YUV conversion; alpha below must
                // be exact.
                EXPECT_NEAR(int(p[0]), int(colour.r), 3) << "bar " << bar << " row " << y;
                EXPECT_NEAR(int(p[1]), int(colour.g), 3) << "bar " << bar << " row " << y;
                EXPECT_NEAR(int(p[2]), int(colour.b), 3) << "bar " << bar << " row " << y;
                EXPECT_EQ(int(p[3]), 255) << "bar " << bar << " row " << y;
            }
        }
    }
    input->close();
}

TEST_F(DeckLinkRenderTest, DeinterlacingFollowsTheSignalAndTheSetting)
{
    const struct
    {
        const char* name;
        DeckLinkDisplayMode signal;
        bool deinterlace;
        bool passExpected;
    } steps[] = {
        { "interlaced signal", Hi50, true, true },
        { "setting off", Hi50, false, false },
        { "setting on again", Hi50, true, true },
        { "progressive signal", Hp25, true, false },
    };
    card->input().setSignal(Hi50);
    ASSERT_TRUE(input->open());
    // One chain serves all steps, so the deinterlace pass has to be removed and added again on a
    // live chain, not just left out of a new one.
    auto chain = makeChain();
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        card->input().setSignal(s.signal);
        card->input().requestFrames(1); // a change restarts capture, which drops the frame behind it
        ASSERT_TRUE(card->input().waitIdle());
        // Set before captureThroughChain, since that is where updateRenderChain runs.
        input->getDeinterlaceParam()->setValue(s.deinterlace, zk::ValueChangeInfo());
        ASSERT_TRUE(captureThroughChain(*chain, zk::TimeInfo()));
        const auto pass = chain->getRenderPassByName("Deinterlace");
        EXPECT_EQ(bool(pass), s.passExpected);
        EXPECT_TRUE(chain->getRenderPassByName("FormatConversion"));
    }
    input->close();
}

TEST_F(DeckLinkRenderTest, PicturesDrawnBetweenBeginAndEndAreShownAndFailedOpensLeaveNothingToDrawInto)
{
    zk::TimeInfo time;
    // The injected failure is used up by the first open: the second one below is expected to
    // succeed without clearing it.
    driver->failures().fail("StartScheduledPlayback", E_FAIL);
    EXPECT_FALSE(output->open());
    EXPECT_FALSE(output->begin(renderer(), time));

    ASSERT_TRUE(output->open());
    ASSERT_EQ(output->getWidth(), 1280u);
    ASSERT_TRUE(card->output().advance());
    // Counted after open and the first advance, so the difference checked later comes from begin
    // and end alone.
    const size_t scheduled = driver->log().count("ScheduleVideoFrame");
    ASSERT_TRUE(output->begin(renderer(), time));
    zk::gfx::clear(1.0f, 1.0f, 1.0f, 1.0f, false);
    EXPECT_TRUE(output->end(renderer()));
    // The framework's picture has exactly the size the output schedules.
    EXPECT_EQ(driver->log().count("ScheduleVideoFrame"), scheduled + 1);
    // Several steps, to let pictures scheduled earlier go out before the white one.
    ASSERT_TRUE(card->output().advance(5));
    const std::vector<uint8_t> shown = card->output().lastShownBytes();
    // 2vuy takes two bytes a pixel, 1843200 for the whole picture.
    ASSERT_EQ(shown.size(), size_t(1280) * 2 * 720);
    // White: luma near 235 (video range) or 255 (full range), chroma near 128.
    EXPECT_GT(shown[1], 200);
    // 2vuy stores Cb, Y, Cr, Y, so byte 0 is chroma and byte 1 the first luma.
    EXPECT_NEAR(int(shown[0]), 128, 4);
    output->close();
}

} // namespace
