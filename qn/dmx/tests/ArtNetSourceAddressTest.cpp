// The node sends from its adapter's address whatever adapter the route leaves by: on a machine
// with two adapters a frame for the other adapter's subnet still carries the bound adapter's
// address. Two network namespaces of the test's own hold the machine and the wire between them,
// joined by two veth pairs; nothing leaves them, and the test removes them.
#include "qn/dmx/QNArtNet.h"

#include "qn/dmx/QNDmxController.h"
#include "qn/dmx/tests/DmxTestSupport.h"
#include "testing/ZKTestProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace an = qn::artnet;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNodeA = 0x0A4D0101; // 10.77.1.1 on "vA"
constexpr uint32_t kWireA = 0x0A4D0102; // 10.77.1.2, across vA
constexpr uint32_t kNodeB = 0x0A4D0201; // 10.77.2.1 on "vB"
constexpr uint32_t kWireB = 0x0A4D0202; // 10.77.2.2, across vB

std::string dotted(uint32_t hostOrder)
{
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, text, sizeof text) ? text : "?";
}

// Runs the work on a thread of its own inside the namespace; a socket made there stays in it.
// False when the namespace cannot be entered.
bool inNamespace(const std::string& name, const std::function<void()>& work)
{
    bool entered = false;
    std::thread([&] {
        const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (entered)
            work();
    }).join();
    return entered;
}

// The two namespaces and their links; removed with the namespaces, which take their links along.
class TwoAdapters
{
public:
    TwoAdapters()
        : node("zkan-node-" + std::to_string(getpid())), wire("zkan-wire-" + std::to_string(getpid()))
    {
        const std::vector<std::vector<std::string>> steps = {
            { "ip", "netns", "add", node },
            { "ip", "netns", "add", wire },
            { "ip", "-n", node, "link", "add", "vA", "type", "veth", "peer", "name", "vA1", "netns", wire },
            { "ip", "-n", node, "link", "add", "vB", "type", "veth", "peer", "name", "vB1", "netns", wire },
            { "ip", "-n", node, "addr", "add", dotted(kNodeA) + "/24", "dev", "vA" },
            { "ip", "-n", node, "addr", "add", dotted(kNodeB) + "/24", "dev", "vB" },
            { "ip", "-n", wire, "addr", "add", dotted(kWireA) + "/24", "dev", "vA1" },
            { "ip", "-n", wire, "addr", "add", dotted(kWireB) + "/24", "dev", "vB1" },
            { "ip", "-n", node, "link", "set", "lo", "up" },
            { "ip", "-n", node, "link", "set", "vA", "up" },
            { "ip", "-n", node, "link", "set", "vB", "up" },
            { "ip", "-n", wire, "link", "set", "lo", "up" },
            { "ip", "-n", wire, "link", "set", "vA1", "up" },
            { "ip", "-n", wire, "link", "set", "vB1", "up" },
            // The wire takes a frame whose source belongs to its other link: that is the frame
            // this test looks for.
            { "ip", "netns", "exec", wire, "sysctl", "-q", "-w", "net.ipv4.conf.all.rp_filter=0",
              "net.ipv4.conf.default.rp_filter=0", "net.ipv4.conf.vA1.rp_filter=0", "net.ipv4.conf.vB1.rp_filter=0" },
        };
        for (const auto& step : steps)
        {
            const auto result = zk::testing::run(zk::testing::Argv(step.begin(), step.end()),
                                                 zk::testing::Output::CaptureWithErrors);
            if (!result.ok())
            {
                failure = step[0] + " " + step[1] + " " + step[2] + " " + step[3] + ": " + result.output;
                return;
            }
            made = true;
        }
    }
    ~TwoAdapters()
    {
        if (!made)
            return;
        for (const std::string& name : { node, wire })
            zk::testing::run({ "ip", "netns", "del", name }, zk::testing::Output::Discard);
    }
    bool ready() const { return made && failure.empty(); }

    const std::string node, wire;
    std::string failure;

private:
    bool made = false;
};

// The wire's end: an Art-Net port on every address of the wire namespace.
struct Listener
{
    int fd = -1;
    ~Listener()
    {
        if (fd >= 0)
            close(fd);
    }
    // The source of the next ArtDmx within the deadline; 0 when none came.
    uint32_t nextDmxSource(int ms) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd entry{ fd, POLLIN, 0 };
            if (poll(&entry, 1, static_cast<int>(std::max<int64_t>(1, left.count()))) <= 0)
                continue;
            Bytes buffer(2048);
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n <= 0)
                continue;
            // The node's polls come this way too.
            if (an::parse(buffer.data(), static_cast<size_t>(n)).opCode == an::kOpDmx)
                return ntohl(from.sin_addr.s_addr);
        }
        return 0;
    }
};

TEST(ArtNetSourceAddressTest, SendsLeaveFromTheBoundAdaptersAddress)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making network namespaces and veth links takes root";
    if (zk::testing::run({ "ip", "-V" }, zk::testing::Output::Discard).status != 0)
        GTEST_SKIP() << "the ip tool (iproute2) is not installed";
    TwoAdapters net;
    if (!net.ready())
        GTEST_SKIP() << "no network namespaces with veth links here: " << net.failure;

    Listener wire;
    ASSERT_TRUE(inNamespace(net.wire, [&] {
        wire.fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(an::kDefaultPort);
        if (bind(wire.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        {
            close(wire.fd);
            wire.fd = -1;
        }
    }));
    ASSERT_GE(wire.fd, 0);

    // Only the controller's own node stays on loopback; the node under test is the real one.
    qn::DmxController::setNodeOptions(qntest::loopbackOptions());
    qn::ArtNetTarget broadcast;
    broadcast.setBroadcast();
    const auto ipTarget = [](uint32_t hostOrder) {
        qn::ArtNetTarget t;
        t.setIp(htonl(hostOrder));
        return t;
    };
    const struct
    {
        const char* name;
        const char* adapter;
        qn::ArtNetTarget target;
        uint32_t source;
    } rows[] = {
        // The route to 10.77.1.2 leaves by vA, whose address it would pick.
        { "bound to vB, to vA's subnet", "vB", ipTarget(kWireA), kNodeB },
        { "bound to vA, to vB's subnet", "vA", ipTarget(kWireB), kNodeA },
        { "bound to vA, to its own subnet", "vA", ipTarget(kWireA), kNodeA },
        { "bound to vB, its broadcast", "vB", broadcast, kNodeB },
    };
    const Bytes frame(16, 7);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        qn::DmxController::getInstance().setBindAdapter(row.adapter);
        qn::ArtNet::Options options;
        options.port = an::kDefaultPort;
        std::unique_ptr<qn::ArtNet> node;
        bool started = false;
        ASSERT_TRUE(inNamespace(net.node, [&] {
            node = std::make_unique<qn::ArtNet>(qn::DmxController::getInstance(), options);
            started = node->start();
        }));
        ASSERT_TRUE(started) << node->getStatus();
        ASSERT_TRUE(node->sendData(0, 1, frame.data(), frame.size(), row.target));
        EXPECT_EQ(dotted(wire.nextDmxSource(60000)), dotted(row.source));
        node.reset();
    }
    qn::DmxController::deleteInstance();
}

} // namespace
