// Art-Net through the node beside bare sockets, in one run: 512-channel ArtDmx packets from a
// sender on 127.0.0.1 through the node's receive thread to its DMX signal, beside a bare
// recvfrom loop on the same packets; and the node's sendData beside bare sendto. The sender
// keeps at most a window of packets in flight, so nothing is lost and both sides are measured
// by the packets they handled. The sends alternate in blocks on one thread, each side timed on
// that thread's CPU clock too. 16 universes at 44 Hz need 704 packets a second.
#include "BenchArgs.h"
#include "qn/dmx/QNArtNet.h"
#include "qn/dmx/QNArtNetPacket.h"
#include "qn/dmx/QNDmxController.h"

#include "core/ZKLogger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kWindow = 32;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

int udpOn(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = htons(port);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

uint16_t portOf(int fd)
{
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

sockaddr_in loopbackTo(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = htons(port);
    return a;
}

struct Figure
{
    double seconds = 0;
    double cpu = 0;
    long packets = 0;
    double rate() const { return packets / seconds; }
    double cores() const { return cpu / seconds; }
};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Both sides of the send comparison, in blocks that alternate node, bare, bare, node, ... on this
// thread, so that a change of clock speed or load meets both alike; each block is timed on its
// own and the figure is the median block ratio beside the totals.
struct SendComparison
{
    Figure node;
    Figure bare;
    std::vector<double> ratios; // node rate / bare rate, one for each pair of blocks
};

template <typename NodeSend, typename BareSend>
SendComparison compareSends(long count, long block, NodeSend&& nodeSend, BareSend&& bareSend)
{
    SendComparison c;
    const auto timed = [&](auto&& send, Figure& into) {
        const double cpu0 = threadCpuSeconds();
        const auto t0 = Clock::now();
        for (long i = 0; i < block; ++i)
            send();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        into.seconds += seconds;
        into.cpu += threadCpuSeconds() - cpu0;
        into.packets += block;
        return seconds;
    };
    for (long pair = 0; pair < std::max<long>(1, count / block); ++pair)
    {
        double nodeSeconds = 0;
        double bareSeconds = 0;
        if (pair % 2 == 0)
        {
            nodeSeconds = timed(nodeSend, c.node);
            bareSeconds = timed(bareSend, c.bare);
        }
        else
        {
            bareSeconds = timed(bareSend, c.bare);
            nodeSeconds = timed(nodeSend, c.node);
        }
        c.ratios.push_back(bareSeconds / nodeSeconds);
    }
    std::sort(c.ratios.begin(), c.ratios.end());
    return c;
}

// Sends the packets with at most a window in flight, as counted by handled.
Figure sendPaced(uint16_t port, const std::vector<uint8_t>& packet, long count, const std::atomic<long>& handled)
{
    const int out = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = loopbackTo(port);
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    for (long i = 0; i < count; ++i)
    {
        while (i - handled.load(std::memory_order_acquire) >= kWindow)
            std::this_thread::yield();
        sendto(out, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    while (handled.load() < count && Clock::now() - t0 < std::chrono::seconds(60))
        std::this_thread::yield();
    Figure f;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpu = cpuSeconds() - cpu0;
    f.packets = handled.load();
    close(out);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    long count = 50000;
    zk::bench::Args args(argc, argv, "[--packets N]");
    while (args.next())
        if (args.is("--packets"))
            count = args.integer(100, 10000000);
        else
            args.unknown();
    zk::Logger::SetPrintHook(nullptr);
    std::vector<uint8_t> frame(512);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> packet = qn::artnet::makeDmx(0, 1, 2, frame.data(), frame.size());

    // Rounds alternate between the two sides, so both meet the same load on a shared machine;
    // each side's median round is printed.
    constexpr int kRounds = 5;
    std::vector<Figure> bareReceives, nodeReceives, nodeSends, bareSends;
    std::vector<double> sendRatios; // every block pair of every round
    for (int round = 0; round < kRounds; ++round)
    {
    // Bare: a recvfrom loop that checks nothing.
    Figure bareReceive;
    {
        const int in = udpOn(0);
        std::atomic<long> handled{ 0 };
        std::atomic<bool> stop{ false };
        std::thread reader([&] {
            std::vector<uint8_t> buffer(1024);
            while (!stop.load())
            {
                pollfd entry{ in, POLLIN, 0 };
                if (poll(&entry, 1, 100) > 0 && recvfrom(in, buffer.data(), buffer.size(), 0, nullptr, nullptr) > 0)
                    handled.fetch_add(1, std::memory_order_release);
            }
        });
        bareReceive = sendPaced(portOf(in), packet, count, handled);
        stop.store(true);
        reader.join();
        close(in);
    }

    // The node: its receive thread, its checks, the universe log and the DMX signal.
    Figure nodeReceive, nodeSend, bareSend;
    {
        qn::DmxController::getInstance().setBindAdapter("lo0");
        const int sink = udpOn(0);
        const int probe = udpOn(0);
        const uint16_t nodePort = portOf(probe);
        close(probe);
        qn::ArtNet::Options options;
        options.bindAddress = kLoopback;
        options.port = nodePort;
        options.destinationPort = portOf(sink);
        options.listing = [] { return std::vector<qn::InterfaceAddressEntry>(); };
        // Broadcasts go to the sink on loopback instead.
        options.send = [](int socket, uint32_t, uint16_t port, const std::vector<uint8_t>& bytes) {
            const sockaddr_in to = loopbackTo(port);
            return sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0;
        };
        qn::ArtNet node(qn::DmxController::getInstance(), options);
        std::atomic<long> handled{ 0 };
        zk::Delegate<uint8_t, uint8_t, const std::vector<uint8_t>&> counter(
            [&](uint8_t, uint8_t, const std::vector<uint8_t>&) { handled.fetch_add(1, std::memory_order_release); },
            zk::TTM_IMMEDIATE);
        node.dmxSignal.attachDelegate(&counter);
        if (!node.start())
        {
            std::fprintf(stderr, "the node did not start\n");
            return 1;
        }
        nodeReceive = sendPaced(nodePort, packet, count, handled);

        // Both sides send from a socket bound to 127.0.0.1 to the same sink, which a thread of its
        // own drains, so that neither meets a full queue the other left.
        std::atomic<bool> draining{ true };
        std::thread drain([&] {
            std::vector<uint8_t> buffer(1024);
            while (draining.load())
            {
                pollfd entry{ sink, POLLIN, 0 };
                if (poll(&entry, 1, 50) > 0)
                    while (recv(sink, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0)
                    {
                    }
            }
        });
        qn::ArtNetTarget broadcast;
        broadcast.setBroadcast();
        // The bare socket is set up as the node's: its options, and a thread waiting on it for
        // datagrams as the node's receive thread waits on its own.
        const int out = udpOn(0);
        const int on = 1;
        setsockopt(out, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        setsockopt(out, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        std::thread waiter([&] {
            while (draining.load())
            {
                pollfd entry{ out, POLLIN, 0 };
                poll(&entry, 1, 50);
            }
        });
        const sockaddr_in to = loopbackTo(portOf(sink));
        const SendComparison sends = compareSends(
            count, 1000, [&] { node.sendData(1, 2, frame.data(), frame.size(), broadcast); },
            [&] { sendto(out, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to); });
        nodeSend = sends.node;
        bareSend = sends.bare;
        sendRatios.insert(sendRatios.end(), sends.ratios.begin(), sends.ratios.end());
        draining.store(false);
        waiter.join();
        close(out);
        drain.join();
        node.stop();
        close(sink);
        qn::DmxController::deleteInstance();
    }
    bareReceives.push_back(bareReceive);
    nodeReceives.push_back(nodeReceive);
    nodeSends.push_back(nodeSend);
    bareSends.push_back(bareSend);
    }
    const auto median = [](std::vector<Figure> figures) {
        std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.rate() < b.rate(); });
        return figures[figures.size() / 2];
    };
    const Figure bareReceive = median(bareReceives), nodeReceive = median(nodeReceives), nodeSend = median(nodeSends),
                 bareSend = median(bareSends);

    std::printf("bench_artnet: %ld ArtDmx packets of 512 channels on 127.0.0.1 (at most %d in flight), median of %d "
                "alternating rounds\n",
                count, kWindow, kRounds);
    std::printf("  receive, node to DMX signal: %9.0f packets/s (%.2f cores)\n", nodeReceive.rate(), nodeReceive.cores());
    std::printf("  receive, bare recvfrom:      %9.0f packets/s (%.2f cores)\n", bareReceive.rate(), bareReceive.cores());
    std::printf("  receive ratio node/bare: %.2fx (target at least 0.8x); %ld and %ld of %ld handled\n",
                nodeReceive.rate() / bareReceive.rate(), nodeReceive.packets, bareReceive.packets, count);
    std::printf("  send, node sendData:         %9.0f packets/s (%.2f of a core)\n", nodeSend.rate(), nodeSend.cores());
    std::printf("  send, bare sendto:           %9.0f packets/s (%.2f of a core)\n", bareSend.rate(), bareSend.cores());
    std::sort(sendRatios.begin(), sendRatios.end());
    const auto quantile = [&](double q) { return sendRatios[static_cast<size_t>(q * (sendRatios.size() - 1))]; };
    std::printf("  send ratio node/bare: %.2fx, the median of %zu pairs of 1000-packet blocks (quartiles %.2fx-%.2fx;\n"
                "    totals of the median rounds %.2fx); target at least 0.8x\n",
                quantile(0.5), sendRatios.size(), quantile(0.25), quantile(0.75), nodeSend.rate() / bareSend.rate());
    if (nodeSend.cores() < 0.9 || bareSend.cores() < 0.9)
        std::printf("  the sending thread got less than 0.9 of a core: the machine was busy, the rates are low and\n"
                    "    the block ratios spread; the median still compares like with like\n");
    std::printf("  16 universes at 44 Hz need 704 packets/s: the node receives %.0fx and sends %.0fx that\n",
                nodeReceive.rate() / 704.0, nodeSend.rate() / 704.0);
    std::printf("  limited by: the loopback round trip of each window (receive), the kernel's sendto and the\n"
                "    loopback delivery to the sink (send; both sides on one thread, the sink drained on another)\n");
    return 0;
}
