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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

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

// What the node handed to its send seam; only 127.0.0.1 is really sent. With loopBroadcastsTo
// set, broadcasts go to that port on 127.0.0.1, as a broadcast comes back to its sender.
struct SendRecord
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> destinations;
    std::vector<uint16_t> opCodes;
    std::atomic<uint16_t> loopBroadcastsTo{ 0 };
    qn::ArtNet::Sender sender()
    {
        return [this](int socket, uint32_t address, uint16_t port, const Bytes& bytes) {
            {
                std::lock_guard<std::mutex> hold(lock);
                destinations.push_back(address);
                opCodes.push_back(bytes.size() >= 10 ? static_cast<uint16_t>(bytes[8] | (bytes[9] << 8)) : 0);
                changed.notify_all();
            }
            if (loopBroadcastsTo.load() != 0 && (address & 0xFF) == 0xFF)
                return qntest::sendToLoopback(socket, loopBroadcastsTo.load(), bytes);
            return address == kLoopback && qntest::sendToLoopback(socket, port, bytes);
        };
    }
    size_t count(uint16_t opCode)
    {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<size_t>(std::count(opCodes.begin(), opCodes.end(), opCode));
    }
    bool waitForCount(uint16_t opCode, size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(60000), [&] {
            return static_cast<size_t>(std::count(opCodes.begin(), opCodes.end(), opCode)) >= n;
        });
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
    using Ports = std::vector<std::pair<uint8_t, uint8_t>>;
    std::unique_ptr<qn::ArtNet> makeNode(uint16_t port = 0, Ports outputs = { { 1, 2 } }, Ports inputs = { { 1, 3 } })
    {
        qn::ArtNet::Options o;
        o.bindAddress = kLoopback;
        o.port = port ? port : freePort();
        o.destinationPort = peer.port;
        o.listing = [] {
            return std::vector<qn::InterfaceAddressEntry>{ { "en0", true, true, true, "192.168.1.10", "255.255.255.0" },
                                                           { "en1", true, false, true, "10.1.2.3", "255.0.0.0" } };
        };
        o.clock = [this] { return clock.load(); };
        o.send = sent.sender();
        o.outputPorts = [outputs] { return outputs; };
        o.inputPorts = [inputs] { return inputs; };
        auto n = std::make_unique<qn::ArtNet>(qn::DmxController::getInstance(), o);
        n->setNodeName("Test node");
        delegate = std::make_unique<zk::Delegate<uint8_t, uint8_t, const Bytes&>>(
            [this](uint8_t s, uint8_t u, const Bytes& d) { heard.add(s, u, d); }, zk::TTM_IMMEDIATE);
        n->dmxSignal.attachDelegate(delegate.get());
        return n;
    }
    uint16_t nodePort(const qn::ArtNet&) const { return port; }

    size_t framesHeard()
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        return heard.frames.size();
    }
    // The node handles datagrams one at a time in the order they come: once a frame sent now is
    // heard, everything sent before it was handled, answers included.
    void sync()
    {
        const size_t before = framesHeard();
        const Bytes frame(2, 0);
        peer.sendTo(port, an::makeDmx(0, 0, 0, frame.data(), frame.size()));
        ASSERT_TRUE(heard.waitFor(before + 1)) << "the node handled nothing within the deadline";
    }
    // Every reply to one poll of the peer.
    std::vector<Bytes> pollReplies()
    {
        const size_t before = sent.count(an::kOpPollReply);
        peer.sendTo(port, an::makePoll());
        sync();
        std::vector<Bytes> replies;
        for (size_t i = before; i < sent.count(an::kOpPollReply); ++i)
            replies.push_back(peer.receive(60000));
        return replies;
    }

    std::atomic<double> clock{ 100000.0 };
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

namespace {

// The heap in use now: the sanitizers' own count where they run (freed blocks they hold back
// would show in any figure of the process), else the allocator's.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// One port of a reply as this test reads the datagram itself, by the protocol's offsets:
// "net:sub:universe" with the kind and the reply's BindIndex.
struct ReadPort
{
    std::string address;
    char kind; // 'i' input, 'o' output
    int bindIndex;
    bool operator==(const ReadPort& o) const
    {
        return address == o.address && kind == o.kind && bindIndex == o.bindIndex;
    }
};

std::ostream& operator<<(std::ostream& out, const ReadPort& p)
{
    return out << p.address << p.kind << "@" << p.bindIndex;
}

std::vector<ReadPort> readPorts(const Bytes& b, uint32_t* bindIp = nullptr)
{
    std::vector<ReadPort> ports;
    if (b.size() < 239 || b[8] != 0x00 || b[9] != 0x21)
        return ports;
    const int net = b[18] & 0x7F, sub = b[19] & 0x0F, count = (b[172] << 8) | b[173];
    if (bindIp)
        std::memcpy(bindIp, &b[207], 4);
    for (int i = 0; i < std::min(count, 4); ++i)
    {
        const auto name = [&](int universe) {
            return std::to_string(net) + ":" + std::to_string(sub) + ":" + std::to_string(universe & 0x0F);
        };
        if (b[174 + i] & 0x80)
            ports.push_back({ name(b[190 + i]), 'o', b[211] });
        if (b[174 + i] & 0x40)
            ports.push_back({ name(b[186 + i]), 'i', b[211] });
    }
    return ports;
}

// Source addresses anywhere in 127.0.0.0/8 from one socket, as any number of senders would be.
class Spoofer
{
public:
    Spoofer() : fd(socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~Spoofer() { close(fd); }
    bool send(uint32_t source, uint16_t port, const Bytes& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(kLoopback);
        to.sin_port = htons(port);
        iovec io{ const_cast<uint8_t*>(bytes.data()), bytes.size() };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr m{};
        m.msg_name = &to;
        m.msg_namelen = sizeof to;
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(source);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        return sendmsg(fd, &m, 0) == static_cast<ssize_t>(bytes.size());
    }
    int fd;
};

// Ports that share Net and SubSwitch go in one reply, at most four, and BindIndex counts the
// replies: a single reply read every port with the first port's SubSwitch and dropped the fifth.
TEST_F(ArtNetNodeTest, PollRepliesDescribeEveryPort)
{
    using P = std::vector<std::pair<uint8_t, uint8_t>>;
    const struct
    {
        const char* name;
        P outputs, inputs;
        std::vector<ReadPort> read;
        size_t replies;
    } rows[] = {
        { "five inputs on three subnets", {}, { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 5 }, { 15, 15 } },
          { { "0:0:0", 'i', 1 }, { "0:0:1", 'i', 1 }, { "0:0:2", 'i', 1 }, { "0:1:5", 'i', 2 }, { "0:15:15", 'i', 3 } }, 3 },
        { "six outputs on one subnet", { { 3, 0 }, { 3, 1 }, { 3, 2 }, { 3, 3 }, { 3, 4 }, { 3, 5 } }, {},
          { { "0:3:0", 'o', 1 }, { "0:3:1", 'o', 1 }, { "0:3:2", 'o', 1 }, { "0:3:3", 'o', 1 }, { "0:3:4", 'o', 2 }, { "0:3:5", 'o', 2 } }, 2 },
        { "outputs before inputs, subnets ascending", { { 2, 7 } }, { { 2, 8 }, { 1, 9 } },
          { { "0:1:9", 'i', 1 }, { "0:2:7", 'o', 2 }, { "0:2:8", 'i', 2 } }, 2 },
        { "no ports", {}, {}, {}, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        node = makeNode(port = freePort(), row.outputs, row.inputs);
        ASSERT_TRUE(node->start());
        const auto replies = pollReplies();
        EXPECT_EQ(replies.size(), row.replies);
        std::vector<ReadPort> read;
        for (const Bytes& reply : replies)
        {
            uint32_t bindIp = 0;
            const auto ports = readPorts(reply, &bindIp);
            read.insert(read.end(), ports.begin(), ports.end());
            EXPECT_EQ(ntohl(bindIp), kLoopback);
            EXPECT_EQ(an::parse(reply.data(), reply.size()).pollReply.shortName, "Test node");
        }
        EXPECT_EQ(read, row.read);
        // A node of several replies is one known node with all its ports.
        node->stop();
        ASSERT_TRUE(node->start());
        for (const Bytes& reply : replies)
            peer.sendTo(port, reply);
        sync();
        const auto known = node->getKnownDevices();
        ASSERT_EQ(known.size(), 1u);
        const auto sorted = [](P p) {
            std::sort(p.begin(), p.end());
            return p;
        };
        EXPECT_EQ(sorted(known.front().inputPorts), sorted(row.inputs));
        EXPECT_EQ(sorted(known.front().outputPorts), sorted(row.outputs));
        node.reset();
    }
}

// ArtAddress renames the node (an empty name keeps the old one) and is answered with the node's
// replies; the node skips its own polls and replies that come back through the broadcast.
TEST_F(ArtNetNodeTest, ArtAddressIsAnsweredAndOwnDatagramsSkipped)
{
    node = makeNode(port = freePort());
    sent.loopBroadcastsTo = port;
    ASSERT_TRUE(node->start());
    const struct
    {
        const char* name;
        std::string shortName, longName;
        const char* wantShort;
        const char* wantLong;
    } rows[] = {
        { "both names", "Stage left", "Stage left, upper truss", "Stage left", "Stage left, upper truss" },
        { "short name only", "Rig 2", "", "Rig 2", "Stage left, upper truss" },
        { "neither", "", "", "Rig 2", "Stage left, upper truss" },
        { "long name cut to its field", "", std::string(80, 'L'), "Rig 2", "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        an::AddressPacket address;
        address.shortName = row.shortName;
        address.longName = row.longName;
        peer.sendTo(port, an::makeAddress(address));
        const Bytes answer = peer.receive(60000);
        const an::Packet reply = an::parse(answer.data(), answer.size());
        ASSERT_EQ(reply.opCode, an::kOpPollReply);
        EXPECT_EQ(reply.pollReply.shortName, row.wantShort);
        EXPECT_EQ(reply.pollReply.longName, *row.wantLong ? std::string(row.wantLong) : std::string(63, 'L'));
        EXPECT_EQ(node->getName(), row.wantShort);
    }
    // The start-up poll came back to the node first: answered, it would have sent a reply
    // before any of these, and listed itself.
    EXPECT_EQ(sent.count(an::kOpPollReply), std::size(rows));
    EXPECT_TRUE(node->getKnownDevices().empty());
    // So are its later polls.
    const size_t polls = sent.count(an::kOpPoll);
    clock += qn::ArtNet::kPollIntervalMs;
    ASSERT_TRUE(sent.waitForCount(an::kOpPoll, polls + 1));
    sync();
    EXPECT_EQ(sent.count(an::kOpPollReply), std::size(rows));
    EXPECT_TRUE(node->getKnownDevices().empty());
}

// A flood of spoofed senders leaves bounded state: at most 4096 known nodes and named senders,
// the rest counted; nodes that answer none of the last three polls are forgotten, those that
// answer stay.
TEST_F(ArtNetNodeTest, SpoofedSendersLeaveBoundedState)
{
    node = makeNode(port = freePort());
    ASSERT_TRUE(node->start());
    Spoofer spoofer;
    an::PollReplyPacket theirs;
    theirs.shortName = "Spoof";
    const Bytes reply = an::makePollReply(theirs);
    Bytes bad = an::makePoll();
    bad[8] = 0x99;
    constexpr uint32_t kSenders = 100000;
    constexpr uint32_t kFirst = 0x7F020001; // 127.2.0.1
    zktest::LogCapture log;
    sync();
    // In steps the receive buffer holds whole (a small datagram takes about 2 KB of it, and
    // the kernel reports twice the size it grants).
    const uint32_t step = std::clamp<uint32_t>(static_cast<uint32_t>(node->getReceiveBufferBytes() / 10000), 8, 256);
    const size_t heapBefore = heapInUse();
    for (uint32_t i = 0; i < kSenders; ++i)
    {
        ASSERT_TRUE(spoofer.send(kFirst + i, port, reply)) << std::strerror(errno);
        ASSERT_TRUE(spoofer.send(kFirst + i, port, bad)) << std::strerror(errno);
        if (i % step == step - 1)
            sync();
    }
    sync();
    const size_t heapGrowth = heapInUse() > heapBefore ? heapInUse() - heapBefore : 0;
    EXPECT_EQ(node->getKnownDevices().size(), qn::ArtNet::kMaxKnownDevices);
    EXPECT_GT(node->getRefusedDeviceCount(), 0u);
    EXPECT_GT(node->getUnloggedDropCount(), 0u);
    const auto lines = log.lines();
    const auto named = std::count_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.find("dropped a datagram from") != std::string::npos; });
    EXPECT_LE(static_cast<size_t>(named), qn::ArtNet::kMaxLoggedSenders);
    EXPECT_TRUE(log.containsText("counted only"));
    // 4096 nodes and senders take well under a megabyte; a hundred thousand took over 20.
    EXPECT_LT(heapGrowth, size_t(8) << 20) << heapGrowth;

    // Expiry: the first spoofed sender answers every poll, the rest answer none.
    const uint32_t keeper = kFirst;
    for (size_t poll = 1; poll <= qn::ArtNet::kPollsUnanswered; ++poll)
    {
        SCOPED_TRACE(poll);
        const size_t polls = sent.count(an::kOpPoll);
        clock += qn::ArtNet::kPollIntervalMs;
        ASSERT_TRUE(sent.waitForCount(an::kOpPoll, polls + 1));
        ASSERT_TRUE(spoofer.send(keeper, port, reply));
        sync();
        // Not yet: every node answered one of the last three polls or was seen after them.
        EXPECT_GT(node->getKnownDevices().size(), 2u);
    }
    const size_t polls = sent.count(an::kOpPoll);
    clock += qn::ArtNet::kPollIntervalMs;
    ASSERT_TRUE(sent.waitForCount(an::kOpPoll, polls + 1));
    const auto known = node->getKnownDevices();
    std::set<uint32_t> left;
    for (const auto& d : known)
        left.insert(d.ip);
    EXPECT_EQ(left, (std::set<uint32_t>{ keeper }));
    EXPECT_TRUE(log.containsText("were not kept"));
}

// The socket gets a receive buffer for a flood of universes: the size asked for, or the system's
// cap where the process may not pass it.
TEST_F(ArtNetNodeTest, ReceiveBufferHoldsAFlood)
{
    ASSERT_TRUE(node->start());
    long cap = 0;
    if (FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r"))
    {
        if (std::fscanf(f, "%ld", &cap) != 1)
            cap = 0;
        std::fclose(f);
    }
    if (cap <= 0)
        GTEST_SKIP() << "no /proc/sys/net/core/rmem_max to compare with";
    // The kernel reports twice what it was given, for its own bookkeeping. Whether this process
    // may pass the cap shows on a socket of its own.
    const int got = node->getReceiveBufferBytes();
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    const int want = qn::ArtNet::kReceiveBufferBytes;
    const bool privileged = setsockopt(probe, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) == 0;
    close(probe);
    EXPECT_GE(got, privileged ? qn::ArtNet::kReceiveBufferBytes : std::min<long>(cap, qn::ArtNet::kReceiveBufferBytes)) << got;
}

} // namespace
