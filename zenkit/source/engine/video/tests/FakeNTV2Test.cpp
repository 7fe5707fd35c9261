// The NTV2 card interface and the fake AJA cards: scans, routing, AutoCirculate rings, vertical
// interrupts, frame content and the threads that drive a card.

#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"
#include "video/sources/capture/aja/ntv2/ZKNTV2.h"
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace zk::fake;
using Clock = FakeNTV2Card::Clock;

// Capabilities are registered per device id, not per card, so a test that needs two different
// models side by side gives each its own id.
constexpr NTV2DeviceID kona = NTV2DeviceID(0x10538700);
constexpr NTV2DeviceID io = NTV2DeviceID(0x10710800);

TEST(NTV2Formats, RastersWriteSizesAndFieldOrder)
{
    // Each row pins all properties of one format. The write sizes are worked out by hand: 1920 * 2
    // * 1080 is 4147200 bytes, or 1012.5 blocks of 4096, which rounds up to 1013 blocks and
    // 4149248. 720p50 needs exactly 450 blocks, so nothing is added there.
    const struct
    {
        NTV2VideoFormat format;
        uint32_t width, height, writeSize;
        bool progressive, lowerFirst, is4K, is2K;
        // The format of twice the width and height at the same rate. A format with no such
        // counterpart here, such as 1080i50 or PAL, maps to itself, so callers get a usable format
        // back instead of an unknown one.
        NTV2VideoFormat quad;
    } cases[] = {
        // 8-bit 4:2:2 rows of width * 2 bytes, rounded up to 4096 for DMA.
        { NTV2_FORMAT_1080i50, 1920, 1080, 4149248, false, false, false, false, NTV2_FORMAT_1080i50 },
        { NTV2_FORMAT_1080p25, 1920, 1080, 4149248, true, false, false, false, NTV2_FORMAT_UHD25 },
        { NTV2_FORMAT_1080p5994, 1920, 1080, 4149248, true, false, false, false, NTV2_FORMAT_UHD5994 },
        { NTV2_FORMAT_720p50, 1280, 720, 1843200, true, false, false, false, NTV2_FORMAT_720p50 },
        { NTV2_FORMAT_NTSC, 720, 486, 700416, false, true, false, false, NTV2_FORMAT_NTSC },
        { NTV2_FORMAT_PAL, 720, 576, 831488, false, false, false, false, NTV2_FORMAT_PAL },
        { NTV2_FORMAT_2K24, 2048, 1556, 6373376, true, false, false, true, NTV2_FORMAT_2K24 },
        { NTV2_FORMAT_UHD60, 3840, 2160, 16588800, true, false, true, false, NTV2_FORMAT_UHD60 },
        { NTV2_FORMAT_UNKNOWN, 0, 0, 0, false, false, false, false, NTV2_FORMAT_UNKNOWN },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetDisplayWidth(c.format), c.width) << c.format;
        EXPECT_EQ(GetDisplayHeight(c.format), c.height) << c.format;
        EXPECT_EQ(GetVideoWriteSize(c.format, NTV2_FBF_8BIT_YCBCR), c.writeSize) << c.format;
        // This check and the next test the table itself: a hand-written size must be a whole
        // number of 4096-byte blocks and must hold every row.
        EXPECT_EQ(c.writeSize % 4096, 0u);
        EXPECT_GE(uint64_t(c.writeSize), uint64_t(c.width) * 2 * c.height);
        EXPECT_EQ(IsProgressiveFormat(c.format), c.progressive) << c.format;
        EXPECT_EQ(IsLowerFieldFirst(c.format), c.lowerFirst) << c.format;
        EXPECT_EQ(Is4KFormat(c.format), c.is4K) << c.format;
        EXPECT_EQ(Is2KFormat(c.format), c.is2K) << c.format;
        EXPECT_EQ(GetQuadSizedVideoFormat(c.format), c.quad) << c.format;
    }
    // A valid raster is not enough for a size: without a pixel format the result is 0.
    EXPECT_EQ(GetVideoWriteSize(NTV2_FORMAT_1080p25, NTV2_FBF_INVALID), 0u);
}

TEST(NTV2Crosspoints, FrameStoreCrosspointsNeverCollideWithConnectorsOrWidgets)
{
    // The connectors' own crosspoints, as the capture devices' tables give them.
    const int32_t sdiSources[8] = { 1, 2, 48, 49, 69, 70, 73, 74 };
    // Zero-based, like the sources: entry 0 belongs to SDI 1. The equality checks below pin both
    // tables, since real routes are written with these numbers.
    const int32_t sdiSinks[8] = { 45, 47, 49, 51, 53, 55, 57, 59 };
    // Both sets start with the numbers that are already taken. From then on insert().second is the
    // collision test: it is false when the number is already in the set. Inputs and outputs are
    // separate number spaces, so 109 may appear in both.
    std::set<int32_t> inputs = { 101, 102, 103, 104, 117 };   // HDMI and analog sinks
    std::set<int32_t> outputs = { 22, 23, 65, 66, 67, 120, 124, 125 };
    for (int32_t x = 109; x <= 116; ++x)
        inputs.insert(x); // widget inputs of quad routes
    for (int32_t x = 104; x <= 111; ++x)
        outputs.insert(x); // widget outputs
    for (int c = 0; c < 8; ++c)
    {
        const auto ch = NTV2Channel(c);
        EXPECT_EQ(GetSDIInputOutputXptFromChannel(ch), sdiSources[c]);
        EXPECT_EQ(GetSDIOutputInputXpt(ch), sdiSinks[c]);
        // The plain connector crosspoint goes in without a collision check, because the equality
        // above already fixes its value. The variant with the flag set has no table entry and must
        // merely be a number not yet taken.
        outputs.insert(sdiSources[c]);
        EXPECT_TRUE(outputs.insert(GetSDIInputOutputXptFromChannel(ch, true)).second) << c;
        inputs.insert(sdiSinks[c]);
        EXPECT_TRUE(inputs.insert(GetSDIOutputInputXpt(ch, true)).second) << c;
    }
    // This needs its own loop after the connectors are all in. In one merged loop, the unchecked
    // insert of a later connector could land on the number of an earlier frame store without being
    // noticed. Eight channels add 16 inputs and 32 outputs, each of which has to be new.
    for (int c = 0; c < 8; ++c)
        for (bool b : { false, true })
        {
            const auto ch = NTV2Channel(c);
            EXPECT_TRUE(inputs.insert(GetFrameBufferInputXptFromChannel(ch, b)).second) << c << b;
            EXPECT_TRUE(outputs.insert(GetFrameBufferOutputXptFromChannel(ch, false, b)).second) << c << b;
            EXPECT_TRUE(outputs.insert(GetFrameBufferOutputXptFromChannel(ch, true, b)).second) << c << b;
        }
    EXPECT_EQ(GetNTV2ChannelForIndex(3), NTV2_CHANNEL4);
    // Indices count from 0 and channel names from 1, so 7 is the last valid index and 8 is the
    // first one refused.
    EXPECT_EQ(GetNTV2ChannelForIndex(8), NTV2_CHANNEL_INVALID);
    EXPECT_EQ(GetFrameBufferInputXptFromChannel(NTV2_CHANNEL_INVALID), NTV2_XPT_INPUT_NONE);
}

// ----------------------------------------------------------------------------------------------

class FakeNTV2Test : public ::testing::Test
{
protected:
    // Registers the capabilities under the id, then adds a card that refers to that id. open()
    // finds cards by serial number and takes the first match, so cards that live in the same test
    // need different serials.
    FakeNTV2Card& addCard(NTV2Model info = {}, uint64_t serial = 1, NTV2DeviceID id = kona)
    {
        system.addModel(id, makeCapabilities(info));
        NTV2CardConfig config;
        config.deviceID = id;
        config.serialNumber = serial;
        config.identifier = "Kona - " + std::to_string(serial);
        return system.addCard(config);
    }

    // A handle on the card with this serial number, opened by its index in a fresh scan.
    std::unique_ptr<CNTV2Card> open(uint64_t serial = 1)
    {
        // Constructing the scanner scans the hardware. An index is just a position in one scan and
        // can shift when a card is removed, so it is looked up afresh by serial number instead of
        // being remembered.
        CNTV2DeviceScanner scanner;
        for (const auto& info : scanner.GetDeviceInfoList())
            if (info.serialNumber == serial)
                return std::make_unique<CNTV2Card>(info.deviceIndex);
        // No card with this serial: the caller gets null, not a closed handle.
        return nullptr;
    }

    // Routes SDI connector n (0-based) to frame store n and starts an input ring there.
    static void startInput(CNTV2Card& card, NTV2Channel ch, NTV2VideoFormat format, uint32_t frames = 3)
    {
        // Brings a frame store to the point where interrupts can fill its ring: route, enable,
        // pixel format, capture mode, video format, and then init before start, since a start
        // without init is refused. The helper returns void because the ASSERT macros leave it with
        // a plain return.
        ASSERT_TRUE(card.Connect(GetFrameBufferInputXptFromChannel(ch), GetSDIInputOutputXptFromChannel(ch)));
        ASSERT_TRUE(card.EnableChannel(ch));
        ASSERT_TRUE(card.SetFrameBufferFormat(ch, NTV2_FBF_8BIT_YCBCR));
        ASSERT_TRUE(card.SetMode(ch, NTV2_MODE_CAPTURE));
        ASSERT_TRUE(card.SetVideoFormat(format, false, false, ch));
        // With both trailing frame numbers at 0 the ring gets its length from the frame count. The
        // opposite form, a count of 0 with an explicit range, is tried in the state test below.
        ASSERT_TRUE(card.AutoCirculateInitForInput(ch, frames, NTV2_AUDIOSYSTEM_INVALID, 12, 1, 0, 0));
        ASSERT_TRUE(card.AutoCirculateStart(ch));
        // Waiting for an input interrupt fails on a channel that has not subscribed, so the helper
        // subscribes for callers that go on to wait.
        ASSERT_TRUE(card.SubscribeInputVerticalEvent(ch));
    }

    // Must be declared before the driver guard that points to it. Members are destroyed in reverse
    // order, so the guard goes first, while the system it refers to still exists.
    FakeNTV2System system;
    ScopedNTV2Driver installed{ &system };
};

TEST(FakeNTV2Driverless, WithoutADriverNothingIsFoundOrOpened)
{
    // A plain TEST instead of the fixture, because the fixture's member installs a driver.
    CNTV2DeviceScanner scanner;
    EXPECT_EQ(scanner.GetNumDevices(), 0u);
    CNTV2Card card(0);
    EXPECT_FALSE(card.IsOpen());
    EXPECT_FALSE(card.EnableChannel(NTV2_CHANNEL1));
    EXPECT_EQ(card.GetInputVideoFormat(NTV2_INPUTSOURCE_SDI1), NTV2_FORMAT_UNKNOWN);
    // The capability queries depend on the driver too: the id the fixture normally registers has
    // no frame stores here.
    EXPECT_EQ(NTV2DeviceGetNumFrameStores(kona), 0u);
    EXPECT_FALSE(NTV2DeviceCanDoWidget(kona, NTV2WidgetID(10)));
}

TEST_F(FakeNTV2Test, CardsComeAndGoBetweenScansAndAHandleOfAGoneCardFails)
{
    NTV2Model small;
    small.frameStores = 2;
    small.sdiInputs = 1;
    small.sdiOutputs = 1;
    addCard({}, 11);
    FakeNTV2Card& second = addCard(small, 22, io);

    CNTV2DeviceScanner scanner;
    ASSERT_EQ(scanner.GetNumDevices(), 2u);
    const auto& infos = scanner.GetDeviceInfoList();
    const struct
    {
        // The expected rows are in the order the cards were added, which is also the order of the
        // scan indices.
        NTV2DeviceID id;
        uint32_t index;
        uint64_t serial;
        const char* identifier;
        uint32_t inputs, outputs;
    } expected[] = { { kona, 0, 11, "Kona - 11", 2, 4 }, { io, 1, 22, "Kona - 22", 1, 1 } };
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(infos[i].deviceID, expected[i].id);
        EXPECT_EQ(infos[i].deviceIndex, expected[i].index);
        EXPECT_EQ(infos[i].serialNumber, expected[i].serial);
        EXPECT_EQ(infos[i].identifier, expected[i].identifier);
        EXPECT_EQ(infos[i].numVideoInputs, expected[i].inputs);
        EXPECT_EQ(infos[i].numVideoOutputs, expected[i].outputs);
    }

    auto handle = open(22);
    ASSERT_TRUE(handle && handle->IsOpen());
    EXPECT_EQ(handle->GetDeviceID(), io);
    EXPECT_TRUE(handle->EnableChannel(NTV2_CHANNEL2));
    // The limit comes from the model: channels 1 and 2 exist on this card, and the third is
    // refused even though it is a valid channel elsewhere.
    EXPECT_FALSE(handle->EnableChannel(NTV2_CHANNEL3)) << "the card has two frame stores";
    // Index 0 would open locally, so it is the host name that makes this fail.
    EXPECT_FALSE(CNTV2Card(0, "remote-host").IsOpen());

    // The handle is kept across the removal on purpose: it has to notice that its card is gone and
    // return false. Channel 1 exists on this model, so the frame store limit is not what fails the
    // call.
    system.removeCard(second);
    EXPECT_FALSE(handle->EnableChannel(NTV2_CHANNEL1)) << "a handle of a removed card fails";
    scanner.ScanHardware();
    ASSERT_EQ(scanner.GetNumDevices(), 1u);
    EXPECT_EQ(scanner.GetDeviceInfoList()[0].serialNumber, 11u);
    // The remaining card is at index 0, so index 1, which was valid before the removal, no longer
    // opens anything.
    EXPECT_FALSE(CNTV2Card(1).IsOpen());

    addCard({}, 33);
    scanner.ScanHardware();
    EXPECT_EQ(scanner.GetNumDevices(), 2u);
}

TEST_F(FakeNTV2Test, CapabilitiesFollowTheModel)
{
    const struct
    {
        const char* name;
        NTV2Model info;
        // Inputs and outputs count connectors of every kind. The HDMI and analog model has 2 SDI,
        // 2 HDMI and 1 analog input, which makes 5, and 4 SDI, 1 HDMI and 1 analog output, which
        // makes 6. Bidirectional connectors count both ways, so eight of them give 8 outputs
        // although sdiOutputs is 0.
        uint32_t frameStores, inputs, outputs;
        // Widget numbers that must be present and ones that must be absent. Widget 111 shows both
        // sides: the default model has it, and the model with referenceInputs at 0 does not.
        std::vector<int32_t> has, hasNot;
        bool bidirectional;
    } cases[] = {
        { "two in, four out", {}, 4, 2, 4, { 10, 11, 16, 19, 111 }, { 14, 20, 31, 34, 35 }, false },
        { "bidirectional eight", [] { NTV2Model s; s.frameStores = 8; s.sdiInputs = 8; s.sdiOutputs = 0; s.biDirectionalSDI = true; return s; }(),
          8, 8, 8, { 10, 68, 16, 72 }, { 31 }, true },
        { "HDMI and analog", [] { NTV2Model s; s.hdmiInputs = 2; s.hdmiOutput = true; s.analogInput = true; s.analogOutput = true; s.referenceInputs = 0; return s; }(),
          4, 5, 6, { 34, 107, 35, 31, 32 }, { 108, 111 }, false },
    };
    NTV2DeviceID id = NTV2DeviceID(0x100);
    for (const auto& c : cases)
    {
        // A fresh id per case keeps the models apart. The cases use 0x101 to 0x103, so 0x999 below
        // is certain to be unregistered.
        id = NTV2DeviceID(id + 1);
        // Registering the model is enough for these queries; no card is added in this test.
        system.addModel(id, makeCapabilities(c.info));
        EXPECT_EQ(NTV2DeviceGetNumFrameStores(id), c.frameStores) << c.name;
        EXPECT_EQ(NTV2DeviceGetNumVideoInputs(id), c.inputs) << c.name;
        EXPECT_EQ(NTV2DeviceGetNumVideoOutputs(id), c.outputs) << c.name;
        EXPECT_EQ(NTV2DeviceHasBiDirectionalSDI(id), c.bidirectional) << c.name;
        for (int32_t w : c.has)
            EXPECT_TRUE(NTV2DeviceCanDoWidget(id, NTV2WidgetID(w))) << c.name << " widget " << w;
        for (int32_t w : c.hasNot)
            EXPECT_FALSE(NTV2DeviceCanDoWidget(id, NTV2WidgetID(w))) << c.name << " widget " << w;
        EXPECT_TRUE(NTV2DeviceCanDoVideoFormat(id, NTV2_FORMAT_1080i50)) << c.name;
        // UHD is not among the default formats. A model that should offer it lists it in
        // videoFormats, as the quad route test does.
        EXPECT_FALSE(NTV2DeviceCanDoVideoFormat(id, NTV2_FORMAT_UHD25)) << c.name;
        EXPECT_FALSE(NTV2DeviceCanDoVideoFormat(id, NTV2_FORMAT_UNKNOWN)) << c.name;
    }
    EXPECT_EQ(NTV2DeviceGetNumFrameStores(NTV2DeviceID(0x999)), 0u) << "an unknown device id";
}

TEST_F(FakeNTV2Test, OneApplicationHoldsTheCardAtATime)
{
    FakeNTV2Card& fake = addCard();
    auto card = open();
    constexpr uint32_t kest = 0x4B455354, other = 0x4F544852;
    const struct
    {
        const char* step;
        bool acquire;
        uint32_t app;
        int32_t pid;
        bool result;
        // The holder after the step, as application code and process id; a pair of zeros means the
        // card is free. Ownership needs both parts to match, so the table varies one at a time.
        // Acquiring is not counted: the holder acquires twice, yet its first release frees the
        // card and its second fails.
        std::pair<uint32_t, int32_t> owner;
    } steps[] = {
        { "first application", true, kest, 100, true, { kest, 100 } },
        { "the same again", true, kest, 100, true, { kest, 100 } },
        { "another application", true, other, 100, false, { kest, 100 } },
        { "the same code in another process", true, kest, 101, false, { kest, 100 } },
        { "release by a stranger", false, other, 100, false, { kest, 100 } },
        { "release by the holder", false, kest, 100, true, { 0, 0 } },
        { "release again", false, kest, 100, false, { 0, 0 } },
        { "now the other one", true, other, 7, true, { other, 7 } },
    };
    for (const auto& s : steps)
    {
        const bool r = s.acquire ? card->AcquireStreamForApplication(s.app, s.pid)
                                 : card->ReleaseStreamForApplication(s.app, s.pid);
        EXPECT_EQ(r, s.result) << s.step;
        EXPECT_EQ(fake.streamOwner(), s.owner) << s.step;
    }
    // Starts at the value that is not expected, so reading the standard mode proves that the call
    // wrote its result.
    NTV2EveryFrameTaskMode mode = NTV2_OEM_TASKS;
    ASSERT_TRUE(card->GetEveryFrameServices(mode));
    EXPECT_EQ(mode, NTV2_STANDARD_TASKS);
    ASSERT_TRUE(card->SetEveryFrameServices(NTV2_OEM_TASKS));
    EXPECT_EQ(fake.everyFrameMode(), NTV2_OEM_TASKS);

    NTV2BitFileInfo info;
    // Filled with a nonzero pattern so that the name comparison passes only if the call wrote both
    // the text and its terminating zero.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_TRUE(card->DriverGetBitFileInformation(info));
    EXPECT_STREQ(info.designName, "fake_design");
    // Makes the call fail by name. The same call has just succeeded, so the false below comes from
    // the injected failure.
    system.failures().fail("DriverGetBitFileInformation", 0);
    EXPECT_FALSE(card->DriverGetBitFileInformation(info));
}

// ----------------------------------------------------------------------------------------------

TEST_F(FakeNTV2Test, AnInputRingFillsAtEachInterruptAndTransfersTheOldestFrame)
{
    FakeNTV2Card& fake = addCard();
    auto card = open();
    fake.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080p25);
    startInput(*card, NTV2_CHANNEL1, NTV2_FORMAT_1080p25, 3);
    EXPECT_EQ(fake.routedSource(NTV2_CHANNEL1), NTV2_INPUTSOURCE_SDI1);

    const struct
    {
        // Interrupts added in this row, not a running total. Over the table there are five: the
        // first turns STARTING into RUNNING without storing a frame, the next three fill the ring,
        // and the fifth finds it full.
        unsigned steps;
        NTV2AutoCirculateState state;
        uint32_t level, dropped;
    } progress[] = {
        { 0, NTV2_AUTOCIRCULATE_STARTING, 0, 0 }, // started: running from the next interrupt
        { 1, NTV2_AUTOCIRCULATE_RUNNING, 0, 0 },
        { 2, NTV2_AUTOCIRCULATE_RUNNING, 2, 0 },
        { 2, NTV2_AUTOCIRCULATE_RUNNING, 3, 1 }, // the ring is full: a frame is lost
    };
    for (const auto& p : progress)
    {
        fake.stepVerticalInterrupts(p.steps);
        AUTOCIRCULATE_STATUS status;
        ASSERT_TRUE(card->AutoCirculateGetStatus(NTV2_CHANNEL1, status));
        EXPECT_EQ(status.GetState(), p.state);
        EXPECT_EQ(status.GetBufferLevel(), p.level);
        EXPECT_EQ(status.framesDropped, p.dropped);
        EXPECT_EQ(status.GetFrameCount(), 3u);
    }

    const uint32_t size = GetVideoWriteSize(NTV2_FORMAT_1080p25, NTV2_FBF_8BIT_YCBCR);
    // Sixteen bytes more than the transfer may use, all set to a marker, so that a write past the
    // end shows up.
    std::vector<uint8_t> buffer(size + 16, 0xEE);
    AUTOCIRCULATE_TRANSFER transfer;
    // One byte short. The transfer is refused as a whole: the ring keeps its three frames and the
    // buffer its marker bytes.
    transfer.SetVideoBuffer(buffer.data(), size - 1);
    EXPECT_FALSE(card->AutoCirculateTransfer(NTV2_CHANNEL1, transfer)) << "a buffer too small takes nothing";
    EXPECT_EQ(fake.autoCirculate(NTV2_CHANNEL1).bufferLevel, 3u);
    EXPECT_EQ(buffer[0], 0xEE);

    transfer.SetVideoBuffer(buffer.data(), size);
    ASSERT_TRUE(card->AutoCirculateTransfer(NTV2_CHANNEL1, transfer));
    // Serial 1 is still there although a frame was dropped, so a full ring loses the incoming
    // frame and does not overwrite the oldest.
    EXPECT_EQ(transfer.frameSerial, 1u) << "the oldest frame first";
    EXPECT_EQ(transfer.bytesTransferred, size);
    EXPECT_EQ(fake.autoCirculate(NTV2_CHANNEL1).bufferLevel, 2u);
    const auto& bars = colourBars();
    // The last row is checked because it is right only if the whole frame was written with a
    // stride of 3840 bytes. Pixel 1000 is even, so in 4:2:2 order its two bytes are Cb and then Y.
    const uint8_t* lastRow = buffer.data() + size_t(1079) * 3840;
    EXPECT_EQ(lastRow[1000 * 2], bars[4].cb);
    EXPECT_EQ(lastRow[1000 * 2 + 1], bars[4].y);
    // The picture ends at byte 4147200 and the write size is 4149248, so 2048 bytes of padding
    // follow the last row.
    EXPECT_EQ(buffer[size_t(1920) * 2 * 1080], 0) << "the padding up to the write size is zeroed";
    EXPECT_EQ(buffer[size], 0xEE) << "nothing past the write size";
}

TEST_F(FakeNTV2Test, NoFrameReachesTheRingWithoutAMatchingRoutedSignal)
{
    NTV2Model bidirectional;
    bidirectional.biDirectionalSDI = true;
    const struct
    {
        const char* name;
        NTV2Model info;
        // Changes one thing after the ring has been started with everything in place. The first
        // row changes nothing and shows that the setup does deliver frames, so that a 0 in another
        // row can be put down to its change.
        std::function<void(CNTV2Card&, FakeNTV2Card&)> spoil;
        // Three interrupts follow the change. The first starts the ring and the other two store a
        // frame each, so an undisturbed ring ends at 2. It has room for 4, so no row is affected
        // by a full ring.
        uint32_t expectedLevel;
    } cases[] = {
        { "everything in place", {}, [](CNTV2Card&, FakeNTV2Card&) {}, 2 },
        { "no signal", {}, [](CNTV2Card&, FakeNTV2Card& f) { f.removeInputSignal(NTV2_INPUTSOURCE_SDI1); }, 0 },
        { "signal of another format", {},
          [](CNTV2Card&, FakeNTV2Card& f) { f.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_720p50); }, 0 },
        { "frame store not routed", {},
          [](CNTV2Card& c, FakeNTV2Card&) { c.ClearRouting(); }, 0 },
        { "routed from another connector", {},
          [](CNTV2Card& c, FakeNTV2Card&) {
              // A frame store input has one source, so this replaces the route from SDI 1. SDI 2
              // carries no signal in this test.
              c.Connect(GetFrameBufferInputXptFromChannel(NTV2_CHANNEL1), GetSDIInputOutputXptFromChannel(NTV2_CHANNEL2));
          },
          0 },
        { "frame store in display mode", {},
          [](CNTV2Card& c, FakeNTV2Card&) { c.SetMode(NTV2_CHANNEL1, NTV2_MODE_DISPLAY); }, 0 },
        { "frame store disabled", {}, [](CNTV2Card& c, FakeNTV2Card&) { c.DisableChannel(NTV2_CHANNEL1); }, 0 },
        { "bidirectional connector set to transmit", bidirectional,
          [](CNTV2Card& c, FakeNTV2Card&) { c.SetSDITransmitEnable(NTV2_CHANNEL1, true); }, 0 },
        { "bidirectional connector set to receive", bidirectional,
          [](CNTV2Card& c, FakeNTV2Card&) { c.SetSDITransmitEnable(NTV2_CHANNEL1, false); }, 2 },
        { "paused ring", {}, [](CNTV2Card& c, FakeNTV2Card& f) {
              // Takes the ring from STARTING to RUNNING first, so the pause hits a running ring
              // that is still empty. The three interrupts that follow must add nothing.
              f.stepVerticalInterrupts(1);
              c.AutoCirculatePause(NTV2_CHANNEL1);
          },
          0 },
    };
    uint64_t serial = 100;
    for (const auto& c : cases)
    {
        // Cards of earlier rows stay in the system, so each row needs a new serial for open() to
        // find its own card.
        FakeNTV2Card& fake = addCard(c.info, ++serial);
        auto card = open(serial);
        ASSERT_TRUE(card);
        fake.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080i50);
        startInput(*card, NTV2_CHANNEL1, NTV2_FORMAT_1080i50, 4);
        c.spoil(*card, fake);
        fake.stepVerticalInterrupts(3);
        EXPECT_EQ(fake.autoCirculate(NTV2_CHANNEL1).bufferLevel, c.expectedLevel) << c.name;
    }
}

TEST_F(FakeNTV2Test, AQuadRouteReachesItsConnectorThroughTheWidgets)
{
    NTV2Model info;
    // The list replaces the default formats, which is why 720p50 is refused further down.
    info.videoFormats = std::set<int32_t>{ NTV2_FORMAT_1080p25, NTV2_FORMAT_UHD25 };
    FakeNTV2Card& fake = addCard(info);
    auto card = open();
    fake.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080p25);
    // Frame store 1 <- widget (output 104, input 109) <- SDI 1.
    ASSERT_TRUE(card->Connect(GetFrameBufferInputXptFromChannel(NTV2_CHANNEL1), NTV2OutputCrosspointID(104)));
    // The trace goes from the frame store input to widget output 104, from there to that widget's
    // input 109, and on to SDI 1. It needs both connections; neither alone names the connector.
    ASSERT_TRUE(card->Connect(NTV2InputCrosspointID(109), GetSDIInputOutputXptFromChannel(NTV2_CHANNEL1)));
    EXPECT_EQ(fake.routedSource(NTV2_CHANNEL1), NTV2_INPUTSOURCE_SDI1);
    // A loop of widgets leads nowhere rather than round and round.
    ASSERT_TRUE(card->Connect(GetFrameBufferInputXptFromChannel(NTV2_CHANNEL2), NTV2OutputCrosspointID(105)));
    // Output 105 belongs to the widget with input 110, so this feeds the widget from itself. The
    // trace has to end with an invalid source and must not hang.
    ASSERT_TRUE(card->Connect(NTV2InputCrosspointID(110), NTV2OutputCrosspointID(105)));
    EXPECT_EQ(fake.routedSource(NTV2_CHANNEL2), NTV2_INPUTSOURCE_INVALID);

    ASSERT_TRUE(card->EnableChannel(NTV2_CHANNEL1));
    ASSERT_TRUE(card->SetFrameBufferFormat(NTV2_CHANNEL1, NTV2_FBF_8BIT_YCBCR));
    ASSERT_TRUE(card->SetMode(NTV2_CHANNEL1, NTV2_MODE_CAPTURE));
    ASSERT_FALSE(card->SetVideoFormat(NTV2_FORMAT_720p50, false, false, NTV2_CHANNEL1))
        << "the model offers only its own formats";
    // The connector carries 1080p25 while the frame store is set to UHD25. They count as a match
    // because UHD25 is the quad-sized format of 1080p25.
    ASSERT_TRUE(card->SetVideoFormat(NTV2_FORMAT_UHD25, false, false, NTV2_CHANNEL1));
    ASSERT_TRUE(card->AutoCirculateInitForInput(NTV2_CHANNEL1, 2));
    ASSERT_TRUE(card->AutoCirculateStart(NTV2_CHANNEL1));
    // The first interrupt starts the ring and the second stores a frame, hence a level of 1.
    fake.stepVerticalInterrupts(2);
    EXPECT_EQ(fake.autoCirculate(NTV2_CHANNEL1).bufferLevel, 1u) << "the quad-sized signal is captured";
}

TEST_F(FakeNTV2Test, FieldPatternsPutTheFirstFieldInTimeWhereTheFormatSays)
{
    const struct
    {
        NTV2VideoFormat format;
        int firstRow; // the row that holds the first field's first line
    } cases[] = { { NTV2_FORMAT_NTSC, 1 }, { NTV2_FORMAT_PAL, 0 }, { NTV2_FORMAT_1080i5994, 0 } };
    uint64_t serial = 0;
    for (const auto& c : cases)
    {
        FakeNTV2Card& fake = addCard({}, ++serial);
        auto card = open(serial);
        fake.setInputSignal(NTV2_INPUTSOURCE_SDI1, c.format);
        // The first value is the luma of the field that comes first in time, the second that of
        // the later field, whichever rows they occupy.
        fake.setInputFieldPattern(NTV2_INPUTSOURCE_SDI1, 200, 50);
        startInput(*card, NTV2_CHANNEL1, c.format, 2);
        fake.stepVerticalInterrupts(2);
        std::vector<uint8_t> frame(GetVideoWriteSize(c.format, NTV2_FBF_8BIT_YCBCR));
        AUTOCIRCULATE_TRANSFER transfer;
        transfer.SetVideoBuffer(frame.data(), uint32_t(frame.size()));
        ASSERT_TRUE(card->AutoCirculateTransfer(NTV2_CHANNEL1, transfer)) << c.format;
        // Bytes per row. The + 1 in the checks skips the chroma byte and lands on the first
        // pixel's luma. For NTSC a row is 1440 bytes, so bytes 1441 and 4321, in rows 1 and 3,
        // hold 200, and byte 1 in row 0 holds 50.
        const size_t row = size_t(GetDisplayWidth(c.format)) * 2;
        EXPECT_EQ(frame[size_t(c.firstRow) * row + 1], 200) << c.format;
        EXPECT_EQ(frame[size_t(1 - c.firstRow) * row + 1], 50) << c.format;
        EXPECT_EQ(frame[size_t(c.firstRow + 2) * row + 1], 200) << c.format;
    }
}

TEST_F(FakeNTV2Test, ACardWithoutMultiFormatRunsEveryFrameStoreInOneFormat)
{
    for (bool multi : { true, false })
    {
        NTV2Model info;
        info.multiFormat = multi;
        FakeNTV2Card& fake = addCard(info, multi ? 1 : 2, multi ? kona : io);
        auto card = open(multi ? 1 : 2);
        ASSERT_TRUE(card->SetVideoFormat(NTV2_FORMAT_720p50, false, false, NTV2_CHANNEL1));
        ASSERT_TRUE(card->SetVideoFormat(NTV2_FORMAT_1080i50, false, false, NTV2_CHANNEL3));
        // Without multi-format the last format set on any channel applies to all of them: channel
        // 1 loses its 720p50, and channel 4, which was never set, takes 1080i50. With it, channel
        // 1 keeps its own format and channel 4 stays unknown.
        EXPECT_EQ(fake.channel(NTV2_CHANNEL1).videoFormat, multi ? NTV2_FORMAT_720p50 : NTV2_FORMAT_1080i50);
        EXPECT_EQ(fake.channel(NTV2_CHANNEL4).videoFormat, multi ? NTV2_FORMAT_UNKNOWN : NTV2_FORMAT_1080i50);
    }
}

// ----------------------------------------------------------------------------------------------

TEST_F(FakeNTV2Test, AutoCirculateStatesChangeOnlyInTheirOrder)
{
    addCard();
    auto card = open();
    const auto ch = NTV2_CHANNEL2;
    const struct
    {
        const char* step;
        // The steps build on each other, so their order matters: each one starts from the state
        // the previous row left. A refused call must leave the state as it was, including a second
        // init for the other direction. Resuming goes straight to RUNNING, without the STARTING
        // stage that follows a start.
        std::function<bool(CNTV2Card&)> call;
        bool result;
        NTV2AutoCirculateState after;
    } steps[] = {
        { "start before init", [&](CNTV2Card& c) { return c.AutoCirculateStart(ch); }, false, NTV2_AUTOCIRCULATE_DISABLED },
        { "pause before init", [&](CNTV2Card& c) { return c.AutoCirculatePause(ch); }, false, NTV2_AUTOCIRCULATE_DISABLED },
        { "init with 0 frames", [&](CNTV2Card& c) { return c.AutoCirculateInitForOutput(ch, 0); }, false, NTV2_AUTOCIRCULATE_DISABLED },
        { "init with 17 frames", [&](CNTV2Card& c) { return c.AutoCirculateInitForOutput(ch, 17); }, false, NTV2_AUTOCIRCULATE_DISABLED },
        { "init", [&](CNTV2Card& c) { return c.AutoCirculateInitForOutput(ch, 4); }, true, NTV2_AUTOCIRCULATE_INIT },
        { "init again", [&](CNTV2Card& c) { return c.AutoCirculateInitForInput(ch, 4); }, false, NTV2_AUTOCIRCULATE_INIT },
        { "resume from init", [&](CNTV2Card& c) { return c.AutoCirculateResume(ch); }, false, NTV2_AUTOCIRCULATE_INIT },
        { "start", [&](CNTV2Card& c) { return c.AutoCirculateStart(ch); }, true, NTV2_AUTOCIRCULATE_STARTING },
        { "pause while starting", [&](CNTV2Card& c) { return c.AutoCirculatePause(ch); }, true, NTV2_AUTOCIRCULATE_PAUSED },
        { "pause again", [&](CNTV2Card& c) { return c.AutoCirculatePause(ch); }, true, NTV2_AUTOCIRCULATE_PAUSED },
        { "resume", [&](CNTV2Card& c) { return c.AutoCirculateResume(ch); }, true, NTV2_AUTOCIRCULATE_RUNNING },
        { "resume while running", [&](CNTV2Card& c) { return c.AutoCirculateResume(ch); }, false, NTV2_AUTOCIRCULATE_RUNNING },
        { "stop", [&](CNTV2Card& c) { return c.AutoCirculateStop(ch); }, true, NTV2_AUTOCIRCULATE_DISABLED },
        { "stop when stopped", [&](CNTV2Card& c) { return c.AutoCirculateStop(ch); }, true, NTV2_AUTOCIRCULATE_DISABLED },
        { "init on frames 3 to 5", [&](CNTV2Card& c) { return c.AutoCirculateInitForInput(ch, 0, NTV2_AUDIOSYSTEM_INVALID, 0, 1, 3, 5); }, true, NTV2_AUTOCIRCULATE_INIT },
    };
    for (const auto& s : steps)
    {
        EXPECT_EQ(s.call(*card), s.result) << s.step;
        AUTOCIRCULATE_STATUS status;
        // The status can be read in every state, including before the first init and after a stop.
        ASSERT_TRUE(card->AutoCirculateGetStatus(ch, status));
        EXPECT_EQ(status.GetState(), s.after) << s.step;
    }
    AUTOCIRCULATE_STATUS status;
    card->AutoCirculateGetStatus(ch, status);
    // The ring was set up with a count of 0, so its limits come from the explicit range. isInput
    // shows that after a stop the channel may change direction, as the earlier ring was an output.
    EXPECT_EQ(status.GetStartFrame(), 3);
    EXPECT_EQ(status.GetEndFrame(), 5);
    EXPECT_TRUE(status.isInput);
}

TEST_F(FakeNTV2Test, AnOutputRingShowsOneFramePerInterruptWhileRunning)
{
    FakeNTV2Card& fake = addCard();
    auto card = open();
    const auto ch = NTV2_CHANNEL1;
    ASSERT_TRUE(card->EnableChannel(ch));
    ASSERT_TRUE(card->SetFrameBufferFormat(ch, NTV2_FBF_8BIT_YCBCR));
    ASSERT_TRUE(card->SetVideoFormat(NTV2_FORMAT_PAL, false, false, ch));
    ASSERT_TRUE(card->AutoCirculateInitForOutput(ch, 3));
    const uint32_t size = GetVideoWriteSize(NTV2_FORMAT_PAL, NTV2_FBF_8BIT_YCBCR);
    std::vector<uint8_t> picture(size);
    // Every send reuses the same buffer and changes only its first byte. The frames shown later
    // still carry 1, 2 and 3, so the card must have taken the content at the time of the transfer.
    auto send = [&](uint8_t mark) {
        picture[0] = mark;
        AUTOCIRCULATE_TRANSFER transfer;
        transfer.SetVideoBuffer(picture.data(), size);
        transfer.SetFrameBufferFormat(NTV2_FBF_8BIT_YCBCR);
        return card->AutoCirculateTransfer(ch, transfer);
    };
    EXPECT_FALSE(send(9)) << "not started";
    ASSERT_TRUE(card->AutoCirculateStart(ch));
    // A paused ring accepts frames but shows none, so it can be filled to the brim before playout
    // begins. Start comes first because a ring cannot be paused straight after init.
    ASSERT_TRUE(card->AutoCirculatePause(ch));
    EXPECT_TRUE(send(1));
    EXPECT_TRUE(send(2));
    EXPECT_TRUE(send(3));
    EXPECT_FALSE(send(4)) << "the ring holds three";
    fake.stepVerticalInterrupts(2);
    EXPECT_TRUE(fake.displayed(ch).empty()) << "nothing is shown while paused";
    ASSERT_TRUE(card->AutoCirculateResume(ch));
    // One interrupt more than there are frames. Resuming needs no starting interrupt, so the first
    // three each show a frame and the fourth finds the ring empty, which counts as one underrun
    // and one dropped frame.
    fake.stepVerticalInterrupts(4);

    const auto shown = fake.displayed(ch);
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(shown[i].serial, i + 1);
        EXPECT_EQ(shown[i].head[0], i + 1);
        // Compares what was shown with what was handed over, so damage anywhere in the frame is
        // caught, not just in the marked first byte.
        EXPECT_EQ(shown[i].checksum, fake.transferred(ch)[i].checksum);
    }
    EXPECT_EQ(fake.underruns(ch), 1u);
    const auto status = fake.autoCirculate(ch);
    EXPECT_EQ(status.bufferLevel, 0u);
    EXPECT_EQ(status.framesProcessed, 3u);
    EXPECT_EQ(status.framesDropped, 1u);
    EXPECT_EQ(fake.lastDisplayedBytes(ch).size(), size);

    // A frame store in the 10-bit format cannot take the fake's 8-bit frames.
    ASSERT_TRUE(card->SetFrameBufferFormat(ch, NTV2_FBF_10BIT_YCBCR));
    AUTOCIRCULATE_TRANSFER transfer;
    transfer.SetVideoBuffer(picture.data(), size);
    // The ring is running and empty at this point, so neither its state nor its level can be the
    // reason for the refusal.
    EXPECT_FALSE(card->AutoCirculateTransfer(ch, transfer));
}

TEST_F(FakeNTV2Test, InterruptWaitsFollowTheClock)
{
    FakeNTV2Card& fake = addCard();
    auto card = open();
    const auto ch = NTV2_CHANNEL1;
    EXPECT_FALSE(card->WaitForInputVerticalInterrupt(ch)) << "not subscribed";
    ASSERT_TRUE(card->SubscribeInputVerticalEvent(ch));
    ASSERT_TRUE(card->SubscribeOutputVerticalEvent(ch));

    // Manual: a waiter passes once the test steps the clock; without a step the wait times out.
    fake.setWaitTimeout(std::chrono::milliseconds(60000));
    std::atomic<bool> passed{ false }, done{ false };
    // Waits for two interrupts counted from the moment it starts waiting, which the test thread
    // cannot observe. That is why the loop below keeps stepping until done is set and does not
    // step a fixed number of times.
    std::thread waiter([&] {
        passed = card->WaitForInputVerticalInterrupt(ch, 2);
        done = true;
    });
    while (!done) // the waiter may start waiting at any step
    {
        fake.stepVerticalInterrupts(1);
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(passed);
    // Nobody steps the clock from here on, so the wait can end only by timing out; a short limit
    // keeps the test quick.
    fake.setWaitTimeout(std::chrono::milliseconds(1));
    EXPECT_FALSE(card->WaitForOutputVerticalInterrupt(ch));

    // Unpaced: every wait makes its interrupts.
    fake.setClock(Clock::unpaced);
    const uint64_t before = fake.verticalInterrupts();
    EXPECT_TRUE(card->WaitForOutputVerticalInterrupt(ch, 3));
    // An exact count is possible because in this mode the wait itself makes the interrupts, three
    // for a wait of three.
    EXPECT_EQ(fake.verticalInterrupts(), before + 3);

    // Steady: interrupts come on their own.
    fake.setWaitTimeout(std::chrono::milliseconds(60000));
    fake.setClock(Clock::steady, std::chrono::microseconds(1000));
    const uint64_t start = fake.verticalInterrupts();
    // A lower bound this time: the clock runs by itself and may tick again between the reading and
    // the comparison.
    EXPECT_TRUE(fake.waitUntil([&] { return fake.verticalInterrupts() >= start + 3; }));
    EXPECT_TRUE(card->WaitForInputVerticalInterrupt(ch));
    fake.setClock(Clock::manual);

    // Removing the card wakes a waiter, which then fails.
    std::atomic<bool> woke{ true };
    // The clock is back to manual, so no interrupt can end this wait. The result does not depend
    // on who is first: if the card is removed before the thread gets to wait, the call fails on a
    // card that is gone.
    std::thread stuck([&] { woke = card->WaitForInputVerticalInterrupt(ch); });
    system.removeCard(fake);
    stuck.join();
    EXPECT_FALSE(woke);
}

TEST_F(FakeNTV2Test, CardCallsAreLoggedWithTheirArgumentsAndPollingOnlyOnRequest)
{
    NTV2Model info;
    info.biDirectionalSDI = true;
    FakeNTV2Card& fake = addCard(info);
    auto card = open();
    card->Connect(NTV2InputCrosspointID(1), NTV2OutputCrosspointID(5));
    card->SetSDITransmitEnable(NTV2_CHANNEL2, true);
    card->AutoCirculateInitForInput(NTV2_CHANNEL1, 4, NTV2_AUDIOSYSTEM_INVALID, 12, 1, 0, 0);
    AUTOCIRCULATE_STATUS status;
    card->AutoCirculateGetStatus(NTV2_CHANNEL1, status);
    // Status and signal queries are polled constantly by capture loops and stay out of the log by
    // default. The AutoCirculateGetStatus above therefore has no line below, while the query after
    // this switch has one.
    fake.setLogPolling(true);
    card->GetInputVideoFormat(NTV2_INPUTSOURCE_SDI3);
    // Arguments are logged as raw numbers with defaults filled in. Channels count from 0, so
    // NTV2_CHANNEL2 appears as 1, and an unknown format is returned as 0. The calls that opened
    // the card leave no line.
    EXPECT_EQ(system.log().lines(),
              (std::vector<std::string>{ "aja0 Connect(1, 5, false) -> true",
                                         "aja0 SetSDITransmitEnable(1, true) -> true",
                                         "aja0 AutoCirculateInitForInput(0, 4, 8, 12, 1, 0, 0) -> true",
                                         "aja0 GetInputVideoFormat(7, false) -> 0" }));
    EXPECT_TRUE(fake.sdiTransmitting(NTV2_CHANNEL2));
    // The routing maps each input crosspoint to the output that feeds it.
    EXPECT_EQ(fake.routing(), (std::map<int32_t, int32_t>{ { 1, 5 } }));
}

// ----------------------------------------------------------------------------------------------
// Threads: worker threads that drive rings the way the capture classes do, against a test
// thread that reads and changes the card.

TEST_F(FakeNTV2Test, CaptureAndPlayoutWorkersAgainstTheTestThread)
{
    FakeNTV2Card& fake = addCard();
    auto card = open();
    fake.setClock(Clock::steady, std::chrono::microseconds(500));
    fake.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_NTSC);
    startInput(*card, NTV2_CHANNEL1, NTV2_FORMAT_NTSC, 4);
    const auto out = NTV2_CHANNEL3;
    ASSERT_TRUE(card->EnableChannel(out));
    ASSERT_TRUE(card->SetFrameBufferFormat(out, NTV2_FBF_8BIT_YCBCR));
    ASSERT_TRUE(card->SetVideoFormat(NTV2_FORMAT_PAL, false, false, out));
    ASSERT_TRUE(card->AutoCirculateInitForOutput(out, 3));
    ASSERT_TRUE(card->AutoCirculateStart(out));
    ASSERT_TRUE(card->SubscribeOutputVerticalEvent(out));

    std::atomic<bool> stop{ false };
    std::mutex frameLock;
    // Sized for the larger of the two signals used here, because the input changes from NTSC to
    // 1080i50 while the worker runs and the buffer is never reallocated. The worker writes it and
    // the test thread reads it, both under frameLock.
    std::vector<uint8_t> captured(GetVideoWriteSize(NTV2_FORMAT_1080i50, NTV2_FBF_8BIT_YCBCR));
    std::atomic<int> capturedCount{ 0 }, sentCount{ 0 };

    std::thread capture([&] {
        AUTOCIRCULATE_TRANSFER transfer;
        while (!stop)
        {
            AUTOCIRCULATE_STATUS status;
            card->AutoCirculateGetStatus(NTV2_CHANNEL1, status);
            const NTV2VideoFormat signal = card->GetInputVideoFormat(NTV2_INPUTSOURCE_SDI1);
            NTV2VideoFormat current = NTV2_FORMAT_UNKNOWN;
            card->GetVideoFormat(current, NTV2_CHANNEL1);
            // Follows a change of the input signal. An unknown signal is ignored, so losing the
            // input leaves the frame store in its last format.
            if (signal != current && signal != NTV2_FORMAT_UNKNOWN)
                card->SetVideoFormat(signal, false, false, NTV2_CHANNEL1);
            // Takes a frame only when at least two are waiting, so one stays in the ring.
            // Otherwise it sleeps until the next interrupt and then starts over, which also
            // rechecks stop and the signal.
            if (!status.IsRunning() || status.GetBufferLevel() < 2)
            {
                card->WaitForInputVerticalInterrupt(NTV2_CHANNEL1);
                continue;
            }
            // Taken after the wait, not before it, so the test thread is never held up while this
            // worker sleeps.
            std::lock_guard<std::mutex> lock(frameLock);
            transfer.SetVideoBuffer(captured.data(), uint32_t(captured.size()));
            if (card->AutoCirculateTransfer(NTV2_CHANNEL1, transfer))
                ++capturedCount;
        }
    });
    std::thread playout([&] {
        std::vector<uint8_t> frame(GetVideoWriteSize(NTV2_FORMAT_PAL, NTV2_FBF_8BIT_YCBCR));
        AUTOCIRCULATE_TRANSFER transfer;
        while (!stop)
        {
            AUTOCIRCULATE_STATUS status;
            card->AutoCirculateGetStatus(out, status);
            // In a ring of three, two free places mean a level of 0 or 1. The worker fills up to
            // level 2, then resumes if it had paused, and otherwise waits for an interrupt to use
            // up a frame.
            const uint32_t free = status.GetFrameCount() - status.GetBufferLevel();
            if (free >= 2)
            {
                // An empty ring is paused before it is refilled, so playout resumes with two
                // frames in hand and does not show the first at once and run dry again.
                if (status.GetBufferLevel() == 0)
                    card->AutoCirculatePause(out);
                frame[0] = uint8_t(sentCount.load());
                transfer.SetVideoBuffer(frame.data(), uint32_t(frame.size()));
                transfer.SetFrameBufferFormat(NTV2_FBF_8BIT_YCBCR);
                if (card->AutoCirculateTransfer(out, transfer))
                    ++sentCount;
            }
            else if (status.GetState() == NTV2_AUTOCIRCULATE_PAUSED)
                card->AutoCirculateResume(out);
            else
                card->WaitForOutputVerticalInterrupt(out);
        }
    });

    ASSERT_TRUE(fake.waitUntil([&] { return capturedCount >= 10 && !fake.displayed(out).empty(); }));
    // The signal changes under the running capture; the worker follows it.
    fake.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080i50);
    // No one but the capture worker sets this channel's format from here on, so seeing the new one
    // proves that the worker noticed the change.
    ASSERT_TRUE(fake.waitUntil([&] { return fake.channel(NTV2_CHANNEL1).videoFormat == NTV2_FORMAT_1080i50; }));
    const int afterChange = capturedCount;
    // Five more frames are one more than the input ring can hold, so the last one captured cannot
    // be a leftover from before the change.
    ASSERT_TRUE(fake.waitUntil([&] { return capturedCount >= afterChange + 5 && sentCount >= 20; }));
    {
        std::lock_guard<std::mutex> lock(frameLock);
        // Luma of the first pixel in the last row, at byte 4143361. An NTSC frame ends at 700416
        // bytes and could not have written there.
        EXPECT_EQ(captured[size_t(1079) * 3840 + 1], colourBars()[0].y) << "a full 1080 frame arrived";
    }
    // The clock must keep running until both workers are joined: one that sleeps in an interrupt
    // wait needs another tick to wake up and see stop.
    stop = true;
    capture.join();
    playout.join();
    fake.setClock(Clock::manual);

    const auto shown = fake.displayed(out);
    // Starts at 1 to compare neighbours, so an empty or single-entry list passes. Strictly rising
    // serials rule out a repeated frame as well as a swapped one.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i].serial, shown[i - 1].serial) << "frames are shown in the order they were sent";
}

} // namespace
