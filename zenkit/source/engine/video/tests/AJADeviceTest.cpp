// AJA cards as capture devices over the fake cards: the streams a card gets, rescans, the hold on
// the card, which streams may run together, the routing an open programs, and the reference and
// video format kept the same across streams.

#include "core/ZKZenkit.h"
#include "core/tests/FakeDeviceSources.h"
#include "core/tests/LogCapture.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAEnumerator.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAOutput.h"
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"
#include "video/tests/CaptureTestDevices.h"
#include "video/tests/AJATestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace zk::fake;
using zk::CaptureDeviceAJA;

// Application code expected as the first half of the card's stream owner while a device object
// lives; the second half is the process id.
constexpr uint32_t kest = 0x4B455354;

// Four connectors counted both as inputs and as outputs, with four frame stores, so streams of
// either direction compete for the same SDI connector. The default model has separate connectors
// instead.
NTV2Model bidirectionalModel()
{
    NTV2Model model;
    model.frameStores = 4;
    model.sdiInputs = 4;
    model.sdiOutputs = 4;
    model.biDirectionalSDI = true;
    model.analogInput = true;
    model.hdmiInputs = 1;
    return model;
}

class AJADeviceTest : public ::testing::Test
{
protected:
    // Adds the card to the fake system only. No device object exists for it until updateDeviceList
    // runs. The default serial matches that of device(), so tests with one card can leave it out
    // in both places.
    FakeNTV2Card& addCard(const NTV2Model& model, uint64_t serial = 7, std::optional<uint32_t> inputs = {},
                          std::optional<uint32_t> outputs = {})
    {
        return zktest::addAJACard(system, model, serial, inputs, outputs);
    }

    // The device of the card with this serial, as the enumerator makes it.
    std::shared_ptr<CaptureDeviceAJA> device(uint64_t serial = 7)
    {
        // Serial 7 is found as "AJA-7". Only the result of the last scan is searched, so a card
        // added or removed since then isn't reflected.
        for (const auto& d : devices)
            if (d->getUniqueId() == "AJA-" + std::to_string(serial))
                return std::dynamic_pointer_cast<CaptureDeviceAJA>(d);
        return nullptr;
    }

    // The device hands out weak pointers. The locked one keeps the stream alive for the caller,
    // and is null if the stream is gone or isn't an AJA stream.
    std::shared_ptr<zk::CaptureDeviceAJAInputBase> input(CaptureDeviceAJA& d, int i)
    {
        return std::dynamic_pointer_cast<zk::CaptureDeviceAJAInputBase>(d.getInput(i).lock());
    }
    std::shared_ptr<zk::CaptureDeviceAJAOutputBase> output(CaptureDeviceAJA& d, int i)
    {
        return std::dynamic_pointer_cast<zk::CaptureDeviceAJAOutputBase>(d.getOutput(i).lock());
    }

    // Selects the choice of that name, enabled or not (as a saved setting would).
    template <typename Param>
    static void choose(Param& param, const std::string& name)
    {
        // Selection goes by index and ignores the enabled flag, which lets a test pick a connector
        // that is already taken. An unknown name records a failure but doesn't stop the test, and
        // the parameter keeps its value.
        for (size_t i = 0; i < param.getNumChoices(); ++i)
            if (param.getNameOfChoice(i) == name)
            {
                param.setValueByIndex(i, zk::ValueChangeInfo());
                return;
            }
        ADD_FAILURE() << "no choice " << name;
    }

    template <typename Param>
    static bool choiceEnabled(const Param& param, const std::string& name)
    {
        // A missing name fails the expectation and also returns false. A caller expecting a
        // disabled choice therefore can't mistake an absent one for it, but must first check for
        // the name where absence is allowed.
        const auto* choice = param.getChoiceByName(name);
        EXPECT_TRUE(choice) << name;
        return choice && choice->enabled;
    }

    // The order of these members matters, as they are destroyed in reverse. The devices go first,
    // while the fake driver is still installed, because a dying device gives its card back through
    // the driver.
    FakeNTV2System system;
    ScopedNTV2Driver installed{ &system };
    zk::CaptureDeviceAJAEnumerator enumerator;
    std::vector<std::shared_ptr<zk::CaptureDevice>> devices;
};

TEST_F(AJADeviceTest, StreamsFollowFrameStoresAndConnectorsWithIdsAndNames)
{
    NTV2Model twoStores;
    twoStores.frameStores = 2;
    // The number of streams in each direction is the smaller of frame stores and connectors: 4
    // stores with 2 inputs give 2 input streams, and 2 stores with 4 outputs give 2 output
    // streams.
    const struct
    {
        const char* name;
        NTV2Model model;
        std::optional<uint32_t> inputs, outputs;
        size_t expectedInputs, expectedOutputs;
    } cases[] = {
        { "4 frame stores, 2 inputs, 4 outputs", NTV2Model{}, 2u, 4u, 2, 4 },
        { "2 frame stores, 4 outputs", twoStores, 2u, 4u, 2, 2 },
        { "2 frame stores, no inputs", twoStores, 0u, 4u, 0, 2 },
    };
    uint64_t serial = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cards of earlier rounds stay in the system, so each case needs a serial of its own (101,
        // 102, 103). The scan then finds one new card per round and reports a change.
        addCard(c.model, ++serial, c.inputs, c.outputs);
        EXPECT_TRUE(enumerator.updateDeviceList(devices));
        auto d = device(serial);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->getBrand(), "AJA");
        ASSERT_EQ(d->getNumInputs(), c.expectedInputs);
        ASSERT_EQ(d->getNumOutputs(), c.expectedOutputs);
        const std::string id = "AJA-" + std::to_string(serial);
        const std::string name = "AJA - Kona " + std::to_string(serial) + " - Stream ";
        for (size_t i = 0; i < c.expectedInputs; ++i)
        {
            // Ids count from 0 and display names from 1: the first input of serial 101 is
            // "AJA-101_input0" but ends in "Stream 1". Stream i uses frame store i, which later
            // tests rely on when they pair inputs with outputs.
            auto in = input(*d, int(i));
            ASSERT_TRUE(in);
            EXPECT_EQ(in->getUniqueId(), id + "_input" + std::to_string(i));
            EXPECT_EQ(in->getDisplayName(), name + std::to_string(i + 1));
            EXPECT_EQ(in->getFramebufferChannels(), std::vector<NTV2Channel>{ NTV2Channel(i) });
        }
        for (size_t i = 0; i < c.expectedOutputs; ++i)
        {
            auto out = output(*d, int(i));
            ASSERT_TRUE(out);
            EXPECT_EQ(out->getUniqueId(), id + "_output" + std::to_string(i));
            EXPECT_EQ(out->getDisplayName(), name + std::to_string(i + 1));
        }
    }
}

TEST_F(AJADeviceTest, RescansKeepKnownCardsAndReportArrivalsAndRemovals)
{
    FakeNTV2Card& first = addCard({}, 1);
    EXPECT_TRUE(enumerator.updateDeviceList(devices));
    ASSERT_EQ(devices.size(), 1u);
    // Held to compare object identity after the rescans, since a new device for the same card
    // would have the same id.
    const auto kept = devices[0];

    EXPECT_FALSE(enumerator.updateDeviceList(devices)) << "nothing changed";
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], kept) << "the same card keeps its device object";

    addCard({}, 2);
    EXPECT_TRUE(enumerator.updateDeviceList(devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], kept);

    // The list closes up after a removal, so card 2 moves to index 0. The id is compared because
    // the position alone doesn't tell which card was kept.
    system.removeCard(first);
    EXPECT_TRUE(enumerator.updateDeviceList(devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->getUniqueId(), "AJA-2");
    EXPECT_EQ(enumerator.getName(), "AJA");
}

TEST_F(AJADeviceTest, TheCardIsHeldForTheApplicationWhileTheDeviceLives)
{
    FakeNTV2Card& card = addCard({});
    ASSERT_EQ(card.everyFrameMode(), NTV2_STANDARD_TASKS);
    // The capture has to start before the scan, as the line about the found card is logged while
    // the device is made.
    zktest::LogCapture log;
    ASSERT_TRUE(enumerator.updateDeviceList(devices));
    EXPECT_TRUE(log.containsText("Found AJA card: Kona 7 (fw: fake_design 2020/01/01 12:00:00) (driver 16.2.0)"));
    EXPECT_EQ(card.streamOwner(), std::make_pair(kest, int32_t(getpid())));
    EXPECT_EQ(card.everyFrameMode(), NTV2_OEM_TASKS);
    EXPECT_EQ(system.log().count("ClearRouting", "aja7"), 1u);

    // Clearing the list drops the last reference to the device, and its destruction hands the card
    // back at once, without another scan.
    devices.clear();
    EXPECT_EQ(card.streamOwner(), std::make_pair(uint32_t(0), int32_t(0)));
    EXPECT_EQ(card.everyFrameMode(), NTV2_STANDARD_TASKS) << "the mode found at construction comes back";
}

TEST_F(AJADeviceTest, StreamsSharingAFrameStoreBlockEachOther)
{
    addCard({});
    ASSERT_TRUE(enumerator.updateDeviceList(devices));
    auto d = device();
    auto in0 = input(*d, 0);
    auto out0 = output(*d, 0);
    auto out1 = output(*d, 1);

    // Joins state number, reason and use into one text. A free stream reads "0  free" with two
    // spaces, because the reason between them is empty.
    const auto state = [](const zk::CaptureStream& s) {
        return std::to_string(int(s.getStreamState())) + " " + s.getStreamStateReason() + " " +
               (s.getStreamInUse() ? "in use" : "free");
    };
    ASSERT_TRUE(out0->open());
    // Input 0 and output 0 both need frame store 0. A refused open leaves the open count at 0, so
    // it needs no matching close.
    EXPECT_FALSE(in0->open()) << "output 0 holds frame store 0";
    EXPECT_EQ(in0->getStreamOpenCount(), 0);
    EXPECT_EQ(state(*in0), "1 Already in use by output. free");
    out0->close();
    EXPECT_EQ(state(*in0), "0  free");

    ASSERT_TRUE(in0->open());
    EXPECT_EQ(state(*in0), "0  in use");
    EXPECT_EQ(state(*out0), "1 Already in use by input. free");
    // Output 1 uses frame store 1, so the open input 0 doesn't concern it.
    EXPECT_EQ(state(*out1), "0  free") << "another frame store";
    EXPECT_FALSE(out0->open());
    EXPECT_TRUE(out1->open());
    out1->close();
    in0->close();
    EXPECT_EQ(state(*out0), "0  free");
    EXPECT_EQ(state(*in0), "0  free");
}

TEST_F(AJADeviceTest, OpeningRoutesTheConnectorAndATakenConnectorRoutesNothing)
{
    // The fake driver's log keeps arguments as text, so the expected crosspoints are turned into
    // decimal strings.
    const auto frameStoreInput = [](int ch) { return std::to_string(GetFrameBufferInputXptFromChannel(NTV2Channel(ch))); };
    const auto frameStoreOutput = [](int ch) {
        return std::to_string(GetFrameBufferOutputXptFromChannel(NTV2Channel(ch)));
    };

    // A card without bidirectional SDI: two input connectors, four output ones.
    addCard({}, 7);
    // A bidirectional card: each SDI connector can go either way.
    addCard(bidirectionalModel(), 8);
    ASSERT_TRUE(enumerator.updateDeviceList(devices));
    auto plain = device(7);
    auto bidi = device(8);

    {
        SCOPED_TRACE("input stream 0 on SDI 1");
        auto in0 = input(*plain, 0);
        // Cleared just before the open, so that only the calls made by this open are compared.
        system.log().clear();
        ASSERT_TRUE(in0->open());
        // Connect names the receiving crosspoint first and the feeding one second. An input stream
        // therefore has its frame store in front, and an output stream has it in second place.
        EXPECT_EQ(system.log().args("Connect", "aja7"),
                  std::vector<std::string>{ frameStoreInput(0) + ", 1, false" });
        EXPECT_EQ(system.log().count("SetSDITransmitEnable"), 0u);

        SCOPED_TRACE("input stream 1 moved to the taken SDI 1");
        auto in1 = input(*plain, 1);
        EXPECT_FALSE(choiceEnabled(*in1->getConnection(), "SDI 1")) << "offered as taken";
        // The disabled choice is selected on purpose, so that the open itself has to notice the
        // conflict. It must do so before any routing call, or the running input on SDI 1 would be
        // disturbed.
        choose(*in1->getConnection(), "SDI 1");
        system.log().clear();
        EXPECT_FALSE(in1->open());
        EXPECT_EQ(system.log().count("Connect"), 0u);
        EXPECT_EQ(system.log().count("SetSDITransmitEnable"), 0u);
        EXPECT_FALSE(in1->getStreamInUse());
        // Output 1 shares frame store 1 with the refused input. It is available only if the failed
        // open released the store it had claimed.
        EXPECT_TRUE(output(*plain, 1)->isStreamAvailable()) << "the failed open gave its frame store back";
        in0->close();
        EXPECT_TRUE(choiceEnabled(*in1->getConnection(), "SDI 1"));
    }
    {
        SCOPED_TRACE("bidirectional: input on SDI 2 receives and takes SDI 2 from every output");
        auto in1 = input(*bidi, 1);
        ASSERT_EQ(in1->getConnections().front().name, "SDI 2");
        system.log().clear();
        ASSERT_TRUE(in1->open());
        // The channel in this call counts from 0, so "1, false" sets SDI 2 to receive. The output
        // further down logs "2, true", which sets SDI 3 to transmit.
        EXPECT_EQ(system.log().args("SetSDITransmitEnable", "aja8"), std::vector<std::string>{ "1, false" });
        EXPECT_EQ(system.log().args("Connect", "aja8"), std::vector<std::string>{ frameStoreInput(1) + ", 2, false" });
        for (int i = 0; i < 4; ++i)
        {
            auto out = output(*bidi, i);
            // The name is looked up first because an output need not offer SDI 2 at all, and
            // choiceEnabled would report its absence as a failure.
            if (out->getConnection()->getChoiceByName("SDI 2"))
            {
                EXPECT_FALSE(choiceEnabled(*out->getConnection(), "SDI 2")) << "output " << i;
            }
        }

        SCOPED_TRACE("an output on SDI 3 transmits and takes SDI 3 from every input");
        auto out2 = output(*bidi, 2);
        ASSERT_EQ(out2->getConnections().front().name, "SDI 3");
        system.log().clear();
        ASSERT_TRUE(out2->open());
        EXPECT_EQ(system.log().args("SetSDITransmitEnable", "aja8"), std::vector<std::string>{ "2, true" });
        EXPECT_EQ(system.log().args("Connect", "aja8"), std::vector<std::string>{ "49, " + frameStoreOutput(2) + ", false" });
        for (int i = 0; i < 4; ++i)
        {
            auto in = input(*bidi, i);
            if (in->getConnection()->getChoiceByName("SDI 3"))
            {
                EXPECT_FALSE(choiceEnabled(*in->getConnection(), "SDI 3")) << "input " << i;
            }
        }
        auto in2 = input(*bidi, 2);
        EXPECT_FALSE(in2->open()) << "frame store 2 is the output's";

        out2->close();
        in1->close();
        // Each close returns its own connector to the other direction: closing the output frees
        // SDI 3 for inputs, closing the input frees SDI 2 for outputs.
        EXPECT_TRUE(choiceEnabled(*input(*bidi, 2)->getConnection(), "SDI 3"));
        EXPECT_TRUE(choiceEnabled(*output(*bidi, 1)->getConnection(), "SDI 2"));
    }
}

TEST_F(AJADeviceTest, ReferenceReachesEveryStreamAndFormatEveryOutputOfASingleFormatCard)
{
    // Card 8 can run only one video format at a time. The format cases below depend on this, while
    // the reference is expected to spread on both cards.
    NTV2Model single;
    single.multiFormat = false;
    FakeNTV2Card& multiCard = addCard({}, 7);
    FakeNTV2Card& singleCard = addCard(single, 8);
    ASSERT_TRUE(enumerator.updateDeviceList(devices));

    const struct
    {
        const char* name;
        uint64_t serial;
        bool fromOutput; // else from an open input
    } referenceCases[] = {
        { "from an output", 7, true },
        { "from an open input", 8, false },
    };
    for (const auto& c : referenceCases)
    {
        SCOPED_TRACE(c.name);
        auto d = device(c.serial);
        FakeNTV2Card& card = c.serial == 7 ? multiCard : singleCard;
        auto in0 = input(*d, 0);
        auto out1 = output(*d, 1);
        if (c.fromOutput)
        {
            choose(*out1->getReference(), "SDI 1");
        }
        else
        {
            ASSERT_TRUE(in0->open());
            choose(*in0->getReference(), "SDI 1");
        }
        // The choice must reach the card as well as the parameters of all streams, including those
        // that aren't open.
        EXPECT_EQ(card.reference(), NTV2_REFERENCE_INPUT1);
        for (int i = 0; i < int(d->getNumInputs()); ++i)
            EXPECT_EQ(input(*d, i)->getReference()->getValue(), 3u) << "input " << i;
        for (int i = 0; i < int(d->getNumOutputs()); ++i)
            EXPECT_EQ(output(*d, i)->getReference()->getValue(), 3u) << "output " << i;
        in0->close();
    }

    // The format parameter holds a row of the display mode table, so the expected value is looked
    // up instead of written as a fixed index.
    const int p25 = CaptureDeviceAJA::findDisplayModeRow(NTV2_FORMAT_1080p25);
    const struct
    {
        const char* name;
        uint64_t serial;
        bool othersFollow;
    } formatCases[] = {
        { "multi-format card: only that output", 7, false },
        { "single-format card: every output", 8, true },
    };
    for (const auto& c : formatCases)
    {
        SCOPED_TRACE(c.name);
        auto d = device(c.serial);
        std::vector<int> before;
        for (int i = 0; i < int(d->getNumOutputs()); ++i)
            before.push_back(output(*d, i)->getVideoFormat()->getValue());
        // If 1080p25 were already selected, choosing it would change nothing and the checks on the
        // other outputs would prove nothing.
        ASSERT_NE(before[0], p25);
        choose(*output(*d, 0)->getVideoFormat(), "HD 1080p25");
        EXPECT_EQ(output(*d, 0)->getVideoFormat()->getValue(), p25);
        // On the multi-format card the other outputs must keep the values recorded before the
        // choice; on the single-format card they must all take the new row.
        for (int i = 1; i < int(d->getNumOutputs()); ++i)
            EXPECT_EQ(output(*d, i)->getVideoFormat()->getValue(), c.othersFollow ? p25 : before[size_t(i)])
                << "output " << i;
    }
}

TEST_F(AJADeviceTest, TheManagerListsAJAStreamsBeforeKindsAddedLater)
{
    // The card is added before the root is set up, and the extra enumerator joins afterwards,
    // which is the order the list is expected to keep.
    addCard({}, 7);
    zk::ScopedFakeDeviceSources fakes;
    zk::Zenkit* root = zk::Zenkit::create(zk::Zenkit::CAPTURE_DEVICES_BIT | zk::Zenkit::DEVICE_DETECTION_BIT);
    ASSERT_TRUE(root->setup());
    zk::CaptureDeviceManager* manager = root->getCaptureDeviceManager();
    ASSERT_NE(manager, nullptr);
    auto extra = std::make_shared<zktest::TestCaptureEnumerator>();
    extra->addDevice(zktest::TestCaptureDevice::make("t", "Test", { { "t.in", "Test In", 64, 32 } }, {}), false);
    manager->addEnumerator(extra);
    std::vector<std::string> ids;
    for (size_t i = 0; i < manager->getNumInputDevices(); ++i)
        if (auto in = manager->getDeviceInput(i).lock())
            ids.push_back(in->getUniqueId());
    // The default model has two inputs, so two AJA ids come before the one input of the test
    // device.
    EXPECT_EQ(ids, (std::vector<std::string>{ "AJA-7_input0", "AJA-7_input1", "t.in" }));
    root->release();
    // The test gives up its own reference to the enumerator before the root shuts down, and the
    // instance is then deleted so that later tests start without one.
    extra.reset();
    root->shutdown();
    zk::Zenkit::deleteInstance();
}

// The device makes no four-link streams; a test device adds one to show how the device treats it.
class QuadTestDevice : public CaptureDeviceAJA
{
public:
    using CaptureDeviceAJA::CaptureDeviceAJA;
    // The stream is registered with the device through addInput, so it takes part in the same
    // blocking rules as the single-link streams. Those keep the indices 0 to 3 that the test uses.
    std::shared_ptr<zk::CaptureDeviceAJAInputQuadStream> addQuadInput()
    {
        auto quad = std::make_shared<zk::CaptureDeviceAJAInputQuadStream>(*this, getUniqueId() + "_quad0", "Quad", 0);
        addInput(quad);
        return quad;
    }
};

TEST_F(AJADeviceTest, AFourLinkInputTakesFourFrameStoresThroughItsWidgets)
{
    NTV2Model model;
    model.sdiInputs = 4;
    FakeNTV2Card& card = addCard(model, 9);
    CNTV2DeviceScanner scanner;
    ASSERT_EQ(scanner.GetNumDevices(), 1u);
    // Built straight from the scanner's entry, because the enumerator would make a plain device
    // without addQuadInput. With a single card in the system, entry 0 is the right one.
    auto d = zk::CaptureDevice::create<QuadTestDevice>("AJA-9", scanner.GetDeviceInfoList()[0]);
    auto quad = d->addQuadInput();
    ASSERT_EQ(quad->getFramebufferChannels(), (std::vector<NTV2Channel>{ NTV2_CHANNEL1, NTV2_CHANNEL2, NTV2_CHANNEL3,
                                                                          NTV2_CHANNEL4 }));
    // The parameter offers one choice for the whole group, although that choice stands for four
    // connectors.
    ASSERT_EQ(quad->getConnection()->getNumChoices(), 1u) << "no HDMI on this card";
    ASSERT_EQ(quad->getConnections().size(), 4u);

    system.log().clear();
    ASSERT_TRUE(quad->open());
    // All four frame stores are taken, so every single-link stream is blocked. The reason depends
    // on the direction: inputs are told of the 4k stream, outputs only that an input holds their
    // store.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(input(*d, i)->getStreamStateReason(), "In use by 4k stream") << "input " << i;
        EXPECT_EQ(output(*d, i)->getStreamStateReason(), "Already in use by input.") << "output " << i;
    }
    // Each link's two data streams go through a widget into the A or B input of its frame store.
    std::vector<std::string> expected;
    const auto via = quad->getCrosspointsVia();
    ASSERT_EQ(via.size(), 8u);
    // Two steps make up one link: an even i is its first data stream, an odd i its second. For i =
    // 5 the channel index is 2 and the B input is used. Each step expects the widget's output into
    // the frame store first, then the SDI signal into the widget, which gives 16 calls in a fixed
    // order.
    for (int i = 0; i < 8; ++i)
    {
        const auto ch = NTV2Channel(i / 2);
        expected.push_back(std::to_string(GetFrameBufferInputXptFromChannel(ch, i % 2 == 1)) + ", " +
                           std::to_string(via[size_t(i)].output) + ", false");
        expected.push_back(std::to_string(via[size_t(i)].input) + ", " +
                           std::to_string(GetSDIInputOutputXptFromChannel(ch, i % 2 == 1)) + ", false");
    }
    EXPECT_EQ(system.log().args("Connect", "aja9"), expected);
    // The flag is polled, as it need not be set yet when open returns.
    EXPECT_TRUE(card.waitUntil([&] { return card.channel(NTV2_CHANNEL1).tsiFrame; }))
        << "a routed-through-widgets SDI signal is two-sample interleaved";
    quad->close();

    // Blocking works the other way round too: one single-link input on frame store 1 is enough to
    // keep the four-link stream from opening.
    ASSERT_TRUE(input(*d, 1)->open());
    EXPECT_EQ(quad->getStreamStateReason(), "Non 4k stream blocks usage");
    EXPECT_FALSE(quad->open());
    input(*d, 1)->close();
    EXPECT_TRUE(quad->isStreamAvailable());
}

TEST(AJATables, BothSidesNameTheSharedConnectorsAlike)
{
    // Availability between inputs and outputs is kept by connector name.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(CaptureDeviceAJA::VideoInputConnectionTypes[i].name, CaptureDeviceAJA::VideoOutputConnectionTypes[i].name);
    // A lookup by format finds the named row, not a row that shares its value.
    EXPECT_EQ(CaptureDeviceAJA::findDisplayModeRow(NTV2_FORMAT_NTSC), 18);
}

} // namespace
