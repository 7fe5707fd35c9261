#pragma once

// State and progress of one conversion job, shared by the converter that runs it, the batch
// converter's caller and the views; it holds the job's settings.
//
// The subjects emit on the thread that sets them. Workers of one job set them concurrently, so
// every assignment goes through the setters, which hold the tracker's lock; the getters read
// under the same lock (state also has a lock-free copy for the converter's loops).

#include "qn/conversion/QNConversionSettings.h"
#include "core/ZKOwnedPtr.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "gfx/texture/ZKTexture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

    // "Pending", "Converting", "Done", "Aborted"; empty for any other value.
    static std::string getStateText(State value)
    {
        switch (value)
        {
            case Pending: return "Pending";
            case Converting: return "Converting";
            case Done: return "Done";
            case Aborted: return "Aborted";
        }
        return {};
    }

    ConversionTracker(zk::owned_ptr<ConversionSettings> jobSettings, std::string outputFilePath)
        : outputPath(std::move(outputFilePath)), settings(std::move(jobSettings))
    {
    }

    State getState() const { return currentState.load(); }
    void setState(State newState)
    {
        std::lock_guard<std::mutex> hold(lock);
        currentState.store(newState);
        state = newState;
    }
    double getProgress() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return progress.getValue();
    }
    void setProgress(double value)
    {
        std::lock_guard<std::mutex> hold(lock);
        progress = value;
    }
    double getElapsed() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return elapsed.getValue();
    }
    void setElapsed(double milliseconds)
    {
        std::lock_guard<std::mutex> hold(lock);
        elapsed = milliseconds;
    }

    // Why the job failed, in words a user reads ("disk full writing /x/clip.mov"); the first
    // cause given stays, later ones follow from it. Empty while nothing failed.
    std::string getFailure() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return failure;
    }
    void setFailure(const std::string& cause)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (failure.empty())
            failure = cause;
    }
    // A note on a job that went on (alpha dropped, the audio track chosen); empty when none.
    std::string getNote() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return note;
    }
    void addNote(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(lock);
        note += (note.empty() ? "" : "; ") + text;
    }

    // The frames the job writes (known once it runs) and those written so far.
    uint64_t getFrameCount() const { return frameCount.load(); }
    void setFrameCount(uint64_t frames) { frameCount.store(frames); }
    uint64_t getFramesWritten() const { return framesWritten.load(); }
    void setFramesWritten(uint64_t frames) { framesWritten.store(frames); }

    const zk::owned_ptr<ConversionSettings>& getSettings() const { return settings; }
    // Empty when the job failed before its output file was known.
    const std::string& getOutputPath() const { return outputPath; }

    // Copies of converted frames for a live preview.
    zk::Signal<zk::TextureRef> preview{ zk::TTM_IMMEDIATE };
    // 0 to 1: the share of the frames written; 1.0 once the job has ended.
    zk::Subject<double> progress{ 0.0 };
    zk::Subject<State> state{ Pending };
    // Milliseconds since the job's video loop began.
    zk::Subject<double> elapsed{ 0.0 };
    const std::string outputPath;
    const zk::owned_ptr<ConversionSettings> settings;

private:
    mutable std::mutex lock;
    std::atomic<State> currentState{ Pending };
    std::string failure;
    std::string note;
    std::atomic<uint64_t> frameCount{ 0 };
    std::atomic<uint64_t> framesWritten{ 0 };
};

} // namespace qn
