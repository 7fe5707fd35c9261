#pragma once

// State and progress of one conversion job, shared by the converter that runs it, the batch
// converter's caller and the views; it holds the job's settings.
//
// The least form the conversion model needs: the job's settings, its output path and its state.
// Progress, timing and previews come with the converter.

#include "conversion/QNConversionSettings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class ConversionTracker
{
public:
    enum State : int32_t
    {
        Pending = 0,
        Converting = 1,
        Done = 2,
        Aborted = 3,
    };

    ConversionTracker(std::shared_ptr<ConversionSettings> jobSettings, std::string outputFilePath)
        : settings(std::move(jobSettings)), outputPath(std::move(outputFilePath))
    {
    }

    State getState() const { return state.load(); }
    void setState(State newState) { state.store(newState); }
    const std::shared_ptr<ConversionSettings>& getSettings() const { return settings; }
    // Empty when the job failed before its output file was known.
    const std::string& getOutputPath() const { return outputPath; }

private:
    std::atomic<State> state{ Pending };
    std::shared_ptr<ConversionSettings> settings;
    std::string outputPath;
};

} // namespace qn
