/*
 * Receives kernel uevents over a netlink socket and delivers them, parsed and in batches, to a
 * callback. create() opens and binds the socket and hands it to a Pimpl, whose thread waits for
 * data, drains what is pending, parses each message and makes one call per batch. Destroying the
 * monitor stops the thread and then closes the socket.
 */
#include "core/devices/ZKUeventMonitor.h"

#include "core/threads/ZKThread.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zk {

class UeventMonitor::Pimpl : public Thread
{
public:
    Pimpl(int fd, Callback cb) : Thread("Device notices"), socketFd(fd), callback(std::move(cb)) {}
    ~Pimpl() override
    {
        // The thread must be stopped before the close, since run() still uses the descriptor and
        // its number could be reused.
        stopThreadNow();
        ::close(socketFd);
    }

    void run() override
    {
        std::vector<char> buffer(16384);
        while (!threadShouldStop())
        {
            // A timeout and an error both lead back to the stop check.
            pollfd p{ socketFd, POLLIN, 0 };
            // Short waits keep the stop cooperative.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            std::vector<Notice> batch;
            for (;;)
            {
                // Set up anew for each message, because recvmsg overwrites the name length and the
                // flags.
                sockaddr_nl sender{};
                iovec io{ buffer.data(), buffer.size() };
                msghdr msg{};
                msg.msg_name = &sender;
                msg.msg_namelen = sizeof sender;
                msg.msg_iov = &io;
                msg.msg_iovlen = 1;
                const ssize_t n = ::recvmsg(socketFd, &msg, MSG_DONTWAIT);
                if (n < 0 && errno == EINTR)
                    continue;
                // With MSG_DONTWAIT an empty queue gives an error, which ends the batch.
                if (n <= 0)
                    break;
                // Only the kernel's own notices; truncated ones are dropped.
                if (sender.nl_pid != 0 || (msg.msg_flags & MSG_TRUNC))
                    continue;
                batch.push_back(parse(buffer.data(), static_cast<size_t>(n)));
            }
            if (!batch.empty() && callback)
                callback(batch);
        }
    }

private:
    int socketFd;
    Callback callback;
};

UeventMonitor::UeventMonitor(std::unique_ptr<Pimpl> p) : pimpl(std::move(p)) {}

UeventMonitor::~UeventMonitor() = default;

std::unique_ptr<UeventMonitor> UeventMonitor::create(Callback callback)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return nullptr;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's broadcast group
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return nullptr;
    }
    auto pimpl = std::make_unique<Pimpl>(fd, std::move(callback));
    // The Pimpl already owns the socket here, so returning null closes it as well.
    if (!pimpl->startThread(5))
        return nullptr;
    return std::unique_ptr<UeventMonitor>(new UeventMonitor(std::move(pimpl)));
}

UeventMonitor::Notice UeventMonitor::parse(const char* data, size_t size)
{
    Notice notice;
    size_t i = 0;
    while (i < size)
    {
        // A last field without a terminator runs to the end of the data; i then passes size and
        // the loop ends.
        const void* end = std::memchr(data + i, '\0', size - i);
        const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - (data + i)) : size - i;
        const std::string field(data + i, length);
        const size_t eq = field.find('=');
        // The leading "add@/devices/x" has no equals sign and is dropped. "KEY=a=b" splits at the
        // first one into KEY and "a=b"; a repeated key keeps its last value.
        if (eq != std::string::npos && eq > 0)
            notice[field.substr(0, eq)] = field.substr(eq + 1);
        i += length + 1;
    }
    return notice;
}

} // namespace zk
