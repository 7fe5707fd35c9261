// The transfer layer's address rule against hostile addresses and redirects: a listener on a
// second loopback address (127.0.0.2, which the rule does not name) stands for another host and
// counts every connection that reaches it.

#include "qn/update/QNHttpTransfer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A listening socket on address:0 that nothing answers; accepted() takes what has arrived.
class Listener
{
public:
    explicit Listener(const char* address)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        if (fd < 0 || ::inet_pton(AF_INET, address, &where.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 || ::listen(fd, 64) != 0)
        {
            why = std::string("cannot listen on ") + address + ": " + std::strerror(errno);
            return;
        }
        socklen_t size = sizeof(where);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
        port = ntohs(where.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Connections made so far (a client's connect completes into the queue before it returns).
    int accepted()
    {
        for (;;)
        {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return count;
            ::close(client);
            ++count;
        }
    }

    int fd = -1;
    int port = 0;
    int count = 0;
    std::string why;
};

// A loopback server on 127.0.0.1 that answers every request with the same bytes, on a thread of
// its own that a pipe ends.
class AnswerServer
{
public:
    explicit AnswerServer(std::function<std::string(const std::string& path)> answerFor)
        : answer(std::move(answerFor)), listener("127.0.0.1")
    {
        if (!listener.why.empty() || ::pipe2(wake, O_CLOEXEC) != 0)
            return;
        thread = std::thread([this] { serve(); });
    }
    ~AnswerServer()
    {
        if (thread.joinable())
        {
            const char byte = 0;
            (void)!::write(wake[1], &byte, 1);
            thread.join();
        }
        for (int end : wake)
            if (end >= 0)
                ::close(end);
    }

    bool ready() const { return thread.joinable(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(listener.port); }
    // The request lines' paths, and the whole requests, in the order they came.
    std::vector<std::string> paths()
    {
        std::lock_guard<std::mutex> hold(lock);
        return seenPaths;
    }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }

private:
    void serve()
    {
        for (;;)
        {
            pollfd waits[2] = { { listener.fd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            if (waits[1].revents)
                return;
            const int client = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
            {
                pollfd readable{ client, POLLIN, 0 };
                if (::poll(&readable, 1, 30000) <= 0)
                    break;
                const ssize_t n = ::read(client, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            const size_t start = request.find(' ');
            const size_t end = request.find(' ', start + 1);
            const std::string path =
                start == std::string::npos || end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
            {
                std::lock_guard<std::mutex> hold(lock);
                seenPaths.push_back(path);
                seen.push_back(request);
            }
            const std::string reply = answer(path);
            (void)!::write(client, reply.data(), reply.size());
            ::close(client);
        }
    }

    std::function<std::string(const std::string&)> answer;
    Listener listener;
    int wake[2] = { -1, -1 };
    std::thread thread;
    std::mutex lock;
    std::vector<std::string> seenPaths, seen;
};

std::string redirectTo(const std::string& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string okWith(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// The rule alone, for addresses a test must never send a byte to (other hosts, DNS names).
TEST(HttpTransferAddress, OnlyHttpsOrLoopbackHttpAsCurlReadsIt)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://u.example/feed.xml", true },
        { "HTTPS://u.example/", true },
        { "http://127.0.0.1:8080/feed", true },
        { "http://127.0.0.1", true },
        { "http://LOCALHOST/feed", true },
        { "http://[::1]:99/", true },
        { "http://127.0.0.1/a@b", true }, // an "@" in the path is no user part
        // A user part: curl connects to the host after the "@".
        { "http://localhost:80@evil.example/", false },
        { "http://127.0.0.1:x@192.0.2.2:8099/", false },
        { "http://[::1]:1@evil.example/", false },
        { "http://127.0.0.1@u.example/", false },
        { "http://@127.0.0.1/", false },
        { "https://user:secret@u.example/", false },
        { "https://user@u.example/", false },
        // Other hosts, and loopback spellings curl rewrites before it connects.
        { "http://localhost.evil.example/", false },
        { "http://127.0.0.1.u.example/", false },
        { "http://localhostx/", false },
        { "http://127.1/", false },
        { "http://0x7f000001/", false },
        { "http://2130706433/", false },
        { "http://0177.0.0.1/", false },
        { "http://127.0.0.2/", false },
        { "http://[::ffff:192.0.2.2]/", false },
        { "http://[::ffff:127.0.0.1]/", false },
        { "http://[0:0:0:0:0:0:0:1]/", false },
        { "http://u.example/feed.xml", false },
        // Not http(s), or no address at all.
        { "ftp://127.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "http:/127.0.0.1/", false },
        { "http:///127.0.0.1/", false },
        { "http://127.0.0.1\\@u.example/", false },
        { "http://127.0.0.1 /", false },
        { "http://127.0.0.1/\r\nHost: u.example", false },
        { "https://", false },
        { "127.0.0.1/", false },
        { "", false },
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(qn::HttpTransfer::isAllowedAddress(url), allowed) << url;
}

class HttpTransferOtherHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!other.why.empty())
            GTEST_SKIP() << other.why << " (the second loopback address stands for another host)";
    }

    std::string otherHost() const { return "127.0.0.2:" + std::to_string(other.port); }

    // Each way out of the layer: a GET, the crash sender's POST and the footage client's request
    // with redirects.
    std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> ways() const
    {
        qn::HttpTransfer::Limits limits;
        limits.timeout = 30s;
        return {
            { "get",
              [limits](const std::string& url) {
                  const auto result = qn::HttpTransfer::get(url, limits);
                  return result.ok ? std::string() : result.error;
              } },
            { "post",
              [limits](const std::string& url) {
                  const auto result = qn::HttpTransfer::post(url, { { "attachment", "zip", "a.zip", "" } }, limits);
                  return result.ok ? std::string() : result.error;
              } },
            { "perform",
              [](const std::string& url) {
                  qn::HttpTransfer::Request request;
                  request.url = url;
                  request.maxRedirects = 5;
                  request.headers = { "Cookie: PHPSESSID=abc" };
                  request.totalTimeout = 30s;
                  const auto response = qn::HttpTransfer::perform(request);
                  return response.ok ? std::string() : response.error;
              } },
        };
    }

    Listener other{ "127.0.0.2" };
};

TEST_F(HttpTransferOtherHost, SmuggledAddressesAreRefusedBeforeAnyConnection)
{
    const std::string host = otherHost();
    const std::string port = std::to_string(other.port);
    const std::vector<std::string> cases = {
        "http://localhost:80@" + host + "/",
        "http://127.0.0.1:x@" + host + "/feed",
        "http://[::1]:1@" + host + "/",
        "http://127.0.0.1@" + host + "/",
        "http://127.0.0.1:" + port + "@" + host + "/",
        "http://" + host + "/",
        "http://127.2:" + port + "/",
        "http://0x7f000002:" + port + "/",
        "http://2130706434:" + port + "/",
        "http://[::ffff:127.0.0.2]:" + port + "/",
    };
    for (const auto& [way, send] : ways())
        for (const std::string& url : cases)
        {
            SCOPED_TRACE(std::string(way) + " " + url);
            EXPECT_NE(send(url), "");
            EXPECT_EQ(other.accepted(), 0);
        }
    // The listener counts what reaches it: a connection of the test's own arrives.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(other.port));
    ::inet_pton(AF_INET, "127.0.0.2", &where.sin_addr);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0) << std::strerror(errno);
    EXPECT_EQ(other.accepted(), 1);
    ::close(client);
}

TEST_F(HttpTransferOtherHost, RedirectsAreFollowedOnlyToAllowedAddresses)
{
    const std::string host = otherHost();
    struct Case
    {
        std::string location;
        bool followed;
    };
    const Case cases[] = {
        { "http://" + host + "/stolen", false },
        { "http://localhost:80@" + host + "/", false },
        { "http://0x7f000002:" + std::to_string(other.port) + "/", false },
        { "file:///etc/passwd", false },
        { "ftp://127.0.0.1/x", false },
        { "https://" + host + "/", false }, // the scheme stays what the request's was
        { "/final", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.location);
        AnswerServer server([&](const std::string& path) {
            return path == "/final" ? okWith("arrived") : redirectTo(c.location);
        });
        ASSERT_TRUE(server.ready()) << "no loopback server";
        qn::HttpTransfer::Request request;
        request.url = server.base() + "/start";
        request.maxRedirects = 5;
        request.totalTimeout = 30s;
        const qn::HttpTransfer::Response response = qn::HttpTransfer::perform(request);
        EXPECT_EQ(response.ok, c.followed) << response.error;
        EXPECT_EQ(response.body, c.followed ? "arrived" : "");
        if (!c.followed)
        {
            EXPECT_NE(response.error.find("redirect"), std::string::npos) << response.error;
        }
        EXPECT_EQ(other.accepted(), 0);
        const std::vector<std::string> asked =
            c.followed ? std::vector<std::string>{ "/start", "/final" } : std::vector<std::string>{ "/start" };
        EXPECT_EQ(server.paths(), asked);
    }
}

// Cookie and credential lines of the request go to its own host and port only.
TEST(HttpTransferRedirect, CredentialLinesStayWithTheirOrigin)
{
    AnswerServer second([](const std::string&) { return okWith("second"); });
    AnswerServer first([&](const std::string& path) {
        return path == "/same" ? okWith("first") : redirectTo(path == "/away" ? second.base() + "/x" : "/same");
    });
    ASSERT_TRUE(first.ready() && second.ready()) << "no loopback servers";
    for (const char* path : { "/here", "/away" })
    {
        SCOPED_TRACE(path);
        qn::HttpTransfer::Request request;
        request.url = first.base() + path;
        request.maxRedirects = 1;
        request.headers = { "Cookie: PHPSESSID=abc", "Authorization: Basic dTpw", "Accept: */*" };
        request.totalTimeout = 30s;
        const auto response = qn::HttpTransfer::perform(request);
        ASSERT_TRUE(response.ok) << response.error;
        EXPECT_EQ(response.body, std::string(path) == "/here" ? "first" : "second");
    }
    EXPECT_EQ(first.paths(), (std::vector<std::string>{ "/here", "/same", "/away" }));
    EXPECT_EQ(second.paths(), (std::vector<std::string>{ "/x" }));
    const auto has = [](const std::string& request, const char* line) {
        return request.find(std::string("\r\n") + line + "\r\n") != std::string::npos;
    };
    for (const std::string& request : first.requests())
    {
        EXPECT_TRUE(has(request, "Cookie: PHPSESSID=abc")) << request;
        EXPECT_TRUE(has(request, "Authorization: Basic dTpw")) << request;
    }
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_FALSE(has(second.requests()[0], "Cookie: PHPSESSID=abc")) << second.requests()[0];
    EXPECT_FALSE(has(second.requests()[0], "Authorization: Basic dTpw")) << second.requests()[0];
    EXPECT_TRUE(has(second.requests()[0], "Accept: */*")) << second.requests()[0];
}

} // namespace
