/*
 * Runs an Art-Net node on a UDP socket for one network adapter: start opens the socket and a
 * receiving thread, stop ends both, and callers send DMX in between from their own threads. The
 * thread keeps datagrams addressed to the adapter or its broadcast and hands them to
 * handleDatagram, which counts bad ones, publishes DMX, answers polls and records replying nodes.
 * On each pass it also calls tick, whose regular polls expire silent nodes; sendData looks up
 * named targets among those that remain. Names and status, poll times, known nodes and logged
 * drops each have their own lock. Addresses are in host order except where noted.
 */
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
#include <iterator>

namespace qn {

namespace {

constexpr uint32_t kStopWaitMs = 1000;
// The longest the receive loop sleeps without a datagram, and so the bound on how late it notices
// a stop request or runs tick.
constexpr int kPollTimeoutMs = 100;

// Yields host order, or 0 for text that does not parse. sendTo refuses 0 as a destination, and
// sendFrom takes it as no source given.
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

// From source (host order; 0 lets the route choose): the socket is bound to the wildcard
// address, so without naming it a send leaves from whichever adapter the route picks.
bool sendFrom(int socket, uint32_t source, uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    // iovec has no const form; sendmsg only reads the bytes.
    iovec io{ const_cast<uint8_t*>(bytes.data()), bytes.size() };
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // Aligned because CMSG_FIRSTHDR returns a header pointer into it. CMSG_SPACE counts the
    // trailing padding, which CMSG_LEN below leaves out.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (source != 0)
    {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // On a send the kernel takes ipi_spec_dst as the source address. The interface index stays
        // 0, so no interface is forced.
        info.ipi_spec_dst.s_addr = htonl(source);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    // An error gives -1, which never equals the size, so one comparison covers failures and short
    // sends.
    return sendmsg(socket, &message, 0) == static_cast<ssize_t>(bytes.size());
}

} // namespace

// Sets all host bits of the address: with a 24-bit mask, host 20 becomes 255 in the last byte. The
// result is 0 if either text does not parse, and sendTo then sends nothing.
uint32_t ArtNet::directedBroadcast(const std::string& address, const std::string& netmask)
{
    in_addr a{}, m{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1 || inet_pton(AF_INET, netmask.c_str(), &m) != 1)
        return 0;
    return ntohl(a.s_addr) | ~ntohl(m.s_addr);
}

ArtNet::ArtNet(DmxController& c) : ArtNet(c, Options()) {}

// universeLog reads the member options because o has been moved from by then, so options must stay
// declared ahead of it in the class.
ArtNet::ArtNet(DmxController& c, Options o)
    : zk::Thread("Art Net Thread"), controller(c), options(std::move(o)), universeLog(options.clock)
{
    // The default sender loads the adapter address on each call, so it follows a restart on
    // another adapter.
    if (!options.send)
        options.send = [this](int socket, uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes) {
            return sendFrom(socket, adapterAddress.load(), address, port, bytes);
        };
    if (options.destinationPort == 0)
        options.destinationPort = options.port;
}

// Stops the thread while the members it uses still exist; the base class's destructor would run
// too late for that.
ArtNet::~ArtNet()
{
    stop();
}

// The one time source for polls, expiry and start attempts, in milliseconds. A clock given in the
// options drives them all.
double ArtNet::now() const
{
    return options.clock ? options.clock() : zk::getTickCount();
}

// Builds the default name on first use and keeps it. An empty name set through setNodeName
// therefore brings the default back at the next call.
std::string ArtNet::getName()
{
    std::lock_guard<std::mutex> hold(stateLock);
    if (nodeName.empty())
    {
        const zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
        const zk::ApplicationInterface* app = root ? root->getCurrentApplication() : nullptr;
        char host[256] = {};
        // One byte less than the zeroed buffer, so a host name cut short is still terminated.
        gethostname(host, sizeof host - 1);
        nodeName = (app ? app->getApplicationName() : std::string("Tarnel")) + " " + host;
    }
    return nodeName;
}

std::string ArtNet::getLongName()
{
    // Fetched before locking: getName takes stateLock itself, and a std::mutex must not be locked
    // twice by one thread.
    const std::string name = getName();
    std::lock_guard<std::mutex> hold(stateLock);
    return longName.empty() ? name : longName;
}

void ArtNet::setNodeName(const std::string& name)
{
    std::lock_guard<std::mutex> hold(stateLock);
    // Poll replies read the name when they are made, so a running node answers with it at once.
    nodeName = name;
    // Without this a long name received earlier through takeAddress would outlive the new name;
    // once empty, getLongName falls back to the name.
    longName.clear();
}

// What the kernel granted, not what start asked for; Linux reports twice the size it accepted. 0
// while the node is down or if the query fails.
int ArtNet::getReceiveBufferBytes() const
{
    if (!running.load() || socket < 0)
        return 0;
    int bytes = 0;
    socklen_t size = sizeof bytes;
    return getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, &size) == 0 ? bytes : 0;
}

std::string ArtNet::getStatus() const
{
    std::lock_guard<std::mutex> hold(stateLock);
    return status;
}

bool ArtNet::start()
{
    stop();
    // Set before anything can fail, so ensureStarted spaces out failed attempts too.
    lastAttempt = now();
    // Returns false so each failure is a single return statement. The message stays readable
    // through getStatus until the next start or stop.
    const auto fail = [this](const char* message) {
        zk::logPrint(zk::ERROR, "%s", message);
        std::lock_guard<std::mutex> hold(stateLock);
        status = message;
        return false;
    };
    const std::string adapter = controller.getBindAdapter();
    // Points into listed, which has to stay alive and unchanged for as long as the address is
    // used. With an empty adapter name nothing matches and the start fails.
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
    // Makes recvmsg report the destination address. Without it run would see 0, which matches no
    // real adapter, and would skip the datagrams.
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Linux refuses sends to a broadcast address without this, and the polls go there.
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The default buffer dropped a few percent of two senders' flood. Above the system's cap only
    // a privileged process gets the size asked for; others get the cap.
    const int receiveBytes = kReceiveBufferBytes;
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBytes, sizeof receiveBytes) != 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_addr.s_addr = htonl(options.bindAddress);
    bindTo.sin_port = htons(options.port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0)
    {
        close(s);
        return fail("ArtNet initialization failed, failed starting node.");
    }
    // The socket, addresses and running flag are set before the thread starts because run reads
    // the first two from its first pass. If the thread fails to start, the flag and the socket are
    // taken back.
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
    // Whoever is out there answers with a poll reply. The thread's polls follow this one.
    sendPoll();
    return true;
}

void ArtNet::stop()
{
    // The exchange lets one caller alone tear down the thread and socket; a repeated stop just
    // clears the lists again.
    if (running.exchange(false))
    {
        // The poll timeout bounds the wait; a thread that will not stop is reported by the core.
        stopThreadNow(kStopWaitMs);
        // Closed only after waiting for the thread, which polls this descriptor; a closed number
        // can be handed out again to something else.
        close(socket);
        socket = -1;
    }
    {
        // Old poll times would let tick poll ahead of the next start and would count towards
        // expiry there.
        std::lock_guard<std::mutex> hold(pollLock);
        pollTimes.clear();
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

// Can be called repeatedly: after an attempt at 5000 ms, calls up to 5999 return false without
// trying, and one at 6000 starts the node.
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
    for (const auto& [ip, entry] : knownDevices)
        copy.push_back(entry.device);
    return copy;
}

uint64_t ArtNet::getDropCount(artnet::Drop reason) const
{
    const auto i = static_cast<size_t>(reason);
    return i < drops.size() ? drops[i].load() : 0;
}

// All sends pass through here, so an unknown address (0) or a closed socket is refused in one
// place.
bool ArtNet::sendTo(uint32_t address, const std::vector<uint8_t>& bytes)
{
    return address != 0 && socket >= 0 && options.send(socket, address, options.destinationPort, bytes);
}

bool ArtNet::sendData(uint8_t subnet, uint8_t universe, const uint8_t* data, size_t length, const ArtNetTarget& target)
{
    // Subnet and universe share one byte, four bits each, as handleDatagram unpacks them, so 15 is
    // the highest value of either.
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
    // Types past TT_IP are refused here because the last branch below would otherwise treat them
    // as node names.
    if (!running.load() || target.isDisabled() || target.getType() > ArtNetTarget::TT_IP)
        return false;
    uint32_t to = 0;
    if (target.isBroadcast())
    {
        to = broadcast.load();
    }
    else if (target.isLocalhost())
    {
        // The constant is already in host order.
        to = INADDR_LOOPBACK;
    }
    else if (target.getType() == ArtNetTarget::TT_IP)
    {
        // The target keeps network order; the send seam takes host order.
        to = ntohl(target.getIp());
    }
    else
    {
        // A target without an address matches by name alone; one with an address must match both,
        // which tells nodes of the same name apart. The lock is released before the packet is
        // sent.
        zk::ScopedLockT<zk::CriticalSection> hold(knownDevicesLock);
        for (const auto& [ip, entry] : knownDevices)
            if (entry.device.name == target.getNodeName() && (target.getIp() == 0 || ntohl(target.getIp()) == ip))
                to = ip;
        // A node missing from the known nodes gets nothing.
        if (to == 0)
            return false;
    }
    // One buffer per sending thread, reused.
    thread_local std::vector<uint8_t> packet;
    // The counter is shared by all sending threads and universes; the cast keeps its low eight
    // bits, so 257 goes out as 1.
    artnet::makeDmxInto(packet, static_cast<uint8_t>(sequence.fetch_add(1)), subnet, universe, data, length);
    return sendTo(to, packet);
}

// Every drop is counted, but each pair of reason and sender is logged once, so a flood from one
// sender cannot fill the log.
void ArtNet::drop(artnet::Drop reason, uint32_t from)
{
    ++drops[static_cast<size_t>(reason)];
    std::lock_guard<std::mutex> hold(loggedLock);
    const std::pair<int, uint32_t> key(static_cast<int>(reason), from);
    // Checked ahead of the limit, so a pair already named is not added to the unlogged count once
    // the set is full.
    if (logged.count(key))
        return;
    if (logged.size() >= kMaxLoggedSenders)
    {
        // Counted; the node's tick logs the count.
        ++unloggedDrops;
        return;
    }
    logged.insert(key);
    zk::logPrint(zk::WARNING, "ArtNet: dropped a datagram from %s: %s.", dottedHost(from).c_str(),
                 artnet::dropReason(reason));
    // True only right after the insert that fills the set, so this notice comes once.
    if (logged.size() == kMaxLoggedSenders)
        zk::logPrint(zk::WARNING, "ArtNet: %zu senders of dropped datagrams are named; drops from further ones are "
                                  "counted only.", kMaxLoggedSenders);
}

void ArtNet::answerPoll(uint32_t poller)
{
    artnet::PollReplyPacket node;
    // The reply packet holds the address in network order, unlike the port beside it.
    node.ip = htonl(adapterAddress.load());
    node.port = options.port;
    node.oem = artnet::kOemCode;
    node.shortName = getName();
    node.longName = getLongName();
    if (options.outputPorts)
        node.outputPorts = options.outputPorts();
    if (options.inputPorts)
        node.inputPorts = options.inputPorts();
    // One poll can take several reply packets. They go to the poller's address at the node's
    // destination port, not to the port the poll came from.
    for (const auto& reply : artnet::makePollReplies(node))
        sendTo(poller, reply);
}

// Entries are keyed by the address the datagram came from, not by the one written in the reply.
void ArtNet::learnDevice(const artnet::PollReplyPacket& reply, uint32_t from)
{
    zk::ScopedLockT<zk::CriticalSection> hold(knownDevicesLock);
    auto found = knownDevices.find(from);
    if (found == knownDevices.end())
    {
        // Only new senders are refused when the table is full; nodes already in it keep being
        // refreshed.
        if (knownDevices.size() >= kMaxKnownDevices)
        {
            // Counted; the node's tick logs the count. Room comes as known nodes expire.
            if (refusedDevices++ == 0)
                zk::logPrint(zk::WARNING, "ArtNet: %zu nodes are known; poll replies from further senders are not "
                                          "kept.", kMaxKnownDevices);
            return;
        }
        found = knownDevices.emplace(from, KnownEntry()).first;
    }
    KnownEntry& entry = found->second;
    entry.seenMs = now();
    // A node of several port groups sends a reply for each: its ports are all of them.
    entry.byBind[reply.bindIndex] = { reply.inputPorts, reply.outputPorts };
    KnownDevice& device = entry.device;
    device.name = reply.shortName;
    device.ip = from;
    device.lastSeen = static_cast<float>(entry.seenMs / 1000.0);
    // Rebuilt from all groups on every reply instead of appended to, so a group that answers again
    // replaces its ports and does not double them.
    device.inputPorts.clear();
    device.outputPorts.clear();
    for (const auto& [bindIndex, ports] : entry.byBind)
    {
        device.inputPorts.insert(device.inputPorts.end(), ports.first.begin(), ports.first.end());
        device.outputPorts.insert(device.outputPorts.end(), ports.second.begin(), ports.second.end());
    }
}

void ArtNet::takeAddress(const artnet::AddressPacket& address, uint32_t from)
{
    {
        // The lock has its own scope because answerPoll calls getName, which takes it again. An
        // empty field leaves the current name as it is.
        std::lock_guard<std::mutex> hold(stateLock);
        if (!address.shortName.empty())
            nodeName = address.shortName;
        if (!address.longName.empty())
            longName = address.longName;
    }
    // The ports follow the controller's inputs and outputs, not the switches: they stay. The
    // controller learns the node's state from the reply.
    answerPoll(from);
}

void ArtNet::sendPoll()
{
    // Taken before the send, so a reply to this poll cannot be stamped earlier than the poll.
    const double t = now();
    {
        std::lock_guard<std::mutex> hold(pollLock);
        // Keeps the last kPollsUnanswered times. Were that 3, with polls at 0, 3000 and 6000 ms,
        // the next poll would erase nodes last seen before 0 and then forget that time. pollLock
        // is held while knownDevicesLock is taken, so no code may take them the other way round.
        if (pollTimes.size() >= kPollsUnanswered)
        {
            // A node seen before the oldest of the last polls answered none of them.
            const double cutoff = pollTimes.front();
            zk::ScopedLockT<zk::CriticalSection> known(knownDevicesLock);
            for (auto i = knownDevices.begin(); i != knownDevices.end();)
                i = i->second.seenMs < cutoff ? knownDevices.erase(i) : std::next(i);
            pollTimes.erase(pollTimes.begin());
        }
        pollTimes.push_back(t);
    }
    sendTo(broadcast.load(), artnet::makePoll());
}

void ArtNet::tick()
{
    // Copied out under the lock, which must be free again before sendPoll takes it.
    double last = 0.0;
    {
        std::lock_guard<std::mutex> hold(pollLock);
        // Before start's own poll there is nothing to follow.
        if (pollTimes.empty())
            return;
        last = pollTimes.back();
    }
    if (now() - last < kPollIntervalMs)
        return;
    sendPoll();
    // Both counts are logged as the increase since the last message, and no more often than polls
    // are due.
    const uint64_t unlogged = unloggedDrops.load();
    if (unlogged != reportedUnlogged)
    {
        zk::logPrint(zk::WARNING, "ArtNet: %llu datagrams dropped from senders past the %zu named.",
                     static_cast<unsigned long long>(unlogged - reportedUnlogged), kMaxLoggedSenders);
        reportedUnlogged = unlogged;
    }
    const uint64_t refused = refusedDevices.load();
    if (refused != reportedRefused)
    {
        zk::logPrint(zk::WARNING, "ArtNet: %llu poll replies from senders past the %zu known nodes were not kept.",
                     static_cast<unsigned long long>(refused - reportedRefused), kMaxKnownDevices);
        reportedRefused = refused;
    }
}

void ArtNet::handleDatagram(const uint8_t* bytes, size_t length, bool truncated, uint32_t from, uint16_t)
{
    // A truncated datagram is dropped as too long without being parsed, since its end is missing.
    const artnet::Packet packet =
        truncated ? artnet::Packet{ artnet::Drop::Long, 0, {}, {}, {} } : artnet::parse(bytes, length);
    if (packet.drop != artnet::Drop::None)
    {
        drop(packet.drop, from);
        return;
    }
    switch (packet.opCode)
    {
    case artnet::kOpDmx: {
        // The high four bits are the subnet, the low four the universe: 0x23 is subnet 2, universe
        // 3.
        const uint8_t subnet = (packet.dmx.subUni >> 4) & 15;
        const uint8_t universe = packet.dmx.subUni & 15;
        // Stored before the signal, so its receivers find the log up to date. The log is given the
        // sender in network order.
        universeLog.store(subnet, universe, htonl(from), packet.dmx.data.data(),
                          static_cast<unsigned>(packet.dmx.data.size()));
        dmxSignal(subnet, universe, packet.dmx.data);
        break;
    }
    case artnet::kOpPoll:
        answerPoll(from);
        break;
    case artnet::kOpPollReply:
        // One known node per sender.
        learnDevice(packet.pollReply, from);
        break;
    case artnet::kOpAddress:
        takeAddress(packet.address, from);
        break;
    default:
        break;
    }
}

void ArtNet::run()
{
    std::vector<uint8_t> buffer(artnet::kReceiveBufferSize);
    while (!threadShouldStop())
    {
        tick();
        pollfd entry{ socket, POLLIN, 0 };
        const int ready = poll(&entry, 1, kPollTimeoutMs);
        // Timeouts, interrupted waits and errors all go round again, through the stop check and
        // tick.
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
        // With MSG_TRUNC the call returns the datagram's full length even when the buffer holds
        // less, so n can exceed the buffer size.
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
        // Our own polls and replies come back through the broadcast: the node is no node it knows.
        if (ntohl(from.sin_addr.s_addr) == adapterAddress.load() && ntohs(from.sin_port) == options.port)
            continue;
        // Either sign of truncation counts, and the length is then passed as 0.
        const bool truncated = (message.msg_flags & MSG_TRUNC) != 0 || static_cast<size_t>(n) > buffer.size();
        handleDatagram(buffer.data(), truncated ? 0 : static_cast<size_t>(n), truncated, ntohl(from.sin_addr.s_addr),
                       ntohs(from.sin_port));
    }
}

} // namespace qn
