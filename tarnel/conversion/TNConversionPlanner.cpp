/*
 * Takes media items through two stages, each kept as a map from item id to the entries made for
 * that item. A destination is a settings object with an output file name reserved for it; execute
 * hands those settings to the conversion model and files the returned tracker as a job under the
 * same id. The Convert and Queue collections are kept in step in both directions: an item leaves
 * its collection when its last entry goes, and an item removed from a collection loses its entries
 * here. Updates of a destination's settings run the reservation updater, which trades the reserved
 * name for a new one.
 */
#include "tarnel/conversion/TNConversionPlanner.h"

#include "qn/app/QNWellFormedText.h"
#include "core/ZKLogger.h"
#include "params/xml/ZKXmlStates.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tarnel {

namespace {

// What the file systems we write to take in one name.
constexpr size_t maxNameBytes = 255;
// The preset's share of a name, so that a long preset name still leaves room for the source's.
constexpr size_t maxPresetBytes = 128;

// At most maxBytes of the UTF-8 text, cut before a character that would not fit whole.
std::string cutToBytes(std::string text, size_t maxBytes)
{
    // Past this return the text is longer than maxBytes, so text[cut] below is a valid index.
    if (text.size() <= maxBytes)
        return text;
    size_t cut = maxBytes;
    // Steps back over continuation bytes (10xxxxxx) to the start of a character. With maxBytes 4
    // and "abcé", which is 5 bytes, text[4] is the second byte of é; cut drops to 3, where the
    // character begins, and "abc" remains.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

// One name inside its folder: no separator, and never the folder itself or its parent.
std::string confined(const juce::String& part)
{
    // Separators go before the dot check because removing them can create a dot name: "./." turns
    // into "..".
    const juce::String kept = part.removeCharacters("/");
    if (kept == "." || kept == "..")
        return "_";
    return kept.toStdString();
}

// Preset names come from user-editable files.
std::string presetPart(const std::string& presetName)
{
    // The cut comes last, so the limit applies to the bytes that really end up in the name.
    return cutToBytes(confined(juce::File::createLegalFileName(qn::textFromUtf8(presetName))),
                      maxPresetBytes);
}

juce::String withoutExtension(const juce::String& name)
{
    // Only the last extension goes: "clip.tar.gz" gives "clip.tar". A dot at index 0 starts a
    // hidden name rather than an extension, so ".clip" stays whole, as does a name with no dot
    // (-1).
    const int dot = name.lastIndexOfChar('.');
    return dot > 0 ? name.substring(0, dot) : name;
}

// An empty path means the folder of the source. A relative path is resolved against the working
// directory first, since juce::File expects an absolute path in its constructor.
juce::File toJuceFile(const zk::File& file, const juce::File& source)
{
    const juce::String path = qn::textFromUtf8(file.getFullPath());
    if (path.isEmpty())
        return source.getParentDirectory();
    if (juce::File::isAbsolutePath(path))
        return juce::File(path);
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

void logReservation(const char* what, const juce::File& file)
{
    zk::Logger::Instance().Print(zk::INFO, "CONVERSIONPLANNER - File reservation ", what, ": ",
                                 file.getFullPathName().toStdString());
}

// Erases the items whose map has emptied; their ids.
template <typename ItemMap>
std::vector<long long> eraseEmptied(ItemMap& items)
{
    std::vector<long long> emptied;
    // The iterator advances either through erase or through the increment, not both, because
    // erasing invalidates the iterator to the erased item.
    for (auto it = items.begin(); it != items.end();)
        if (it->second.empty())
        {
            emptied.push_back(it->first);
            it = items.erase(it);
        }
        else
            ++it;
    return emptied;
}

bool hasEnded(const qn::ConversionTracker& tracker)
{
    // Read once, so that both comparisons judge the same state.
    const auto state = tracker.getState();
    return state == qn::ConversionTracker::Done || state == qn::ConversionTracker::Aborted;
}

} // namespace

// Compares the settings with the values seen last time to tell what changed. A changed name alone
// counts as typed by the user and becomes the base of the new name; a changed folder or preset
// starts again from the source's name.
void ConversionPlanner::FileReservationUpdater::operator()(qn::ConversionSettings::Update)
{
    qn::ConversionSettings& s = *settings;
    const bool nameChanged = s.outputFileName != outputFileName;
    const bool destinationChanged = !(s.outputPath == destination);
    const bool presetChanged = s.name != presetName;
    presetName = s.name;
    destination = s.outputPath;
    if (!nameChanged && !destinationChanged && !presetChanged)
        return;
    // The old reservation must go before a new name is sought, otherwise the destination would
    // collide with itself and be pushed on to a suffixed name.
    planner->release(settings);
    zk::optional<juce::String> base;
    // The typed extension is dropped because generateDestinationFile appends the codec's:
    // "final.mov" gives the base "final". Left empty, base makes it use the source's name.
    if (!destinationChanged && !presetChanged)
        base = withoutExtension(qn::textFromUtf8(s.outputFileName));
    const juce::File file = planner->generateDestinationFile(s, sourceFile, base);
    // Remembered before the update is raised below; the nested call would otherwise see a changed
    // name and start over.
    outputFileName = file.getFileName().toStdString();
    s.outputFileName = outputFileName;
    // Comes back here and finds nothing changed.
    s.update(qn::ConversionSettings::Changed);
    planner->reserve(settings, file);
}

ConversionPlanner::ConversionPlanner(qn::ConversionModel& model, MediaBin& bin)
    : conversionModel(model), mediaBin(bin), viewCollection(bin.getViewCollection()),
      convertCollection(bin.getConvertCollection()), queueCollection(bin.getQueueCollection())
{
    progressRecomputation = std::make_unique<zk::Delegate<>>(
        [this] {
            // Cleared before the recomputation, so progress reported while it runs asks for
            // another one instead of being lost.
            progressRequested.store(false);
            updateProgress();
        },
        zk::TTM_MESSAGE);
    observer.when(convertCollection.itemsRemoved).callMember(&ConversionPlanner::convertItemsRemoved).onThread(zk::TTM_MESSAGE);
    observer.when(queueCollection.itemsRemoved).callMember(&ConversionPlanner::queueItemsRemoved).onThread(zk::TTM_MESSAGE);
}

ConversionPlanner::~ConversionPlanner()
{
    // Deliveries still queued run now, while everything they reach is here; then no tracker or
    // collection calls in any more.
    observer.clear();
    // Goes only after the observer is cleared, because the progress callbacks dereference this
    // delegate.
    progressRecomputation.reset();
    std::vector<long long> ids;
    for (const auto& [itemId, itemJobs] : jobs)
        for (const auto& [jobId, tracker] : itemJobs)
        {
            // A Done job not yet retired by the batch converter would lose its file to a cancel.
            const auto state = tracker->getState();
            if (state == qn::ConversionTracker::Pending || state == qn::ConversionTracker::Converting)
                cancel(tracker);
            // Ended jobs are listed too: they need no cancel here, but listeners are told that
            // every job is gone.
            ids.push_back(jobId);
        }
    if (!ids.empty())
        jobsRemoved(ids);
}

// Items for which no destination could be made are skipped, so the result may be shorter than
// itemIds and its positions need not match.
std::vector<long long> ConversionPlanner::addDestinationsWithPreset(const std::vector<long long>& itemIds,
                                                                    const zk::XmlState& preset, int source)
{
    std::vector<long long> ids;
    for (long long itemId : itemIds)
        if (auto id = createDestination(itemId, preset, source))
            ids.push_back(*id);
    // Views of the Convert collection have seen the new items when the call returns.
    convertCollection.itemAdded.finishPendingTasks();
    return ids;
}

std::vector<long long> ConversionPlanner::addDestinations(const std::vector<long long>& itemIds, int source)
{
    // The default preset is held weakly; if there is none, nothing is created and the result is
    // empty.
    const auto preset = conversionModel.getPresets().getDefaultState().lock();
    if (!preset)
        return {};
    return addDestinationsWithPreset(itemIds, *preset, source);
}

zk::optional<long long> ConversionPlanner::createDestination(long long itemId, const zk::XmlState& preset, int source)
{
    return makeDestination(itemId, preset, source, {});
}

zk::optional<long long> ConversionPlanner::addDestination(long long itemId, const zk::XmlState& preset, int source,
                                                          uint64_t size)
{
    // The width sits in the low 32 bits and the height in the high 32: 0x0000043800000780 gives
    // 0x780 = 1920 by 0x438 = 1080.
    qn::ConversionSettings::Size custom;
    custom.width = int32_t(uint32_t(size & 0xFFFFFFFFu));
    custom.height = int32_t(uint32_t(size >> 32));
    return makeDestination(itemId, preset, source, custom);
}

zk::optional<long long> ConversionPlanner::makeDestination(long long itemId, const zk::XmlState& preset, int source,
                                                           zk::optional<qn::ConversionSettings::Size> customSize)
{
    // Source 2 looks the item up in the Convert collection, any other value in the view
    // collection. Only source 0 also adds the item to Convert further down.
    const std::shared_ptr<media::Item> item = (source == 2 ? convertCollection : viewCollection).get(itemId);
    if (!item)
        return {};
    Settings settings = conversionModel.createSettings(preset);
    if (!settings)
        return {};
    if (customSize)
    {
        settings->customSize = true;
        settings->size = *customSize;
    }
    const std::string fileName = generateAndReserveDestinationFile(settings, *item);
    settings->outputFileName = fileName;
    const long long id = media::generateId();
    // Stored before destinationAdded is raised, so a listener can look the new id up. The item
    // joins Convert later still, so whoever reacts to that finds its destination in place.
    destinations[itemId][id] = std::move(settings);
    destinationAdded(itemId, id);
    if (source == 0 && !convertCollection.contains(itemId))
        if (auto viewItem = viewCollection.get(itemId))
            convertCollection.add(itemId, std::move(viewItem));
    return id;
}

// Ids that are not found are ignored, and a repeated id is reported once because the second erase
// finds nothing. The signal comes after the erasing, so the settings can no longer be looked up by
// then.
void ConversionPlanner::removeDestinations(const std::vector<long long>& destinationIds)
{
    std::vector<long long> removed;
    for (long long id : destinationIds)
        for (auto& [itemId, itemDestinations] : destinations)
            if (itemDestinations.erase(id) > 0)
            {
                removed.push_back(id);
                break;
            }
    removeItemsWithoutDestinations();
    destinationsRemoved(removed);
}

void ConversionPlanner::removeDestination(long long destinationId)
{
    for (auto& [itemId, itemDestinations] : destinations)
    {
        auto it = itemDestinations.find(destinationId);
        if (it == itemDestinations.end())
            continue;
        // Raised while the entry is still in the map, so its settings can be read under this id,
        // unlike in removeDestinations.
        destinationsRemoved(std::vector<long long>{ destinationId });
        itemDestinations.erase(it);
        break;
    }
    removeItemsWithoutDestinations();
}

void ConversionPlanner::removeItemsWithoutDestinations()
{
    // The map entry is gone before the collection is told, so convertItemsRemoved finds nothing
    // left to announce a second time.
    for (long long itemId : eraseEmptied(destinations))
        convertCollection.remove(itemId, true);
}

// Null when the item has no destinations. The pointer leads into the map and must not be kept past
// a change that erases the item's entry.
const ConversionPlanner::Destinations* ConversionPlanner::findDestinations(long long itemId) const
{
    auto it = destinations.find(itemId);
    return it == destinations.end() ? nullptr : &it->second;
}

// An unknown id yields a shared empty Settings, so test the result before using it. For a known id
// the reference is to the map's own entry and ends with it.
const ConversionPlanner::Settings& ConversionPlanner::getDestinationSettings(long long destinationId) const
{
    for (const auto& [itemId, itemDestinations] : destinations)
    {
        auto it = itemDestinations.find(destinationId);
        if (it != itemDestinations.end())
            return it->second;
    }
    static const Settings none;
    return none;
}

size_t ConversionPlanner::getNumDestinations() const
{
    size_t n = 0;
    for (const auto& [itemId, itemDestinations] : destinations)
        n += itemDestinations.size();
    return n;
}

std::vector<long long> ConversionPlanner::getDestinationsWithSameSettings(long long destinationId) const
{
    const Settings& mine = getDestinationSettings(destinationId);
    if (!mine)
        return {};
    std::vector<long long> same;
    // Settings are compared by value, across all items. Empty entries are passed over before the
    // dereference.
    for (const auto& [itemId, itemDestinations] : destinations)
        for (const auto& [id, settings] : itemDestinations)
            if (id != destinationId && settings && *settings == *mine)
                same.push_back(id);
    return same;
}

// A destination keeps its id when it becomes a job, so both maps are searched and callers need not
// know which stage the id has reached.
zk::optional<long long> ConversionPlanner::findItemIdOf(long long id) const
{
    for (const auto& [itemId, itemDestinations] : destinations)
        if (itemDestinations.count(id))
            return itemId;
    for (const auto& [itemId, itemJobs] : jobs)
        if (itemJobs.count(id))
            return itemId;
    return {};
}

zk::optional<zk::FrameRate> ConversionPlanner::getFrameRateToPass(zk::VideoFormatReader& reader)
{
    if (!reader.canFrameRateBeAltered())
        return {};
    const double rate = reader.getFrameRate();
    const zk::FrameRate fraction = zk::FrameRate::approximate(rate, 5000);
    // The exact comparison refuses a fraction that is merely close: the rate is passed on only if
    // the fraction turns back into the very same double.
    if (!fraction.hasFrames() || fraction.getAsDouble() != rate)
        return {};
    return fraction;
}

std::vector<long long> ConversionPlanner::execute(const std::vector<long long>& destinationIds)
{
    std::vector<long long> made;
    media::Collection::Entries toQueue;
    for (long long destinationId : destinationIds)
        for (auto& [itemId, itemDestinations] : destinations)
        {
            // An id belongs to one item, so the search ends at the first hit that can be executed.
            // If the item is no longer in Convert, the destination is left as it was, since its
            // settings have not been moved yet.
            auto found = itemDestinations.find(destinationId);
            if (found == itemDestinations.end())
                continue;
            const std::shared_ptr<media::Item> item = convertCollection.get(itemId);
            if (!item)
                continue;
            // Keyed by item id, so an item with several destinations executed at once enters the
            // queue once.
            toQueue[itemId] = item;

            zk::optional<zk::FrameRate> rate;
            if (auto source = item->getVideoSource())
                if (zk::VideoFormatReader* reader = source->getVideoFormatReader())
                    rate = getFrameRateToPass(*reader);

            // Only the settings leave the entry here; the entry itself is erased after the job is
            // filed and announced, so findItemIdOf can resolve the id throughout.
            Settings settings = std::move(found->second);
            const long long jobId = destinationId;
            std::shared_ptr<qn::ConversionTracker> tracker = conversionModel.convert(
                zk::File(item->getFile().getFullPathName().toStdString()), rate, std::move(settings));

            observer.when(tracker->state.valueChanged)
                .call([this, jobId](qn::ConversionTracker::State state) {
                    if (state != qn::ConversionTracker::Done && state != qn::ConversionTracker::Aborted)
                        return;
                    // The overall progress is brought up to date before jobEnded, so its listeners
                    // read a value that already counts this job as ended.
                    updateProgress();
                    jobEnded(jobId);
                })
                .onThread(zk::TTM_MESSAGE);
            // On the job's worker: only ask the message thread for one recomputation.
            observer.when(tracker->progress.valueChanged).call([this](double) {
                // If three reports arrive before the message thread gets round to it, the first
                // exchange returns false and calls the delegate; the other two return true and do
                // nothing.
                if (!progressRequested.exchange(true))
                    (*progressRecomputation)();
            });

            jobs[itemId][jobId] = std::move(tracker);
            made.push_back(jobId);
            jobAdded(itemId, jobId);
            destinationsRemoved(std::vector<long long>{ jobId });
            itemDestinations.erase(found);
            break;
        }
    // Queued only now that the jobs are filed, so whoever reacts to the new items finds their
    // jobs.
    queueCollection.add(std::move(toQueue));
    removeItemsWithoutDestinations();
    return made;
}

void ConversionPlanner::cancel(const std::shared_ptr<qn::ConversionTracker>& tracker)
{
    conversionModel.cancelConversion(tracker.get());
}

void ConversionPlanner::removeJob(long long jobId)
{
    for (auto& [itemId, itemJobs] : jobs)
    {
        auto it = itemJobs.find(jobId);
        if (it == itemJobs.end())
            continue;
        // A Done job is dropped without a cancel, for the reason given in the destructor.
        if (it->second->getState() != qn::ConversionTracker::Done)
            cancel(it->second);
        jobsRemoved(std::vector<long long>{ jobId });
        itemJobs.erase(it);
        break;
    }
    // The emptied items are already out of the map when the collection reports their removal, so
    // queueItemsRemoved has nothing to cancel or announce for them.
    for (long long itemId : eraseEmptied(jobs))
        queueCollection.remove(itemId, true);
}

void ConversionPlanner::removeJobs(const std::vector<long long>& jobIds)
{
    for (long long id : jobIds)
        removeJob(id);
}

void ConversionPlanner::clearFinishedJobs()
{
    std::vector<long long> finished;
    for (auto it = jobs.begin(); it != jobs.end();)
    {
        // Items are cleared whole: one with a Done and a Converting job keeps both until the
        // second has ended too. Aborted counts as ended.
        const bool allEnded = std::all_of(it->second.begin(), it->second.end(),
                                          [](const auto& entry) { return hasEnded(*entry.second); });
        if (allEnded)
        {
            finished.push_back(it->first);
            it = jobs.erase(it);
        }
        else
            ++it;
    }
    queueCollection.extract(finished);
}

// Hands out shared ownership, so the tracker stays valid for the caller even if the job is removed
// meanwhile. Empty for an unknown id.
std::shared_ptr<qn::ConversionTracker> ConversionPlanner::findJob(long long jobId) const
{
    for (const auto& [itemId, itemJobs] : jobs)
    {
        auto it = itemJobs.find(jobId);
        if (it != itemJobs.end())
            return it->second;
    }
    return {};
}

zk::optional<std::string> ConversionPlanner::getJobText(long long jobId) const
{
    if (auto tracker = findJob(jobId))
        return tracker->getOutputPath();
    return {};
}

const ConversionPlanner::Jobs* ConversionPlanner::findJobs(long long itemId) const
{
    auto it = jobs.find(itemId);
    return it == jobs.end() ? nullptr : &it->second;
}

size_t ConversionPlanner::getNumJobs() const
{
    size_t n = 0;
    for (const auto& [itemId, itemJobs] : jobs)
        n += itemJobs.size();
    return n;
}

size_t ConversionPlanner::getNumActiveJobs() const
{
    size_t n = 0;
    for (const auto& [itemId, itemJobs] : jobs)
        for (const auto& [jobId, tracker] : itemJobs)
            n += tracker->getState() != qn::ConversionTracker::Done;
    return n;
}

void ConversionPlanner::updateProgress()
{
    if (getNumActiveJobs() == 0)
    {
        // An empty value means there is nothing to show, as opposed to a progress of 0.
        progress = zk::optional<double>();
        return;
    }
    double sum = 0.0;
    size_t n = 0;
    for (const auto& [itemId, itemJobs] : jobs)
        for (const auto& [jobId, tracker] : itemJobs)
        {
            // An ended job counts as complete, even an aborted one, whatever progress it last
            // reported. One Done, one Aborted and one at 0.4 give 2.4 / 3 = 0.8. The check above
            // guarantees at least one job, so n is not 0.
            sum += hasEnded(*tracker) ? 1.0 : tracker->getProgress();
            ++n;
        }
    progress = zk::optional<double>(sum / double(n));
}

bool ConversionPlanner::isConvertible(media::Item& item) const
{
    return item.hasVideo();
}

// False for an id the media bin does not know.
bool ConversionPlanner::isConvertible(long long itemId) const
{
    const std::shared_ptr<media::Item> item = mediaBin.findItem(itemId).lock();
    return item && isConvertible(*item);
}

// Handles removals made elsewhere; those started by the planner arrive with the destinations
// already erased and fall through without a signal.
void ConversionPlanner::convertItemsRemoved(std::vector<long long> itemIds)
{
    std::vector<long long> removed;
    for (long long itemId : itemIds)
    {
        // Added back since: its destinations are new.
        if (convertCollection.contains(itemId))
            continue;
        auto it = destinations.find(itemId);
        if (it == destinations.end())
            continue;
        for (const auto& [id, settings] : it->second)
            removed.push_back(id);
        destinations.erase(it);
    }
    if (!removed.empty())
        destinationsRemoved(removed);
}

void ConversionPlanner::queueItemsRemoved(std::vector<long long> itemIds)
{
    std::vector<long long> removed;
    for (long long itemId : itemIds)
    {
        // The call is delivered through the message thread, so the item may have been queued again
        // since; its current jobs must then survive.
        if (queueCollection.contains(itemId))
            continue;
        auto it = jobs.find(itemId);
        if (it == jobs.end())
            continue;
        for (const auto& [id, tracker] : it->second)
        {
            if (tracker->getState() != qn::ConversionTracker::Done)
                cancel(tracker);
            removed.push_back(id);
        }
        jobs.erase(it);
    }
    if (!removed.empty())
        jobsRemoved(removed);
}

juce::File ConversionPlanner::generateDestinationFile(const qn::ConversionSettings& settings, const juce::File& source,
                                                      const zk::optional<juce::String>& baseName) const
{
    // The base may be a name the user typed, so it is confined just as the preset's is.
    const std::string base = confined(baseName ? *baseName : source.getFileNameWithoutExtension());
    const std::string extension =
        settings.getCodec() ? settings.getCodec()->getExtension() : qn::ConversionSettings::getDefaultCodec().getExtension();
    const juce::File folder = toJuceFile(settings.getOutputDirectory(zk::File(source.getFullPathName().toStdString())), source);
    const std::string preset = presetPart(settings.name);

    // The folder is listed once, before the lock is taken: the loop may test many candidates, and
    // other users of the reservations need not wait for the disk.
    juce::StringArray namesOnDisk;
    for (const juce::File& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        namesOnDisk.add(child.getFileName());

    // Held for the whole search, hence the Locked variant below; isFileReserved would lock the
    // same non-recursive mutex again. The name found is not yet reserved, which is left to the
    // caller.
    std::lock_guard<std::mutex> hold(reservationsLock);
    // For source "clip", preset "Web" and extension ".mp4" the candidates are clip.mp4,
    // clip_Web.mp4, clip_Web1.mp4, clip_Web2.mp4 and so on.
    for (uint64_t n = 0;; ++n)
    {
        // n = 0: the bare name; 1: with the preset; then the preset and a counter from 1.
        const std::string suffix = (n == 0 ? std::string() : "_" + preset + (n == 1 ? std::string() : std::to_string(n - 1))) +
                                   extension;
        // Only the base is shortened, so the counter and extension survive: "_Web1.mp4" takes 9
        // bytes and leaves 246 for the base. The comparison keeps the unsigned subtraction from
        // wrapping when the suffix alone fills the limit.
        const std::string name = cutToBytes(base, maxNameBytes > suffix.size() ? maxNameBytes - suffix.size() : 0) + suffix;
        const juce::File candidate = folder.getChildFile(qn::textFromUtf8(name));
        if (!isFileReservedLocked(candidate, namesOnDisk))
            return candidate;
    }
}

bool ConversionPlanner::isFileReserved(const juce::File& file) const
{
    juce::StringArray namesOnDisk;
    for (const juce::File& child : file.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        namesOnDisk.add(child.getFileName());
    std::lock_guard<std::mutex> hold(reservationsLock);
    return isFileReservedLocked(file, namesOnDisk);
}

// The caller must hold reservationsLock and pass the names in the file's own folder. An existing
// "Clip.mp4" therefore blocks "clip.mp4".
bool ConversionPlanner::isFileReservedLocked(const juce::File& file, const juce::StringArray& namesOnDisk) const
{
    // The file systems here tell case apart; the names we give must not rely on it.
    if (file.exists() || namesOnDisk.contains(file.getFileName(), true))
        return true;
    const juce::File folder = file.getParentDirectory();
    // Reservations cover names whose files may not exist yet, which the listing cannot show. Only
    // the file name ignores case here; the folders are compared as juce::File values.
    for (const auto& [settings, reserved] : reservations)
        if (reserved.getParentDirectory() == folder && reserved.getFileName().equalsIgnoreCase(file.getFileName()))
            return true;
    return false;
}

// The settings' address serves purely as a key and is not dereferenced here or in release, so a
// reservation can still be dropped while its settings are being deleted.
void ConversionPlanner::reserve(const qn::ConversionSettings* settings, const juce::File& file)
{
    logReservation("added", file);
    std::lock_guard<std::mutex> hold(reservationsLock);
    reservations.emplace(settings, file);
}

void ConversionPlanner::release(const qn::ConversionSettings* settings)
{
    std::lock_guard<std::mutex> hold(reservationsLock);
    auto it = reservations.find(settings);
    // A missing reservation is no error, so releasing the same settings twice does nothing the
    // second time.
    if (it == reservations.end())
        return;
    logReservation("removed", it->second);
    reservations.erase(it);
}

std::string ConversionPlanner::generateAndReserveDestinationFile(const Settings& settings, const media::Item& item)
{
    const juce::File file = generateDestinationFile(*settings, item.getFile(), {});
    reserve(settings.get(), file);
    // The callback keeps the bare address, so it does not hold on to the settings whose deletion
    // it waits for. The reservation thus follows the settings object rather than the destination
    // entry, and outlasts the move into a job.
    const qn::ConversionSettings* key = settings.get();
    if (zk::Signal<>* deleted = zk::getDeletionSignal(settings))
        observer.when(*deleted).call([this, key] { release(key); });
    FileReservationUpdater updater;
    updater.planner = this;
    updater.settings = settings.get();
    updater.sourceFile = item.getFile();
    // Folder and preset start from the current values as well, so the first update reacts only to
    // a real change.
    updater.destination = settings->outputPath;
    // The caller stores this name in the settings: the updater starts from it, so the first update
    // does not take it for a typed name and reserve again.
    updater.outputFileName = file.getFileName().toStdString();
    updater.presetName = settings->name;
    observer.when(settings->update).call(updater);
    return file.getFileName().toStdString();
}

} // namespace tarnel
