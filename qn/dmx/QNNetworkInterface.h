#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct sockaddr;
struct sockaddr_in;

namespace qn {

// A network interface that is up, with its first IPv4 address.
class NetworkInterface
{
public:
    struct Address
    {
        std::string address;
        std::string netmask;
    };

    NetworkInterface(std::string name, std::string displayName, std::vector<Address> addresses)
        : name(std::move(name)), displayName(std::move(displayName)), addresses(std::move(addresses))
    {
    }

    const std::string& getName() const { return name; }
    const std::string& getDisplayName() const { return displayName; }
    const std::vector<Address>& getAddresses() const { return addresses; }

private:
    std::string name;
    std::string displayName;
    std::vector<Address> addresses;
};

// One address of one interface as the system lists them (getifaddrs), in its order.
struct InterfaceAddressEntry
{
    std::string name;
    bool up = false;
    bool running = false;
    // AF_INET entries carry dotted texts; other families only count as present.
    bool ipv4 = false;
    std::string address;
    std::string netmask;
};
using InterfaceSource = std::function<std::vector<InterfaceAddressEntry>()>;
std::vector<InterfaceAddressEntry> listSystemInterfaces();

// Interfaces that are up and running with an IPv4 address, each with its first one, in the
// system's order; Linux's loopback is left out, and with includeLocalhost the "lo0" / "Localhost"
// record comes last.
std::vector<NetworkInterface> getNetworkInterfaces(bool includeLocalhost,
                                                   const InterfaceSource& source = listSystemInterfaces);
// Linux has no service names: the interface's own name.
std::string getNetworkServiceName(const std::string& name);
bool hasAddress(const std::vector<NetworkInterface::Address>& addresses, const std::string& address);

// Thin wrappers over IPv4 sockets with error results instead of exceptions.
namespace SocketUtils {

struct Error
{
    bool failed = false;
    // errno of the failing call, or -1 for invalid arguments.
    int32_t code = 0;
};

struct SocketResult
{
    bool ok = false;
    int32_t socket = -1;
};

bool isLocalAddress(const std::string& dottedAddress);
std::pair<bool, std::string> resolveHostName(const std::string& hostName);
Error setReceiveBufferSize(int socket, int bytes);
Error setSendBufferSize(int socket, int bytes);
Error closeSocket(int socket);
// Socket 0 or less, or port 0: code -1. Binds the IPv4 wildcard address.
Error bindToPort(int socket, uint16_t port);
Error setReuseAddress(int socket, bool on);
Error setBroadcast(int socket, bool on);
// -1 when nothing was read before the peer closed or the read failed.
int readSocket(int socket, void* buffer, int length, bool blockUntilAll);
// 1 ready, 0 timed out, -1 failed; a negative timeout waits without limit.
int waitForReadiness(int socket, bool forReading, int timeoutMs);
bool setBlocking(int socket, bool shouldBlock);
// IPv4 only. A datagram socket fills the address; a stream connects within the timeout.
SocketResult createSocket(bool datagram, sockaddr_in& address, const std::string& hostName, int port, int timeoutMs);
std::string addressToString(const sockaddr& address);

} // namespace SocketUtils

} // namespace qn
