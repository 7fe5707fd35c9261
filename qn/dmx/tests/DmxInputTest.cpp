/*
 * Hands universes straight to an input's processData() and compares the messages a recording
 * manager collected, written as Dalgrid/channel=value with " 16" behind a 16-bit pair. Channels
 * are numbered from the input's channel offset, and only differences from the previous universe
 * are expected to appear. take() returns the record and starts a new one, so tests also call it to
 * drop what the setup sent. The last tests turn to the names, port addresses and Dalgrids that the
 * controller gives to new inputs and outputs.
 */
#include "qn/dmx/tests/DmxTestSupport.h"

#include "core/tests/LogCapture.h"
#include "qn/dmx/QNDmxInput.h"
#include "qn/dmx/QNDmxInterface.h"
#include "qn/dmx/QNDmxOutputArtNet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Builds the controller, then a manager on it; the tests add their inputs last. The controller is
// a singleton that TearDown deletes, so no input or address carries over into the next test.
class DmxInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The options go in before getInstance(), so that the controller this test works with
        // starts from them.
        qn::DmxController::setNodeOptions(qntest::loopbackOptions());
        controller = &qn::DmxController::getInstance();
        manager = std::make_unique<qntest::RecordingDmxManager>(*controller);
    }
    // Removes the input at index 0 until none is left, since the next one moves up to that index.
    void TearDown() override
    {
        // Inputs keep the manager, the manager the controller.
        while (qn::DmxInput* input = controller->getInput(0))
            controller->removeInput(input);
        manager.reset();
        qn::DmxController::deleteInstance();
    }
    // Interface 0 is the Art-Net one, which makes the cast valid. A null from createInput stays
    // null, so callers check for it.
    qn::DmxInputArtNet* newInput()
    {
        return static_cast<qn::DmxInputArtNet*>(controller->createInput(0));
    }
    // Takes channel and value pairs counted from the start of the universe, not from an offset.
    // Unlisted channels are 0, and a listed channel has to be below size.
    static Bytes frame(std::initializer_list<std::pair<int, int>> set, size_t size = 512)
    {
        Bytes b(size, 0);
        for (auto [c, v] : set)
            b[static_cast<size_t>(c)] = static_cast<uint8_t>(v);
        return b;
    }
    // Not owned: deleteInstance() ends its life.
    qn::DmxController* controller = nullptr;
    std::unique_ptr<qntest::RecordingDmxManager> manager;
};

TEST_F(DmxInputTest, ChangedChannelsBecomeMessages)
{
    const struct
    {
        const char* name;
        int offset;
        // Counted from the offset, like the channels in heard.
        int sixteenBitAt; // -1: none
        Bytes second;
        // In order of arrival. A pair is coarse * 256 + fine and precedes the message of its
        // coarse channel: 255 on channel 0 with 0 on channel 1 gives 65280, then 255. With the
        // pair at 510, a 4 on channel 511 gives 0 * 256 + 4.
        Strings heard;
    } rows[] = {
        { "channel 0 alone", 0, -1, frame({ { 0, 255 } }), { "0/0=255" } },
        { "channel 0 with a 16-bit shortcut", 0, 0, frame({ { 0, 255 } }), { "0/0=65280 16", "0/0=255" } },
        { "offset 10 numbers from it and hides what lies below", 10, -1, frame({ { 3, 7 }, { 10, 9 } }), { "0/0=9" } },
        { "a universe shorter than the offset", 20, -1, frame({ { 3, 7 } }, 12), {} },
        { "channel 511 has no pair", 0, 511, frame({ { 511, 4 } }), { "0/511=4" } },
        { "channel 511 alone still makes the pair below it", 0, 510, frame({ { 511, 4 } }),
          { "0/510=4 16", "0/511=4" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        qn::DmxInputArtNet* input = newInput();
        ASSERT_NE(input, nullptr);
        if (row.sixteenBitAt >= 0)
            manager->addSixteenBit(0, row.sixteenBitAt);
        input->getChannelOffsetParam()->setValue(row.offset, zk::ValueChangeInfo());
        // Drops anything the new offset sent, so the next check sees the first universe alone.
        manager->take();
        // The input starts from zeros, so this frame differs nowhere.
        input->processData(Bytes(512, 0));
        EXPECT_EQ(manager->take(), Strings()) << "an all-zero first universe";
        input->processData(row.second);
        EXPECT_EQ(manager->take(), row.heard);
        controller->removeInput(input);
        // A new manager rids the next row of this row's 16-bit shortcut. The input goes first
        // because it holds on to the old one.
        manager = std::make_unique<qntest::RecordingDmxManager>(*controller);

    }
}

TEST_F(DmxInputTest, AnOffsetChangeSendsTheUniverseAgainFromIt)
{
    qn::DmxInputArtNet* input = newInput();
    ASSERT_NE(input, nullptr);
    input->processData(frame({ { 5, 50 }, { 20, 200 } }));
    EXPECT_EQ(manager->take(), Strings({ "0/5=50", "0/20=200" }));
    input->getChannelOffsetParam()->setValue(5, zk::ValueChangeInfo());
    // No frame came in between: the stored universe is sent again with new numbers, 5 - 5 = 0 and
    // 20 - 5 = 15.
    EXPECT_EQ(manager->take(), Strings({ "0/0=50", "0/15=200" }));
    // Nothing changed since: the re-send was committed.
    input->processData(frame({ { 5, 50 }, { 20, 200 } }));
    EXPECT_EQ(manager->take(), Strings());
}

TEST_F(DmxInputTest, OutsideMappingOnlyTheShortcutsChannelsAreHandedOver)
{
    // From here a changed channel is reported only if a shortcut of the input's Dalgrid uses it.
    manager->hearsEveryChannel = false;
    qn::DmxInputArtNet* input = newInput();
    ASSERT_NE(input, nullptr);
    // The shortcuts below and the expected strings are written for Dalgrid 0.
    ASSERT_EQ(input->getDalgrid(), 0);
    const auto dmx = [](int dalgrid, int channel) {
        return qn::RawInputMessage(qn::DmxInputMessage("x", static_cast<uint8_t>(dalgrid), static_cast<uint16_t>(channel), 0),
                                   0.0);
    };
    // Returns the shortcut so that a later step can remove or move it.
    const auto add = [&](qn::RawInputMessage raw) {
        auto s = manager->createShortcut(qn::Path("/dmx/p", 0xFF), raw, zk::Subtarget(), "Parameter[double]");
        manager->addShortcut(s);
        return s;
    };
    const auto three = add(dmx(0, 3));
    manager->addSixteenBit(0, 7);
    // Channel 9 changes in the first step and must stay unheard, as this shortcut belongs to
    // Dalgrid 1.
    add(dmx(1, 9)); // another Dalgrid's
    // Filled by the second step and used by the fourth, so the steps only work in their order.
    std::shared_ptr<qn::Shortcut> later;

    // Kept across the steps, as each one sets only a few channels. The pair on 7 and 8 first reads
    // 2 * 256 + 3 = 515; when channel 8 alone becomes 4, the 2 is still there and gives 516.
    Bytes universe(512, 0);
    const struct
    {
        const char* name;
        std::function<void()> before;
        std::vector<std::pair<int, int>> set;
        Strings heard;
    } steps[] = {
        { "the shortcuts' channels of the Dalgrid, the pair at its coarse channel",
          [] {},
          { { 3, 1 }, { 7, 2 }, { 8, 3 }, { 9, 4 }, { 100, 5 }, { 511, 6 } },
          { "0/3=1", "0/7=515 16" } },
        { "a shortcut added since", [&] { later = add(dmx(0, 100)); }, { { 100, 50 }, { 101, 1 } }, { "0/100=50" } },
        { "a shortcut removed since", [&] { manager->removeShortcut(three, false); }, { { 3, 9 }, { 100, 51 } },
          { "0/100=51" } },
        { "a shortcut moved to another channel", [&] { manager->setShortcutInput(later, dmx(0, 200)); },
          { { 100, 52 }, { 200, 7 } }, { "0/200=7" } },
        { "the fine channel of the pair alone", [] {}, { { 8, 4 } }, { "0/7=516 16" } },
        { "nothing changed", [] {}, {}, {} },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.before();
        // Changing the shortcuts may leave messages of its own, and only those of the frame are
        // compared.
        manager->take();
        for (auto [c, v] : step.set)
            universe[static_cast<size_t>(c)] = static_cast<uint8_t>(v);
        input->processData(universe);
        EXPECT_EQ(manager->take(), step.heard);
    }
}

// The pass finds changes eight channels at a time: against a plain loop over every channel, for
// offsets and lengths on and off those boundaries, with sparse and dense changes.
TEST_F(DmxInputTest, EveryChangedChannelComesWhateverTheOffsetAndLength)
{
    // A fixed seed, so a failing round comes back the same on the next run.
    std::mt19937 random(11);
    // The pair's position counts from the offset, so some combinations put it outside the
    // universe, such as 505 + 64 = 569. No pair message is expected for them.
    for (int sixteenBitAt : { -1, 0, 62, 63, 64, 300, 510 })
        for (int offset : { 0, 1, 7, 8, 63, 64, 65, 200, 505, 511 })
        {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", 16-bit at " + std::to_string(sixteenBitAt));
            qn::DmxInputArtNet* input = newInput();
            ASSERT_NE(input, nullptr);
            if (sixteenBitAt >= 0)
                manager->addSixteenBit(0, sixteenBitAt);
            input->getChannelOffsetParam()->setValue(offset, zk::ValueChangeInfo());
            Bytes before(512, 0);
            for (int round = 0; round < 12; ++round)
            {
                // A full universe every other round, so the channels behind a short one differ.
                const size_t length = round % 2 == 0 ? 512 : 2 + random() % 511;
                // Starts from the last known values, so only the random writes below can differ
                // from them.
                Bytes now = before;
                now.resize(length);
                const int changes = round % 3 == 0 ? 1 : round % 3 == 1 ? 40 : 400;
                // A draw may hit a channel twice or write the value already there, so changes is
                // an upper limit.
                for (int k = 0; k < changes; ++k)
                    now[random() % length] = static_cast<uint8_t>(random());
                // The plain loop: it starts at the offset, stops at the frame's length and lists
                // messages in channel order.
                Strings expected;
                for (size_t i = static_cast<size_t>(offset); i < length; ++i)
                {
                    const bool changed = now[i] != before[i];
                    // A next channel behind the end of a short frame is compared with itself and
                    // so counts as unchanged. Channel 511 has no next one.
                    const bool nextChanged = i + 1 < 512 && (i + 1 < length ? now[i + 1] : before[i + 1]) != before[i + 1];
                    const auto at = std::to_string(i - static_cast<size_t>(offset));
                    // Either half changing is enough for the pair, and its message comes before
                    // the single channel's.
                    if (i <= 510 && static_cast<int>(i) - offset == sixteenBitAt && (changed || nextChanged))
                        expected.push_back("0/" + at + "=" + std::to_string(now[i] * 256 + now[i + 1]) + " 16");
                    if (changed)
                        expected.push_back("0/" + at + "=" + std::to_string(now[i]));
                }
                manager->take();
                input->processData(now);
                ASSERT_EQ(manager->take(), expected) << "round " << round << ", " << length << " channels";
                // Overwrites only the part that arrived. Channels behind a short frame keep their
                // older values, and the next full universe is compared with those.
                std::copy(now.begin(), now.end(), before.begin());
            }
            controller->removeInput(input);
            manager = std::make_unique<qntest::RecordingDmxManager>(*controller);
        }
}

TEST_F(DmxInputTest, NamesPortAddressesAndDalgrids)
{
    qn::DmxInputArtNet a(nullptr, manager.get(), 0, 0, 0);
    // Subnet and universe make one number in the name: 15 * 16 + 15 = 255.
    qn::DmxInputArtNet b(nullptr, manager.get(), 0, 15, 15);
    EXPECT_EQ(a.getName(), "ArtNet #0");
    EXPECT_EQ(b.getName(), "ArtNet #255");

    std::vector<qn::DmxInputArtNet*> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(newInput());
    const auto address = [](qn::DmxInputArtNet* in) { return (in->getSubnet() << 4) | in->getUniverse(); };
    EXPECT_EQ(address(made[0]), 0x00);
    EXPECT_EQ(address(made[1]), 0x01);
    EXPECT_EQ(address(made[2]), 0x02);
    // Leaves a gap between 0x00 and 0x02. The next input has to fill it with 0x01 instead of going
    // on to 0x03.
    controller->removeInput(made[1]);
    made[1] = newInput();
    EXPECT_EQ(address(made[1]), 0x01);

    made.push_back(newInput());
    made.push_back(newInput());
    // Looks at the fifth input: three were made above, one of them replaced, and two more added.
    // The cast gives null if the parameter is missing or of another type.
    auto dalgrid = std::dynamic_pointer_cast<zk::ParamChoice<int>>(made.back()->getParams()->getParamByName("Dalgrid", false));
    ASSERT_NE(dalgrid, nullptr);
    EXPECT_EQ(dalgrid->getValue(), 3) << "a fifth input shows the last choice";
    // Values count from 0 and names from 1, so value 3 is shown as "Dalgrid 4".
    const auto* shown = dalgrid->getChoiceByIndex(static_cast<size_t>(dalgrid->getCurrentChoiceIndex()));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getName(), "Dalgrid 4");
}

TEST_F(DmxInputTest, TheSearchEndsWhenEveryPortAddressIsTaken)
{
    // 16 subnets of 16 universes make 256 addresses, and each new input takes a free one.
    for (int i = 0; i < 256; ++i)
        ASSERT_NE(newInput(), nullptr) << i;
    zktest::LogCapture log;
    EXPECT_EQ(newInput(), nullptr);
    EXPECT_TRUE(log.containsText("Cannot create DmxInput, every port address is in use."));
    // The refused input must not be left in the controller's list.
    EXPECT_EQ(controller->getNumInputs(), 256u);

    auto* artNet = static_cast<qn::DmxInterfaceArtNet*>(controller->getInterface(0));
    // New outputs share (0, 0); following nodes spreads them over every address.
    for (int i = 0; i < 256; ++i)
    {
        auto* out = static_cast<qn::DmxOutputArtNet*>(controller->createOutput(0));
        ASSERT_NE(out, nullptr) << i;
        // The high four bits pick the subnet and the low four the universe, so i = 37 becomes (2,
        // 5) and no address comes up twice.
        out->getSubnetParam()->setValue(i >> 4, zk::ValueChangeInfo());
        out->getUniverseParam()->setValue(i & 15, zk::ValueChangeInfo());
    }
    // -1 means that no address is free, also when the search starts in the middle of the range.
    EXPECT_EQ(artNet->findFreeOutputPortAddress(2, 5), -1);
    EXPECT_EQ(controller->createOutput(0), nullptr);
    EXPECT_TRUE(log.containsText("Cannot create DmxOutput, every port address is in use."));
}

} // namespace
