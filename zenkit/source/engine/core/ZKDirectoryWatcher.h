#pragma once

#include "core/ZKBroadcaster.h"
#include "core/ZKFile.h"

#include <memory>

namespace zk {

class DirectoryWatcherListener
{
public:
    virtual void directoryUpdated(const File& directory) = 0;
    virtual ~DirectoryWatcherListener() = default;
};

// Tells its listeners, from its own thread, that entries of one directory were added, removed or
// renamed, once the directory has been quiet for the settle interval. Subdirectories and changes
// inside existing files are not watched.
class DirectoryWatcher : public Broadcaster<DirectoryWatcherListener, 64, 64>
{
public:
    DirectoryWatcher(const File& directory, int intervalMs);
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
class DirectoryWatcherLinux
{
public:
    DirectoryWatcherLinux() = default;
    ~DirectoryWatcherLinux() { invalidate(); }

    DirectoryWatcherLinux(const DirectoryWatcherLinux&) = delete;
    DirectoryWatcherLinux& operator=(const DirectoryWatcherLinux&) = delete;

    // Null when the directory cannot be watched.
    static std::unique_ptr<DirectoryWatcherLinux> allocWatcherWithPath(const std::string& path);
    bool startMonitoringDirectory(const std::string& path);
    // Never blocks; true when entries changed since the last poll (pending notices are drained).
    bool pollDirectoryChange();
    void invalidate();

private:
    int fileHandle = -1;   // the watch
    int notifyHandle = -1; // the inotify instance
};

} // namespace zk
