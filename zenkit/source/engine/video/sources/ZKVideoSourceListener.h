#pragma once

namespace zk {

class VideoSource;

// Observers of a source: loading, size and content changes. Every call has an empty default.
// Synchronous listeners hear standard announcements on the announcing thread (the render thread
// for size changes, the loading thread for load results, a plug-in or device thread for content
// changes); asynchronous ones through the host's updater.
class VideoSourceListener
{
public:
    // Why a load failed. No source reports 1.
    enum Reason : int
    {
        NoFileName = 0,
        Unreadable = 2,
        FileNotFound = 3,
    };

    virtual ~VideoSourceListener() = default;

    virtual void sourceReachedEnd(VideoSource& source) {}
    virtual void sourceAvailable(VideoSource& source) {}
    virtual void sourceLoadFailed(VideoSource& source, Reason reason) {}
    // 0.2 to 1.0 while a reader source loads.
    virtual void sourceLoadProgress(VideoSource& source, float progress) {}
    virtual void sourceResized(VideoSource& source) {}
    virtual void sourceReaderChanged(VideoSource& source) {}
    virtual void sourceContentChanged(VideoSource& source) {}
};

} // namespace zk
