#pragma once

// Turns the files and folders a user opens or drops into media items: what a path holds, numbered
// image sequences in folders, and each item's loaders for its video, its audio and its two
// thumbnails (strip 350 x 94 and full 310 x 300, both filled), with the importer's priorities.
//
// Imports run on the calling thread (listing, sorting, the sequence test, a sequence's reader);
// the loaders run later on worker threads and share the caches and the format manager, so they
// may outlive the importer. Names and folders from outside that the patterns do not take are
// skipped; nothing stops the rest of an import.

#include "tarnel/media/items/QNMediaItem.h"

#include "core/tasks/ZKTask.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace zk {
class VideoSourceManager;
}

namespace qn {
class AudioFormatManager;
class ThumbnailCache;
} // namespace qn

namespace media {

class Importer : public juce::WildcardFileFilter
{
public:
    Importer(zk::VideoSourceManager* sources, const juce::File& stripFolder, const juce::File& fullFolder,
             zk::TaskPriority loadPriority, zk::TaskPriority thumbnailPriority, zk::TaskPriority thirdPriority);
    ~Importer() override;

    // Video, audio and image lists joined with ",".
    static juce::String getFilePatterns();
    static juce::String getVideoPatterns();
    static juce::String getAudioPatterns();
    static juce::String getImagePatterns();

    // By file name, natural order without regard to case ("clip9" before "clip10").
    static void sortFiles(juce::Array<juce::File>& files);

    // Sorted, each path in turn; an empty vector below depth 0.
    std::vector<std::shared_ptr<Item>> import(const juce::Array<juce::File>& files, int depth);
    // One item for the file, whatever it holds.
    std::shared_ptr<Item> import(const juce::File& file);
    // A folder's media files (its sequence as one item), or the file's item.
    std::vector<std::shared_ptr<Item>> importPath(const juce::File& path, int depth);
    // Null below depth 0, for no folder and for a folder without images.
    std::shared_ptr<Item> importImageSequence(const juce::File& folder, int depth);

    // More than one image of one extension whose numbers (all digits of the name) run without a
    // gap; a name repeating a number counts. A name with more than 18 digits is no member.
    static bool isImageSequence(const juce::Array<juce::File>& files);
    static bool isImageSequenceFolder(const juce::File& folder);
    // The files directly in the folder that the patterns take.
    static juce::Array<juce::File> listMediaFiles(const juce::File& folder);
    // A folder with a media file in it, or a file whose extension one of the patterns names.
    static bool isImportable(const juce::File& file);

    // What the two thumbnail caches hold in memory at most, shared by their image sizes.
    static constexpr size_t thumbnailBytes = size_t(256) << 20;

    qn::ThumbnailCache& getStripThumbnailCache() const { return *stripCache; }
    qn::ThumbnailCache& getFullThumbnailCache() const { return *fullCache; }

private:
    zk::TaskPriority loadPriority;
    zk::TaskPriority thumbnailPriority;
    zk::TaskPriority thirdPriority;
    std::shared_ptr<qn::ThumbnailCache> stripCache;
    std::shared_ptr<qn::ThumbnailCache> fullCache;
    std::shared_ptr<qn::AudioFormatManager> formats;
};

} // namespace media
