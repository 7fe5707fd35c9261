#pragma once

// Thumbnails of one size for media files, video sources and source extensions, made once per run
// and cache file, kept in memory for the rest of the run (nothing is evicted but by clear) and
// stored as PNG files, so that the next run only decodes them.
//
// Any number of threads may ask at once. The lock "ThumbnailCache lock" guards the images and the
// pending thumbnails; none is held while a file is decoded, a generator runs or a PNG is written.
// A thumbnail being made by one thread is waited for by the others. The cache files are the
// user's disk: one that does not decode is made again and replaced, and a PNG is written to a
// temporary file first and renamed over its name only when it was written whole.

#include "core/threads/ZKReadWriteCriticalSection.h"
#include "effectlibrary/effects/ZKTransformEffect.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zk {
class SourceExtension;
class VideoSource;
class VideoSourceManager;
class WaitableEvent;
} // namespace zk

namespace qn {

class ThumbnailCache
{
public:
    using Generator = std::function<juce::Image()>;

    // sources: where the presets of extensions are found (may be null).
    ThumbnailCache(zk::VideoSourceManager* sources, const juce::File& folder, int width, int height, zk::AutoSize fit);

    // The frame at 5 % of the file's video; invalid when nothing could be read.
    juce::Image getVideoThumbnail(const juce::File& file);
    // The file's waveform through the current audio context; invalid without a reader.
    juce::Image getAudioThumbnail(const juce::File& file);
    // A live thumbnail, the source rendered directly when it has no extension, else its
    // extension's (cached).
    juce::Image getVideoThumbnail(zk::VideoSource& source);
    juce::Image getExtensionThumbnail(zk::SourceExtension& extension, const std::string& presetName = "Default");

    // Forgets every image; the cache files stay.
    void clear();

    // The shared lookup: memory, else the cache file, else the generator (stored on disk when it
    // made a valid image).
    juce::Image get(const juce::File& cacheFile, const Generator& generator);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const juce::File& getFolder() const { return folder; }
    // How many images the generators made, and how many cache files were decoded.
    uint64_t getGeneratedCount() const { return generated.load(); }
    uint64_t getDecodedCount() const { return decoded.load(); }
    size_t getNumImages() const;

private:
    struct Locked : zk::ReadWriteCriticalSection
    {
        Locked() : zk::ReadWriteCriticalSection(false, "ThumbnailCache lock") {}
        std::map<std::string, juce::Image> images;
        std::map<std::string, std::shared_ptr<zk::WaitableEvent>> pending;
    };

    // The source rendered at w x h, its size put back afterwards.
    juce::Image renderSource(zk::VideoSource& source);

    zk::VideoSourceManager* sources;
    int width;
    int height;
    zk::AutoSize fit;
    juce::File folder;
    mutable Locked locked;
    std::atomic<uint64_t> generated{ 0 };
    std::atomic<uint64_t> decoded{ 0 };
};

} // namespace qn
