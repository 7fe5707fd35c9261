#include "core/files/ZKDirectoryWatcher.h"

#include "core/threads/ZKThread.h"

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace zk {

std::unique_ptr<DirectoryWatcherLinux> DirectoryWatcherLinux::allocWatcherWithPath(const std::string& path)
{
    if (path.empty())
        return nullptr;
    auto watcher = std::make_unique<DirectoryWatcherLinux>();
    if (!watcher->startMonitoringDirectory(path))
        return nullptr;
    return watcher;
}

bool DirectoryWatcherLinux::startMonitoringDirectory(const std::string& path)
{
    if (fileHandle >= 0 || notifyHandle >= 0)
        return false;
    notifyHandle = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifyHandle < 0)
        return false;
    // Entries added, removed or renamed; not writes into existing files.
    fileHandle = ::inotify_add_watch(notifyHandle, path.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
    if (fileHandle < 0)
    {
        invalidate();
        return false;
    }
    return true;
}

bool DirectoryWatcherLinux::pollDirectoryChange()
{
    if (notifyHandle < 0)
        return false;
    // Read everything pending: a burst counts as one change, as a clear-on-read event would.
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;)
    {
        const ssize_t n = ::read(notifyHandle, buffer, sizeof buffer);
        if (n > 0)
        {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return changed;
}

void DirectoryWatcherLinux::invalidate()
{
    if (notifyHandle >= 0)
    {
        if (fileHandle >= 0)
            ::inotify_rm_watch(notifyHandle, fileHandle);
        ::close(notifyHandle);
    }
    notifyHandle = -1;
    fileHandle = -1;
}

std::unique_ptr<DirectoryWatcherPlatform::Watch> DirectoryWatcherPlatform::watch(const std::string& path)
{
    return DirectoryWatcherLinux::allocWatcherWithPath(path);
}

void DirectoryWatcherPlatform::pause(Thread& thread, uint32_t ms)
{
    thread.wait(ms);
}

DirectoryWatcherPlatform& DirectoryWatcherPlatform::standard()
{
    static DirectoryWatcherPlatform platform;
    return platform;
}

class DirectoryWatcher::Pimpl : public Thread
{
public:
    Pimpl(DirectoryWatcher& w, int ms, DirectoryWatcherPlatform& p)
        : Thread("DirectoryWatcher: " + w.getDirectory().getFileName()), watcher(w), platform(p),
          intervalMs(std::max(ms, kMinSettleMs))
    {
    }

    ~Pimpl() override { stopThreadNow(); }

    // Makes the watch on the calling thread and then starts the thread: a change made once the
    // caller goes on is always seen, however late the thread gets to run.
    bool start()
    {
        watch.reset();
        const File& directory = watcher.getDirectory();
        if (directory.exists())
            watch = platform.watch(directory.getFullPath());
        return startThread(5);
    }

    void run() override
    {
        // Taken over by the thread; start() makes the next one once the thread has ended.
        const std::unique_ptr<DirectoryWatcherPlatform::Watch> watching = std::move(watch);
        if (!watching)
            return;
        const File directory = watcher.getDirectory();
        while (!threadShouldStop())
        {
            if (!watching->pollDirectoryChange())
            {
                platform.pause(*this, kIdlePollMs);
                continue;
            }
            // Wait until a whole interval passes without a further change.
            bool changedAgain = true;
            while (changedAgain)
            {
                platform.pause(*this, static_cast<uint32_t>(intervalMs));
                if (threadShouldStop())
                    return;
                changedAgain = watching->pollDirectoryChange();
            }
            watcher.callListeners(&DirectoryWatcherListener::directoryUpdated, directory, CallType::standard);
        }
    }

private:
    DirectoryWatcher& watcher;
    DirectoryWatcherPlatform& platform;
    // Made by start() on the caller's thread, before the thread exists.
    std::unique_ptr<DirectoryWatcherPlatform::Watch> watch;

public:
    const int intervalMs;
};

DirectoryWatcher::DirectoryWatcher(const File& dir, int intervalMs, DirectoryWatcherPlatform& platform)
    : directory(dir), pimpl(std::make_unique<Pimpl>(*this, intervalMs, platform))
{
    pimpl->start();
}

DirectoryWatcher::~DirectoryWatcher()
{
    pimpl.reset();
}

bool DirectoryWatcher::reTarget(const File& newDirectory)
{
    if (newDirectory == directory)
        return false;
    pimpl->stopThreadNow();
    directory = newDirectory;
    pimpl->setThreadName("DirectoryWatcher: " + directory.getFileName());
    return pimpl->start();
}

int DirectoryWatcher::getSettleIntervalMs() const
{
    return pimpl->intervalMs;
}

void DirectoryWatcher::callListenersInternal()
{
    callListeners(&DirectoryWatcherListener::directoryUpdated, directory, CallType::standard);
}

} // namespace zk
