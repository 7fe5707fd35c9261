#pragma once

// What the DMX controller tests share: node options that keep everything on 127.0.0.1, and a DMX
// shortcut manager that writes down every message an input hands it.

#include "control/QNPath.h"
#include "control/QNShortcutManagers.h"
#include "dmx/QNArtNet.h"
#include "dmx/QNDmxController.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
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
