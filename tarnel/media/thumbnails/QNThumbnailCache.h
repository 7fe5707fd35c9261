#pragma once

// Thumbnails of one size for media files, video sources and source extensions, made once per run
// and cache file, stored as PNG files so that the next run only decodes them, and kept in memory
// up to a number of bytes: beyond it the least recently used go first, and one asked for again is
// read back from its PNG. A thumbnail that could not be made is remembered (until clear) and not
// tried again until its file changes.
//
// A file's cache name holds a hash of its full path, so files of one name in two folders get
// their own; when a changed file gets its new thumbnail, the PNG of its old version is removed.
// An FFGL generator's thumbnails are named after its plug-in file and renewed when it changes.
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
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

    static constexpr size_t defaultMaxBytes = size_t(256) << 20;

    // sources: where the presets of extensions are found (may be null). maxBytes bounds the
    // images held in memory (4 bytes a pixel).
    ThumbnailCache(zk::VideoSourceManager* sources, const juce::File& folder, int width, int height, zk::AutoSize fit,
                   size_t maxBytes = defaultMaxBytes);

    // The frame at 5 % of the file's video; invalid when nothing could be read.
    juce::Image getVideoThumbnail(const juce::File& file);
    // The file's waveform through the current audio context; invalid without a reader.
    juce::Image getAudioThumbnail(const juce::File& file);
    // A live thumbnail, the source rendered directly when it has no extension, else its
    // extension's (cached).
    juce::Image getVideoThumbnail(zk::VideoSource& source);
    juce::Image getExtensionThumbnail(zk::SourceExtension& extension, const std::string& presetName = "Default");

    // Forgets every image and failure; the cache files stay.
    void clear();

    // The cache file of a media file's thumbnail: its name and version (qn::getCacheFileName)
    // with the hash of its full path before the suffix ("_video.png", "_audio.png").
    juce::File getCacheFile(const juce::File& file, const juce::String& suffix) const;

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
    // Bytes of the images held in memory, and the thumbnails that could not be made.
    size_t getBytesHeld() const;
    size_t getNumFailed() const;

private:
    struct Locked : zk::ReadWriteCriticalSection
    {
        Locked() : zk::ReadWriteCriticalSection(false, "ThumbnailCache lock") {}
        struct Held
        {
            juce::Image image;
            size_t bytes = 0;
            std::list<std::string>::iterator use;
        };
        std::map<std::string, Held> images;
        // Most recently used first.
        std::list<std::string> uses;
        size_t bytes = 0;
        std::set<std::string> failed;
        std::map<std::string, std::shared_ptr<zk::WaitableEvent>> pending;
        // The folder's file thumbnails by their tail (path hash and suffix): the name of each
        // file's version on disk. Read from the folder once, on the first thumbnail made.
        bool versionsRead = false;
        std::map<std::string, std::vector<std::string>> versions;
    };

    // Under the write lock: the image held and first in use, the least used dropped beyond the
    // bound (never the one just held).
    void holdLocked(const std::string& key, const juce::Image& image);
    // The PNGs of the file's other versions (same tail, another name than newFile) are removed.
    void removeOtherVersions(const juce::File& newFile, const juce::String& tail);
    // get, with a generator that may say (store = false) that its image is not to be written
    // under cacheFile.
    juce::Image getStoring(const juce::File& cacheFile, const std::function<juce::Image(bool& store)>& generator);
    juce::Image getFileThumbnail(const juce::File& file, const juce::String& suffix, const Generator& generator);

    // The source rendered at w x h, its size put back afterwards.
    juce::Image renderSource(zk::VideoSource& source);

    zk::VideoSourceManager* sources;
    int width;
    int height;
    zk::AutoSize fit;
    size_t maxBytes;
    juce::File folder;
    mutable Locked locked;
    std::atomic<uint64_t> generated{ 0 };
    std::atomic<uint64_t> decoded{ 0 };
};

} // namespace qn
