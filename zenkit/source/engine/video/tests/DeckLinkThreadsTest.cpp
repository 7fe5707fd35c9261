// DeckLink streams under their drivers' threads (run under ThreadSanitizer too): frames and format
// changes on the card's capture thread and completions on its playback thread, against the render
// thread taking textures, reading the streams' geometry and handing pictures to the output.

#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkInput.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkOutput.h"
#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"
#include "video/tests/CaptureRootTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace zk::fake;
namespace dl = decklink;

constexpr DeckLinkDisplayMode Hi50 = DeckLinkFourCC("Hi50");
constexpr DeckLinkDisplayMode Hp25 = DeckLinkFourCC("Hp25");
constexpr DeckLinkDisplayMode hp50 = DeckLinkFourCC("hp50");

class DeckLinkThreadsTest : public zktest::CaptureRootTest
{
protected:
    void SetUp() override { bringUp(0); }
};

TEST_F(DeckLinkThreadsTest, CaptureAndPlaybackThreadsAgainstTheRenderThread)
{
    FakeDeckLinkDriver driver;
    zk::ScopedDeckLinkAPI api(&driver);
    // The streams run at full speed for seconds and the test judges them by counters and flags at
    // the end, so it switches off both the call log here and the keeping of output pictures below.
    driver.log().setRecording(false);
    DeckLinkCardConfig config;
    config.displayName = "DeckLink Threads";
    config.duplex = dl::duplexFull;
    // Both input modes are listed with both pixel formats, because the signals below pair each
    // mode once with YCbCr and once with RGB.
    config.inputSupport = std::vector<DeckLinkModeSupport>{ { Hi50, dl::pixelFormat2vuy }, { Hi50, dl::pixelFormatBGRA },
                                                            { Hp25, dl::pixelFormat2vuy }, { Hp25, dl::pixelFormatBGRA } };
    config.outputSupport = std::vector<DeckLinkModeSupport>{ { hp50, dl::pixelFormat2vuy } };
    auto& card = driver.addCard(config);
    card.output().setRecordContent(false);

    auto device = std::make_shared<zk::CaptureDeviceDeckLink>(card.instance(), "DeckLink Threads");
    // The device hands out weak pointers. The cast gives null both for an expired stream and for
    // one of another type, so the one assertion below covers both.
    auto input = std::dynamic_pointer_cast<zk::CaptureDeviceDeckLinkInput>(device->getInput(0).lock());
    auto output = std::dynamic_pointer_cast<zk::CaptureDeviceDeckLinkOutput>(device->getOutput(0).lock());
    ASSERT_TRUE(input && output);

    card.input().setPacing(FakeDeckLinkCapture::Pacing::fullSpeed);
    card.output().setClock(FakeDeckLinkPlayback::Clock::fullSpeed);
    ASSERT_TRUE(input->open());
    ASSERT_TRUE(output->open());

    // 2vuy packs two pixels into four bytes, so a 1280x720 picture takes 720 * 640 * 4 = 1,843,200
    // bytes. The size is read from the output after it has opened.
    const std::vector<uint8_t> picture(size_t(output->getHeight()) * (output->getWidth() / 2) * 4, 0x80);
    const struct
    {
        DeckLinkDisplayMode mode;
        uint32_t flags;
    } signals[] = { { Hi50, dl::detectedYCbCr422 }, { Hp25, dl::detectedRGB444 }, { Hp25, dl::detectedYCbCr422 },
                    { Hi50, dl::detectedRGB444 } };
    // Successful calls are counted instead of being asserted one by one: a single call may find no
    // frame or no free slot, depending on how the threads interleave.
    size_t textures = 0, scheduled = 0;
    // Summing the getters' results gives each read a use, and the total is checked at the end.
    uint64_t checks = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The loop ends when two seconds have passed and eight rounds are done. A slow, instrumented
    // run therefore still goes through the four signals twice.
    for (size_t round = 0; std::chrono::steady_clock::now() < until || round < 8; ++round)
    {
        // Neighbouring entries differ, also from the last back to the first: some steps change
        // mode and colour, others the colour alone. Each round thus brings a real format change
        // while the loop below reads.
        card.input().setSignal(signals[round % std::size(signals)].mode, signals[round % std::size(signals)].flags);
        for (int i = 0; i < 20; ++i)
        {
            uint32_t width = 0, height = 0;
            if (input->getFrameBuffer().toTexture(renderer(), width, height))
                ++textures;
            checks += input->getWidth() + input->getHeight() + uint64_t(input->getInterlaceMode()) +
                      (input->isRGB() ? 1 : 0) + uint64_t(input->getColorSpace()->getValue() == zk::YUVColorSpace::BT709);
            if (output->processFrameData(picture.data(), picture.size()))
                ++scheduled;
            checks += output->getResyncHoldOff() + output->getNumFreeFrames();
        }
    }
    // Both streams close before the counters and the callback flags are read; an open stream would
    // still have its callback on the card.
    output->close();
    input->close();
    EXPECT_GT(textures, 0u);
    EXPECT_GT(scheduled, 0u);
    EXPECT_GT(checks, 0u);
    EXPECT_GT(card.input().framesDelivered(), 0u);
    EXPECT_FALSE(card.input().state().hasCallback);
    EXPECT_FALSE(card.output().state().hasCallback);
}

} // namespace
