#pragma once

// The conversion queue: turns a request to convert one source with given settings into a job
// with its tracker, runs the jobs, retires those that ended and cancels a job by its tracker.
//
// The least form the conversion model needs, with the real operations: the file converter does
// not exist yet, so every job is refused at once and `convert` returns an Aborted tracker with
// an empty output path; no job is ever held. Message thread only.

#include "animation/time/ZKFrameRate.h"
#include "conversion/QNConversionTracker.h"
#include "core/files/ZKFile.h"
#include "core/ZKOptional.h"

#include <memory>
#include <string>

namespace qn {

class BatchConverter
{
public:
    explicit BatchConverter(const std::string& converterName);
    ~BatchConverter();

    BatchConverter(const BatchConverter&) = delete;
    BatchConverter& operator=(const BatchConverter&) = delete;

    // Always a tracker: Pending when the job was queued, Aborted when it could not be set up.
    std::shared_ptr<ConversionTracker> convert(const zk::File& source, zk::optional<zk::FrameRate> frameRate,
                                               std::shared_ptr<ConversionSettings> settings);
    // Retires the jobs that ended and starts pending ones.
    void update();
    // Cancels the job of that tracker; nothing for a tracker of no job.
    void cancel(ConversionTracker* tracker);

    size_t getNumConversions() const { return 0; }
    // The output file of the job of that tracker; none for a tracker of no job.
    zk::optional<zk::File> getOutputFile(const ConversionTracker* tracker) const;

    const std::string& getName() const { return name; }

private:
    std::string name;
};

} // namespace qn
