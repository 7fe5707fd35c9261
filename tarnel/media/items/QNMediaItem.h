#pragma once

#include "coreext/ZKTimeHMS.h"
#include "core/signals/ZKSignal.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <mutex>
#include <string>

namespace media {

// A new process-unique id, increasing; ids of items and footage records come from it.
long long generateItemId();

// What an item knows of its media once loaded.
struct MediaInfo
{
    float sizeMB = 0.0f;
    bool hasVideo = false;
    std::string videoFormat;
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    bool hasAudio = false;
    std::string audioFormat;
    zk::TimeHMS duration;
};

// One opened file (or numbered image sequence). The least form the browser builds on: the type
// comes from the importer, and loading finishes when the owner says so.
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

    Item(juce::File file, int expectedType);
    explicit Item(juce::Array<juce::File> sequenceFiles);

    const juce::File& getFile() const { return file; }
    const juce::Array<juce::File>& getSequenceFiles() const { return sequence; }
    // The type the importer expects from the file's name.
    int getExpectedType() const { return expected; }

    // 6 while loading, then the media type, or -1 when nothing loaded.
    int getType() const;
    bool isLoaded() const { return loadedFlag.load(); }
    bool hasFailedToLoad() const { return isLoaded() && getType() == Failed; }
    bool hasVideo() const;
    bool hasAudio() const;

    MediaInfo getInfo() const;
    void setInfo(const MediaInfo& info);

    // Ends loading with the given type and fires loaded.
    void finishLoading(int type);

    juce::Image getThumbnail() const;
    void setThumbnail(const juce::Image& image);

    zk::Signal<> loaded{ zk::TTM_IMMEDIATE };
    zk::Signal<> changed{ zk::TTM_IMMEDIATE };
    zk::Signal<const juce::Image&> thumbnailChanged{ zk::TTM_IMMEDIATE };

private:
    juce::File file;
    juce::Array<juce::File> sequence;
    int expected;
    std::atomic<int> type{ Loading };
    std::atomic<bool> loadedFlag{ false };
    mutable std::mutex lock;
    MediaInfo information;
    juce::Image thumbnail;
};

} // namespace media
