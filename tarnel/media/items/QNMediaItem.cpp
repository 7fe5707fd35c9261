/*
 * Carries an item from its load tasks to playback. Each load stores its source and calls
 * finishLoad; whichever finishes second runs notifyLoaded, which fills the information, notes what
 * a transport would need, may drop a still's source and only then sets the loaded flag. From there
 * on the getters work lazily: getVideoSource reopens a dropped still and getTransport builds the
 * transport at its first call. The frame rate, stepping and range methods all work on that reader
 * and transport. Separate mutexes guard the thumbnails' loaders, the transport, the reopening and
 * the end of loading.
 */
#include "tarnel/media/items/QNMediaItem.h"

#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "core/tasks/ZKTaskHandle.h"
#include "gfx/ZKGfxObject.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "tarnel/media/QNAudioUtils.h"
#include "tarnel/media/ZKParamRangeAudio.h"
#include "tarnel/media/ZKTransport.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "qn/widgets/QNColourUtils.h"

#include <algorithm>
#include <cmath>

namespace media {

std::shared_ptr<zk::VideoFormatReaderSource> shareReaderSource(zk::VideoSourcePtr source)
{
    // The cast comes before the release, so on a mismatch the unique pointer still owns the source
    // and deletes it on return.
    auto* readerSource = dynamic_cast<zk::VideoFormatReaderSource*>(source.get());
    if (!readerSource)
        return nullptr;
    source.release();
    return std::shared_ptr<zk::VideoFormatReaderSource>(readerSource, zk::GfxObjectDeleter());
}

std::shared_ptr<zk::Transport> makeTransport(double durationMs)
{
    std::shared_ptr<zk::Transport> made(new zk::Transport("PhaseSourceTimeline", durationMs), zk::deleteAudioObject);
    qn::registerAudioObject(made.get());
    return made;
}

// Either task may end before the other is even queued. The flag of the load not yet run is still
// false, so the early one announces nothing and the later one finishes the item.
Item::Item(const juce::File& mediaFile, VideoLoader videoLoader, AudioLoader audioLoader,
           const zk::TaskPriority& videoPriority, const zk::TaskPriority& audioPriority)
    : file(mediaFile)
{
    loadVideo(std::move(videoLoader), videoPriority);
    loadAudio(std::move(audioLoader), audioPriority);
}

Item::Item(juce::Array<juce::File>&& sequenceFiles) : imageSequence(true), files(std::move(sequenceFiles))
{
    if (!files.isEmpty())
        file = files.getFirst().getParentDirectory();
    // No audio task will run, so its flag is set by hand. The constructor calls notifyLoaded
    // itself, and the item is no longer loading when it returns.
    audioLoaded = true;
    auto source = shareReaderSource(zk::createVideoSourceForImageSequence(getFilePaths()));
    if (source)
    {
        // The rate is set before notifyLoaded reads the reader, so the information and the
        // transport's duration both follow from 30 frames a second.
        if (zk::VideoFormatReader* reader = source->getVideoFormatReader())
            reader->setFrameRate(30.0);
        storeVideoSource(std::move(source));
    }
    // A list that no reader opens finishes too, as failed: it would stay loading for ever.
    videoLoaded = true;
    notifyLoaded();
}

// All four tasks reach into the item through a captured pointer, so they have to end before the
// sources are cleared: a load still running could otherwise store a source afterwards.
Item::~Item()
{
    if (stripTask)
        stripTask->stop(false);
    if (fullTask)
        fullTask->stop(false);
    // The load tasks use the item: they go before any member.
    videoTask.reset();
    audioTask.reset();
    std::atomic_exchange(&audioSource, std::shared_ptr<qn::AudioFileSource>());
    std::atomic_exchange(&videoSource, std::shared_ptr<zk::VideoFormatReaderSource>());
}

void Item::loadVideo(VideoLoader loader, const zk::TaskPriority& priority)
{
    // The running load ends before the loader it may reopen with changes.
    videoTask.reset();
    {
        std::lock_guard<std::mutex> hold(reopenLock);
        // The loader is copied here and moved into the task below, as getVideoSource may need it
        // long after the task is gone.
        videoLoader = loader;
    }
    videoTask = std::make_unique<zk::TaskHandle>();
    videoTask->start(zk::TTM_THREADED, priority, [this, loader = std::move(loader)] {
        // A missing loader, or one that returns nothing, still reaches finishLoad, or the item
        // would never leave the loading state. On a repeated load an empty result leaves the
        // earlier source in place. The loaded flags are not cleared for a repeat, so its end
        // announces `loaded` again at once.
        if (loader)
            if (auto source = loader())
                storeVideoSource(std::move(source));
        finishLoad(true);
    }, true);
}

void Item::loadAudio(AudioLoader loader, const zk::TaskPriority& priority)
{
    // The assignment destroys the previous handle before the new task starts, so two audio loads
    // of one item do not overlap.
    audioTask = std::make_unique<zk::TaskHandle>();
    audioTask->start(zk::TTM_THREADED, priority, [this, loader = std::move(loader)] {
        if (loader)
            if (auto source = loader())
                std::atomic_store(&audioSource, std::move(source));
        finishLoad(false);
    }, true);
}

void Item::loadStripThumbnail(ThumbnailLoader loader, const zk::TaskPriority& priority)
{
    loadThumbnail(stripTask, stripThumbnail, stripThumbnailChanged, std::move(loader), priority);
}

void Item::loadFullThumbnail(ThumbnailLoader loader, const zk::TaskPriority& priority)
{
    loadThumbnail(fullTask, fullThumbnail, fullThumbnailChanged, std::move(loader), priority);
}

// The task holds references to the kept loader and the signal, which must be members of this item
// so that they outlive it. Until the new loader has run, the getters go on using the previous one.
void Item::loadThumbnail(std::unique_ptr<zk::TaskHandle>& task, ThumbnailLoader& kept,
                         zk::Signal<const juce::Image&>& changedSignal, ThumbnailLoader loader,
                         const zk::TaskPriority& priority)
{
    task = std::make_unique<zk::TaskHandle>();
    task->start(zk::TTM_THREADED, priority, [this, &kept, &changedSignal, loader = std::move(loader)] {
        const juce::Image made = loader ? loader() : juce::Image();
        {
            std::lock_guard<std::mutex> hold(thumbnailLock);
            // Kept before the signal fires, so a delegate that calls the getter already asks the
            // new loader. The signal is sent outside the lock because that getter takes the same
            // one.
            kept = loader;
        }
        changedSignal.signal(made);
    }, true);
}

juce::Image Item::askLoader(const ThumbnailLoader& kept) const
{
    ThumbnailLoader loader;
    {
        std::lock_guard<std::mutex> hold(thumbnailLock);
        loader = kept;
    }
    // Outside the lock: a cache lookup may wait for another thread's thumbnail.
    return loader ? loader() : juce::Image();
}

juce::Image Item::getStripThumbnail() const
{
    return askLoader(stripThumbnail);
}

juce::Image Item::getThumbnail() const
{
    return askLoader(fullThumbnail);
}

void Item::storeVideoSource(std::shared_ptr<zk::VideoFormatReaderSource> source)
{
    // A new source replaces one let go as it replaces one held.
    std::lock_guard<std::mutex> hold(reopenLock);
    // The source is stored before the flag is cleared. In the other order hasVideo could see
    // neither a let-go still nor a source and report no video.
    std::atomic_store(&videoSource, std::move(source));
    videoLetGo.store(false, std::memory_order_release);
}

void Item::finishLoad(bool video)
{
    bool other = false;
    {
        // Setting one flag and reading the other is a single step under the lock. Without it both
        // loads could set their flags first, each then see the other's, and `loaded` would fire
        // twice.
        std::lock_guard<std::mutex> hold(loadingLock);
        (video ? videoLoaded : audioLoaded) = true;
        other = video ? audioLoaded.load() : videoLoaded.load();
    }
    if (other)
        notifyLoaded();
}

void Item::notifyLoaded()
{
    // The order counts. Information and duration are read from the open source, so letting it go
    // earlier would make them open the file again. The flag comes after all three, so whoever sees
    // loading finished finds the results in place, and before the signal, so delegates can call
    // the blocking methods.
    updateMediaInfo();
    updateTransport();
    letStillSourceGo();
    loadedFlag.store(true, std::memory_order_release);
    loaded.signal();
}

void Item::ensureLoaded()
{
    // Also the way out for a delegate of `loaded` on the thread that finishes: waiting for its own
    // task would never end.
    if (!isLoading())
        return;
    for (zk::TaskHandle* handle : { videoTask.get(), audioTask.get() })
        if (handle && !handle->isTaskDone())
            handle->stop(true);
}

bool Item::hasVideo()
{
    ensureLoaded();
    // A still that was let go counts as video without being opened, so asking a whole list stays
    // cheap.
    return videoLetGo.load(std::memory_order_acquire) || getVideoSource() != nullptr;
}

bool Item::hasAudio()
{
    ensureLoaded();
    return getAudioSource() != nullptr;
}

bool Item::hasVideoOrAudio()
{
    return hasVideo() || hasAudio();
}

int Item::getType() const
{
    return isLoading() ? int(Loading) : typeOfSources();
}

// Kept apart from getType because notifyLoaded needs the real type while the loaded flag is still
// unset and getType would answer Loading.
int Item::typeOfSources() const
{
    if (videoLetGo.load(std::memory_order_acquire))
        return StillImage;
    const auto video = getVideoSource();
    const bool audio = getAudioSource() != nullptr;
    if (video)
    {
        // Tested before the frame count, so a sequence with a single image stays a sequence.
        if (imageSequence)
            return ImageSequence;
        zk::VideoFormatReader* reader = video->getVideoFormatReader();
        // One frame makes a still even when there is audio too; such an item then takes its
        // duration from the video.
        if (reader && reader->getTotalFrames() == 1)
            return StillImage;
        return audio ? VideoWithAudio : Video;
    }
    return audio ? AudioOnly : Failed;
}

bool Item::hasFailedToLoad() const
{
    return !isLoading() && getType() == Failed;
}

std::vector<zk::File> Item::getFilePaths() const
{
    std::vector<zk::File> paths;
    paths.reserve(size_t(files.size()));
    for (const juce::File& f : files)
        paths.push_back(qn::toZkFile(f.getFullPathName()));
    return paths;
}

void Item::letStillSourceGo()
{
    const auto video = getVideoSource();
    // A sequence has no loader to open it again, and a still with audio keeps its source.
    if (!video || imageSequence || getAudioSource() || typeOfSources() != StillImage)
        return;
    std::lock_guard<std::mutex> hold(reopenLock);
    if (!videoLoader)
        return;
    // Taken while the source is open, so getVideoBounds can answer later without reopening the
    // file.
    stillBounds = juce::Rectangle<int>(0, 0, video->getWidth(), video->getHeight());
    // The flag goes up before the source is cleared: a getter that finds no source then also finds
    // the flag and reopens, instead of returning nothing. The local pointer was declared before
    // the lock, so if it is the last owner the source is destroyed after the lock is released.
    videoLetGo.store(true, std::memory_order_release);
    std::atomic_store(&videoSource, std::shared_ptr<zk::VideoFormatReaderSource>());
}

std::shared_ptr<zk::VideoFormatReaderSource> Item::getVideoSource() const
{
    auto source = std::atomic_load(&videoSource);
    if (source || !videoLetGo.load(std::memory_order_acquire))
        return source;
    std::lock_guard<std::mutex> hold(reopenLock);
    // Checked again under the lock, since another thread may have reopened the still while this
    // one waited; otherwise both would open the file. The loader runs with the lock held, so it
    // must not call back into this item's video getters.
    source = std::atomic_load(&videoSource);
    if (source || !videoLetGo.load(std::memory_order_acquire))
        return source;
    // A still that no longer opens (moved, damaged) stays a still in the list and gives no
    // source; a later call tries again.
    if (auto reopened = videoLoader ? videoLoader() : nullptr)
    {
        source = std::move(reopened);
        std::atomic_store(&videoSource, source);
        videoLetGo.store(false, std::memory_order_release);
    }
    return source;
}

bool Item::holdsVideoSource() const
{
    return std::atomic_load(&videoSource) != nullptr;
}

std::shared_ptr<qn::AudioFileSource> Item::getAudioSource() const
{
    return std::atomic_load(&audioSource);
}

zk::optional<juce::Rectangle<int>> Item::getVideoBounds() const
{
    if (videoLetGo.load(std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> hold(reopenLock);
        // The still may have been reopened between the two checks. The lock ends with this block
        // because getVideoSource, called next, may take it itself.
        if (videoLetGo.load(std::memory_order_acquire))
            return stillBounds;
    }
    const auto video = getVideoSource();
    if (!video)
        return {};
    return juce::Rectangle<int>(0, 0, video->getWidth(), video->getHeight());
}

int64_t Item::getNumFrames() const
{
    if (videoLetGo.load(std::memory_order_acquire))
        return 1;
    const auto video = getVideoSource();
    zk::VideoFormatReader* reader = video ? video->getVideoFormatReader() : nullptr;
    return reader ? reader->getTotalFrames() : 0;
}

std::shared_ptr<zk::ParamRange> Item::getRangeParam() const
{
    const auto clock = getTransport();
    return clock ? std::shared_ptr<zk::ParamRange>(clock->getPositionParam()) : nullptr;
}

void Item::updateMediaInfo()
{
    info.duration = zk::TimeHMS();
    info.file = file;
    // Bytes to mebibytes: 5242880 bytes give 5.0.
    info.sizeMB = float(double(file.getSize()) * (1.0 / 1048576.0));
    if (const auto video = getVideoSource())
    {
        if (zk::VideoFormatReader* reader = video->getVideoFormatReader())
        {
            video->release();
            MediaInfo::Video v;
            v.codec = imageSequence ? "Image Sequence (" + reader->getCodecName() + ")" : reader->getCodecName();
            v.width = reader->getOriginalWidth();
            v.height = reader->getOriginalHeight();
            v.frameRate = reader->getFrameRate();
            info.video = v;
            info.duration = zk::TimeHMS(reader->getDuration());
        }
    }
    // Audio comes second so that its length replaces the video's when the item has both.
    if (const auto audio = getAudioSource())
    {
        if (juce::AudioFormatReader* reader = audio->getReader())
        {
            MediaInfo::Audio a;
            a.format = reader->getFormatName().toStdString();
            a.bitDepth = std::to_string(reader->bitsPerSample);
            a.sampleRate = (juce::String(reader->sampleRate / 1000.0, 3) + "kHz").toStdString();
            // Any count above one reads as stereo, so six channels do too.
            a.channels = reader->numChannels > 1 ? "Stereo" : "Mono";
            info.audio = a;
            // Samples to milliseconds: 441000 samples at 44100 Hz give 10000. A rate of zero would
            // divide by zero, so the earlier duration stays.
            if (reader->sampleRate > 0.0)
                info.duration = zk::TimeHMS(double(reader->lengthInSamples) / reader->sampleRate * 1000.0);
        }
    }
}

void Item::updateTransport()
{
    // Runs once both loads are in, before the loaded flag is set.
    const int type = videoLoaded.load() && audioLoaded.load() ? typeOfSources() : int(Loading);
    double durationMs = 0.0;
    switch (type)
    {
    case StillImage:
    case ImageSequence:
    case Video: durationMs = getVideoSource()->getDuration(); break;
    case AudioOnly:
    case VideoWithAudio: durationMs = getAudioSource()->getDuration(); break;
    default: break;
    }
    // Declared before the lock, so the old transport is destroyed after the lock is released.
    std::shared_ptr<zk::Transport> dropped;
    std::lock_guard<std::mutex> hold(transportLock);
    dropped = std::move(transport);
    transportType = type;
    transportDurationMs = durationMs;
}

std::shared_ptr<zk::Transport> Item::getTransport() const
{
    // Held while building, so two threads asking at once get the same transport. A failed or
    // loading item has no case below and gets null.
    std::lock_guard<std::mutex> hold(transportLock);
    if (transport)
        return transport;
    switch (transportType)
    {
    case StillImage:
    case ImageSequence:
    case Video:
        transport = makeTransport(transportDurationMs);
        transport->setMasterConsumer(0);
        break;
    case AudioOnly:
    case VideoWithAudio:
        transport = makeTransport(transportDurationMs);
        transport->setMasterConsumer(1);
        // Video alone makes consumer 0 the master. With audio, consumer 1 is the master and
        // consumer 0 is added and enabled beside it.
        if (transportType == VideoWithAudio)
        {
            transport->addConsumer(0);
            transport->setConsumerEnabled(0, true);
        }
        break;
    default: break;
    }
    return transport;
}

bool Item::holdsTransport() const
{
    std::lock_guard<std::mutex> hold(transportLock);
    return transport != nullptr;
}

void Item::setFrameRate(double framesPerSecond)
{
    const auto video = getVideoSource();
    zk::VideoFormatReader* reader = video ? video->getVideoFormatReader() : nullptr;
    if (!reader)
        return;
    if (!std::isnan(framesPerSecond) && framesPerSecond == reader->getFrameRate())
        return;
    reader->setFrameRate(framesPerSecond);
    if (info.video)
        info.video->frameRate = framesPerSecond;
    // Drops the transport, as its duration depends on the rate. The play position and range of the
    // old one are not carried over, and anyone holding it must call getTransport again, which the
    // signals below give the chance to do.
    updateTransport();
    infoChanged.signal();
    changed.signal();
}

bool Item::stepFrames(int frames, bool extendRange)
{
    if (!hasVideo())
        return false;
    const auto video = getVideoSource();
    zk::VideoFormatReader* reader = video->getVideoFormatReader();
    const auto range = getRangeParam();
    if (!reader || !range)
        return false;
    const int64_t total = reader->getTotalFrames();
    // A reader that reports no frames has nowhere to go.
    if (total <= 0)
        return false;
    const double d = reader->getMsecPerFrame();
    // Stepping past an end stops at the first or last frame and still returns true: with 100
    // frames, one step on from frame 99 stays at 99.
    const int64_t target = std::clamp<int64_t>(reader->getCurrentFrame() + frames, 0, total - 1);
    // At 40 ms a frame, one step from frame 10 gives 11 * 40 + 10 = 450 ms. The quarter frame
    // keeps a small rounding error from landing in frame 10.
    const double time = double(target) * d + 0.25 * d;
    // The range is widened before the position is set, so the new position lies inside it: with a
    // stop at 445 ms, a step forward to 450 moves the stop to 450.
    if (extendRange)
    {
        const zk::ValueRange<double> current = range->getStartStopRange();
        if (frames < 0 && current.min > time)
            range->setStartValue(time, zk::ValueChangeInfo());
        else if (frames > 0 && time > current.max)
            range->setStopValue(time, zk::ValueChangeInfo());
    }
    range->setValue(time, zk::ValueChangeInfo());
    return true;
}

void Item::saveRange()
{
    // An item whose transport was never made has its whole range: nothing to save, and making
    // one here (every View item at each switch to Queue) would undo what its absence saves.
    std::shared_ptr<zk::Transport> held;
    {
        std::lock_guard<std::mutex> hold(transportLock);
        held = transport;
    }
    // Cleared even when there is no transport, so restoreRange cannot bring back a range from an
    // earlier save.
    savedRange.reset();
    if (const auto range = held ? std::shared_ptr<zk::ParamRange>(held->getPositionParam()) : nullptr)
    {
        savedRange = range->getStartStopRange();
        range->setStartStopRange(range->getMinMaxRange(), zk::ValueChangeInfo());
    }
}

void Item::restoreRange()
{
    if (!savedRange)
        return;
    // Builds a transport if the item's was dropped in between. The saved range is kept, so
    // restoring twice applies it twice.
    if (const auto range = getRangeParam())
        range->setStartStopRange(*savedRange, zk::ValueChangeInfo());
}

void Item::startSources()
{
    // With audio only the audio source is started here. The video branch may reopen a still that
    // was let go.
    if (const auto audio = getAudioSource())
        audio->start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
    else if (const auto video = getVideoSource())
        video->start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
}

} // namespace media
