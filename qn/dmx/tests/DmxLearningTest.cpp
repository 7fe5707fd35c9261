#include "qn/dmx/tests/DmxTestSupport.h"

#include "qn/control/tests/ManagerSupport.h"
#include "qn/dmx/QNArtNetPacket.h"
#include "qn/dmx/QNDmxInput.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// The whole way in, on 127.0.0.1: the peer's ArtDmx reaches the controller's node, an Art-Net
// input and the DMX shortcut manager of a real manager set, which learns it into the blank
// shortcut the user selected while mapping DMX and then moves the parameters.
class DmxLearningTest : public qntest::ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        qn::ArtNet::Options options = qntest::loopbackOptions(peer.port);
        nodePort = options.port;
        qn::DmxController::setNodeOptions(std::move(options));
        dmx = std::make_unique<qn::DMXShortcutManager>(set.get(), qn::DmxController::getInstance());
    }
    void TearDown() override
    {
        info().setMappingModeQuietly(0);
        dmx.reset();
        qn::DmxController::deleteInstance();
        ManagerTest::TearDown();
    }
    void send(const Bytes& universe) const
    {
        peer.sendTo(nodePort, qn::artnet::makeDmx(1, 0, 0, universe.data(), universe.size()));
    }
    std::shared_ptr<zk::ParamRange> param(const std::string& path)
    {
        return publish(std::make_shared<zk::ParamRange>("Level", 0.0, zk::ValueRange<double>(0.0, 1.0)), path);
    }

    qntest::Peer peer;
    uint16_t nodePort = 0;
    std::unique_ptr<qn::DMXShortcutManager> dmx;
};

TEST_F(DmxLearningTest, AFrameIsLearnedIntoTheBlankShortcutThenMovesTheParameters)
{
    qn::DmxController& controller = qn::DmxController::getInstance();
    auto* input = static_cast<qn::DmxInputArtNet*>(controller.createInput(0));
    ASSERT_NE(input, nullptr);
    input->getChannelOffsetParam()->setValue(10, zk::ValueChangeInfo());
    controller.setBindAdapter("lo0");
    ASSERT_TRUE(controller.getArtNet().isRunning());
    param("/dmx/level");
    param("/dmx/wide");

    info().setMappingMode(8);
    const auto blank = dmx->createShortcut(qn::Path("/dmx/level", -1), qn::ShortcutMappingInfo::blankInput(8),
                                           zk::Subtarget(), "");
    info().setSelection({ blank }, false);
    ASSERT_TRUE(dmx->isLearning());

    Bytes universe(512, 0);
    universe[14] = 255;
    send(universe);
    ASSERT_TRUE(qntest::runLoopUntil([&] { return dmx->getShortcutCollection().size() == 1; },
                                     std::chrono::seconds(60)))
        << "nothing was learned";
    EXPECT_EQ(blank->getRawInput().getDmxChannel(), 4) << "numbered from the channel offset";
    EXPECT_EQ(blank->getRawInput().getDmxUniverse(), input->getDalgrid());
    EXPECT_FALSE(blank->isDmx16Bit());
    for (const auto& line : capture.drain())
        EXPECT_NE(line.rfind("norm ", 0), 0u) << "learning moves nothing: " << line;

    info().setMappingMode(0);
    // A 16-bit pair beside it on the channels 20 and 21 past the offset, and a marker on 500: a
    // pass hands its channels over in order, so once the marker's message came, the frame's
    // other messages came before it.
    param("/dmx/marker");
    const auto add = [&](const char* path, qn::RawInputMessage input) {
        dmx->getShortcutCollection().add(dmx->createShortcut(qn::Path(path, -1), input, zk::Subtarget(), ""), false, false);
    };
    add("/dmx/wide", qn::RawInputMessage(qn::DmxInputMessage("x", 0, 20, 0), qn::DmxInputMessage("x", 0, 21, 0), 0.0));
    add("/dmx/marker", qn::RawInputMessage(qn::DmxInputMessage("x", 0, 500, 0), 0.0));

    const auto norm = [](double v) { return "norm " + qntest::number(v) + " now"; };
    struct Frame
    {
        const char* what;
        std::vector<std::pair<size_t, uint8_t>> set;
        Strings pushed;
    };
    const std::vector<Frame> frames = {
        { "the learned channel", { { 14, 128 } }, { norm(128 / 255.0) } },
        { "below the offset", { { 5, 99 }, { 9, 1 } }, {} },
        { "the pair", { { 30, 0x12 }, { 31, 0x34 } }, { norm(0x1234 / 65535.0) } },
        { "both", { { 14, 0 }, { 31, 0xFF } }, { norm(0), norm(0x12FF / 65535.0) } },
        { "the same again", {}, {} },
    };
    for (size_t k = 0; k < frames.size(); ++k)
    {
        const Frame& f = frames[k];
        SCOPED_TRACE(f.what);
        for (const auto& [channel, value] : f.set)
            universe[channel] = value;
        universe[510] = static_cast<uint8_t>(k + 1);
        Strings expected = f.pushed;
        expected.push_back(norm((k + 1) / 255.0));
        send(universe);
        Strings got;
        ASSERT_TRUE(qntest::runLoopUntil(
            [&] {
                // The values; the editing state around them is the shortcuts' own.
                for (const auto& line : capture.drain())
                    if (line.rfind("norm ", 0) == 0)
                        got.push_back(line);
                return got.size() >= expected.size();
            },
            std::chrono::seconds(60)));
        EXPECT_EQ(got, expected);
    }
}

} // namespace
