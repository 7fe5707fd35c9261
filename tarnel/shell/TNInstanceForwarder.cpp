/*
 * Passes a later process's command line to the running instance over a Unix stream socket, one
 * length-prefixed frame per connection. The sender joins its arguments into one text, frames it,
 * connects, sends, and takes the peer's close as the receipt. The listener binds in listen; start
 * then runs a thread that polls the socket and a wake pipe, checks the peer's user, rebuilds the
 * frame and queues the text to the message thread. stop wakes and joins that thread before it
 * closes the descriptors the thread polls.
 */
#include "tarnel/shell/TNInstanceForwarder.h"

#include "core/ZKLogger.h"
#include "core/text/ZKUnicode.h"

#include <juce_events/juce_events.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tarnel {

namespace forwarding {

// An empty result means too long and nothing else: an empty text still gives a frame of four
// header bytes.
std::string encodeFrame(std::string_view text)
{
    if (text.size() > kMaxTextBytes)
        return {};
    std::string frame(kHeaderBytes, '\0');
    const uint32_t size = uint32_t(text.size());
    // The shifts run 24, 16, 8, 0, so a size of 300 (0x12C) is written as 00 00 01 2C whatever the
    // host's byte order.
    for (size_t i = 0; i < kHeaderBytes; ++i)
        frame[i] = char((size >> (8 * (kHeaderBytes - 1 - i))) & 0xFF);
    frame.append(text.data(), text.size());
    return frame;
}

// The state is kept between calls, so a frame may arrive split at any point, even inside its
// length.
FrameReader::State FrameReader::feed(const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (current == State::needMore && size > 0)
    {
        if (headerBytes < kHeaderBytes)
        {
            header[headerBytes++] = *bytes++;
            --size;
            if (headerBytes < kHeaderBytes)
                continue;
            length = 0;
            for (unsigned char byte : header)
                length = (length << 8) | byte;
            // Tested before the reserve, so a header alone can't make this process allocate more
            // than kMaxTextBytes.
            if (length > kMaxTextBytes)
            {
                current = State::tooLong;
                break;
            }
            buffer.reserve(length);
        }
        // Takes no more than the frame still lacks: with a length of 10 and 7 bytes held, a chunk
        // of 5 gives 3, and the loop ends with 2 left unread.
        const size_t take = std::min(size, length - buffer.size());
        buffer.append(reinterpret_cast<const char*>(bytes), take);
        bytes += take;
        size -= take;
        if (buffer.size() == length)
            current = State::complete;
    }
    // A header of length 0 completes at once, with no byte after it.
    if (current == State::needMore && headerBytes == kHeaderBytes && length == 0)
        current = State::complete;
    return current;
}

std::string_view FrameReader::text() const
{
    // The view points into the reader's own buffer, so it must not outlive the reader.
    return current == State::complete ? std::string_view(buffer) : std::string_view();
}

juce::String textOf(std::string_view bytes, bool* mended)
{
    const bool wellFormed = zk::isWellFormedUtf8(bytes.data(), bytes.size());
    if (mended)
        *mended = !wellFormed;
    // A frame is at most 64 KB: mended, each bad byte becomes three, still far below INT_MAX.
    const std::string text = wellFormed ? std::string(bytes) : zk::toWellFormedUtf8(bytes.data(), bytes.size());
    // JUCE's strings end at a NUL.
    const size_t end = std::min(text.find('\0'), text.size());
    return juce::String::fromUTF8(text.data(), int(end));
}

} // namespace forwarding

juce::StringArray withAbsolutePaths(const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    juce::StringArray out;
    for (const juce::String& argument : arguments)
    {
        // Options, quoted text and links pass through unchanged, as does a name that matches
        // nothing in the working directory. With /home/u as that directory, clip.mov becomes
        // /home/u/clip.mov only when something exists there.
        if (argument.isNotEmpty() && !argument.startsWithChar('-') && !argument.containsChar('"') &&
            !argument.contains("kestrova:") && !juce::File::isAbsolutePath(argument) && workingDirectory.isDirectory())
        {
            const juce::File file = workingDirectory.getChildFile(argument);
            if (file.exists())
            {
                out.add(file.getFullPathName());
                continue;
            }
        }
        out.add(argument);
    }
    return out;
}

juce::String forwardedCommandLine(const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    // The arguments --path and "my clip.mov" become one text in which only the second is quoted;
    // one that already has its quotes doesn't get a second pair.
    juce::String text;
    for (const juce::String& argument : withAbsolutePaths(arguments, workingDirectory))
        text << (argument.containsChar(' ') && !argument.isQuotedString() ? argument.quoted('"') : argument) << ' ';
    return text.trim();
}

bool isPrivateFolder(const std::string& folder)
{
    // lstat describes a link itself, not its target, so a link to a folder fails the S_ISDIR test.
    // The mask 07777 takes in the setuid, setgid and sticky bits too: 01700 is refused just as
    // 0755 is.
    struct stat status{};
    if (::lstat(folder.c_str(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 07777) == 0700;
}

std::string instanceSocketPath()
{
    constexpr const char* name = "tarnel.socket";
    std::string folder;
    // A variable that is set but empty counts as unset, here and for TMPDIR below.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    {
        folder = runtime;
    }
    else
    {
        const char* temporary = std::getenv("TMPDIR");
        folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/tarnel-" + std::to_string(::getuid());
        // Made ours with mode 0700, or found so; anything else there (another user's folder, a
        // link, a wider mode) could let another user in: refused.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
        if (!isPrivateFolder(folder))
            return {};
    }
    std::string path = folder + "/" + name;
    // The limit leaves room for the closing NUL: Linux gives sun_path 108 bytes, so 107 is the
    // longest path that passes.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return {};
    return path;
}

namespace {

using Clock = std::chrono::steady_clock;

bool addressOf(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// The user at the other end of a connected socket, or -1.
long long peerUser(int fd)
{
    // The kernel supplies these credentials itself; they don't depend on anything the peer writes
    // to the socket.
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
        return -1;
    return credentials.uid;
}

int remainingMs(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // A deadline already passed gives 0, which makes poll return at once; a negative timeout would
    // make it wait without end.
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

void warn(const char* text)
{
    zk::Logger::Instance().Print(zk::WARNING, text);
}

} // namespace

ForwardResult forwardToRunningInstance(const std::string& socketPath, std::string_view text)
{
    sockaddr_un address{};
    if (!addressOf(socketPath, address))
        return ForwardResult::noInstance;
    const std::string frame = forwarding::encodeFrame(text);
    if (frame.empty())
        return ForwardResult::failed;
    // Non-blocking from the start: a local connect to a listener whose backlog is full would
    // otherwise wait until that instance accepts, for ever if it never does.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return ForwardResult::noInstance;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{ fd };
    // ENOENT means no socket file and ECONNREFUSED a file nobody listens at. Any other error, such
    // as EAGAIN from a full backlog, may come from a live instance, so it isn't reported as
    // noInstance.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return errno == ENOENT || errno == ECONNREFUSED ? ForwardResult::noInstance : ForwardResult::failed;
    // The text may hold a session id: it goes to a process of this user only.
    if (peerUser(fd) != (long long)::getuid())
        return ForwardResult::failed;
    // One deadline covers both the sending and the wait for the peer's close, so partial progress
    // doesn't extend it.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(forwarding::kFrameTimeoutMs);
    size_t sent = 0;
    while (sent < frame.size())
    {
        // MSG_NOSIGNAL turns a peer that closed early into an EPIPE error; without it SIGPIPE
        // would by default end this process.
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd wait{ fd, POLLOUT, 0 };
            if (::poll(&wait, 1, remainingMs(end)) > 0)
                continue;
        }
        return ForwardResult::failed;
    }
    // The running instance closes once it has the whole frame.
    ::shutdown(fd, SHUT_WR);
    for (;;)
    {
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 0)
            return ForwardResult::sent;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd wait{ fd, POLLIN, 0 };
            if (::poll(&wait, 1, remainingMs(end)) > 0)
                continue;
            // Taken by the kernel for a peer busy elsewhere: it reads the frame when it can.
            return ForwardResult::sent;
        }
        // Linux resets the connection when a Unix socket is closed with data still unread, so
        // ECONNRESET shows that the peer dropped the frame before reading it through.
        return n < 0 && errno == ECONNRESET ? ForwardResult::failed : ForwardResult::sent;
    }
}

// The receiver, shared with the deliveries queued to the message thread: `stop` empties it, so a
// delivery that comes after finds nobody.
struct InstanceListener::Delivery
{
    std::mutex lock;
    Receiver receiver;
};

InstanceListener::InstanceListener(uid_t user) : allowedUser(user), delivery(std::make_shared<Delivery>()) {}

InstanceListener::~InstanceListener()
{
    stop();
}

bool InstanceListener::listen(const std::string& socketPath)
{
    if (listenFd >= 0)
        return false;
    sockaddr_un address{};
    if (!addressOf(socketPath, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Also records that the socket file is ours: the failure branch below unlinks the path only
    // when this call bound it.
    bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (!bound && errno == EADDRINUSE)
    {
        // Left by an instance that ended without removing it: only a socket nobody answers at goes.
        // A full backlog (EAGAIN) is a live instance, not a stale socket.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // errno is read straight after the failed connect, before closing the probe can change it.
        const bool stale =
            probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
            errno == ECONNREFUSED;
        if (probe >= 0)
            ::close(probe);
        struct stat status{};
        // connect also answers ECONNREFUSED for a path that is no socket, so the type is checked
        // first and an ordinary file or a link stays where it is.
        if (stale && ::lstat(socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            ::unlink(socketPath.c_str()) == 0)
            bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    // The pipe is made last, so a failure at any of these steps leaves no pipe to close.
    if (!bound || ::listen(fd, 16) != 0 || ::pipe2(wakeFds, O_CLOEXEC) != 0)
    {
        if (bound)
            ::unlink(socketPath.c_str());
        ::close(fd);
        return false;
    }
    listenFd = fd;
    path = socketPath;
    return true;
}

void InstanceListener::start(Receiver receiver)
{
    // Does nothing before a successful listen or while a thread already exists; the receiver
    // passed then is not stored.
    if (listenFd < 0 || thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(delivery->lock);
        delivery->receiver = std::move(receiver);
    }
    thread = std::thread([this] { run(); });
}

void InstanceListener::stop()
{
    if (thread.joinable())
    {
        // Nobody reads this byte, so the pipe stays readable: it ends the poll in serve, and then
        // the next one in run as well.
        const char byte = 0;
        while (::write(wakeFds[1], &byte, 1) < 0 && errno == EINTR)
        {
        }
        // Joined before the descriptors close, since the thread polls them until it ends and a
        // closed number could be handed to another file.
        thread.join();
    }
    {
        // A queued delivery that runs later copies an empty receiver and does nothing; one that
        // has already made its copy still calls it.
        std::lock_guard<std::mutex> hold(delivery->lock);
        delivery->receiver = nullptr;
    }
    if (listenFd >= 0)
    {
        ::close(listenFd);
        listenFd = -1;
        ::unlink(path.c_str());
    }
    for (int& fd : wakeFds)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void InstanceListener::run()
{
    for (;;)
    {
        pollfd waits[2] = { { wakeFds[0], POLLIN, 0 }, { listenFd, POLLIN, 0 } };
        if (::poll(waits, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listening socket, so a stop wins over connections still waiting.
        if (waits[0].revents != 0)
            return;
        if ((waits[1].revents & POLLIN) == 0)
            continue;
        // Non-blocking, so a recv that finds no data gives EAGAIN and goes back to the poll, where
        // the deadline and the wake pipe still count.
        const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            continue;
        serve(connection);
        ::close(connection);
    }
}

void InstanceListener::serve(int connection)
{
    if (peerUser(connection) != (long long)allowedUser)
    {
        warn("Dropped a connection to the instance socket from another user");
        return;
    }
    forwarding::FrameReader reader;
    // Set once for the whole frame. Connections are served one after another, so this also bounds
    // how long a stalled peer holds up the next.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(forwarding::kFrameTimeoutMs);
    char chunk[4096];
    while (reader.state() == forwarding::FrameReader::State::needMore)
    {
        pollfd waits[2] = { { wakeFds[0], POLLIN, 0 }, { connection, POLLIN, 0 } };
        const int ready = ::poll(waits, 2, remainingMs(end));
        if (ready < 0 && errno == EINTR)
            continue;
        if (waits[0].revents != 0 && ready > 0)
            return;
        if (ready == 0)
        {
            warn("Dropped a forwarded command line that stalled before its end");
            return;
        }
        if (ready < 0)
            return;
        const ssize_t n = ::recv(connection, chunk, sizeof(chunk), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
        {
            warn("Dropped a forwarded command line that ended short of its length");
            return;
        }
        reader.feed(chunk, size_t(n));
    }
    if (reader.state() == forwarding::FrameReader::State::tooLong)
    {
        warn("Dropped a forwarded command line longer than 64 KB");
        return;
    }
    bool mended = false;
    juce::String text = forwarding::textOf(reader.text(), &mended);
    if (mended)
        warn("A forwarded command line was not well-formed UTF-8: its bad bytes were replaced");
    // Weak, so a delivery still queued when the listener is destroyed finds nothing to lock and
    // drops its text.
    std::weak_ptr<Delivery> target = delivery;
    juce::MessageManager::callAsync([target, text = std::move(text)] {
        if (const std::shared_ptr<Delivery> d = target.lock())
        {
            // Copied out so that the call runs without the lock: a receiver that calls stop would
            // otherwise block on a mutex its own thread holds.
            Receiver receiver;
            {
                std::lock_guard<std::mutex> hold(d->lock);
                receiver = d->receiver;
            }
            if (receiver)
                receiver(text);
        }
    });
}

} // namespace tarnel
