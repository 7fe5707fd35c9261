#include "media/items/QNMediaItem.h"

#include <chrono>

namespace media {

long long generateItemId()
{
    // Seeded once from the clock, so ids of one run do not repeat those of an earlier one.
    static std::atomic<long long> next{ std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count() };
    return next.fetch_add(1);
}

Item::Item(juce::File itemFile, int expectedType) : file(std::move(itemFile)), expected(expectedType)
{
    information.sizeMB = static_cast<float>(file.getSize()) / (1024.0f * 1024.0f);
}

Item::Item(juce::Array<juce::File> sequenceFiles)
    : file(sequenceFiles.isEmpty() ? juce::File() : sequenceFiles.getFirst()), sequence(std::move(sequenceFiles)),
      expected(ImageSequence)
{
    int64_t bytes = 0;
    for (const auto& f : sequence)
        bytes += f.getSize();
    information.sizeMB = static_cast<float>(bytes) / (1024.0f * 1024.0f);
}

int Item::getType() const
{
    return type.load();
}

bool Item::hasVideo() const
{
    const int t = getType();
    return t == StillImage || t == ImageSequence || t == Video || t == VideoWithAudio;
}

bool Item::hasAudio() const
{
    const int t = getType();
    return t == AudioOnly || t == VideoWithAudio;
}

MediaInfo Item::getInfo() const
{
    std::lock_guard<std::mutex> guard(lock);
    return information;
}

void Item::setInfo(const MediaInfo& info)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        information = info;
    }
    changed();
}

void Item::finishLoading(int finalType)
{
    type.store(finalType);
    loadedFlag.store(true);
    loaded();
}

juce::Image Item::getThumbnail() const
{
    std::lock_guard<std::mutex> guard(lock);
    return thumbnail;
}

void Item::setThumbnail(const juce::Image& image)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        thumbnail = image;
    }
    thumbnailChanged(image);
}

} // namespace media
