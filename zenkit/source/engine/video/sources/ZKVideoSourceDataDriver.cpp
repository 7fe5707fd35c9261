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
    ScopedLockT<CriticalSection> hold(lock);
    sources.insert(source);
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
        {
            ScopedLockT<CriticalSection> hold(lock);
        }
        // wait() wakes at once on a stop request, so destruction never waits out a sleep.
        wait(5);
    }
}

} // namespace zk
