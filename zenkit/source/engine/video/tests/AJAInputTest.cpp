// AJA input streams over the fake cards, on llvmpipe: the connectors each stream starts on, the
// frames the capture thread moves off the card (and the ones it does not), the interlacing it
// reports, the ring rebuilt for a new "Hardware buffers" count, and captured 4:2:2 frames turned
// into RGB by the input's render chain.

#include "ZKRenderPassChain.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "effectlibrary/effects/ZKDeinterlace.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"
#include "video/tests/AJATestSupport.h"
#include "video/tests/CaptureRootTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace {

using namespace zk::fake;
using zk::CaptureDeviceAJA;
using zk::CaptureStream;

// Polls on the calling thread, so a condition may use the renderer. The condition runs at least
// once, even with a limit of 0 ms, and a timeout shows only in the false result, which the caller
// has to check.
bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        // The deadline is looked at only after the condition has failed, so a condition that turns
        // true during the last 2 ms sleep still counts as met.
        if (std::chrono::steady_clock::now() > until)
            return false;
        zk::Thread::sleep(2);
    }
    return true;
}

// Each test gets its own fake card system with the driver installed over it. Cards are added first
// and devices made from them. The capture threads then work in the background, so the tests wait
// for a state to appear instead of expecting it at once.
class AJAInputTest : public zktest::CaptureRootTest
{
protected:
    void SetUp() override { bringUp(zk::Zenkit::RENDER_PASSES_BIT); }

    void TearDown() override
    {
        // The fixture's members outlive TearDown, so without this the devices would still exist
        // while the base class takes down what bringUp set up.
        devices.clear();
        CaptureRootTest::TearDown();
    }

    // A device is appended only if one could be made for the serial, so a position in the vector
    // matches the order of the addCard calls as long as each of them succeeds. Two cards in one
    // test need different serials.
    FakeNTV2Card& addCard(const NTV2Model& model, uint64_t serial = 5)
    {
        FakeNTV2Card& card = zktest::addAJACard(system, model, serial);
        if (auto device = zktest::makeAJADevice(serial))
            devices.push_back(device);
        return card;
    }

    // An expired input or one of another type gives null, and a device position that was never
    // filled makes at() throw.
    std::shared_ptr<zk::CaptureDeviceAJAInputBase> input(size_t device, int i) const
    {
        return std::dynamic_pointer_cast<zk::CaptureDeviceAJAInputBase>(devices.at(device)->getInput(i).lock());
    }

    // The next captured frame as a texture.
    zk::TextureRef nextTexture(zk::CaptureDeviceAJAInputBase& in, const zk::TimeInfo& time = zk::TimeInfo())
    {
        zk::TextureRef frame;
        // The assignment sits inside the condition, so each poll asks the input again and the last
        // answer is kept. After a timeout the frame is still null, which is what callers test for.
        waitFor([&] { return bool(frame = in.getTexture(renderer(), time)); });
        return frame;
    }

    // One captured frame through the input's chain, as the input's affect runs it.
    zk::TextureRef throughChain(zk::CaptureDeviceAJAInputBase& in, zk::RenderPassChain& chain,
                                const zk::TimeInfo& time = zk::TimeInfo())
    {
        const zk::TextureRef frame = nextTexture(in, time);
        // Null comes back both when no frame arrived in time and when the input could not set up
        // the chain for it, so callers assert on the result before reading pixels.
        if (!frame || !in.updateRenderChain(chain, renderer(), time, *frame))
            return {};
        zk::AffectorContext context;
        context.addExtension(std::make_unique<zk::ContextExtensionGFX>(renderer()));
        zk::AffectableGroup group;
        // The group carries the frame into the chain and the result out of it: affect works on the
        // group, and the first video texture found there afterwards is the picture returned.
        group.addNewAffectable<zk::AffectableVideoTexture>(frame);
        // The size is read after the frame was fetched, so a chain kept across a signal change is
        // resized for the format the input has now.
        chain.setSize(int(in.getWidth()), int(in.getHeight()));
        EXPECT_TRUE(chain.affect(context, group));
        return zk::GetFirstVideoTexture(group).getTexture();
    }

    static std::shared_ptr<zk::RenderPassChain> makeChain()
    {
        // The chain is released through the graphics deleter and not by a plain delete, which is
        // why make_shared cannot be used here.
        std::shared_ptr<zk::RenderPassChain> chain(new zk::RenderPassChain(), zk::GfxObjectDeleter());
        chain->setAlwaysRendered(true);
        return chain;
    }

    // Calls that are not polling (status, format queries and waits are not logged).
    size_t loggedCalls() { return system.log().calls().size(); }

    // The order of these three members matters. The system is built before the driver that takes
    // its address, and destruction runs backwards: devices, then the driver, then the system.
    FakeNTV2System system;
    ScopedNTV2Driver installed{ &system };
    std::vector<std::shared_ptr<zk::CaptureDevice>> devices;
};

TEST_F(AJAInputTest, EachStreamStartsOnItsConnectorAndIsOfferedItsOwn)
{
    NTV2Model plain;
    plain.sdiInputs = 2;
    plain.analogInput = true;
    plain.hdmiInputs = 1;
    // The second card starts as a copy, so it has the analog and HDMI inputs too. It differs only
    // in its SDI counts and the bidirectional flag, which leaves these as the cause of the
    // different connector lists.
    NTV2Model bidi = plain;
    bidi.sdiInputs = 4;
    bidi.sdiOutputs = 4;
    bidi.biDirectionalSDI = true;
    addCard(plain, 1);
    addCard(bidi, 2);
    using Names = std::vector<std::string>;
    const struct
    {
        const char* name;
        size_t device;
        std::vector<std::pair<std::string, Names>> streams; // first connector, offered connectors
    } cases[] = {
        { "without bidirectional SDI: stream n on the (n+1)th offered connector",
          0,
          { { "SDI 1", { "SDI 1", "SDI 2", "Analog", "HDMI 1" } },
            { "SDI 2", { "SDI 1", "SDI 2", "Analog", "HDMI 1" } },
            { "Analog", { "SDI 1", "SDI 2", "Analog", "HDMI 1" } },
            { "HDMI 1", { "SDI 1", "SDI 2", "Analog", "HDMI 1" } } } },
        { "bidirectional SDI: each stream its channel's connector, Analog and HDMI 1 for the first two",
          1,
          { { "SDI 1", { "SDI 1", "Analog", "HDMI 1" } },
            { "SDI 2", { "SDI 2", "Analog", "HDMI 1" } },
            { "SDI 3", { "SDI 3" } },
            { "SDI 4", { "SDI 4" } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The loop below takes an input for each row of the table, so a wrong count has to end the
        // test before a missing input is dereferenced. The first card's 2 SDI, 1 analog and 1 HDMI
        // connectors make four streams.
        ASSERT_EQ(devices.at(c.device)->getNumInputs(), c.streams.size());
        for (size_t i = 0; i < c.streams.size(); ++i)
        {
            auto in = input(c.device, int(i));
            const auto& param = *in->getConnection();
            Names offered;
            // The names are gathered in choice order, so the comparison checks the order of the
            // offered connectors as well as which ones there are.
            for (size_t k = 0; k < param.getNumChoices(); ++k)
                offered.push_back(param.getNameOfChoice(k));
            EXPECT_EQ(offered, c.streams[i].second) << "stream " << i;
            ASSERT_EQ(in->getConnections().size(), 1u);
            EXPECT_EQ(in->getConnections().front().name, c.streams[i].first) << "stream " << i;
        }
    }
}

TEST_F(AJAInputTest, InterlacingAndFrameSizeFollowTheSignal)
{
    FakeNTV2Card& card = addCard({});
    card.setClock(FakeNTV2Card::Clock::unpaced);
    card.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080i50);
    auto in = input(0, 0);
    ASSERT_TRUE(in->open());
    // One chain serves all the steps, so the deinterlace pass has to come and go as the signal
    // changes. A new chain for each step would not show a pass left over from the step before.
    auto chain = makeChain();
    const struct
    {
        NTV2VideoFormat signal;
        CaptureStream::InterlaceMode mode;
        uint32_t width, height;
    } steps[] = {
        // 1080i has its lower field first, 525-line NTSC its upper one.
        { NTV2_FORMAT_1080i50, CaptureStream::LowerFieldFirst, 1920, 1080 },
        { NTV2_FORMAT_NTSC, CaptureStream::UpperFieldFirst, 720, 486 },
        { NTV2_FORMAT_1080p25, CaptureStream::Progressive, 1920, 1080 },
        // Smaller than the frames still in the ring.
        { NTV2_FORMAT_720p50, CaptureStream::Progressive, 1280, 720 },
        { NTV2_FORMAT_1080i5994, CaptureStream::LowerFieldFirst, 1920, 1080 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE("signal " + std::to_string(int(s.signal)));
        card.setInputSignal(NTV2_INPUTSOURCE_SDI1, s.signal);
        // The capture thread takes up the new signal in its own time. The test therefore waits in
        // stages: first for the frame store, then for the reported mode, then for frames of the
        // new size.
        ASSERT_TRUE(waitFor([&] { return card.channel(NTV2_CHANNEL1).videoFormat == s.signal; }))
            << "the frame store follows the signal";
        // This wait cannot tell two progressive signals apart: from 1080p25 to 720p50 it passes at
        // once. The frame size checked below is what shows the change there.
        ASSERT_TRUE(waitFor([&] { return in->getInterlaceMode() == s.mode; }));
        const bool interlaced = s.mode != CaptureStream::Progressive;
        EXPECT_EQ(in->getDeinterlaceParam()->isEnabled(), interlaced);
        // Frames of the new format reach the frame buffer at their own size, with the picture
        // (the first bar is 75% white: luma 180) rather than black (16).
        std::string last;
        // Frames of the previous format may still come out first, so a wrong size means another
        // try and not a failure. The text in last describes the latest texture seen and is printed
        // if the wait runs out.
        ASSERT_TRUE(waitFor([&] {
            uint32_t w = 0, h = 0;
            const zk::TextureRef raw = in->getFrameBuffer().toTexture(renderer(), w, h);
            if (!raw)
                return false;
            const std::vector<uint8_t> texels = raw->getPixels();
            last = std::to_string(w) + "x" + std::to_string(h) + " first texel";
            for (size_t i = 0; i < 4 && i < texels.size(); ++i)
                last += " " + std::to_string(texels[i]);
            return w == s.width && h == s.height && texels.size() >= 4 &&
                   *std::max_element(texels.begin(), texels.begin() + 4) > 0x40;
        })) << "last frame " << last;

        ASSERT_TRUE(throughChain(*in, *chain));
        EXPECT_TRUE(chain->getRenderPassByName("FormatConversion"));
        // The cast of a null pass is null again, so the one check below covers a pass that is
        // absent as well as one of another type.
        auto deinterlace = std::dynamic_pointer_cast<zk::Deinterlace>(chain->getRenderPassByName("Deinterlace"));
        EXPECT_EQ(bool(deinterlace), interlaced) << "the pass is there for interlaced signals only";
        if (deinterlace)
        {
            EXPECT_EQ(deinterlace->getLowerFieldFirst()->getValue(), s.mode == CaptureStream::LowerFieldFirst ? 1 : 0);
        }
    }
    // Twice the signal shrank under frames still in the ring (1080i to NTSC, 1080p to 720p): each
    // time the oldest frame no longer fits, and the ring starts over instead of refusing it again
    // for frame after frame.
    size_t refused = 0;
    // The log was not cleared, so this counts the refused transfers of all five steps. The limit
    // of 4 leaves room for two at each of the two shrinking changes.
    for (const auto& call : system.log().calls("AutoCirculateTransfer"))
        refused += call.result == "false" ? 1 : 0;
    EXPECT_LE(refused, 4u);
    in->close();
}

TEST_F(AJAInputTest, WithoutASignalNothingIsDeliveredOrLogged)
{
    FakeNTV2Card& card = addCard({});
    card.setClock(FakeNTV2Card::Clock::unpaced);
    // Capturing starts before the stream opens and the lines are read after it closes, so a
    // message from either end would be caught as well.
    zktest::LogCapture log;
    auto in = input(0, 0);
    ASSERT_TRUE(in->open());
    // The calls made by the open itself have to be over before they are counted, or they would
    // look like work done without a signal.
    ASSERT_TRUE(waitFor([&] { return card.autoCirculate(NTV2_CHANNEL1).state == NTV2_AUTOCIRCULATE_RUNNING; }));
    const size_t calls = loggedCalls();
    const uint64_t interrupts = card.verticalInterrupts();
    // Fifty more interrupts give the thread many chances to act. An unchanged call count would
    // mean little if the thread had hardly run.
    ASSERT_TRUE(waitFor([&] { return card.verticalInterrupts() > interrupts + 50; })) << "the thread keeps waiting";
    EXPECT_EQ(loggedCalls(), calls) << "polling only";
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(in->getFrameBuffer().toTexture(renderer(), w, h));
    EXPECT_EQ(in->getWidth(), 0u);
    EXPECT_EQ(card.channel(NTV2_CHANNEL1).videoFormat, NTV2_FORMAT_UNKNOWN) << "left as it was";
    in->close();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AJAInputTest, HardwareBuffersWaitForTheNextOpenOrRestartAnOpenStream)
{
    FakeNTV2Card& card = addCard({});
    card.setClock(FakeNTV2Card::Clock::unpaced);
    card.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_720p50);
    auto in = input(0, 0);
    // The log is never cleared here, so each reading returns the whole history of ring setups, and
    // the expected lists below grow from step to step: none, then 6, then 6 and 3.
    const auto inits = [&] { return system.log().args("AutoCirculateInitForInput"); };
    // Only the second argument follows the parameter; the others are expected to stay the same for
    // each ring size.
    const auto ringOf = [](int frames) { return "0, " + std::to_string(frames) + ", 8, 12, 1, 0, 0"; };
    const struct
    {
        const char* step;
        std::function<void()> action;
        std::vector<std::string> initsAfter;
    } steps[] = {
        { "changed while closed", [&] { in->getHardwareBuffers()->setValueByName("6", zk::ValueChangeInfo()); }, {} },
        { "the next open takes it", [&] { ASSERT_TRUE(in->open()); }, { ringOf(6) } },
        { "changed while open: the stream restarts", [&] { in->getHardwareBuffers()->setValueByName("3", zk::ValueChangeInfo()); },
          { ringOf(6), ringOf(3) } },
    };
    // The steps depend on their order, since each starts from the state the one before left
    // behind. An ASSERT inside an action leaves only that lambda, so the comparison after it still
    // runs.
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.step);
        s.action();
        // There is no wait here: the ring has to be set up by the time open or the parameter
        // change returns.
        EXPECT_EQ(inits(), s.initsAfter);
    }
    // The restart must not count as a second open. With the count still at 1, the single close
    // below is enough to disable the channel.
    EXPECT_EQ(in->getStreamOpenCount(), 1);
    ASSERT_TRUE(waitFor([&] { return card.autoCirculate(NTV2_CHANNEL1).GetFrameCount() == 3; }));
    EXPECT_TRUE(nextTexture(*in)) << "capture goes on after the restart";
    in->close();
    EXPECT_FALSE(card.channel(NTV2_CHANNEL1).enabled);
}

TEST_F(AJAInputTest, CapturedFramesReadBackAsTheConversionsRGB)
{
    FakeNTV2Card& card = addCard({});
    card.setClock(FakeNTV2Card::Clock::unpaced);
    card.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080p25);
    auto in = input(0, 0);
    ASSERT_TRUE(in->open());
    const struct
    {
        const char* name;
        std::optional<uint32_t> written; // what the card writes of each frame
        uint32_t barRows;                // rows holding the picture; black below
    } cases[] = {
        { "whole frames", std::nullopt, 1080 },
        // A card that delivers less than a frame leaves black, not the plane's older bytes.
        { "a card that writes half a frame", 1920u * 2 * 540, 540 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        card.setInputWriteSize(c.written);
        // Frames already in flight were written the old way.
        for (int i = 0; i < 8; ++i)
            nextTexture(*in);
        auto chain = makeChain();
        const zk::TextureRef out = throughChain(*in, *chain);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->getWidth(), 1920u);
        EXPECT_EQ(chain->getNumPasses(), 1) << "the conversion alone: progressive";
        const std::vector<uint8_t> pixels = out->getPixels();
        // Rows are as far apart as the texture's hardware width, which may exceed the picture's. A
        // stride taken from the picture width would then read from the wrong place, further off
        // with each row.
        const size_t stride = size_t(out->getHardwareWidth()) * 4;
        for (int bar = 0; bar < 8; ++bar)
        {
            const BarColour& colour = colourBars()[size_t(bar)];
            // Eight bars share 1920 pixels, 240 each, and the sample is taken in the middle: bar 3
            // covers 720 to 959 and is read at 840. That keeps clear of the edges, where
            // neighbouring colours share chroma.
            const size_t x = size_t(bar * 240 + 120);
            // Rows 539 and 700 lie on either side of the half-frame limit, 539 being the last row
            // written in the second case. In the first case all five rows show the bars.
            for (size_t y : { size_t(0), size_t(300), size_t(539), size_t(700), size_t(1079) })
            {
                const bool picture = y < c.barRows;
                const uint8_t* p = pixels.data() + y * stride + x * 4;
                // The trip through 4:2:2 and back rounds, so colours may be off by 3. Alpha is not
                // part of that trip and has to be exactly 255, in the black rows too.
                EXPECT_NEAR(int(p[0]), picture ? int(colour.r) : 0, 3) << "bar " << bar << " row " << y;
                EXPECT_NEAR(int(p[1]), picture ? int(colour.g) : 0, 3) << "bar " << bar << " row " << y;
                EXPECT_NEAR(int(p[2]), picture ? int(colour.b) : 0, 3) << "bar " << bar << " row " << y;
                EXPECT_EQ(int(p[3]), 255) << "bar " << bar << " row " << y;
            }
        }
    }
    in->close();
}

} // namespace
