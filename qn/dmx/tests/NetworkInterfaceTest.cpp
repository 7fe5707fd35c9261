/*
 * Tests the listing of network interfaces and the socket helpers in qn::SocketUtils. The listing
 * is checked twice: with made-up entries passed in through a function, and against the output of
 * the ip tool on the running system. The socket tests use real descriptors on the local machine
 * and check that errors come back as results, that timeouts are kept and that a failed call leaves
 * no descriptor open.
 */
#include "qn/dmx/QNNetworkInterface.h"

#include "testing/ZKTestProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Entry = qn::InterfaceAddressEntry;

std::string text(const std::vector<qn::NetworkInterface>& list)
{
    std::string out;
    for (const auto& i : list)
    {
        out += i.getName() + "/" + i.getDisplayName();
        for (const auto& a : i.getAddresses())
            out += "/" + a.address + "/" + a.netmask;
        out += ";";
    }
    return out;
}

TEST(NetworkInterfaceTest, ListingKeepsActiveIPv4InterfacesWithTheirFirstAddress)
{
    const Entry en0{ "en0", true, true, true, "192.168.1.10", "255.255.255.0" };
    const Entry en1{ "en1", true, false, true, "10.0.0.2", "255.0.0.0" };
    const Entry down{ "en2", false, false, true, "10.0.0.3", "255.0.0.0" };
    const Entry ipv6{ "en3", true, true, false, "", "" };
    const Entry second{ "en0", true, true, true, "192.168.1.11", "255.255.255.0" };
    const Entry lo{ "lo", true, true, true, "127.0.0.1", "255.0.0.0" };
    const std::string en0Text = "en0/en0/192.168.1.10/255.255.255.0;";
    const std::string lo0Text = "lo0/Localhost/127.0.0.1/255.0.0.0;";
    // The entries differ in their flags: en1 has the second one off, en2 the first two, and en3
    // the third, as it has no IPv4 address. The loopback record is made by the function itself:
    // the last row expects it though no "lo" entry is given, and a "lo" entry is not listed under
    // that name.
    const struct
    {
        const char* name;
        std::vector<Entry> entries;
        bool localhost;
        std::string expected;
    } rows[] = {
        { "active en0, inactive en1", { en0, en1, down, lo }, true, en0Text + lo0Text },
        { "without localhost", { en0, en1, lo }, false, en0Text },
        { "IPv6 only and second addresses are left out", { ipv6, en0, second }, false, en0Text },
        { "nothing active", { en1, down, ipv6 }, true, lo0Text },
    };
    for (const auto& row : rows)
    {
        // Stands in for the system's own listing, so the result does not depend on the machine.
        const auto source = [&] { return row.entries; };
        EXPECT_EQ(text(qn::getNetworkInterfaces(row.localhost, source)), row.expected) << row.name;
    }
    EXPECT_TRUE(qn::hasAddress({ { "192.168.1.10", "255.255.255.0" } }, "192.168.1.10"));
    // The shorter address is the beginning of the stored one, so a comparison by prefix would
    // wrongly accept it.
    EXPECT_FALSE(qn::hasAddress({ { "192.168.1.10", "255.255.255.0" } }, "192.168.1.1"));
}

std::string maskOf(int prefix)
{
    // A prefix of 24 shifts by 8 and gives 0xFFFFFF00, or 255.255.255.0. Prefix 0 is handled apart
    // because shifting a 32-bit value by 32 is undefined.
    const uint32_t bits = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
    in_addr a{};
    a.s_addr = htonl(bits);
    // inet_ntoa returns a static buffer that the next call overwrites; returning a std::string
    // copies the text out first.
    return inet_ntoa(a);
}

// The real listing agrees with ip(8) on every interface but the loopback record.
TEST(NetworkInterfaceTest, RealListingMatchesTheSystemsTool)
{
    // With -o the tool prints one line for each address, which lets the loop below read it line by
    // line.
    const auto shown = zk::testing::run({ "ip", "-o", "-4", "addr", "show", "up" });
    if (shown.status == -1)
        GTEST_SKIP() << "ip(8) is not installed";
    ASSERT_TRUE(shown.ok());
    for (const auto& i : qn::getNetworkInterfaces(true))
    {
        if (i.getName() == "lo0")
            continue;
        const auto& a = i.getAddresses().front();
        bool found = false;
        std::istringstream lines(shown.output);
        for (std::string line; std::getline(lines, line);)
        {
            std::istringstream words(line);
            std::string index, name, family, cidr;
            words >> index >> name >> family >> cidr;
            const auto slash = cidr.find('/');
            if (name == i.getName() && cidr.substr(0, slash) == a.address &&
                maskOf(std::stoi(cidr.substr(slash + 1))) == a.netmask)
                found = true;
        }
        EXPECT_TRUE(found) << i.getName() << " " << a.address << " " << a.netmask;
    }
}

// The count includes the "." and ".." entries and the descriptor opened for the listing itself.
// These are the same in each call, so only the difference between two counts means something.
int openDescriptors()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

TEST(SocketUtilsTest, ErrorsComeAsResults)
{
    using namespace qn::SocketUtils;
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GT(udp, 0);
    // Both a handle of 0 and a port of 0 are refused with -1.
    EXPECT_EQ(bindToPort(0, 7000).code, -1);
    EXPECT_EQ(bindToPort(udp, 0).code, -1);
    EXPECT_TRUE(bindToPort(udp, 0).failed);
    // Nothing pending: a poll of 0 ms answers at once.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(waitForReadiness(udp, true, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    EXPECT_FALSE(closeSocket(udp).failed);

    // A stream that ends with no data gives -1, and one that ends early gives the bytes that did
    // arrive.
    const struct
    {
        const char* name;
        int sent;
        bool blockUntilAll;
        int expected;
    } rows[] = {
        { "closed before sending", 0, true, -1 },
        { "10 of 20, then closed", 10, true, 10 },
        { "one read without blocking for all", 10, false, 10 },
    };
    for (const auto& row : rows)
    {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        const std::vector<char> data(static_cast<size_t>(row.sent), 'x');
        if (row.sent > 0)
        {
            ASSERT_EQ(write(pair[1], data.data(), data.size()), row.sent);
        }
        // Closed before the read: the bytes already sent stay readable, and the end of the stream
        // then stops a read that waits for all 20. With this end open, the second row would wait
        // for good.
        close(pair[1]);
        char buffer[20];
        EXPECT_EQ(readSocket(pair[0], buffer, 20, row.blockUntilAll), row.expected) << row.name;
        close(pair[0]);
    }
}

TEST(SocketUtilsTest, AStreamToAClosedPortFailsWithinItsTimeoutAndLeaksNothing)
{
    using namespace qn::SocketUtils;
    // A port that was free a moment ago.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one and getsockname tells which. After
    // the close nothing listens on it.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);
    close(probe);

    // Counted after the probe is closed, so the equal count further down means that the failed
    // call closed its own socket.
    const int open = openDescriptors();
    const auto before = std::chrono::steady_clock::now();
    sockaddr_in out{};
    const SocketResult r = createSocket(false, out, "127.0.0.1", port, 100);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(openDescriptors(), open);

    // A datagram socket needs no listener, so this succeeds at once and fills in the target
    // address.
    const SocketResult udp = createSocket(true, out, "127.0.0.1", 6999, 0);
    ASSERT_TRUE(udp.ok);
    EXPECT_EQ(out.sin_family, AF_INET);
    EXPECT_EQ(ntohs(out.sin_port), 6999);
    EXPECT_EQ(addressToString(reinterpret_cast<const sockaddr&>(out)), "127.0.0.1");
    closeSocket(udp.socket);
    EXPECT_TRUE(isLocalAddress("127.0.0.1"));
    EXPECT_FALSE(isLocalAddress("127.0.0.2"));
    EXPECT_EQ(resolveHostName("localhost").second, "127.0.0.1");
}

} // namespace
