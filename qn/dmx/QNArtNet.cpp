#include "qn/dmx/QNArtNet.h"

#include "animation/ZKTime.h"
#include "core/ZKApplicationInterface.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/threads/ZKScopedLock.h"
#include "qn/dmx/QNDmxController.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qn {

namespace {

constexpr uint32_t kStopWaitMs = 1000;
constexpr int kPollTimeoutMs = 100;

uint32_t parseDotted(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

std::string dottedHost(uint32_t hostOrder)
{
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, text, sizeof text) ? text : "?";
}

bool sendWithSendto(int socket, uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    return sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
}

} // namespace

uint32_t ArtNet::directedBroadcast(const std::string& address, const std::string& netmask)
{
    in_addr a{}, m{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1 || inet_pton(AF_INET, netmask.c_str(), &m) != 1)
        return 0;
    return ntohl(a.s_addr) | ~ntohl(m.s_addr);
}

ArtNet::ArtNet(DmxController& c) : ArtNet(c, Options()) {}

ArtNet::ArtNet(DmxController& c, Options o)
    : zk::Thread("Art Net Thread"), controller(c), options(std::move(o)), universeLog(options.clock)
{
    if (!options.send)
        options.send = sendWithSendto;
    if (options.destinationPort == 0)
        options.destinationPort = options.port;
}

ArtNet::~ArtNet()
{
    stop();
}

double ArtNet::now() const
{
    return options.clock ? options.clock() : zk::getTickCount();
}

std::string ArtNet::getName()
{
    std::lock_guard<std::mutex> hold(stateLock);
    if (nodeName.empty())
    {
        const zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
        const zk::ApplicationInterface* app = root ? root->getCurrentApplication() : nullptr;
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        nodeName = (app ? app->getApplicationName() : std::string("Tarnel")) + " " + host;
    }
    return nodeName;
}

void ArtNet::setNodeName(const std::string& name)
{
    std::lock_guard<std::mutex> hold(stateLock);
    // Poll replies read the name when they are made, so a running node answers with it at once.
    nodeName = name;
}

std::string ArtNet::getStatus() const
{
    std::lock_guard<std::mutex> hold(stateLock);
    return status;
}

bool ArtNet::start()
{
    stop();
    lastAttempt = now();
    const auto fail = [this](const char* message) {
        zk::logPrint(zk::ERROR, "%s", message);
        std::lock_guard<std::mutex> hold(stateLock);
        status = message;
        return false;
    };
    const std::string adapter = controller.getBindAdapter();
    const NetworkInterface* found = nullptr;
    const auto listed = getNetworkInterfaces(true, options.listing);
    for (const auto& i : listed)
        if (!adapter.empty() && i.getName() == adapter)
            found = &i;
    if (!found)
        return fail("ArtNet initialization failed, could not create new node.");
    const auto& address = found->getAddresses().front();
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return fail("ArtNet initialization failed, could not create new node.");
    const int on = 1;
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_addr.s_addr = htonl(options.bindAddress);
    bindTo.sin_port = htons(options.port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0)
    {
        close(s);
        return fail("ArtNet initialization failed, failed starting node.");
    }
    socket = s;
    adapterAddress.store(parseDotted(address.address));
    adapterMask.store(parseDotted(address.netmask));
    broadcast.store(directedBroadcast(address.address, address.netmask));
    running.store(true);
    if (!startThread(7))
    {
        running.store(false);
        close(socket);
        socket = -1;
        return fail("ArtNet initialization failed, failed starting node.");
    }
    {
        std::lock_guard<std::mutex> hold(stateLock);
        status = "Running";
    }
    zk::logPrint(zk::INFO, "ArtNet initialization succeeded.");
    // Whoever is out there answers with a poll reply.
    sendTo(broadcast.load(), artnet::makePoll());
    return true;
}

void ArtNet::stop()
{
    if (running.exchange(false))
    {
        // The poll timeout bounds the wait; a thread that will not stop is reported by the core.
        stopThreadNow(kStopWaitMs);
        close(socket);
        socket = -1;
    }
    {
        zk::ScopedLockT<zk::CriticalSection> hold(knownDevicesLock);
        knownDevices.clear();
    }
    std::lock_guard<std::mutex> hold(stateLock);
    status = "Uninitialized";
}

bool ArtNet::restart()
{
    stop();
    return start();
}

bool ArtNet::ensureStarted()
{
    if (running.load())
        return true;
    if (now() - lastAttempt < 1000.0)
        return false;
    return start();
}

std::vector<ArtNet::KnownDevice> ArtNet::getKnownDevices() const
{
    zk::ScopedLockT<zk::CriticalSection> hold(knownDevicesLock);
    std::vector<KnownDevice> copy;
    for (const auto& [ip, device] : knownDevices)
        copy.push_back(device);
    return copy;
}

uint64_t ArtNet::getDropCount(artnet::Drop reason) const
{
    const auto i = static_cast<size_t>(reason);
    return i < drops.size() ? drops[i].load() : 0;
}

bool ArtNet::sendTo(uint32_t address, const std::vector<uint8_t>& bytes)
{
    return address != 0 && socket >= 0 && options.send(socket, address, options.destinationPort, bytes);
}

bool ArtNet::sendData(uint8_t subnet, uint8_t universe, const uint8_t* data, size_t length, const ArtNetTarget& target)
{
    if (subnet > 15)
    {
        ZK_LOG_ESCAPE("sendData", "Highest supported subnet is 15, not sending dmx.");
        return false;
    }
    if (universe > 15)
    {
        ZK_LOG_ESCAPE("sendData", "Highest supported universe is 15, not sending dmx.");
        return false;
    }
    if (!running.load() || target.isDisabled() || target.getType() > ArtNetTarget::TT_IP)
        return false;
    uint32_t to = 0;
    if (target.isBroadcast())
    {
        to = broadcast.load();
    }
    else if (target.isLocalhost())
    {
        to = INADDR_LOOPBACK;
    }
    else if (target.getType() == ArtNetTarget::TT_IP)
    {
        // The target keeps network order; the send seam takes host order.
        to = ntohl(target.getIp());
    }
    else
    {
        zk::ScopedLockT<zk::CriticalSection> hold(knownDevicesLock);
        for (const auto& [ip, device] : knownDevices)
            if (device.name == target.getNodeName() && (target.getIp() == 0 || ntohl(target.getIp()) == ip))
                to = ip;
        // A node missing from the known nodes gets nothing.
        if (to == 0)
            return false;
    }
    // One buffer per sending thread, reused.
    thread_local std::vector<uint8_t> packet;
    artnet::makeDmxInto(packet, static_cast<uint8_t>(sequence.fetch_add(1)), subnet, universe, data, length);
    return sendTo(to, packet);
}

void ArtNet::drop(artnet::Drop reason, uint32_t from)
{
    ++drops[static_cast<size_t>(reason)];
    std::lock_guard<std::mutex> hold(loggedLock);
    if (logged.emplace(static_cast<int>(reason), from).second)
        zk::logPrint(zk::WARNING, "ArtNet: dropped a datagram from %s: %s.", dottedHost(from).c_str(),
                     artnet::dropReason(reason));
}

void ArtNet::answerPoll(uint32_t poller)
{
    artnet::PollReplyPacket reply;
    reply.ip = htonl(adapterAddress.load());
    reply.port = options.port;
    reply.oem = artnet::kOemCode;
    const std::string name = getName();
    reply.shortName = name;
    reply.longName = name;
    if (options.outputPorts)
        reply.outputPorts = options.outputPorts();
    if (options.inputPorts)
        reply.inputPorts = options.inputPorts();
    if (!reply.outputPorts.empty())
        reply.subSwitch = reply.outputPorts.front().first;
    else if (!reply.inputPorts.empty())
        reply.subSwitch = reply.inputPorts.front().first;
    sendTo(poller, artnet::makePollReply(reply));
}

void ArtNet::handleDatagram(const uint8_t* bytes, size_t length, bool truncated, uint32_t from, uint16_t)
{
    const artnet::Packet packet =
        truncated ? artnet::Packet{ artnet::Drop::Long, 0, {}, {} } : artnet::parse(bytes, length);
    if (packet.drop != artnet::Drop::None)
    {
        drop(packet.drop, from);
        return;
    }
    switch (packet.opCode)
    {
    case artnet::kOpDmx: {
        const uint8_t subnet = (packet.dmx.subUni >> 4) & 15;
        const uint8_t universe = packet.dmx.subUni & 15;
        universeLog.store(subnet, universe, htonl(from), packet.dmx.data.data(),
                          static_cast<unsigned>(packet.dmx.data.size()));
        dmxSignal(subnet, universe, packet.dmx.data);
        break;
    }
    case artnet::kOpPoll:
        answerPoll(from);
        break;
    case artnet::kOpPollReply: {
        // One known node per sender.
        KnownDevice device;
        device.name = packet.pollReply.shortName;
        device.ip = from;
        device.lastSeen = static_cast<float>(now() / 1000.0);
        device.inputPorts = packet.pollReply.inputPorts;
        device.outputPorts = packet.pollReply.outputPorts;
        zk::ScopedLockT<zk::CriticalSection> hold(knownDevicesLock);
        knownDevices[from] = std::move(device);
        break;
    }
    default:
        break;
    }
}

void ArtNet::run()
{
    std::vector<uint8_t> buffer(artnet::kReceiveBufferSize);
    while (!threadShouldStop())
    {
        pollfd entry{ socket, POLLIN, 0 };
        const int ready = poll(&entry, 1, kPollTimeoutMs);
        if (ready <= 0 || !(entry.revents & POLLIN))
            continue;
        sockaddr_in from{};
        char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        iovec io{ buffer.data(), buffer.size() };
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(socket, &message, MSG_TRUNC);
        if (n < 0)
            continue;
        // Only what was addressed to the adapter or its subnet's broadcast.
        uint32_t destination = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                destination = ntohl(info.ipi_addr.s_addr);
            }
        if (destination != adapterAddress.load() && destination != broadcast.load())
            continue;
        const bool truncated = (message.msg_flags & MSG_TRUNC) != 0 || static_cast<size_t>(n) > buffer.size();
        handleDatagram(buffer.data(), truncated ? 0 : static_cast<size_t>(n), truncated, ntohl(from.sin_addr.s_addr),
                       ntohs(from.sin_port));
    }
}

} // namespace qn
