#include "qn/dmx/QNNetworkInterface.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace qn {

namespace {

std::string dotted(const in_addr& a)
{
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, text, sizeof text) ? text : std::string();
}

SocketUtils::Error result(int rc)
{
    return rc == 0 ? SocketUtils::Error{ false, 0 } : SocketUtils::Error{ true, errno };
}

SocketUtils::Error setOption(int socket, int level, int option, int value)
{
    return result(setsockopt(socket, level, option, &value, sizeof value));
}

} // namespace

std::vector<InterfaceAddressEntry> listSystemInterfaces()
{
    std::vector<InterfaceAddressEntry> entries;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return entries;
    for (const ifaddrs* i = list; i; i = i->ifa_next)
    {
        InterfaceAddressEntry e;
        e.name = i->ifa_name ? i->ifa_name : "";
        e.up = (i->ifa_flags & IFF_UP) != 0;
        e.running = (i->ifa_flags & IFF_RUNNING) != 0;
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
        {
            e.ipv4 = true;
            e.address = dotted(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
            if (i->ifa_netmask)
                e.netmask = dotted(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr);
        }
        entries.push_back(std::move(e));
    }
    freeifaddrs(list);
    return entries;
}

std::vector<NetworkInterface> getNetworkInterfaces(bool includeLocalhost, const InterfaceSource& source)
{
    std::vector<NetworkInterface> interfaces;
    const auto listed = [&](const std::string& name) {
        return std::any_of(interfaces.begin(), interfaces.end(), [&](const auto& i) { return i.getName() == name; });
    };
    if (source)
        for (const InterfaceAddressEntry& e : source())
        {
            // The loopback entry stands for Linux's "lo".
            if (e.name.empty() || e.name == "lo" || !e.up || !e.running || !e.ipv4 || e.address.empty() ||
                e.netmask.empty() || listed(e.name))
                continue;
            interfaces.emplace_back(e.name, getNetworkServiceName(e.name),
                                    std::vector<NetworkInterface::Address>{ { e.address, e.netmask } });
        }
    if (includeLocalhost)
        interfaces.emplace_back("lo0", "Localhost",
                                std::vector<NetworkInterface::Address>{ { "127.0.0.1", "255.0.0.0" } });
    return interfaces;
}

std::string getNetworkServiceName(const std::string& name)
{
    return name;
}

bool hasAddress(const std::vector<NetworkInterface::Address>& addresses, const std::string& address)
{
    return std::any_of(addresses.begin(), addresses.end(), [&](const auto& a) { return a.address == address; });
}

namespace SocketUtils {

bool isLocalAddress(const std::string& dottedAddress)
{
    static const std::vector<std::string> local = [] {
        std::vector<std::string> addresses;
        for (const auto& e : listSystemInterfaces())
            if (e.ipv4)
                addresses.push_back(e.address);
        return addresses;
    }();
    return std::find(local.begin(), local.end(), dottedAddress) != local.end();
}

std::pair<bool, std::string> resolveHostName(const std::string& hostName)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || !found)
        return { false, {} };
    const std::string text = dotted(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    freeaddrinfo(found);
    return { !text.empty(), text };
}

Error setReceiveBufferSize(int socket, int bytes)
{
    return setOption(socket, SOL_SOCKET, SO_RCVBUF, bytes);
}

Error setSendBufferSize(int socket, int bytes)
{
    return setOption(socket, SOL_SOCKET, SO_SNDBUF, bytes);
}

Error closeSocket(int socket)
{
    return result(close(socket));
}

Error bindToPort(int socket, uint16_t port)
{
    if (socket <= 0 || port == 0)
        return { true, -1 };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return result(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

Error setReuseAddress(int socket, bool on)
{
    const Error address = setOption(socket, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
    return address.failed ? address : setOption(socket, SOL_SOCKET, SO_REUSEPORT, on ? 1 : 0);
}

Error setBroadcast(int socket, bool on)
{
    return setOption(socket, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int readSocket(int socket, void* buffer, int length, bool blockUntilAll)
{
    int total = 0;
    while (total < length)
    {
        ssize_t n = 0;
        do
            n = read(socket, static_cast<char*>(buffer) + total, static_cast<size_t>(length - total));
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return total > 0 ? total : -1;
        total += static_cast<int>(n);
        if (!blockUntilAll)
            break;
    }
    return total;
}

int waitForReadiness(int socket, bool forReading, int timeoutMs)
{
    // poll has no limit on descriptor numbers, unlike an fd_set.
    pollfd entry{ socket, static_cast<short>(forReading ? POLLIN : POLLOUT), 0 };
    int rc = 0;
    do
        rc = poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return -1;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return -1;
    if (rc > 0 && (entry.revents & (POLLERR | POLLNVAL)))
        return -1;
    return rc > 0 ? 1 : 0;
}

bool setBlocking(int socket, bool shouldBlock)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(socket, F_SETFL, shouldBlock ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

SocketResult createSocket(bool datagram, sockaddr_in& address, const std::string& hostName, int port, int timeoutMs)
{
    addrinfo hints{};
    // IPv4 only: the address handed back is an IPv4 one.
    hints.ai_family = AF_INET;
    hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return {};
    const int s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (s < 0)
    {
        freeaddrinfo(found);
        return {};
    }
    if (datagram)
    {
        std::memcpy(&address, found->ai_addr, std::min<size_t>(sizeof address, found->ai_addrlen));
        freeaddrinfo(found);
        return { true, s };
    }
    setBlocking(s, false);
    const int rc = connect(s, found->ai_addr, found->ai_addrlen);
    const bool inProgress = rc != 0 && errno == EINPROGRESS;
    freeaddrinfo(found);
    const bool connected = rc == 0 || (inProgress && waitForReadiness(s, false, timeoutMs) == 1);
    setBlocking(s, true);
    if (!connected)
    {
        close(s);
        return {};
    }
    setOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
    return { true, s };
}

std::string addressToString(const sockaddr& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.sa_family == AF_INET)
        return inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text) ? text : "";
    return inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text) ? text : "";
}

} // namespace SocketUtils

} // namespace qn
