// AJA input streams under their capture threads (run under ThreadSanitizer too): frames moving off
// the card while the render thread takes textures, reads the stream's geometry and runs the
// chain, and another thread changes the signal, the reference and the ring size.

#include "ZKRenderPassChain.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"
#include "video/tests/AJATestSupport.h"
#include "video/tests/CaptureRootTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace zk::fake;

// Brings the engine up with the render passes bit before each test, because the test body hands
// its frames to a render pass chain.
class AJAThreadsTest : public zktest::CaptureRootTest
{
protected:
    void SetUp() override { bringUp(zk::Zenkit::RENDER_PASSES_BIT); }
};

TEST_F(AJAThreadsTest, CaptureThreadsAgainstTheRenderThreadAndParameterChanges)
{
    // Locals are destroyed in reverse order, so the chain, inputs and device go first, then the
    // installed driver, and the fake system they were built on last.
    FakeNTV2System system;
    ScopedNTV2Driver installed(&system);
    system.log().setRecording(false);
    FakeNTV2Card& card = zktest::addAJACard(system, {}, 77);
    card.setClock(FakeNTV2Card::Clock::unpaced);
    card.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080i50);
    card.setInputSignal(NTV2_INPUTSOURCE_SDI2, NTV2_FORMAT_720p50);

    // The lookup goes by serial number, so 77 must match the card added above; without a match the
    // result is null and the assertion ends the test.
    auto device = zktest::makeAJADevice(77);
    ASSERT_TRUE(device);
    auto in0 = std::dynamic_pointer_cast<zk::CaptureDeviceAJAInputBase>(device->getInput(0).lock());
    auto in1 = std::dynamic_pointer_cast<zk::CaptureDeviceAJAInputBase>(device->getInput(1).lock());
    ASSERT_TRUE(in0 && in1);
    ASSERT_TRUE(in0->open());
    ASSERT_TRUE(in1->open());

    // All fatal assertions come before the thread starts: returning early with a joinable
    // std::thread would terminate the process, so the render loop uses only EXPECT checks.
    std::atomic<bool> done{ false };
    std::thread changer([&] {
        const NTV2VideoFormat formats[] = { NTV2_FORMAT_1080p25, NTV2_FORMAT_NTSC, NTV2_FORMAT_720p50,
                                            NTV2_FORMAT_1080i50 };
        const char* references[] = { "SDI 1", "SDI 2", "Internal - free running" };
        const char* buffers[] = { "3", "5", "4" };
        for (size_t round = 0; !done.load(); ++round)
        {
            // The second input runs one format ahead of the first: round 0 sets 1080p25 on SDI 1
            // and NTSC on SDI 2. Rounds 3, 10, 17 and so on remove the SDI 2 signal instead, and
            // the next round restores it.
            card.setInputSignal(NTV2_INPUTSOURCE_SDI1, formats[round % std::size(formats)]);
            if (round % 7 == 3)
                card.removeInputSignal(NTV2_INPUTSOURCE_SDI2);
            else
                card.setInputSignal(NTV2_INPUTSOURCE_SDI2, formats[(round + 1) % std::size(formats)]);
            in1->getReference()->setValueByName(references[round % std::size(references)], zk::ValueChangeInfo());
            // Changes every fifth round; rounds 0, 5 and 10 pick "3", "4" and "5".
            if (round % 5 == 0)
                in0->getHardwareBuffers()->setValueByName(buffers[round % std::size(buffers)], zk::ValueChangeInfo());
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    std::shared_ptr<zk::RenderPassChain> chain(new zk::RenderPassChain(), zk::GfxObjectDeleter());
    chain->setAlwaysRendered(true);
    size_t textures = 0;
    uint64_t checks = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Runs for at least two seconds and at least eight rounds, so a slow machine still gets its
    // passes.
    for (size_t round = 0; std::chrono::steady_clock::now() < until || round < 8; ++round)
    {
        for (auto* in : { in0.get(), in1.get() })
        {
            const zk::TextureRef frame = in->getTexture(renderer(), zk::TimeInfo());
            // No texture is an accepted result here; only the total is checked after the loop.
            if (frame)
            {
                ++textures;
                EXPECT_TRUE(in->updateRenderChain(*chain, renderer(), zk::TimeInfo(), *frame));
            }
            checks += in->getWidth() + in->getHeight() + uint64_t(in->getInterlaceMode()) +
                      uint64_t(in->getDeinterlaceParam()->isEnabled());
        }
    }
    // The flag must be set before the join, or the changer would loop forever. Joining before the
    // closes keeps it from changing parameters on inputs being shut down.
    done = true;
    changer.join();
    in1->close();
    in0->close();
    EXPECT_GT(textures, 0u);
    EXPECT_GT(checks, 0u);
    EXPECT_GT(card.capturedFrames(NTV2_CHANNEL1), 0u);
    // Closing the inputs must leave channel 1 disabled and its autocirculate stopped.
    EXPECT_FALSE(card.channel(NTV2_CHANNEL1).enabled);
    EXPECT_EQ(card.autoCirculate(NTV2_CHANNEL1).state, NTV2_AUTOCIRCULATE_DISABLED);
}

} // namespace
