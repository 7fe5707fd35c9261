#include "qn/dmx/tests/DmxTestSupport.h"

#include "qn/dmx/QNArtNetPacket.h"
#include "qn/dmx/QNDmxInput.h"
#include "qn/dmx/QNDmxOutputArtNet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// The controller's node on 127.0.0.1, sending to the peer's port.
class DmxLoopbackTest : public ::testing::Test
{
protected:
    void TearDown() override { qn::DmxController::deleteInstance(); }
    // Made after the peer, whose port the node sends to.
    qn::DmxController& started()
    {
        qn::ArtNet::Options options = qntest::loopbackOptions(peer.port);
        nodePort = options.port;
        qn::DmxController::setNodeOptions(std::move(options));
        return qn::DmxController::getInstance();
    }
    qntest::Peer peer;
    uint16_t nodePort = 0;
    qn::DmxController& controller = started();
};

// The controller's node on 127.0.0.1: a peer's ArtDmx reaches an input's shortcut manager, and an
// output aimed at the peer delivers its frame, which the controller's thread repeats.
TEST_F(DmxLoopbackTest, FramesGoInAndOutOverArtNet)
{
    auto manager = std::make_unique<qntest::RecordingDmxManager>(controller);
    manager->addSixteenBit(0, 3);
    auto* input = static_cast<qn::DmxInputArtNet*>(controller.createInput(0));
    ASSERT_NE(input, nullptr);
    input->getChannelOffsetParam()->setValue(2, zk::ValueChangeInfo());
    controller.setBindAdapter("lo0");
    ASSERT_TRUE(controller.getArtNet().isRunning());

    Bytes universe(512, 0);
    universe[5] = 100;
    universe[6] = 7;
    // Another port address first: nothing for this input.
    peer.sendTo(nodePort, qn::artnet::makeDmx(1, 0, 1, universe.data(), universe.size()));
    peer.sendTo(nodePort, qn::artnet::makeDmx(2, 0, 0, universe.data(), universe.size()));
    ASSERT_TRUE(manager->waitFor(3));
    EXPECT_EQ(manager->take(), Strings({ "0/3=25607 16", "0/3=100", "0/4=7" }));

    auto* output = static_cast<qn::DmxOutputArtNet*>(controller.createOutput(0));
    ASSERT_NE(output, nullptr);
    qn::ArtNetTarget target;
    target.setIp(qn::ArtNetTarget::ipFromString("127.0.0.1"));
    output->setTarget(target);
    output->getUniverseParam()->setValue(9, zk::ValueChangeInfo());
    Bytes frame(512);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    const auto sent = std::chrono::steady_clock::now();
    output->send(frame.data());
    std::vector<Bytes> received;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "sent" : "repeated");
        const Bytes got = peer.receive();
        ASSERT_FALSE(got.empty());
        received.push_back(got);
        const qn::artnet::Packet packet = qn::artnet::parse(got.data(), got.size());
        ASSERT_EQ(packet.drop, qn::artnet::Drop::None);
        EXPECT_EQ(packet.dmx.subUni, 9);
        EXPECT_EQ(packet.dmx.data, frame);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1000));

    controller.removeInput(input);
    manager.reset();
    qn::DmxController::deleteInstance();

    // An outside reader of the peer's two datagrams.
    if (!qntest::hasTshark())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
    const auto read = qntest::readWithTshark(received, nodePort, peer.port,
                                             { "artnet.output.universe", "artnet.output.length", "udp.payload" });
    ASSERT_TRUE(read.ok) << read.output;
    ASSERT_EQ(read.lines.size(), received.size()) << read.output;
    for (size_t i = 0; i < received.size(); ++i)
    {
        const std::string payload = qntest::hex(received[i]);
        EXPECT_EQ(read.lines[i], "9\t512\t" + payload);
        // The payload's last 512 bytes are the frame.
        ASSERT_GE(payload.size(), 1024u);
        EXPECT_EQ(payload.substr(payload.size() - 1024), qntest::hex(frame));
    }
}

// Choosing a known node moves an output onto the node's first output port, or the next free one,
// or onto (0, 0) when the node has none.
TEST_F(DmxLoopbackTest, OutputsFollowTheNodeTheyChoose)
{
    controller.setBindAdapter("lo0");
    ASSERT_TRUE(controller.getArtNet().isRunning());

    // The node handles datagrams in order: its answer to our poll comes after our reply was read.
    const auto announce = [&](std::vector<std::pair<uint8_t, uint8_t>> ports) {
        qn::artnet::PollReplyPacket reply;
        reply.shortName = "Peer";
        reply.subSwitch = 2;
        reply.outputPorts = std::move(ports);
        peer.sendTo(nodePort, qn::artnet::makePollReply(reply));
        peer.sendTo(nodePort, qn::artnet::makePoll());
        const Bytes answer = peer.receive();
        return !answer.empty() && controller.getArtNet().getKnownDevices().size() == 1;
    };
    qn::ArtNetTarget peerNode;
    peerNode.setNode(qn::ArtNetTarget::ipFromString("127.0.0.1"), "Peer");
    const auto where = [](qn::DmxOutputArtNet* o) { return std::make_pair(o->getSubnet(), o->getUniverse()); };
    using Port = std::pair<uint8_t, uint8_t>;

    ASSERT_TRUE(announce({ { 2, 5 } }));
    auto* first = static_cast<qn::DmxOutputArtNet*>(controller.createOutput(0));
    auto* second = static_cast<qn::DmxOutputArtNet*>(controller.createOutput(0));
    ASSERT_TRUE(first && second);
    first->setTarget(peerNode);
    EXPECT_EQ(where(first), Port(2, 5));
    second->setTarget(peerNode);
    EXPECT_EQ(where(second), Port(2, 6)) << "(2, 5) is taken";

    ASSERT_TRUE(announce({}));
    first->setTarget(qn::ArtNetTarget());
    first->setTarget(peerNode);
    EXPECT_EQ(where(first), Port(0, 0)) << "a node without output ports";

    // A node of another name is not followed.
    qn::ArtNetTarget stranger;
    stranger.setNode(qn::ArtNetTarget::ipFromString("127.0.0.1"), "Other");
    second->setTarget(stranger);
    EXPECT_EQ(where(second), Port(2, 6));
    qn::DmxController::deleteInstance();
}

} // namespace
