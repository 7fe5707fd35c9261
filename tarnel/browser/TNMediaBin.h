#pragma once

#include "tarnel/browser/TNFootageData.h"
#include "tarnel/media/items/QNMediaCollection.h"
#include "tarnel/media/items/QNMediaImporter.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zk {
class VideoSourceManager;
}

namespace tarnel {

// The browser's three collections; any other value means View.
enum class CollectionID : int
{
    View = 0,
    Convert = 1,
    Queue = 2,
};

// Owns the importer, the View, Convert and Queue collections and (shared) the footage records.
// Ids come from one generator, so an id names one item in all three collections. Message thread;
// lookups may come from workers (each collection takes its own lock).
class MediaBin
{
public:
    explicit MediaBin(zk::VideoSourceManager& videoSources);
    ~MediaBin();

    MediaBin(const MediaBin&) = delete;
    MediaBin& operator=(const MediaBin&) = delete;

    // Clears the collection first when asked (also for an empty list), then adds the sorted
    // files' items (a numbered sequence as one) in one call; returns their new ids.
    std::vector<long long> importFiles(CollectionID id, const juce::Array<juce::File>& files, bool clearFirst);

    std::weak_ptr<media::Item> getItem(CollectionID id, long long itemId) const;
    media::Collection& getCollection(CollectionID id) const;
    // View, then Convert, then Queue.
    std::weak_ptr<media::Item> findItem(long long itemId) const;

    media::Importer& getImporter() const { return *importer; }
    media::Collection& getViewCollection() const { return *view; }
    media::Collection& getConvertCollection() const { return *convert; }
    media::Collection& getQueueCollection() const { return *queue; }
    std::shared_ptr<FootageDataCollection> getDownloadCollection() const { return footage; }

    // Items of all three collections plus the footage records.
    uint64_t getNumItems() const;
    // Empties View, Convert and Queue; the footage records stay.
    void clear();

private:
    std::unique_ptr<media::Importer> importer;
    std::unique_ptr<media::Collection> view;
    std::unique_ptr<media::Collection> convert;
    std::unique_ptr<media::Collection> queue;
    std::shared_ptr<FootageDataCollection> footage;
};

} // namespace tarnel
