#pragma once

// One opened media file or numbered image sequence. An item is made at once and loads itself:
// its video source, audio source and two thumbnails come from loader functions its creator
// passes in, run as prioritised tasks of the worker pool. When both sources are loaded, the
// second load to finish fills the media information, builds the transport and fires `loaded`, on
// its own thread (or on the caller of ensureLoaded that ran it). Only the image-sequence
// constructor opens something itself, on the calling thread.
//
// Threads: the sources are exchanged with atomic shared-pointer operations (players copy them on
// the render thread while tasks store them). The thumbnails are handed out as copies under a lock,
// since a view may ask while a task stores one. The information and transport carry no lock:
// read them after `loaded`. hasVideo, hasAudio and ensureLoaded block their caller until loading
// is done.

#include "tarnel/coreext/ZKTimeHMS.h"
#include "core/ZKOptional.h"
#include "core/files/ZKFile.h"
#include "core/signals/ZKSignal.h"
#include "core/tasks/ZKTask.h"
#include "gfx/ZKGfxObject.h"
#include "params/parameters/ZKValueRange.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {
class ParamRange;
class TaskHandle;
class Transport;
class VideoFormatReaderSource;
class VideoSource;
} // namespace zk

namespace qn {
class AudioFileSource;
}

namespace media {

struct MediaInfo
{
    struct Video
    {
        std::string codec;
        uint32_t width = 0;
        uint32_t height = 0;
        double frameRate = 0.0;
    };
    struct Audio
    {
        std::string format;
        std::string bitDepth;
        // "44.100kHz"
        std::string sampleRate;
        // "Stereo" or "Mono"
        std::string channels;
    };

    juce::File file;
    // Mebibytes; -1 until loading finished.
    float sizeMB = -1.0f;
    zk::optional<Video> video;
    zk::optional<Audio> audio;
    zk::TimeHMS duration;
};

// The reader source of a made source, shared with the GPU-object manager as its deleter; empty for
// none or for a source of another kind (which is deleted).
std::shared_ptr<zk::VideoFormatReaderSource> shareReaderSource(std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter> source);

// A new transport lasting the duration, on the item timeline's phase source, registered with
// the current registry and deleted through the deferred deletion service.
std::shared_ptr<zk::Transport> makeTransport(double durationMs);

class Item
{
public:
    enum Type : int
    {
        Failed = -1,
        StillImage = 0,
        ImageSequence = 1,
        Video = 2,
        AudioOnly = 3,
        VideoWithAudio = 4,
        Loading = 6,
    };

    using VideoLoader = std::function<std::shared_ptr<zk::VideoFormatReaderSource>()>;
    using AudioLoader = std::function<std::shared_ptr<qn::AudioFileSource>()>;
    using ThumbnailLoader = std::function<juce::Image()>;

    // Queues the video load, then the audio load.
    Item(const juce::File& file, VideoLoader videoLoader, AudioLoader audioLoader, const zk::TaskPriority& videoPriority,
         const zk::TaskPriority& audioPriority);
    // A sequence of the images in play order, opened on the calling thread; it has no audio. A
    // list no reader opens finishes as failed.
    explicit Item(juce::Array<juce::File>&& sequenceFiles);
    // Thumbnail tasks still queued are dropped, running ones waited for.
    ~Item();

    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // Each replaces the task of its kind (stopping the previous one).
    void loadVideo(VideoLoader loader, const zk::TaskPriority& priority);
    void loadAudio(AudioLoader loader, const zk::TaskPriority& priority);
    void loadStripThumbnail(ThumbnailLoader loader, const zk::TaskPriority& priority);
    void loadFullThumbnail(ThumbnailLoader loader, const zk::TaskPriority& priority);

    // Runs the load tasks still queued on the calling thread and waits for running ones.
    void ensureLoaded();
    bool hasVideo();
    bool hasAudio();
    bool hasVideoOrAudio();
    bool isLoading() const { return !loadedFlag.load(std::memory_order_acquire); }
    int getType() const;
    bool hasFailedToLoad() const;

    bool isImageSequence() const { return imageSequence; }
    const juce::File& getFile() const { return file; }
    const juce::Array<juce::File>& getFiles() const { return files; }
    std::vector<zk::File> getFilePaths() const;

    const MediaInfo& getMediaInfo() const { return info; }
    // Asks the loader of the last finished thumbnail task again (a cache lookup, or a PNG read
    // once evicted); empty before one finished. A row may ask while a task runs.
    juce::Image getStripThumbnail() const;
    juce::Image getThumbnail() const;

    // A still's source is let go once its information is taken and opened again by the loader
    // on the first call after that (then kept): a folder of stills mostly sits in a list.
    std::shared_ptr<zk::VideoFormatReaderSource> getVideoSource() const;
    // Whether a video source is held now; for tests and measurements.
    bool holdsVideoSource() const;
    std::shared_ptr<qn::AudioFileSource> getAudioSource() const;
    // Made on the first call after loading (and again after a rate change): most items of a big
    // folder are never played, and a transport's parameter tree is the largest thing an item owns.
    std::shared_ptr<zk::Transport> getTransport() const;
    // Whether a transport is held now; for tests and measurements.
    bool holdsTransport() const;
    zk::optional<juce::Rectangle<int>> getVideoBounds() const;
    // Requires a video source.
    int64_t getNumFrames() const;
    // The transport's "Position"; empty without a transport.
    std::shared_ptr<zk::ParamRange> getRangeParam() const;

    // With a video source, when the rate differs (NaN always does): the reader's rate, the
    // information's, a new transport, then infoChanged and changed.
    void setFrameRate(double framesPerSecond);
    // Moves the play position a number of frames from the reader's current one, a quarter of a
    // frame into the target; extendRange pulls the range's near end along. False without video
    // or frames.
    bool stepFrames(int frames, bool extendRange);
    void saveRange();
    void restoreRange();
    void startSources();
    // The end of a load: information, transport, the loaded flag and the signal.
    void notifyLoaded();

    zk::Signal<const juce::Image&> stripThumbnailChanged{ zk::TTM_IMMEDIATE };
    zk::Signal<const juce::Image&> fullThumbnailChanged{ zk::TTM_IMMEDIATE };
    zk::Signal<> loaded{ zk::TTM_IMMEDIATE };
    zk::Signal<> infoChanged{ zk::TTM_IMMEDIATE };
    zk::Signal<> changed{ zk::TTM_IMMEDIATE };

private:
    // Sets this load's flag; the load that finds the other flag set finishes.
    void finishLoad(bool video);
    // The type once loaded.
    int typeOfSources() const;
    void updateMediaInfo();
    // Forgets the transport and notes what the next one is built from.
    void updateTransport();
    void storeVideoSource(std::shared_ptr<zk::VideoFormatReaderSource> source);
    // After loading: a still with nothing else lets its source go.
    void letStillSourceGo();
    // Replaces the task of the kind: the loader's image is announced, and the loader kept for
    // the getters.
    void loadThumbnail(std::unique_ptr<zk::TaskHandle>& task, ThumbnailLoader& kept,
                       zk::Signal<const juce::Image&>& changedSignal, ThumbnailLoader loader,
                       const zk::TaskPriority& priority);
    juce::Image askLoader(const ThumbnailLoader& kept) const;

    // The loaders that made the thumbnails, asked again by the getters: the item holds no
    // pixels, so a folder of thousands costs the thumbnail cache's bound, not two images an item.
    mutable std::mutex thumbnailLock;
    ThumbnailLoader stripThumbnail;
    ThumbnailLoader fullThumbnail;
    // What the next transport is: its duration and its consumer setup, from the type; guarded,
    // with the transport, by transportLock.
    mutable std::mutex transportLock;
    mutable std::shared_ptr<zk::Transport> transport;
    int transportType = Loading;
    double transportDurationMs = 0.0;
    mutable std::shared_ptr<zk::VideoFormatReaderSource> videoSource;
    // The video loader last given, kept to open a still's source again; with the still's bounds
    // while its source is let go. Guarded by reopenLock once loaded.
    mutable std::mutex reopenLock;
    VideoLoader videoLoader;
    mutable std::atomic<bool> videoLetGo{ false };
    juce::Rectangle<int> stillBounds;
    std::shared_ptr<qn::AudioFileSource> audioSource;
    zk::optional<zk::ValueRange<double>> savedRange;
    bool imageSequence = false;
    juce::File file;
    juce::Array<juce::File> files;
    MediaInfo info;
    std::unique_ptr<zk::TaskHandle> videoTask;
    std::unique_ptr<zk::TaskHandle> audioTask;
    std::unique_ptr<zk::TaskHandle> stripTask;
    std::unique_ptr<zk::TaskHandle> fullTask;
    std::mutex loadingLock;
    std::atomic<bool> audioLoaded{ false };
    std::atomic<bool> videoLoaded{ false };
    std::atomic<bool> loadedFlag{ false };
};

} // namespace media
