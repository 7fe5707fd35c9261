#pragma once

// What the DMX controller tests share: node options that keep everything on 127.0.0.1, and a DMX
// shortcut manager that writes down every message an input hands it.

#include "qn/control/QNPath.h"
#include "qn/control/QNShortcutManagers.h"
#include "qn/dmx/QNArtNet.h"
#include "qn/dmx/QNDmxController.h"
#include "testing/ZKTestProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace qntest {

constexpr uint32_t kLoopbackHost = 0x7F000001;

constexpr int kPeerWaitMs = 10000;

// A UDP socket of the test's own on 127.0.0.1.
class Peer
{
public:
    using Bytes = std::vector<uint8_t>;
    Peer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(kLoopbackHost);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t size = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Peer() { close(fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    void sendTo(uint16_t to, const Bytes& bytes) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(kLoopbackHost);
        a.sin_port = htons(to);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram within the deadline; empty when none came.
    Bytes receive(int ms = kPeerWaitMs) const
    {
        pollfd entry{ fd, POLLIN, 0 };
        if (poll(&entry, 1, ms) <= 0)
            return {};
        Bytes buffer(2048);
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }
    int fd = -1;
    uint16_t port = 0;
};

// Every datagram the peer received, as a capture of raw IPv4 (link type 101) that tshark reads.
inline std::string writeCapture(const std::vector<std::vector<uint8_t>>& datagrams, uint16_t fromPort, uint16_t toPort)
{
    static int made = 0;
    const std::string path = "/tmp/artnet-test-" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".pcap";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    const uint32_t global[] = { 0xa1b2c3d4, 0x00040002, 0, 0, 65535, 101 };
    std::fwrite(global, sizeof global, 1, f);
    uint32_t second = 1;
    for (const auto& payload : datagrams)
    {
        std::vector<uint8_t> packet(28 + payload.size(), 0);
        const size_t total = packet.size();
        packet[0] = 0x45;
        packet[2] = static_cast<uint8_t>(total >> 8);
        packet[3] = static_cast<uint8_t>(total);
        packet[8] = 64;
        packet[9] = 17;
        const uint8_t loopback[] = { 127, 0, 0, 1 };
        std::memcpy(&packet[12], loopback, 4);
        std::memcpy(&packet[16], loopback, 4);
        packet[20] = static_cast<uint8_t>(fromPort >> 8);
        packet[21] = static_cast<uint8_t>(fromPort);
        packet[22] = static_cast<uint8_t>(toPort >> 8);
        packet[23] = static_cast<uint8_t>(toPort);
        const size_t udp = 8 + payload.size();
        packet[24] = static_cast<uint8_t>(udp >> 8);
        packet[25] = static_cast<uint8_t>(udp);
        std::memcpy(&packet[28], payload.data(), payload.size());
        const uint32_t record[] = { second++, 0, static_cast<uint32_t>(total), static_cast<uint32_t>(total) };
        std::fwrite(record, sizeof record, 1, f);
        std::fwrite(packet.data(), packet.size(), 1, f);
    }
    std::fclose(f);
    return path;
}

// Lower-case hex digits, as tshark prints a payload.
inline std::string hex(const std::vector<uint8_t>& b)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b)
        out += std::string{ digits[v >> 4], digits[v & 15] };
    return out;
}

// tshark's reading of the datagrams, as the capture above: one line per datagram with the fields
// asked for, separated by tabs. Empty lines and the error text when tshark failed.
struct TsharkReading
{
    bool ok = false;
    std::string output;
    std::vector<std::string> lines;
};

inline bool hasTshark()
{
    return zk::testing::run({ "tshark", "-v" }, zk::testing::Output::Discard).status == 0;
}

inline TsharkReading readWithTshark(const std::vector<std::vector<uint8_t>>& datagrams, uint16_t fromPort,
                                    uint16_t toPort, const std::vector<std::string>& fields)
{
    TsharkReading reading;
    const std::string capture = writeCapture(datagrams, fromPort, toPort);
    if (capture.empty())
        return reading;
    std::vector<std::string> command = { "tshark", "-r", capture, "-T", "fields" };
    for (const std::string& field : fields)
    {
        command.push_back("-e");
        command.push_back(field);
    }
    const auto read = zk::testing::run(command);
    std::remove(capture.c_str());
    reading.ok = read.ok();
    reading.output = read.output;
    std::istringstream text(read.output);
    for (std::string line; std::getline(text, line);)
        reading.lines.push_back(line);
    return reading;
}

inline uint16_t freePort()
{
    Peer probe;
    return probe.port;
}

// What a send seam does once it has checked the destination.
inline bool sendToLoopback(int socket, uint16_t port, const std::vector<uint8_t>& bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopbackHost);
    to.sin_port = htons(port);
    return sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
}

// Binds 127.0.0.1 on a free port and sends only to 127.0.0.1 (broadcasts are refused unsent);
// any other destination fails the test. The listing has only the localhost entry unless one is
// given.
inline qn::ArtNet::Options loopbackOptions(uint16_t destinationPort = 0, qn::InterfaceSource listing = {})
{
    qn::ArtNet::Options o;
    o.bindAddress = kLoopbackHost;
    o.port = freePort();
    o.destinationPort = destinationPort ? destinationPort : o.port;
    o.listing = listing ? std::move(listing) : qn::InterfaceSource([] { return std::vector<qn::InterfaceAddressEntry>{}; });
    o.send = [](int socket, uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes) {
        // Directed broadcasts of the listed interfaces are refused, never sent.
        if ((address & 0xFF) == 0xFF)
            return false;
        if (address != kLoopbackHost)
        {
            ADD_FAILURE() << "a datagram for " << std::hex << address;
            return false;
        }
        return sendToLoopback(socket, port, bytes);
    };
    return o;
}

// "u/c=v" for 8-bit messages, "u/c=coarse*256+fine 16" for pairs, in the order handed over.
class RecordingDmxManager : public qn::DMXShortcutManager
{
public:
    explicit RecordingDmxManager(qn::DmxController& controller) : qn::DMXShortcutManager(nullptr, controller) {}

    bool handleInput(const qn::RawInputMessage& message) override
    {
        std::lock_guard<std::mutex> hold(lock);
        std::string line = std::to_string(message.getDmxUniverse()) + "/" + std::to_string(message.getDmxChannel());
        if (message.isDmx16Bit())
            line += "=" + std::to_string(static_cast<int>(message.getValue() * 65535.0 + 0.5)) + " 16";
        else
            line += "=" + std::to_string(static_cast<int>(message.getValue() * 255.0 + 0.5));
        heard.push_back(line);
        changed.notify_all();
        return false;
    }
    // Every changed channel by default, as while learning; else those of the shortcuts.
    void getChannelNeeds(uint8_t dalgrid, qn::DmxChannelNeeds& needs) const override
    {
        qn::DMXShortcutManager::getChannelNeeds(dalgrid, needs);
        needs.every = needs.every || hearsEveryChannel;
    }
    bool hearsEveryChannel = true;
    // Within a generous deadline; false when fewer came.
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(kPeerWaitMs), [&] { return heard.size() >= n; });
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
    // A 16-bit shortcut on Dalgrid 0's channel, so pairs there are handed over.
    void addSixteenBit(int dalgrid, int channel)
    {
        qn::RawInputMessage pair(qn::DmxInputMessage("x", static_cast<uint8_t>(dalgrid), static_cast<uint16_t>(channel), 0),
                                 qn::DmxInputMessage("x", static_cast<uint8_t>(dalgrid), static_cast<uint16_t>(channel), 0),
                                 0.0);
        addShortcut(createShortcut(qn::Path("/dmx/p", 0xFF), pair, zk::Subtarget(), "Parameter[double]"));
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> heard;
};

} // namespace qntest
