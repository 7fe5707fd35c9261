/*
 * Builds and holds the browser's media collections and the importer that fills them. importFiles
 * sorts files, has the importer make items and hands these to the chosen collection, while lookups
 * return weak pointers that callers must lock before use.
 */
#include "tarnel/browser/TNMediaBin.h"

#include "tarnel/shell/TNFolders.h"

namespace tarnel {

MediaBin::MediaBin(zk::VideoSourceManager& videoSources)
{
    view = std::make_unique<media::Collection>(zk::TaskPriority(-10));
    queue = std::make_unique<media::Collection>(zk::TaskPriority(-10));
    convert = std::make_unique<media::Collection>(zk::TaskPriority(-10));
    footage = std::make_shared<FootageDataCollection>(zk::TaskPriority(-10));
    importer = std::make_unique<media::Importer>(&videoSources, juce::File(getStripPreviewFolder()),
                                                 juce::File(getFullPreviewFolder()), zk::TaskPriority(-30),
                                                 zk::TaskPriority(-10), zk::TaskPriority(-40));
}

MediaBin::~MediaBin()
{
    // This drops only the bin's own share: whoever took the pointer from getDownloadCollection
    // keeps the records alive.
    footage.reset();
    queue.reset();
    convert.reset();
    view.reset();
    importer.reset();
}

media::Collection& MediaBin::getCollection(CollectionID id) const
{
    switch (id)
    {
    case CollectionID::Convert: return *convert;
    case CollectionID::Queue: return *queue;
    default: return *view;
    }
}

std::vector<long long> MediaBin::importFiles(CollectionID id, const juce::Array<juce::File>& files, bool clearFirst)
{
    // A copy, because sortFiles reorders the list it is given and the caller's array is const.
    juce::Array<juce::File> list(files);
    media::Collection& collection = getCollection(id);
    if (clearFirst)
        collection.clear(false);
    if (list.isEmpty())
        return {};
    media::Importer::sortFiles(list);
    return collection.add(importer->import(list, 1));
}

std::weak_ptr<media::Item> MediaBin::getItem(CollectionID id, long long itemId) const
{
    return getCollection(id).get(itemId);
}

std::weak_ptr<media::Item> MediaBin::findItem(long long itemId) const
{
    // The order affects only how soon a match is found, since an id is not reused between
    // collections.
    for (const media::Collection* collection : { view.get(), convert.get(), queue.get() })
        if (auto item = collection->get(itemId))
            return item;
    return {};
}

uint64_t MediaBin::getNumItems() const
{
    return view->size() + convert->size() + queue->size() + footage->size();
}

void MediaBin::clear()
{
    view->clear(false);
    convert->clear(false);
    queue->clear(false);
}

} // namespace tarnel
