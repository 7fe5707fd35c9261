#include "video/sources/ZKVideoSourceDataDriver.h"

#include "core/threads/ZKScopedLock.h"

namespace zk {

VideoSourceDataDriver::VideoSourceDataDriver() : Thread("DataDriver")
{
    startThread(5);
}

VideoSourceDataDriver::~VideoSourceDataDriver()
{
    // run() touches the lock, a member of this class: the thread must end before it goes.
    stopThreadNow();
}

void VideoSourceDataDriver::addSource(VideoSource* source)
{
    bool first = false;
    {
        ScopedLockT<CriticalSection> hold(lock);
        first = sources.empty();
        sources.insert(source);
    }
    // The thread sleeps while nothing is registered; the wake event stays set until it waits.
    if (first)
        notify();
}

void VideoSourceDataDriver::removeSource(VideoSource* source)
{
    ScopedLockT<CriticalSection> hold(lock);
    sources.erase(source);
}

bool VideoSourceDataDriver::updateVideo()
{
    ScopedLockT<CriticalSection> hold(lock);
    return !sources.empty();
}

void VideoSourceDataDriver::run()
{
    while (!threadShouldStop())
    {
        bool idle = false;
        {
            ScopedLockT<CriticalSection> hold(lock);
            idle = sources.empty();
        }
        // With no source registered there is nothing to feed: an idle program should not wake
        // 200 times a second. wait() wakes at once on a stop request or a first registration.
        if (idle)
            wait();
        else
            wait(5);
    }
}

} // namespace zk
