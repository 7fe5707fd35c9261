#include "qn/dmx/QNArtNet.h"

#include "qn/dmx/tests/DmxTestSupport.h"
#include "qn/dmx/tests/HostileDatagrams.h"

#include "core/tests/LogCapture.h"
#include "qn/dmx/QNDmxController.h"
#include "testing/ZKTestProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace an = qn::artnet;
using Bytes = std::vector<uint8_t>;

qn::ArtNetTarget broadcastTarget()
{
    qn::ArtNetTarget t;
    t.setBroadcast();
    return t;
}

// A known node by name alone: address 0 matches any sender of that name.
qn::ArtNetTarget nodeTarget(const std::string& name)
{
    qn::ArtNetTarget t;
    t.setNode(0, name);
    return t;
}
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kWaitMs = 10000;

// The node learns a peer on its own thread and tells nobody, but it handles datagrams one at a
// time in the order they come: once it has answered a poll sent after the peer's reply, it has
// handled the reply too. The answer comes within a generous deadline (the callers then check
// what the node holds).
void waitForAKnownDevice(const qntest::Peer& peer, uint16_t port)
{
    peer.sendTo(port, qn::artnet::makePoll());
    const Bytes answer = peer.receive(60000);
    EXPECT_EQ(qn::artnet::parse(answer.data(), answer.size()).opCode, qn::artnet::kOpPollReply)
        << "the node answered no poll within a minute";
}

using qntest::freePort;
using qntest::Peer;

// What the node handed to its send seam; only 127.0.0.1 is really sent.
struct SendRecord
{
    std::mutex lock;
    std::vector<uint32_t> destinations;
    qn::ArtNet::Sender sender()
    {
        return [this](int socket, uint32_t address, uint16_t port, const Bytes& bytes) {
            {
                std::lock_guard<std::mutex> hold(lock);
                destinations.push_back(address);
            }
            return address == kLoopback && qntest::sendToLoopback(socket, port, bytes);
        };
    }
};

struct Heard
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> frames;
    void add(uint8_t subnet, uint8_t universe, const Bytes& data)
    {
        std::lock_guard<std::mutex> hold(lock);
        frames.push_back(std::to_string(subnet) + "/" + std::to_string(universe) + "/" + std::to_string(data.size()) +
                         "/" + std::to_string(data.empty() ? -1 : data[1]));
        changed.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return frames.size() >= n; });
    }
};

class ArtNetNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The controller's own node stays on 127.0.0.1 too.
        qn::DmxController::setNodeOptions(qntest::loopbackOptions());
        qn::DmxController::getInstance().setBindAdapter("lo0");
        node = makeNode();
    }
    void TearDown() override
    {
        node.reset();
        qn::DmxController::deleteInstance();
        // Every datagram really sent went to 127.0.0.1; the rest was only recorded.
        for (uint32_t d : sent.destinations)
            EXPECT_TRUE(d == kLoopback || d == 0x7FFFFFFF || d == 0xC0A801FF) << std::hex << d;
    }
    std::unique_ptr<qn::ArtNet> makeNode(uint16_t port = 0)
    {
        qn::ArtNet::Options o;
        o.bindAddress = kLoopback;
        o.port = port ? port : freePort();
        o.destinationPort = peer.port;
        o.listing = [] {
            return std::vector<qn::InterfaceAddressEntry>{ { "en0", true, true, true, "192.168.1.10", "255.255.255.0" },
                                                           { "en1", true, false, true, "10.1.2.3", "255.0.0.0" } };
        };
        o.clock = [this] { return clock; };
        o.send = sent.sender();
        o.outputPorts = [] { return std::vector<std::pair<uint8_t, uint8_t>>{ { 1, 2 } }; };
        o.inputPorts = [] { return std::vector<std::pair<uint8_t, uint8_t>>{ { 1, 3 } }; };
        auto n = std::make_unique<qn::ArtNet>(qn::DmxController::getInstance(), o);
        n->setNodeName("Test node");
        delegate = std::make_unique<zk::Delegate<uint8_t, uint8_t, const Bytes&>>(
            [this](uint8_t s, uint8_t u, const Bytes& d) { heard.add(s, u, d); }, zk::TTM_IMMEDIATE);
        n->dmxSignal.attachDelegate(delegate.get());
        return n;
    }
    uint16_t nodePort(const qn::ArtNet&) const { return port; }

    double clock = 100000.0;
    Peer peer;
    SendRecord sent;
    Heard heard;
    std::unique_ptr<zk::Delegate<uint8_t, uint8_t, const Bytes&>> delegate;
    std::unique_ptr<qn::ArtNet> node;
    uint16_t port = 0;
};

TEST_F(ArtNetNodeTest, StartsOnItsAdapterAndRetriesAfterASecond)
{
    const Peer taken;
    const struct
    {
        const char* name;
        std::string adapter;
        uint16_t port;
        bool started;
        const char* line;
    } rows[] = {
        { "loopback", "lo0", 0, true, "ArtNet initialization succeeded." },
        { "unknown adapter", "en9", 0, false, "ArtNet initialization failed, could not create new node." },
        { "inactive adapter", "en1", 0, false, "ArtNet initialization failed, could not create new node." },
        { "taken port", "lo0", taken.port, false, "ArtNet initialization failed, failed starting node." },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        zktest::LogCapture log;
        qn::DmxController::getInstance().setBindAdapter(row.adapter);
        node = makeNode(row.port);
        EXPECT_EQ(node->start(), row.started);
        EXPECT_TRUE(log.containsText(row.line));
        EXPECT_EQ(node->isRunning(), row.started);
        if (!row.started)
        {
            EXPECT_EQ(node->getStatus(), row.line);
            log.clear();
            clock += 500;
            EXPECT_FALSE(node->ensureStarted());
            EXPECT_FALSE(log.containsText("ArtNet initialization"));
            clock += 500;
            EXPECT_FALSE(node->ensureStarted());
            EXPECT_TRUE(log.containsText(row.line));
        }
        node->stop();
        EXPECT_EQ(node->getStatus(), "Uninitialized");
    }
}

TEST_F(ArtNetNodeTest, SendsOnlyWhatItCanAddress)
{
    ASSERT_TRUE(node->start());
    const Bytes frame(512, 9);
    zktest::LogCapture log;
    EXPECT_FALSE(node->sendData(16, 0, frame.data(), frame.size(), broadcastTarget()));
    EXPECT_TRUE(log.containsText("sendData") && log.containsText("Highest supported subnet is 15, not sending dmx."));
    EXPECT_FALSE(node->sendData(0, 16, frame.data(), frame.size(), broadcastTarget()));
    EXPECT_TRUE(log.containsText("Highest supported universe is 15, not sending dmx."));
    const size_t before = sent.destinations.size();
    EXPECT_FALSE(node->sendData(0, 0, frame.data(), frame.size(), qn::ArtNetTarget()));
    EXPECT_FALSE(node->sendData(0, 0, frame.data(), frame.size(), nodeTarget("nobody")));
    EXPECT_EQ(sent.destinations.size(), before);
    // The start-up poll and a broadcast go to the loopback's directed broadcast, and are refused.
    node->sendData(0, 0, frame.data(), frame.size(), broadcastTarget());
    EXPECT_EQ(sent.destinations, std::vector<uint32_t>({ 0x7FFFFFFF, 0x7FFFFFFF }));
}

TEST_F(ArtNetNodeTest, BroadcastGoesToTheBoundInterfacesSubnet)
{
    const struct
    {
        const char* address;
        const char* mask;
        uint32_t broadcast;
    } rows[] = {
        { "192.168.1.10", "255.255.255.0", 0xC0A801FF },
        { "10.1.2.3", "255.0.0.0", 0x0AFFFFFF },
        { "127.0.0.1", "255.0.0.0", 0x7FFFFFFF },
        { "not an address", "255.0.0.0", 0 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(qn::ArtNet::directedBroadcast(row.address, row.mask), row.broadcast) << row.address;
    qn::DmxController::getInstance().setBindAdapter("en0");
    node = makeNode();
    ASSERT_TRUE(node->start());
    EXPECT_EQ(node->getBroadcastAddress(), 0xC0A801FFu);
    const Bytes frame(8, 1);
    EXPECT_FALSE(node->sendData(0, 1, frame.data(), frame.size(), broadcastTarget()));
    EXPECT_EQ(sent.destinations, std::vector<uint32_t>({ 0xC0A801FF, 0xC0A801FF }));
}

TEST_F(ArtNetNodeTest, PeersDmxPollsAndRepliesReachTheNode)
{
    node = makeNode(port = freePort());
    ASSERT_TRUE(node->start());
    Bytes data(512);
    data[1] = 77;
    peer.sendTo(port, an::makeDmx(1, 3, 4, data.data(), data.size()));
    ASSERT_TRUE(heard.waitFor(1));
    EXPECT_EQ(heard.frames.front(), "3/4/512/77");
    EXPECT_EQ(node->getUniverseLog().getPacketsPerSecond(3, 4), 1u);

    // A poll is answered to the poller with our names and ports.
    peer.sendTo(port, an::makePoll());
    const Bytes answer = peer.receive();
    const an::Packet reply = an::parse(answer.data(), answer.size());
    ASSERT_EQ(reply.drop, an::Drop::None);
    EXPECT_EQ(reply.opCode, an::kOpPollReply);
    EXPECT_EQ(reply.pollReply.shortName, "Test node");
    EXPECT_EQ(reply.pollReply.oem, an::kOemCode);
    EXPECT_EQ(reply.pollReply.outputPorts.size(), 1u);
    EXPECT_EQ(reply.pollReply.inputPorts.size(), 1u);

    // A peer's reply makes it a known node, which TT_NODE then reaches.
    qn::artnet::PollReplyPacket theirs;
    theirs.shortName = "Peer";
    theirs.subSwitch = 5;
    theirs.outputPorts = { { 5, 1 } };
    theirs.inputPorts = { { 5, 2 } };
    peer.sendTo(port, an::makePollReply(theirs));
    waitForAKnownDevice(peer, port);
    const auto known = node->getKnownDevices();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known.front().name, "Peer");
    EXPECT_EQ(known.front().ip, kLoopback);
    using Ports = std::vector<std::pair<uint8_t, uint8_t>>;
    EXPECT_EQ(known.front().outputPorts, Ports({ { 5, 1 } }));
    EXPECT_EQ(known.front().inputPorts, Ports({ { 5, 2 } }));
    ASSERT_TRUE(node->sendData(2, 6, data.data(), 10, nodeTarget("Peer")));
    const Bytes ours = peer.receive();
    const an::Packet dmx = an::parse(ours.data(), ours.size());
    ASSERT_EQ(dmx.drop, an::Drop::None);
    EXPECT_EQ(dmx.dmx.subUni, 0x26);
    EXPECT_EQ(dmx.dmx.data.size(), 10u);
    EXPECT_EQ(dmx.dmx.data[1], 77);
}

TEST_F(ArtNetNodeTest, HostileDatagramsAreDroppedCountedAndLoggedOnce)
{
    node = makeNode(port = freePort());
    ASSERT_TRUE(node->start());
    Bytes data(512, 1);
    const Bytes good = an::makeDmx(0, 0, 0, data.data(), data.size());
    const Bytes reply = an::makePollReply(an::PollReplyPacket{});
    const auto rows = qntest::hostileDatagrams();
    size_t frames = 0;
    std::set<an::Drop> seen;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        zktest::LogCapture log;
        const uint64_t before = node->getDropCount(row.drop);
        peer.sendTo(port, row.bytes);
        peer.sendTo(port, row.bytes);
        // A good one right after arrives, and shows the bad ones were handled before it.
        peer.sendTo(port, good);
        ASSERT_TRUE(heard.waitFor(++frames));
        EXPECT_EQ(node->getDropCount(row.drop), before + 2);
        const auto lines = log.lines();
        const auto mentions = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(an::dropReason(row.drop)) != std::string::npos && l.find("127.0.0.1") != std::string::npos;
        });
        // One line per reason and sender.
        EXPECT_EQ(mentions, seen.insert(row.drop).second ? 1 : 0);
        EXPECT_EQ(heard.frames.size(), frames);
        EXPECT_TRUE(node->getKnownDevices().empty());
    }
    // Nothing but the good frames reached the universe log: universe 0/0 only.
    EXPECT_EQ(node->getUniverseLog().getPacketsPerSecond(0, 1), 0u);
    // Unterminated names are taken inside their fields.
    Bytes open = reply;
    std::memset(&open[26], 'S', 18);
    std::memset(&open[44], 'L', 64);
    peer.sendTo(port, open);
    waitForAKnownDevice(peer, port);
    ASSERT_EQ(node->getKnownDevices().size(), 1u);
    EXPECT_EQ(node->getKnownDevices().front().name, std::string(18, 'S'));
}

} // namespace

namespace {

TEST_F(ArtNetNodeTest, TsharkReadsWhatTheNodeSends)
{
    if (!qntest::hasTshark())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
    node = makeNode(port = freePort());
    ASSERT_TRUE(node->start());
    std::vector<Bytes> received;
    peer.sendTo(port, an::makePoll());
    received.push_back(peer.receive());
    qn::artnet::PollReplyPacket theirs;
    theirs.shortName = "Peer";
    peer.sendTo(port, an::makePollReply(theirs));
    waitForAKnownDevice(peer, port);
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(node->sendData(0, 9, data.data(), data.size(), nodeTarget("Peer")));
    received.push_back(peer.receive());
    ASSERT_FALSE(received[0].empty());
    ASSERT_FALSE(received[1].empty());
    const auto read = qntest::readWithTshark(received, port, peer.port,
                                             { "artnet.output.universe", "artnet.output.length", "udp.payload",
                                               "artnet.poll_reply.short_name", "artnet.poll_reply.num_ports" });
    ASSERT_TRUE(read.ok) << read.output;
    ASSERT_EQ(read.lines.size(), 2u) << read.output;
    EXPECT_EQ(read.lines[0], "\t\t" + qntest::hex(received[0]) + "\tTest node\t2");
    EXPECT_EQ(read.lines[1], "9\t100\t" + qntest::hex(received[1]) + "\t\t");
}

} // namespace
