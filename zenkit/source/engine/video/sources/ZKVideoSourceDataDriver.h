#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKThread.h"

#include <set>

namespace zk {

class VideoSource;

// The registry of reader sources that want frames fed outside the render thread, with the thread
// "DataDriver" meant to feed them. The thread does no per-source work: while a source is
// registered it passes through the registry lock every 5 ms, so registering never waits on
// decoding; with none it sleeps until one registers. Sources are never dereferenced here. Runs
// from construction to destruction.
class VideoSourceDataDriver : public Thread
{
public:
    // Starts the thread at priority 5.
    VideoSourceDataDriver();
    // Stops the thread (cooperatively) without touching the sources still registered.
    ~VideoSourceDataDriver() override;

    // A source already present stays once; removing an absent one is ignored.
    void addSource(VideoSource* source);
    void removeSource(VideoSource* source);
    // True when at least one source is registered.
    bool updateVideo();

    void run() override;

private:
    CriticalSection lock{ false, "VideoSourceDataDriver.lock" };
    std::set<VideoSource*> sources;
};

} // namespace zk
