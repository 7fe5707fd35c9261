#pragma once

// What the user has asked to convert. A media item in the Convert collection has destinations,
// each a copy of a preset's settings with an output file reserved for it; execute turns
// destinations into jobs of the batch converter, moves their items to the Queue collection and
// follows every job until it ends, with one overall progress value.
//
// Output names: every destination reserves a name that no file in its folder and no other
// reservation holds, compared without regard to case, and always a single name inside the
// folder that the file system accepts (at most 255 bytes). A reservation lasts as long as its
// settings object: the destination's, then the job tracker's.
//
// Threads: everything runs on the message thread except the jobs' progress reports, which come
// on the converters' workers and only ask for one recomputation there; the recomputation, the
// collection handlers and the state subscription are delivered on the message thread.

#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/conversion/QNConversionModel.h"
#include "qn/conversion/QNConversionSettings.h"
#include "qn/conversion/QNConversionTracker.h"

#include "animation/time/ZKFrameRate.h"
#include "core/ZKOptional.h"
#include "core/ZKOwnedPtr.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {
class VideoFormatReader;
class XmlState;
} // namespace zk

namespace tarnel {

class ConversionPlanner
{
public:
    using Settings = zk::owned_ptr<qn::ConversionSettings>;
    using Destinations = std::map<long long, Settings>;
    using Jobs = std::map<long long, std::shared_ptr<qn::ConversionTracker>>;

    // Follows one reserved settings object: a rename re-reserves under the new base name, a new
    // folder or preset restarts from the source's name.
    struct FileReservationUpdater
    {
        void operator()(qn::ConversionSettings::Update);

        ConversionPlanner* planner = nullptr;
        qn::ConversionSettings* settings = nullptr;
        juce::File sourceFile;
        qn::ConversionSettings::OutputPath destination;
        std::string outputFileName;
        std::string presetName;
    };

    ConversionPlanner(qn::ConversionModel& model, MediaBin& bin);
    // Cancels the jobs still pending or converting (an ended one keeps its file), then emits
    // jobsRemoved with every job id.
    ~ConversionPlanner();

    ConversionPlanner(const ConversionPlanner&) = delete;
    ConversionPlanner& operator=(const ConversionPlanner&) = delete;

    // Source 0 takes the items from the View collection (and adds them to Convert), 2 from the
    // Convert collection. The new destination ids, in item order.
    std::vector<long long> addDestinationsWithPreset(const std::vector<long long>& itemIds, const zk::XmlState& preset,
                                                     int source);
    // With the model's default preset; nothing without one.
    std::vector<long long> addDestinations(const std::vector<long long>& itemIds, int source);
    zk::optional<long long> createDestination(long long itemId, const zk::XmlState& preset, int source);
    // The width in the low 32 bits of size, the height in the high ones: a custom size.
    zk::optional<long long> addDestination(long long itemId, const zk::XmlState& preset, int source, uint64_t size);
    void removeDestinations(const std::vector<long long>& destinationIds);
    void removeDestination(long long destinationId);

    const Destinations* findDestinations(long long itemId) const;
    // An empty pointer for an id no destination has.
    const Settings& getDestinationSettings(long long destinationId) const;
    size_t getNumDestinations() const;
    // The other destinations with equal settings; never the one asked about.
    std::vector<long long> getDestinationsWithSameSettings(long long destinationId) const;
    // The item holding the id as a destination, else as a job.
    zk::optional<long long> findItemIdOf(long long id) const;

    // The job ids made, each the id of the destination it came from.
    std::vector<long long> execute(const std::vector<long long>& destinationIds);
    void removeJob(long long jobId);
    void removeJobs(const std::vector<long long>& jobIds);
    // Items whose jobs have all ended leave the Queue collection, without signals.
    void clearFinishedJobs();

    std::shared_ptr<qn::ConversionTracker> findJob(long long jobId) const;
    zk::optional<std::string> getJobText(long long jobId) const;
    const Jobs* findJobs(long long itemId) const;
    size_t getNumJobs() const;
    // Jobs not Done: an Aborted one counts until it is removed.
    size_t getNumActiveJobs() const;

    zk::Subject<zk::optional<double>>& getProgressSignal() { return progress; }

    // Waits for the item to load.
    bool isConvertible(media::Item& item) const;
    bool isConvertible(long long itemId) const;

    // The rate passed to a job for this reader: its own as an exact fraction with a denominator
    // below 5000, and only for readers whose rate may be changed.
    static zk::optional<zk::FrameRate> getFrameRateToPass(zk::VideoFormatReader& reader);

    // The first free name for this source: base + extension, then base_preset, base_preset1, ...
    juce::File generateDestinationFile(const qn::ConversionSettings& settings, const juce::File& source,
                                       const zk::optional<juce::String>& baseName) const;
    // On disk or among the reservations, whatever the case of its name.
    bool isFileReserved(const juce::File& file) const;
    // Reserves a name for the settings and follows them; the name, without folder.
    std::string generateAndReserveDestinationFile(const Settings& settings, const media::Item& item);

    zk::Signal<long long, long long> destinationAdded{ zk::TTM_IMMEDIATE };
    zk::Signal<std::vector<long long>> destinationsRemoved{ zk::TTM_IMMEDIATE };
    zk::Signal<long long, long long> jobAdded{ zk::TTM_IMMEDIATE };
    zk::Signal<long long> jobEnded{ zk::TTM_IMMEDIATE };
    zk::Signal<std::vector<long long>> jobsRemoved{ zk::TTM_IMMEDIATE };

private:
    zk::optional<long long> makeDestination(long long itemId, const zk::XmlState& preset, int source,
                                            zk::optional<qn::ConversionSettings::Size> customSize);
    // Without the lock: callers hold it.
    bool isFileReservedLocked(const juce::File& file, const juce::StringArray& namesOnDisk) const;
    void reserve(const qn::ConversionSettings* settings, const juce::File& file);
    void release(const qn::ConversionSettings* settings);
    void updateProgress();
    void convertItemsRemoved(std::vector<long long> itemIds);
    void queueItemsRemoved(std::vector<long long> itemIds);
    void cancel(const std::shared_ptr<qn::ConversionTracker>& tracker);
    // Items of the Convert collection without destinations leave it (and their entries go).
    void removeItemsWithoutDestinations();

    qn::ConversionModel& conversionModel;
    MediaBin& mediaBin;
    media::Collection& viewCollection;
    media::Collection& convertCollection;
    media::Collection& queueCollection;
    // Settings objects are deleted where their last owner lets go, which a job's tracker may do
    // off the message thread.
    mutable std::mutex reservationsLock;
    std::map<const qn::ConversionSettings*, juce::File> reservations;
    std::map<long long, Destinations> destinations;
    std::map<long long, Jobs> jobs;
    zk::Subject<zk::optional<double>> progress{ zk::optional<double>() };
    // Set by a worker's report until the recomputation it queued has begun.
    std::atomic<bool> progressRequested{ false };
    std::unique_ptr<zk::Delegate<>> progressRecomputation;
    zk::Observer<ConversionPlanner> observer{ this };
};

} // namespace tarnel
