// The capture-device framework over the tests' own device kind: how opens and closes reach the
// device, unique device names, availability changes, the device deleter with streams still held
// elsewhere, inputs taking frames from a driver thread into their render chain, and outputs
// packing rendered pictures into YUV (read back on llvmpipe and checked against a CPU reference).

#include "affector/ZKAffectable.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "animation/time/ZKTimeUnit.h"
#include "codec/ZKPlaneDraw.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureManager.h"
#include "params/parameters/ZKParamContainer.h"
#include "video/tests/CaptureTestDevices.h"
#include "video/tests/CaptureRootTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zk;
using zktest::CaptureCallLog;
using zktest::TestCaptureDevice;
using zktest::TestCaptureEnumerator;
using zktest::TestCaptureInput;
using zktest::TestCaptureOutput;
using Strings = std::vector<std::string>;

std::shared_ptr<TestCaptureDevice> oneOfEach(bool exclusive = false)
{
    return TestCaptureDevice::make("dev", "Deck", { { "in", "Deck In", 16, 8 } }, { { "out", "Deck Out", 16, 8 } },
                                   exclusive);
}

// What open and close do with the count, the stream and the device, step by step.
TEST(CaptureStreamTest, OpensAndClosesReachTheDeviceOnlyAtTheEnds)
{
    enum Op
    {
        Open,
        Close,
        ForceClose,
        Refuse,
    };
    struct Step
    {
        Op op;
        bool result;
        int32_t count;
        Strings calls;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        { "two opens, then closes",
          { { Open, true, 1, { "enable in", "open in" } },
            { Open, true, 2, {} },
            { Close, true, 1, {} },
            { Close, true, 0, { "close in", "disable in" } } } },
        { "forced close after three opens",
          { { Open, true, 1, { "enable in", "open in" } },
            { Open, true, 2, {} },
            { Open, true, 3, {} },
            { ForceClose, true, 0, { "close in" } },
            { Close, true, 0, {} } } },
        { "closing a closed stream", { { Close, true, 0, {} }, { ForceClose, true, 0, {} } } },
        { "the device refuses",
          { { Refuse, true, 0, {} }, { Open, false, 0, { "enable in" } }, { Close, true, 0, {} } } },
        { "open again after the last close",
          { { Open, true, 1, { "enable in", "open in" } },
            { Close, true, 0, { "close in", "disable in" } },
            { Open, true, 1, { "enable in", "open in" } },
            { Close, true, 0, { "close in", "disable in" } } } },
    };
    for (const auto& c : cases)
    {
        auto device = oneOfEach();
        auto input = device->input(0);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& s = c.steps[i];
            bool result = true;
            switch (s.op)
            {
            case Open: result = input->open(); break;
            case Close: result = input->close(); break;
            case ForceClose: result = input->close(true); break;
            case Refuse: device->refuse = true; break;
            }
            EXPECT_EQ(result, s.result) << c.name << ", step " << i;
            EXPECT_EQ(input->getStreamOpenCount(), s.count) << c.name << ", step " << i;
            EXPECT_EQ(device->log.take(), s.calls) << c.name << ", step " << i;
        }
    }
}

// Availability: the exclusive device blocks its other stream with a reason while one is open;
// each change reaches the stream's listeners with the stream.
TEST(CaptureStreamTest, AvailabilityChangesReachTheListeners)
{
    struct Heard : CaptureStreamListener
    {
        void onCaptureStreamChanged(CaptureStream& s) override
        {
            seen.push_back(s.getUniqueId() + ":" + std::to_string(int(s.getStreamState())) + ":" +
                           s.getStreamStateReason() + (s.getStreamInUse() ? ":used" : ""));
        }
        Strings seen;
    };
    auto device = oneOfEach(true);
    auto input = device->input(0);
    auto output = device->output(0);
    Heard heard;
    input->getListeners().addListener(heard, false);
    output->getListeners().addListener(heard, false);

    ASSERT_TRUE(output->open());
    EXPECT_EQ(heard.seen, (Strings{ "in:1:Already in use by out.", "out:0::used" }));
    EXPECT_FALSE(input->isStreamAvailable());
    EXPECT_EQ(input->getStreamState(), CaptureStream::Blocked);
    EXPECT_FALSE(input->open()) << "the hardware is held by the output";
    EXPECT_EQ(input->getStreamOpenCount(), 0);
    heard.seen.clear();

    output->close();
    EXPECT_EQ(heard.seen, (Strings{ "in:0:", "out:0:" }));
    EXPECT_TRUE(input->isStreamAvailable());
    EXPECT_TRUE(input->open());
    input->close();
    input->getListeners().removeListener(heard);
    output->getListeners().removeListener(heard);
}

TEST(CaptureStreamTest, RunCountAndSettings)
{
    auto device = oneOfEach();
    auto input = device->input(0);
    auto output = device->output(0);
    const TimeUnit now = TimeUnit::now();
    input->start(0, now, now);
    input->start(0, now, now);
    EXPECT_EQ(input->getRunCount(), 2u);
    for (int i = 0; i < 3; ++i)
        input->stop(now);
    EXPECT_EQ(input->getRunCount(), 0u) << "an unpaired stop does not wrap round";

    // The input's "Deinterlace" and the output's colour choices live in "Settings".
    EXPECT_EQ(input->getParams()->getName(), "Settings");
    EXPECT_EQ(input->getParams()->getParamByName("Deinterlace", false), input->getDeinterlaceParam());
    EXPECT_TRUE(input->getDeinterlaceParam()->getValue());
    EXPECT_FALSE(input->getDeinterlaceParam()->isEnabled());
    EXPECT_EQ(output->getParams()->getParamByName("Color Range", false), output->getColorRange());
    EXPECT_EQ(output->getParams()->getParamByName("Color Space", false), output->getColorSpace());
    EXPECT_EQ(output->getColorSpace()->getValue(), YUVColorSpace::BT709);
    EXPECT_EQ(output->getColorRange()->getValue(), YUVColorRange::FullRGB);

    // The settings travel in the stream's "CaptureStream" element.
    output->getColorSpace()->setValue(YUVColorSpace::BT601, ValueChangeInfo());
    output->getColorRange()->setValue(YUVColorRange::SMPTE, ValueChangeInfo());
    XmlPool pool;
    XmlNode* parent = pool.allocate_node(rapidxml::node_element, "CaptureSource");
    XmlNode* element = output->writeStateDerived(pool, true);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(std::string(element->name(), element->name_size()), "CaptureStream");
    parent->append_node(element);
    auto other = oneOfEach();
    other->output(0)->readStateDerived(parent);
    EXPECT_EQ(other->output(0)->getColorSpace()->getValue(), YUVColorSpace::BT601);
    EXPECT_EQ(other->output(0)->getColorRange()->getValue(), YUVColorRange::SMPTE);
    other->output(0)->readStateDerived(nullptr);
}

TEST(CaptureDeviceTest, StreamListsAndIndices)
{
    auto device = TestCaptureDevice::make("d", "Dual", { { "a", "A", 8, 8 }, { "b", "B", 8, 8 } }, { { "c", "C", 8, 8 } });
    EXPECT_EQ(device->getBrand(), "TEST");
    EXPECT_EQ(device->getNumInputs(), 2u);
    EXPECT_EQ(device->getNumOutputs(), 1u);
    std::vector<std::weak_ptr<CaptureDeviceInput>> ins{ {} };
    EXPECT_EQ(device->enumerateInputs(ins), 2u);
    ASSERT_EQ(ins.size(), 3u) << "appended after what was there";
    EXPECT_EQ(ins[1].lock()->getUniqueId(), "a");
    EXPECT_EQ(ins[2].lock()->getUniqueId(), "b");
    std::vector<std::weak_ptr<CaptureDeviceOutput>> outs;
    EXPECT_EQ(device->enumerateOutputs(outs), 1u);
    for (int bad : { -1, 2, 100 })
        EXPECT_TRUE(device->getInput(bad).expired()) << bad;
    EXPECT_TRUE(device->getOutput(1).expired());
}

TEST(CaptureDeviceEnumeratorTest, UniqueNamesNumberDuplicatesAndReuseFreedNumbers)
{
    CaptureDeviceEnumerator::UniqueDeviceNames<int> names;
    struct Step
    {
        bool clear;
        int handle;
        const char* name;
        std::string expected; // the name given, or "true"/"false" for a clear
    };
    const Step steps[] = {
        { false, 1, "Deck", "Deck" },    { false, 2, "Deck", "Deck 2" },  { false, 3, "Deck", "Deck 3" },
        { false, 2, "Deck", "Deck 2" },  { false, 9, "Card", "Card" },    { true, 2, "", "true" },
        { false, 4, "Deck", "Deck 2" },  { false, 5, "Deck", "Deck 4" },  { true, 42, "", "false" },
        { true, 9, "", "true" },         { false, 10, "Card", "Card" },   { true, 1, "", "true" },
        { false, 6, "Deck", "Deck" },
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const Step& s = steps[i];
        const std::string got = s.clear ? (names.clearNameForDevice(s.handle) ? "true" : "false")
                                        : names.getUniqueNameForDevice(s.handle, s.name);
        EXPECT_EQ(got, s.expected) << "step " << i;
    }
}

TEST(CaptureDeviceOutputTest, FillYUVblackWritesExactlyTwoBytesPerPixel)
{
    for (unsigned pixels : { 0u, 1u, 3u, 960u })
    {
        std::vector<uint8_t> bytes(2 * size_t(pixels) + 4, 0xAA);
        CaptureDeviceOutput::fillYUVblack(bytes.data(), pixels);
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            const uint8_t want = i < 2 * size_t(pixels) ? (i % 2 ? 0x10 : 0x7F) : 0xAA;
            ASSERT_EQ(bytes[i], want) << pixels << " pixels, byte " << i;
        }
    }
    CaptureDeviceOutput::fillYUVblack(nullptr, 4);
}

// The deleter closes the streams and waits for other owners outside the device lock: a thread
// that takes the device lock before letting go of its stream gets through, and a stream held
// past the wait is reported and cut off, not waited for forever.
TEST(CaptureDeviceTest, DeleterWaitsOutsideTheDeviceLockAndReportsStreamsStillHeld)
{
    {
        auto device = oneOfEach();
        CaptureDevice* raw = device.get();
        std::shared_ptr<TestCaptureInput> input = device->input(0);
        ASSERT_TRUE(input->open());
        std::promise<void> letGo;
        std::thread holder([&, input = std::move(input)]() mutable {
            // Once the deleter has closed the stream, look at the device (its lock) and then let go.
            while (input->getStreamOpenCount() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(raw->getNumInputs(), 0u);
            input.reset();
            letGo.set_value();
        });
        auto dropped = std::async(std::launch::async, [d = std::move(device)]() mutable { d.reset(); });
        if (dropped.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the deleter and the stream's holder are deadlocked";
            std::abort();
        }
        holder.join();
    }
    {
        zktest::LogCapture log;
        std::shared_ptr<TestCaptureDevice> device(
            new TestCaptureDevice("dev", "Deck", { { "in", "Deck In", 16, 8 } }, {}),
            CaptureDevice::CaptureDeviceDeleter{ 50 });
        std::shared_ptr<TestCaptureInput> kept = device->input(0);
        ASSERT_TRUE(kept->open());
        ASSERT_TRUE(kept->open());
        const auto before = std::chrono::steady_clock::now();
        device.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_TRUE(log.containsText("stream in is still held")) << "the stream left behind is reported";
        EXPECT_EQ(kept->getDevice(), nullptr);
        EXPECT_EQ(kept->getStreamOpenCount(), 0);
        EXPECT_FALSE(kept->open()) << "no device to enable it any more";
        EXPECT_TRUE(kept->close());
    }
}

// GL-side tests: a root with the primary context current, so the frame buffer has its uploader.
class CaptureGLTest : public zktest::CaptureRootTest
{
protected:
    void SetUp() override
    {
        bringUp(0);
        if (HasFatalFailure())
            return;
        context.addExtension(std::make_unique<ContextExtensionGFX>(renderer()));
    }

    void TearDown() override
    {
        context.clearExtensions();
        CaptureRootTest::TearDown();
    }

    AffectorContext context;
};

using Rgba = std::array<uint8_t, 4>;

// The output's YUV bytes computed on the CPU from the picture it was given, by the standard's 8-bit
// video-range quantisation (luma 16 + 219 E'Y, chroma 128 + 224 E'C; video-range RGB spans 16 to
// 235): U, Y0, V, Y1 per pair of pixels, chroma the pair's mean.
std::vector<uint8_t> yuvReference(const std::vector<Rgba>& picture, int width, int height, YUVColorSpace space,
                                  YUVColorRange range)
{
    const double kr = space == YUVColorSpace::BT601 ? 0.299 : 0.2126;
    const double kb = space == YUVColorSpace::BT601 ? 0.114 : 0.0722;
    // Y, Cb, Cr codes of one pixel, unrounded.
    auto yccOf = [&](const Rgba& p) {
        std::array<double, 3> e{};
        for (size_t i = 0; i < 3; ++i)
            e[i] = std::clamp(range == YUVColorRange::SMPTE ? (p[i] - 16.0) / 219.0 : p[i] / 255.0, 0.0, 1.0);
        const double ey = kr * e[0] + (1 - kr - kb) * e[1] + kb * e[2];
        return std::array<double, 3>{ 16 + 219 * ey, 128 + 224 * (e[2] - ey) / (2 * (1 - kb)),
                                      128 + 224 * (e[0] - ey) / (2 * (1 - kr)) };
    };
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); };
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x + 1 < width; x += 2)
        {
            const auto a = yccOf(picture[size_t(y * width + x)]);
            const auto b = yccOf(picture[size_t(y * width + x + 1)]);
            out.push_back(byte((a[1] + b[1]) / 2));
            out.push_back(byte(a[0]));
            out.push_back(byte((a[2] + b[2]) / 2));
            out.push_back(byte(b[0]));
        }
    return out;
}

// A picture that differs from pixel to pixel and from picture to picture.
std::vector<Rgba> picture(int width, int height, int seed)
{
    std::vector<Rgba> p;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.push_back(Rgba{ uint8_t(x * 13 + y * 29 + seed * 71), uint8_t(x * 7 + seed * 17 + 40),
                              uint8_t(y * 31 + x * 3 + seed * 5), 255 });
    return p;
}

// Interlaced outputs hand one frame over per two pictures, progressive ones one per picture;
// the bytes are the picture (fields woven by the interlace mode) in UYVY by the chosen matrix
// and range.
TEST_F(CaptureGLTest, OutputsPackPicturesIntoYUV)
{
    constexpr int W = 16, H = 6;
    const struct
    {
        const char* name;
        CaptureStream::InterlaceMode mode;
        YUVColorSpace space;
        YUVColorRange range;
    } cases[] = {
        { "progressive 709 full", CaptureStream::Progressive, YUVColorSpace::BT709, YUVColorRange::FullRGB },
        { "progressive 601 full", CaptureStream::Progressive, YUVColorSpace::BT601, YUVColorRange::FullRGB },
        { "progressive 709 video range", CaptureStream::Progressive, YUVColorSpace::BT709, YUVColorRange::SMPTE },
        { "progressive 601 video range", CaptureStream::Progressive, YUVColorSpace::BT601, YUVColorRange::SMPTE },
        { "upper field first 709", CaptureStream::UpperFieldFirst, YUVColorSpace::BT709, YUVColorRange::FullRGB },
        { "lower field first 601 video range", CaptureStream::LowerFieldFirst, YUVColorSpace::BT601,
          YUVColorRange::SMPTE },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto device = TestCaptureDevice::make("dev", "Deck", {}, { { "out", "Out", W, H } });
        auto output = device->output(0);
        output->setInterlaceMode(c.mode);
        output->getColorSpace()->setValue(c.space, ValueChangeInfo());
        output->getColorRange()->setValue(c.range, ValueChangeInfo());
        const TimeInfo time(1);
        EXPECT_FALSE(output->begin(renderer(), time)) << "not open: nothing to draw into";
        ASSERT_TRUE(output->open());

        std::vector<std::vector<Rgba>> pictures;
        std::vector<size_t> framesAfter;
        for (int i = 0; i < 4; ++i)
        {
            pictures.push_back(picture(W, H, i));
            const TextureRef texture = renderer().getTextureManager().textureFromData(pictures.back().data(), W, H, 4);
            ASSERT_TRUE(output->begin(renderer(), time));
            drawTextureAsIs(renderer(), *texture);
            EXPECT_TRUE(output->end(renderer()));
            std::vector<std::vector<uint8_t>> frames = output->takeFrames();
            framesAfter.push_back(frames.size());
            if (frames.empty())
                continue;
            ASSERT_EQ(frames.size(), 1u);
            // The frame: the last picture, or the last two woven (the first of them in the even
            // rows unless the lower field comes first).
            std::vector<Rgba> expected = pictures.back();
            if (c.mode != CaptureStream::Progressive)
            {
                const std::vector<Rgba>& first = pictures[pictures.size() - 2];
                const std::vector<Rgba>& second = pictures.back();
                for (int y = 0; y < H; ++y)
                {
                    const bool fromFirst = (y % 2 == 0) == (c.mode == CaptureStream::UpperFieldFirst);
                    for (int x = 0; x < W; ++x)
                        expected[size_t(y * W + x)] = (fromFirst ? first : second)[size_t(y * W + x)];
                }
            }
            const std::vector<uint8_t> want = yuvReference(expected, W, H, c.space, c.range);
            ASSERT_EQ(frames[0].size(), size_t(H * (W / 2) * 4));
            int worst = 0;
            for (size_t b = 0; b < want.size(); ++b)
                worst = std::max(worst, std::abs(int(frames[0][b]) - int(want[b])));
            // Float rounding on the GPU may land one step off the CPU's exact rounding.
            EXPECT_LE(worst, 1) << "picture " << i;
        }
        const std::vector<size_t> cadence = c.mode == CaptureStream::Progressive ? std::vector<size_t>{ 1, 1, 1, 1 }
                                                                                  : std::vector<size_t>{ 0, 1, 0, 1 };
        EXPECT_EQ(framesAfter, cadence);
        output->close();
        EXPECT_FALSE(output->begin(renderer(), time));
    }

    // Closed by the drawing thread between begin and end: end still pops its target, and no
    // frame goes out.
    auto device = TestCaptureDevice::make("dev", "Deck", {}, { { "out", "Out", W, H } });
    auto output = device->output(0);
    ASSERT_TRUE(output->open());
    const size_t targets = renderer().getNumPushedRenderTargets();
    ASSERT_TRUE(output->begin(renderer(), TimeInfo(1)));
    output->close();
    EXPECT_TRUE(output->end(renderer()));
    EXPECT_EQ(renderer().getNumPushedRenderTargets(), targets);
    EXPECT_TRUE(output->takeFrames().empty());
}


// What an input's chain update saw on each update: whether the frame was new and which field
// the device class would show.
struct UpdateSeen
{
    bool fetched;
    bool firstField;
    bool operator==(const UpdateSeen&) const = default;
};

// Updates as a host makes them: one snapshot stepped by setTime, a frame waiting at each.
class InputDriver
{
public:
    InputDriver(TestCaptureInput& input, AffectorContext& context) : input(input), context(context) {}

    // One update: (a frame pushed first when push is set) update, then affect into a new group.
    bool step(bool push, AffectableGroup& group)
    {
        if (push)
        {
            EXPECT_TRUE(input.pushFrame());
        }
        time.setTime(time.getTime() + 1000.0 / 60.0);
        input.update(time);
        return input.affect(context, group);
    }

    TimeInfo time;

private:
    TestCaptureInput& input;
    AffectorContext& context;
};

TEST_F(CaptureGLTest, InterlacedInputFetchesEverySecondUpdate)
{
    const struct
    {
        const char* name;
        CaptureStream::InterlaceMode mode;
        std::vector<UpdateSeen> seen;
    } cases[] = {
        { "progressive", CaptureStream::Progressive,
          { { true, true }, { true, true }, { true, true }, { true, true }, { true, true }, { true, true } } },
        { "upper field first", CaptureStream::UpperFieldFirst,
          { { true, true }, { false, false }, { true, true }, { false, false }, { true, true }, { false, false } } },
        { "lower field first", CaptureStream::LowerFieldFirst,
          { { true, true }, { false, false }, { true, true }, { false, false }, { true, true }, { false, false } } },
    };
    for (const auto& c : cases)
    {
        auto device = TestCaptureDevice::make("dev", "Deck", { { "in", "In", 8, 4 } }, {});
        auto input = device->input(0);
        input->setInterlaceMode(c.mode);
        ASSERT_TRUE(input->open());
        InputDriver driver(*input, context);
        std::vector<UpdateSeen> seen;
        const Texture* previous = nullptr;
        input->onUpdateRenderChain = [&](RenderPassChain&, Renderer&, const TimeInfo& time, Texture& frame) {
            seen.push_back({ &frame != previous, input->renderFirstField(time) });
            previous = &frame;
            return true;
        };
        for (int update = 1; update <= 6; ++update)
        {
            AffectableGroup group;
            EXPECT_TRUE(driver.step(true, group)) << c.name << ", update " << update;
            EXPECT_EQ(group.size(), 1u) << c.name << ", update " << update;
        }
        EXPECT_EQ(seen, c.seen) << c.name;
        // After a fetching update (the seventh), a second affect in the same update shows the
        // same output without asking the chain.
        AffectableGroup seventh;
        EXPECT_TRUE(driver.step(true, seventh));
        AffectableGroup again;
        const size_t before = seen.size();
        EXPECT_TRUE(input->affect(context, again));
        EXPECT_EQ(seen.size(), before) << c.name;
        EXPECT_EQ(GetFirstVideoTexture(again).getTexture(), input->getLastOutput()) << c.name;
        input->onUpdateRenderChain = nullptr;
        input->close();
    }
}

// Frames pass from the driver's bytes through the (empty) chain to the output; a chain update
// that fails keeps the previous output on show; without frames or a graphics context there is
// nothing to show, and closing drops what was shown.
TEST_F(CaptureGLTest, InputOutputFollowsFramesChainUpdatesAndSignalLoss)
{
    constexpr uint32_t W = 8, H = 4;
    auto device = TestCaptureDevice::make("dev", "Deck", { { "in", "In", W, H } }, {});
    auto input = device->input(0);
    ASSERT_TRUE(input->open());
    InputDriver driver(*input, context);
    const auto firstRow = [](const TextureRef& t) {
        std::vector<uint8_t> all = t ? t->getPixels() : std::vector<uint8_t>();
        all.resize(std::min<size_t>(all.size(), W * 4));
        return all;
    };
    const auto frameRow = [](uint64_t number) {
        std::vector<uint8_t> bytes = zktest::testFrame(W, H, CaptureFrameBuffer::PF_BGRA8, number);
        bytes.resize(W * 4);
        return bytes;
    };

    {
        AffectableGroup group;
        EXPECT_FALSE(driver.step(false, group)) << "no signal yet";
        EXPECT_TRUE(group.empty());
    }
    bool chainSucceeds = true;
    input->onUpdateRenderChain = [&](RenderPassChain&, Renderer&, const TimeInfo&, Texture&) { return chainSucceeds; };
    const struct
    {
        const char* name;
        bool push;
        bool chain;
        uint64_t shows; // the number of the frame on show
    } steps[] = {
        { "first frame", true, true, 0 },
        { "second frame", true, true, 1 },
        { "chain update fails: the second frame stays", true, false, 1 },
        { "signal lost: the last output stays", false, true, 2 },
        { "signal back", true, true, 3 },
    };
    for (const auto& s : steps)
    {
        chainSucceeds = s.chain;
        AffectableGroup group;
        EXPECT_TRUE(driver.step(s.push, group)) << s.name;
        const TextureRef shown = GetFirstVideoTexture(group).getTexture();
        ASSERT_TRUE(shown) << s.name;
        EXPECT_EQ(shown->getWidth(), W) << s.name;
        EXPECT_EQ(firstRow(shown), frameRow(s.shows)) << s.name;
        EXPECT_EQ(input->getWidth(), W);
        EXPECT_EQ(input->getHeight(), H);
    }

    {
        zktest::LogCapture log;
        AffectorContext bare;
        AffectableGroup group;
        EXPECT_FALSE(input->affect(bare, group));
        EXPECT_TRUE(group.empty());
        EXPECT_TRUE(log.containsText("Escaped from error in affect(111): Cannot affect without a GFX context."))
            << (log.lines().empty() ? std::string("no log") : log.lines().back());
    }

    input->close();
    EXPECT_FALSE(input->getLastOutput());
    AffectableGroup group;
    EXPECT_FALSE(driver.step(false, group)) << "closed: nothing left to show";
}

// Frames pushed on the input's own thread while the render thread takes textures, and the device
// is removed on a third thread meanwhile: the render thread sees the input go, nothing races.
TEST_F(CaptureGLTest, FramesFlowWhileTheDeviceIsRemoved)
{
    for (auto format : { CaptureFrameBuffer::PF_BGRA8, CaptureFrameBuffer::PF_YUV422_BGRA })
    {
        auto device = TestCaptureDevice::make("dev", "Deck", { { "in", "In", 64, 32, format } }, {});
        std::weak_ptr<TestCaptureInput> weak = device->input(0);
        {
            auto input = weak.lock();
            ASSERT_TRUE(input->open());
            input->start(0, TimeUnit::now(), TimeUnit::now());
            input->startFeed(1000.0);
        }
        std::atomic<int> rendered{ 0 };
        std::atomic<int> shown{ 0 };
        // Removed once frames are on show (or after long enough that the check below fails).
        std::thread remover([&] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (shown.load() < 10 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            device.reset();
        });
        TimeInfo time;
        for (;;)
        {
            std::shared_ptr<TestCaptureInput> input = weak.lock();
            if (!input)
                break;
            time.setTime(time.getTime() + 1.0);
            input->update(time);
            AffectableGroup group;
            if (input->affect(context, group))
                ++shown;
            ++rendered;
        }
        remover.join();
        EXPECT_GE(shown.load(), 10);
    }
}

} // namespace
