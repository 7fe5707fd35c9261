#pragma once

// The conversion queue: turns a request to convert one source with given settings into a file
// converter with its tracker, keeps the jobs in the order they came, runs at most three at a time
// on a pool of three offscreen contexts that share the primary one, retires the jobs that ended
// and cancels a job by its tracker.
//
// Outputs are written as documents are saved: the writer writes a hidden temporary sibling
// (".name.partial-<pid>.ext", the extension kept for the muxer), which the finished job renames to
// the output name without ever replacing a file. An output name that is taken refuses the job;
// temporaries of processes that are gone are removed when a job is set up in their folder.
//
// A queued job holds its settings, its paths and the probe's figures (size, rate, frames, audio
// layout), and no open file: its writer (checked when it is queued), the source's reader with its
// decoder threads, and its audio open when the job starts, so memory, threads and files follow
// the jobs that run (three at most, sharing the cores between their decoders), not the jobs
// queued. A retired job's source, frames and pooled textures are freed before the next starts.
//
// convert, update and cancel come from one thread (the message thread in the application); the
// jobs run on worker threads and take and give back their contexts from there.

#include "animation/time/ZKFrameRate.h"
#include "qn/conversion/QNConversionTracker.h"
#include "qn/conversion/QNConverter.h"
#include "core/files/ZKFile.h"
#include "core/signals/ZKBroadcaster.h"
#include "core/ZKOptional.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zk {
class Context;
}

namespace qn {

class BatchConversionListener
{
public:
    virtual ~BatchConversionListener() = default;
    // The job has ended (Done or Aborted) and is about to be deleted.
    virtual void conversionEnded(const Converter& converter) {}
};

class BatchConverter : public zk::Broadcaster<BatchConversionListener, 64, 64>
{
public:
    // The audio formats open the sources' audio; without, JUCE's basic formats. Shared, so that
    // a derived manager goes with its own destructor (JUCE's is not virtual).
    explicit BatchConverter(const std::string& converterName,
                            std::shared_ptr<juce::AudioFormatManager> audioFormats = nullptr);
    ~BatchConverter();

    BatchConverter(const BatchConverter&) = delete;
    BatchConverter& operator=(const BatchConverter&) = delete;

    // Always a tracker: Pending when the job was queued, Aborted when it could not be set up
    // (an empty path when no reader opened the source or the folder is a file), its failure
    // naming the cause. A source with alpha converted with the default preset keeps its alpha
    // (the format of the same quality with it); with another preset without alpha the tracker's
    // note says that the alpha is dropped.
    std::shared_ptr<ConversionTracker> convert(const zk::File& source, zk::optional<zk::FrameRate> frameRate,
                                               std::shared_ptr<ConversionSettings> settings);
    // Queues a job; it takes its contexts from the pool.
    void addConverter(std::unique_ptr<Converter> converter);
    // Retires the jobs that ended and starts pending ones, in the order they came. A queued job
    // whose source no longer opens ends Aborted there; listeners hear of the jobs that ran.
    void update();
    // Cancels the job of that tracker (a running job ends Aborted, one not started yet at its
    // turn, as it would have started); nothing for a tracker of no job.
    void cancel(ConversionTracker* tracker);

    void lendContext(std::shared_ptr<zk::Context>& context);
    void returnContext(std::shared_ptr<zk::Context>& context);

    size_t getNumConversions() const;
    // The output file of the job of that tracker; none for a tracker of no job.
    zk::optional<zk::File> getOutputFile(const ConversionTracker* tracker) const;
    size_t getNumPooledContexts() const;
    // Sources (readers with their decoders) the jobs hold: none for a job not started yet, nor
    // for one retired.
    size_t getNumOpenSources() const { return openSources.load(); }

    const std::string& getName() const { return name; }
    uint32_t getMaxConcurrent() const { return maxConcurrent; }
    // Jobs that run at once, 1 to 16; the pool grows to one context each.
    void setMaxConcurrent(uint32_t jobs);

    // ".name.partial-<pid>.ext" beside the output.
    static zk::File temporaryFileFor(const zk::File& output, long pid);

private:
    struct Job;
    // Opens the job's source and makes its converter; false (the tracker Aborted) when it fails.
    bool build(Job& job, unsigned decoderThreads);
    // Frees what the jobs just retired let go of, with a pooled context current.
    void giveBackRetired();

    std::shared_ptr<juce::AudioFormatManager> audioFormatManager;
    mutable std::mutex contextPoolLock;
    std::vector<std::pair<bool, std::shared_ptr<zk::Context>>> contextPool;
    std::string name;
    mutable std::recursive_mutex lock;
    std::vector<std::unique_ptr<Job>> jobs;
    uint32_t maxConcurrent = 3;
    std::atomic<size_t> openSources{ 0 };
};

} // namespace qn
