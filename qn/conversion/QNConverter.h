#pragma once

// Runs one conversion job: renders every source frame on a GL context of its own, scales it to
// the writer's size, reads it back asynchronously and writes it from worker tasks; collects the
// audio in memory, normalises it over the whole clip and writes it once all of it is read; and
// reports state, progress, elapsed time and previews through the job's tracker.
//
// A subclass supplies the source through the virtual operations and stops the loops
// (stopTasks (true), cancelPendingWrites) in its own destructor. start, cancel and destruction
// come from one thread (the batch converter's); the loops, the writes and the audio run on
// worker threads and meet only through the atomics below. Exactly one of them ends the job.

#include "qn/conversion/QNConversionTracker.h"
#include "codec/ZKVideoCodecInfo.h"
#include "core/files/ZKFile.h"
#include "core/signals/ZKSignal.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/threads/ZKWaitableEvent.h"
#include "effectlibrary/effects/ZKReduce.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/texture/ZKTexture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zk {
class Context;
class PixelReader;
class PixelsCached;
class Renderer;
class VideoCodecInfo;
class VideoFormatWriter;
} // namespace zk

namespace qn {

class Converter
{
public:
    struct AudioBlock
    {
        // Interleaved samples, nominally -1 to 1; none: nothing was read.
        std::unique_ptr<std::vector<float>> samples;
        // The block's first sample frame in the output, and its sample frames.
        uint32_t startSample = 0;
        uint32_t numSamples = 0;
    };

    using ContextDelegate = zk::Delegate<std::shared_ptr<zk::Context>&>;
    // MB of free main memory.
    using MemoryGauge = std::function<double()>;

    // The writer's file becomes the job's output. availableMemoryMB and numWorkerThreads stand
    // for the machine's figures (the system monitor's and the task manager's) when left empty.
    Converter(std::shared_ptr<ConversionTracker> tracker, std::unique_ptr<zk::VideoFormatWriter> writer,
              MemoryGauge availableMemoryMB = {}, unsigned numWorkerThreads = 0);
    virtual ~Converter();

    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Starts a Pending job; nothing in any other state.
    void start();
    // The running loops end the job as Aborted; a job not started yet is aborted by start.
    void cancel();
    bool isPending() const;
    bool isConverting() const;
    zk::File getOutputFile() const { return outputFile; }
    // Waits at most that long for a started job's video loop to end; true when it has.
    bool waitForVideoLoop(uint32_t milliseconds);
    const std::shared_ptr<ConversionTracker>& getTracker() const { return tracker; }

    // Hands one read-back frame to a write task; the pixel reader's delegate, on the video
    // loop's thread.
    void startWriteFrameTask(std::shared_ptr<zk::PixelsCached> frame);
    // Ends the job as Aborted, waiting for the loops when asked.
    void abort(bool wait);
    void stopTasks(bool wait);
    // Drops queued writes and waits for running ones.
    void cancelPendingWrites();

    // The writer writes a temporary file, which becomes this file when the job is done; the
    // rename never replaces a file that is there by then (the job then ends Aborted).
    void setFinalFile(const zk::File& file) { finalFile = file; }
    const zk::File& getFinalFile() const { return finalFile; }

    // The codec entry the writer's settings point at: it lives as long as the writer.
    void setCodecInfo(std::unique_ptr<zk::VideoCodecInfo> info) { codecInfo = std::move(info); }

    // Rebinds where the job's context comes from and goes back to (the batch converter's pool).
    void setContextFunctions(const ContextDelegate::Function& acquire, const ContextDelegate::Function& release);

    // The read-back frames the job keeps in flight at most (waiting for or in their compression),
    // in bytes; at least one frame.
    static constexpr uint64_t defaultFramesInFlightBytes = uint64_t(384) << 20;
    void setFramesInFlightBytes(uint64_t bytes) { framesInFlightBytes = bytes; }
    uint64_t getFramesInFlightBytes() const { return framesInFlightBytes.load(); }

protected:
    // The next source frame; empty on failure.
    virtual zk::TextureRef renderVideoFrame(zk::Renderer& renderer) = 0;
    virtual double getReadProgress() = 0;
    virtual bool isVideoDone() = 0;
    virtual bool isAudioDone() = 0;
    // Frames the job writes at most.
    virtual uint64_t getNumFrames() = 0;
    virtual bool hasAudio() { return false; }
    virtual AudioBlock readAudioBlock() { return {}; }
    virtual int32_t getNumAudioChannels() { return 0; }

    zk::VideoFormatWriter* getWriter() const { return writer.get(); }

private:
    void videoLoop();
    int convertVideoFrame(zk::Renderer& renderer);
    zk::TextureRef scaleToOutput(zk::Renderer& renderer, const zk::TextureRef& source);
    void writeTask(int64_t index, std::shared_ptr<zk::PixelsCached> frame);
    bool writeFrame(int64_t index, zk::PixelsCached& frame);
    // Until no write is pending: queued ones run here, running ones are waited for.
    void drainWrites();
    // One write, or the video loop itself, is over; the last of them finishes the video.
    void releaseVideoPart();
    void finishVideo();
    void audioLoop();
    void finishAudio();
    void writeAudioBlock(const AudioBlock& block);
    // Called by the video side and the audio side once each; the second call finishes the file.
    void releaseFilePart();
    void finishFile();
    // The job ends Aborted from a worker once every write is over; its file goes.
    void abortFromWorker();
    void deleteOutputFile();
    // The writer's failure in a user's words, naming the output: "disk full writing NAME".
    std::string writerFailure(const std::string& fallback) const;
    // The temporary file becomes the final one, never replacing a file; false when it did not.
    bool moveToFinalFile();

    std::unique_ptr<ContextDelegate> acquireContext;
    std::unique_ptr<ContextDelegate> releaseContext;
    std::atomic<uint64_t> framesRemaining{ 0 };
    std::shared_ptr<ConversionTracker> tracker;
    zk::TaskHandle videoTask;
    std::atomic<bool> stopVideo{ false };
    std::atomic<bool> videoFinished{ false };
    zk::TaskHandle audioTask;
    std::atomic<bool> stopAudio{ false };
    std::atomic<bool> audioFinished{ false };
    std::atomic<bool> aborted{ false };
    // A write was refused: the job must not reach Done, even after the video loop.
    std::atomic<bool> writeRefused{ false };
    std::atomic<int64_t> flushCounter{ 0 };
    zk::AutoSize autoSize = zk::AutoSize_Fit;
    zk::File outputFile;
    zk::File finalFile;
    std::unique_ptr<zk::VideoCodecInfo> codecInfo;
    // The output went to the final file: an abort after Done deletes that one.
    std::atomic<bool> movedToFinal{ false };
    std::unique_ptr<zk::VideoFormatWriter> writer;
    std::shared_ptr<zk::TransformEffect> transform;
    // A reduction filters over the whole footprint first, one axis each.
    std::shared_ptr<zk::Reduce> reduceWidth, reduceHeight;
    std::vector<std::unique_ptr<zk::TaskHandle>> pendingWrites;
    std::vector<AudioBlock> audioBlocks;
    std::shared_ptr<zk::Context> context;
    std::shared_ptr<zk::PixelReader> pixelReader;
    int64_t nextFrameIndex = 0;
    // Whether the source gave the last frame asked for (the video loop's own).
    bool renderedFrame = false;

    MemoryGauge availableMemoryMB;
    unsigned numWorkerThreads;
    std::atomic<uint64_t> framesInFlightBytes{ defaultFramesInFlightBytes };
    uint64_t numFrames = 0;
    // Writes started and not over, plus one for the video loop while it runs.
    std::atomic<int64_t> videoParts{ 1 };
    // Video and audio each add one when they are through; the one that makes it two finishes.
    std::atomic<int> fileParts{ 0 };
    std::atomic<bool> ended{ false };
    std::atomic<uint64_t> framesWritten{ 0 };
    std::mutex progressLock;
    // Triggered when the video is through or the job stops, for an audio loop that waits.
    zk::WaitableEvent videoDone{ true, false };
};

} // namespace qn
