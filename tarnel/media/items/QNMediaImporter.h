#pragma once

#include "media/items/QNMediaItem.h"

#include "core/tasks/ZKTask.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace zk {
class VideoSourceManager;
}

namespace media {

// Turns files into items: video, audio or a still image by extension, numbered images of one
// name and extension in one folder as one sequence. The least form the browser builds on: it
// names each item's type from the file and starts no loading.
class Importer
{
public:
    Importer(zk::VideoSourceManager& sources, juce::String stripPreviewFolder, juce::String fullPreviewFolder,
             zk::TaskPriority videoPriority, zk::TaskPriority audioPriority, zk::TaskPriority thumbnailPriority);

    // Natural order of the full paths ("a2" before "a10").
    static void sortFiles(juce::Array<juce::File>& files);

    // Folders are entered down to depth levels; files that are no media are left out.
    std::vector<std::shared_ptr<Item>> import(const juce::Array<juce::File>& files, int depth);
    std::shared_ptr<Item> import(const juce::File& file);

    // The type a file's extension stands for, -1 when it is no media.
    static int typeOfFile(const juce::File& file);

private:
    void collect(const juce::File& file, int depth, juce::Array<juce::File>& out) const;

    zk::VideoSourceManager* videoSources;
    juce::String stripFolder;
    juce::String fullFolder;
    zk::TaskPriority priorities[3];
};

} // namespace media
