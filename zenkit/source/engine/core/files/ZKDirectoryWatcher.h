#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/files/ZKFile.h"
#include "core/threads/ZKThread.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

class DirectoryWatcherListener
{
public:
    virtual void directoryUpdated(const File& directory) = 0;
    virtual ~DirectoryWatcherListener() = default;
};

// What the watcher thread needs of the platform: a watch on one directory's entries and its
// pauses. The standard one watches through the kernel (DirectoryWatcherLinux) and pauses with the
// thread's interruptible wait; tests pass their own.
class DirectoryWatcherPlatform
{
public:
    class Watch
    {
    public:
        virtual ~Watch() = default;
        // Never blocks; true when entries changed since the last poll.
        virtual bool pollDirectoryChange() = 0;
    };

    virtual ~DirectoryWatcherPlatform() = default;
    // Null when the directory cannot be watched. Called on the thread that constructs or
    // re-targets the watcher, before its own thread starts.
    virtual std::unique_ptr<Watch> watch(const std::string& path);
    // Waits about ms on the watcher thread; a stop request ends the wait early.
    virtual void pause(Thread& thread, uint32_t ms);

    static DirectoryWatcherPlatform& standard();
};

// Tells its listeners, from its own thread, that entries of one directory were added, removed or
// renamed, once the directory has been quiet for the settle interval. Subdirectories and changes
// inside existing files are not watched. The watch is in place when the constructor (or
// reTarget) returns, so every change after that is reported.
class DirectoryWatcher : public Broadcaster<DirectoryWatcherListener, 64, 64>
{
public:
    // How often the idle thread looks for a change, and the shortest settle interval.
    static constexpr uint32_t kIdlePollMs = 100;
    static constexpr int kMinSettleMs = 100;

    DirectoryWatcher(const File& directory, int intervalMs,
                     DirectoryWatcherPlatform& platform = DirectoryWatcherPlatform::standard());
    ~DirectoryWatcher();

    const File& getDirectory() const { return directory; }
    // Restarts the watch on another directory; false (and nothing changes) for the same one.
    bool reTarget(const File& newDirectory);
    void callListenersInternal();
    int getSettleIntervalMs() const;

    class Pimpl;

private:
    File directory;
    std::unique_ptr<Pimpl> pimpl;
};

// The kernel side: an inotify watch on the directory's entries.
class DirectoryWatcherLinux : public DirectoryWatcherPlatform::Watch
{
public:
    DirectoryWatcherLinux() = default;
    ~DirectoryWatcherLinux() override { invalidate(); }

    DirectoryWatcherLinux(const DirectoryWatcherLinux&) = delete;
    DirectoryWatcherLinux& operator=(const DirectoryWatcherLinux&) = delete;

    // Null when the directory cannot be watched.
    static std::unique_ptr<DirectoryWatcherLinux> allocWatcherWithPath(const std::string& path);
    bool startMonitoringDirectory(const std::string& path);
    // Never blocks; true when entries changed since the last poll (pending notices are drained).
    bool pollDirectoryChange() override;
    void invalidate();

private:
    int fileHandle = -1;   // the watch
    int notifyHandle = -1; // the inotify instance
};

} // namespace zk
