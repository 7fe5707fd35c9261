#include "qn/conversion/QNConverter.h"

#include "animation/ZKTime.h"
#include "tarnel/coreext/readback/ZKPixelReader.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKPixelsCached.h"
#include "math/ZKMatrix4x4.h"
#include "video/formats/ZKVideoFormatWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace qn {

namespace {

// A refused write waits this long at most for a busy writer to take frames again.
constexpr auto busyWriterPatience = std::chrono::seconds(10);
constexpr int flushInterval = 32;
// A write compresses at this much lower a priority (nice steps) than the job's other threads:
// the video loop waits for the decoder's threads frame by frame, while the compressions in
// flight have frames to spare. Sharing the cores evenly, they slowed the decoding of a 1080p
// H.264 file to about half its rate alone.
constexpr int compressionNiceSteps = 10;

void defaultAcquireContext(std::shared_ptr<zk::Context>& context)
{
    static std::mutex counterLock;
    static uint64_t counter = 0;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> hold(counterLock);
        if (counter == 0)
            counter = uint64_t(zk::getTickCount());
        id = ++counter;
    }
    zk::Context* primary = nullptr;
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        if (root->getContextManager())
            primary = root->getContextManager()->getPrimaryContext().get();
    context = zk::Context::createOffscreenContext(id, primary);
}

void defaultReleaseContext(std::shared_ptr<zk::Context>& context) { context.reset(); }

// The read's result as the video loop's code.
int readResult(int read)
{
    if (read == zk::PixelReader::DELIVERED)
        return 1;
    if (read == zk::PixelReader::PENDING)
        return -7;
    return -2;
}

// Whether a texture drawn with this state over a target cleared to zero leaves its own texels:
// the source's channels taken whole and added to the zeros, every channel written, no face
// dropped and no depth test.
bool drawsUnchanged(const zk::RenderState& state)
{
    const bool blendKeepsSource = !state.blending || (state.blendEquation == zk::BE_ADD &&
                                                      state.sourceColorFactor == zk::BF_ONE &&
                                                      state.sourceAlphaFactor == zk::BF_ONE);
    return blendKeepsSource && state.fillMode == zk::FM_FILL && state.cullMode == zk::CM_NONE &&
           state.depthFunc == zk::DF_ALWAYS && state.colorWriteRed && state.colorWriteGreen &&
           state.colorWriteBlue && state.colorWriteAlpha;
}

double systemAvailableMemoryMB()
{
    static zk::SystemMonitor monitor;
    return double(monitor.getAvailableMemoryMB());
}

} // namespace

Converter::Converter(std::shared_ptr<ConversionTracker> jobTracker, std::unique_ptr<zk::VideoFormatWriter> jobWriter,
                     MemoryGauge memory, unsigned workers)
    : acquireContext(std::make_unique<ContextDelegate>(&defaultAcquireContext, zk::TTM_IMMEDIATE)),
      releaseContext(std::make_unique<ContextDelegate>(&defaultReleaseContext, zk::TTM_IMMEDIATE)),
      tracker(std::move(jobTracker)), writer(std::move(jobWriter)), availableMemoryMB(std::move(memory)),
      numWorkerThreads(workers)
{
    if (!availableMemoryMB)
        availableMemoryMB = &systemAvailableMemoryMB;
    if (numWorkerThreads == 0)
        numWorkerThreads = zk::TaskManager::Instance(8).getMaxNumTaskThreads();
    if (tracker && tracker->getSettings())
        autoSize = tracker->getSettings()->autoSize;
    if (writer)
    {
        outputFile = zk::File(writer->getOutputFile());
        pixelReader = std::make_shared<zk::PixelReader>(int(writer->getWidth()), int(writer->getHeight()),
                                                        int(writer->getBitDepth()),
                                                        int(writer->getInputPixelsOrder()), 2);
        pixelReader->setDelegate([this](std::shared_ptr<zk::PixelsCached> frame) { startWriteFrameTask(frame); },
                                 zk::TTM_IMMEDIATE);
    }
    transform = std::make_shared<zk::TransformEffect>();
    reduceWidth = std::make_shared<zk::Reduce>(zk::Reduce::Horizontal);
    reduceHeight = std::make_shared<zk::Reduce>(zk::Reduce::Vertical);
}

Converter::~Converter()
{
    cancelPendingWrites();
    if (aborted)
        abort(true);
    if (context)
        (*releaseContext)(context);
}

void Converter::setContextFunctions(const ContextDelegate::Function& acquire, const ContextDelegate::Function& release)
{
    acquireContext = std::make_unique<ContextDelegate>(acquire, zk::TTM_IMMEDIATE);
    releaseContext = std::make_unique<ContextDelegate>(release, zk::TTM_IMMEDIATE);
}

bool Converter::isPending() const { return tracker->getState() == ConversionTracker::Pending; }

bool Converter::isConverting() const { return tracker->getState() == ConversionTracker::Converting; }

void Converter::start()
{
    // A job starts once; an ended one is left as it is, even when cancelled again.
    if (!isPending())
        return;
    if (aborted)
    {
        abort(false);
        return;
    }
    if (writer && pixelReader)
        (*acquireContext)(context);
    if (!context)
    {
        tracker->setFailure("no OpenGL context for the conversion");
        abort(false);
        return;
    }
    numFrames = getNumFrames();
    framesRemaining = numFrames;
    tracker->setFrameCount(numFrames);
    tracker->setState(ConversionTracker::Converting);
    videoTask.start(zk::TTM_THREADED, zk::TaskPriority::AVERAGE, [this] { videoLoop(); }, true);
    if (hasAudio())
        audioTask.start(zk::TTM_THREADED, zk::TaskPriority::AVERAGE, [this] { audioLoop(); }, true);
    else
    {
        audioFinished = true;
        releaseFilePart();
    }
}

void Converter::cancel() { aborted = true; }

bool Converter::waitForVideoLoop(uint32_t milliseconds)
{
    return videoTask.getCompletionEvent().waitForTrigger(milliseconds);
}

void Converter::videoLoop()
{
    {
        zk::ScopedContextSelector selector(context);
        zk::Renderer* renderer = selector.isContextUsable() ? context->getRenderer() : nullptr;
        if (!renderer)
        {
            tracker->setFailure("the OpenGL context cannot be used");
            abort(false);
            releaseVideoPart();
            return;
        }
        renderer->bindDefaultVAO();
        const double began = zk::getTickCount();
        // At most the frames the job claims: a source that yields more does not run past them.
        uint64_t submitted = 0;
        while (!stopVideo && tracker->getState() == ConversionTracker::Converting)
        {
            if (submitted >= numFrames || isVideoDone() || aborted || videoFinished)
                break;
            const int code = convertVideoFrame(*renderer);
            ++submitted;
            glFinish();
            if (code != 1 && code != -7)
            {
                const std::string frame = "frame " + std::to_string(submitted);
                tracker->setFailure(code == -2 && !renderedFrame ? frame + " of the source could not be read"
                                    : code == -3                 ? frame + " could not be scaled to the output size"
                                                                 : frame + " could not be read back from the GPU");
                aborted = true;
                break;
            }
            tracker->setElapsed(zk::getTickCount() - began);
        }
        // The frames still in the ring go to their writes, unless the job is over.
        if (aborted)
            pixelReader->release();
        else
            pixelReader->flush();
        transform->release();
        reduceWidth->release();
        reduceHeight->release();
        stopVideo = false;
        tracker->setElapsed(zk::getTickCount() - began);
    }
    if (aborted)
        abort(false);
    releaseVideoPart();
}

int Converter::convertVideoFrame(zk::Renderer& renderer)
{
    const zk::TextureRef frame = renderVideoFrame(renderer);
    renderedFrame = bool(frame);
    if (!frame)
        return -2;
    const zk::TextureRef scaled = scaleToOutput(renderer, frame);
    if (!scaled)
        return -3;
    if (tracker->preview.getNumDelegates() > 0)
    {
        zk::TextureRef copy = zk::Texture::createClone(renderer, *scaled, 3.0f, 1.0f);
        glFlush();
        if (copy)
            tracker->preview(copy);
    }
    // Drawn unchanged over the cleared target, the frame would be read back as it is: then it is
    // read from its own texture, with no draw.
    if (drawsUnchanged(renderer.getRenderContext().getCurrentRenderState()))
    {
        const int direct = pixelReader->readTexture(renderer, *scaled);
        if (direct != zk::PixelReader::NOT_DIRECT)
            return readResult(direct);
    }
    if (pixelReader->beginRead(renderer) != 1)
        return -2;
    renderer.pushMatrix();
    renderer.setupGuiMatrices(100.0f);
    zk::Matrix4x4 world;
    world.scale(float(writer->getWidth()), float(writer->getHeight()), 1.0f);
    renderer.setWorldMatrix(world);
    zk::gfx::clear(0.0f, 0.0f, 0.0f, 0.0f, true);
    renderer.drawTexture(*scaled, 0.0f, 0.0f, 1.0f, 1.0f, zk::SamplerState::getZKDefault());
    renderer.popMatrix();
    return readResult(pixelReader->endRead(renderer));
}

zk::TextureRef Converter::scaleToOutput(zk::Renderer& renderer, const zk::TextureRef& source)
{
    const uint64_t width = writer->getWidth();
    const uint64_t height = writer->getHeight();
    if (source->getWidth() == width && source->getHeight() == height)
        return source;
    // The transform's linear fetch reads 2x2 texels wherever it lands: smaller than the source,
    // the picture is reduced first to the size it will have, so the transform draws it about 1:1.
    // Enlargements go to the transform as they are.
    zk::TextureRef reduced = source;
    const double sw = double(source->getWidth()), sh = double(source->getHeight());
    auto [sx, sy] = zk::TransformEffect::autoSizeScales(sw, sh, double(width), double(height), autoSize);
    // The filter reads texels of a 2D texture; a rectangle texture keeps the transform's fetch.
    if (source->getTarget() != GL_TEXTURE_2D)
        sx = sy = 1.0;
    if (sx < 1.0)
    {
        reduceWidth->setSize(std::max(1, int(std::lround(sw * sx))), int(reduced->getHeight()));
        reduced = reduceWidth->produceFrame(renderer, reduced);
        if (!reduced)
            return reduced;
    }
    if (sy < 1.0)
    {
        reduceHeight->setSize(int(reduced->getWidth()), std::max(1, int(std::lround(sh * sy))));
        reduced = reduceHeight->produceFrame(renderer, reduced);
        if (!reduced)
            return reduced;
    }
    if (reduced->getWidth() == width && reduced->getHeight() == height)
        return reduced;
    transform->setSize(int(width), int(height));
    transform->setupAutoSize(double(reduced->getWidth()), double(reduced->getHeight()), double(width), double(height),
                             autoSize);
    return transform->produceFrame(renderer, reduced);
}

void Converter::startWriteFrameTask(std::shared_ptr<zk::PixelsCached> frame)
{
    if (!frame)
        return;
    pendingWrites.erase(std::remove_if(pendingWrites.begin(), pendingWrites.end(),
                                       [](const std::unique_ptr<zk::TaskHandle>& handle) {
                                           return handle->getCompletionEvent().isTriggered();
                                       }),
                        pendingWrites.end());
    const int64_t index = nextFrameIndex++;
    const double frameMB = double(frame->getDataSize()) / 1024.0 / 1024.0;
    const double available = availableMemoryMB();
    const bool lowMemory = available < 300.0 || available < 5.0 * frameMB;
    // Frames waiting for or in their compression are bounded by their bytes as well as by the
    // threads: 4K frames, 33 MB each, at twice the cores took 2 GB and more.
    const size_t byBytes =
        size_t(std::max<uint64_t>(1, framesInFlightBytes.load() / std::max<uint64_t>(frame->getDataSize(), 1)));
    const size_t limit = writer->isMultiThreadSafe() ? std::min(size_t(2) * numWorkerThreads, byBytes) : 1;
    if (lowMemory || pendingWrites.size() >= limit)
        drainWrites();
    videoParts.fetch_add(1);
    auto handle = std::make_unique<zk::TaskHandle>();
    handle->start(
        zk::TTM_THREADED, zk::TaskPriority::VIDEO_RECORDING,
        [this, index, frame]() mutable { writeTask(index, std::move(frame)); }, true);
    pendingWrites.push_back(std::move(handle));
}

void Converter::drainWrites()
{
    // Queued writes run here at once; running ones are waited for on their completion events,
    // the oldest first.
    while (!pendingWrites.empty())
    {
        bool erased = false;
        for (auto it = pendingWrites.begin(); it != pendingWrites.end(); ++it)
        {
            const int result = (*it)->tryStop(true);
            if (result == 0 || result == 1)
            {
                pendingWrites.erase(it);
                erased = true;
                break;
            }
        }
        if (!erased && !pendingWrites.empty())
            pendingWrites.front()->getCompletionEvent().waitForTrigger();
    }
}

void Converter::writeTask(int64_t index, std::shared_ptr<zk::PixelsCached> frame)
{
    bool written = false;
    {
        // Put back before the task's thread goes back to the pool.
        zk::ScopedLowerPriority lowered(compressionNiceSteps);
        written = writeFrame(index, *frame);
    }
    // The frame's read-back goes back to the pixel reader before the write counts as over, not
    // whenever the task thread gets to destroy the task.
    frame.reset();
    if (!written)
    {
        tracker->setFailure(writerFailure("frame " + std::to_string(index + 1) + " was refused"));
        writeRefused = true;
        aborted = true;
    }
    else
    {
        uint64_t remaining = framesRemaining.load();
        while (remaining > 0 && !framesRemaining.compare_exchange_weak(remaining, remaining - 1))
        {
        }
        // Concurrent writes each take their own count, so exactly one of every 32 flushes.
        if ((flushCounter.fetch_add(1) + 1) % flushInterval == 0)
            writer->flush(false);
        std::lock_guard<std::mutex> hold(progressLock);
        const uint64_t written = ++framesWritten;
        tracker->setFramesWritten(written);
        if (numFrames > 0)
            tracker->setProgress(double(std::min(written, numFrames) - 1) / double(numFrames));
    }
    releaseVideoPart();
}

bool Converter::writeFrame(int64_t index, zk::PixelsCached& frame)
{
    // A busy writer is not a failure: the frame waits for it, a while. The writer may stop being
    // busy between refusing a frame and being asked, so a refusal seen with the writer idle is
    // tried once more before it counts.
    const auto giveUp = std::chrono::steady_clock::now() + busyWriterPatience;
    bool idleRefusal = false;
    while (!writer->writeVideo((unsigned long long)index, frame))
    {
        if (stopVideo || std::chrono::steady_clock::now() >= giveUp)
            return false;
        if (writer->isBusy())
        {
            idleRefusal = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else if (idleRefusal)
            return false;
        else
            idleRefusal = true;
    }
    return true;
}

void Converter::releaseVideoPart()
{
    if (videoParts.fetch_sub(1) == 1)
        finishVideo();
}

void Converter::finishVideo()
{
    // Runs once, on whichever thread let go of the video last: the video loop or the last write.
    if (tracker->getState() != ConversionTracker::Converting)
    {
        videoDone.triggerAll();
        return;
    }
    if (writeRefused || framesWritten == 0)
    {
        aborted = true;
        abortFromWorker();
        return;
    }
    flushCounter = 0;
    if (!writer->flush(true))
    {
        tracker->setFailure(writerFailure("the video could not be written"));
        writeRefused = true;
        aborted = true;
        abortFromWorker();
        return;
    }
    zk::debugPrint("Done converting video");
    stopVideo = true;
    videoFinished = true;
    videoDone.triggerAll();
    releaseFilePart();
}

void Converter::audioLoop()
{
    while (!stopAudio)
    {
        if (isAudioDone())
        {
            // A writer that is not multi-thread safe gets no audio before the last frame.
            if (writer->isMultiThreadSafe() || videoFinished)
            {
                finishAudio();
                break;
            }
            videoDone.waitForTrigger(500);
            if (tracker->getState() != ConversionTracker::Converting)
                break;
            continue;
        }
        AudioBlock block = readAudioBlock();
        if (block.samples)
            audioBlocks.push_back(std::move(block));
    }
    stopAudio = false;
}

void Converter::finishAudio()
{
    float peak = 0.0f;
    for (const AudioBlock& block : audioBlocks)
        for (float s : *block.samples)
        {
            const float magnitude = std::fabs(s);
            if (magnitude < 100.0f && magnitude > peak)
                peak = magnitude;
        }
    if (peak > 1.0f)
    {
        const float gain = 1.0f / peak;
        for (AudioBlock& block : audioBlocks)
            for (float& s : *block.samples)
                s *= gain;
    }
    for (const AudioBlock& block : audioBlocks)
        writeAudioBlock(block);
    audioBlocks.clear();
    flushCounter = 0;
    writer->flush(true);
    zk::debugPrint("Done converting audio");
    stopAudio = true;
    audioFinished = true;
    releaseFilePart();
}

void Converter::writeAudioBlock(const AudioBlock& block)
{
    const std::vector<float>& samples = *block.samples;
    // Out of range after normalising (the samples left out of the peak) is clamped; NaN is silence.
    auto limited = [](float s) { return std::isnan(s) ? 0.0 : std::clamp(double(s), -1.0, 1.0); };
    switch (writer->getAudioByteDepth())
    {
        case 1:
        {
            // Unsigned 8-bit around 128, as 8-bit PCM is laid out.
            std::vector<uint8_t> out(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                out[i] = uint8_t(std::clamp(std::lround(limited(samples[i]) * 127.0) + 128, 0L, 255L));
            writer->writeAudio(out.data(), block.startSample, block.numSamples);
            break;
        }
        case 2:
        {
            std::vector<int16_t> out(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                out[i] = int16_t(std::lround(limited(samples[i]) * 32767.0));
            writer->writeAudio(out.data(), block.startSample, block.numSamples);
            break;
        }
        case 4:
        {
            std::vector<int32_t> out(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                out[i] = int32_t(std::min<long long>(std::llround(limited(samples[i]) * 2147483648.0), 2147483647LL));
            writer->writeAudio(out.data(), block.startSample, block.numSamples);
            break;
        }
        default: break;
    }
}

void Converter::releaseFilePart()
{
    // Both sides may get here at the same moment; one step picks the one that finishes.
    if (fileParts.fetch_add(1) == 1)
        finishFile();
}

void Converter::finishFile()
{
    if (writeRefused || ended.exchange(true))
        return;
    zk::debugPrint("Done converting file");
    // The file takes its name only once every byte of it is on the disk.
    const bool complete = writer->close();
    const std::string failure = complete ? std::string() : writerFailure("the file could not be finished");
    writer.reset();
    // Returned once: the destructor gives back only a context still held.
    (*releaseContext)(context);
    context.reset();
    if (!complete)
    {
        tracker->setFailure(failure);
        aborted = true;
        deleteOutputFile();
        tracker->setState(ConversionTracker::Aborted);
        tracker->setProgress(1.0);
        return;
    }
    if (!moveToFinalFile())
    {
        aborted = true;
        deleteOutputFile();
        tracker->setState(ConversionTracker::Aborted);
        tracker->setProgress(1.0);
        return;
    }
    tracker->setState(ConversionTracker::Done);
    tracker->setProgress(1.0);
}

void Converter::abortFromWorker()
{
    if (ended.exchange(true))
        return;
    stopVideo = true;
    stopAudio = true;
    videoDone.triggerAll();
    deleteOutputFile();
    tracker->setState(ConversionTracker::Aborted);
    tracker->setProgress(1.0);
}

void Converter::abort(bool wait)
{
    if (!aborted)
        zk::logPrint(zk::ERROR, "%s: %s", "abort", "Conversion failed.");
    aborted = true;
    ended = true;
    stopTasks(wait);
    videoDone.triggerAll();
    cancelPendingWrites();
    deleteOutputFile();
    tracker->setState(ConversionTracker::Aborted);
    tracker->setProgress(1.0);
}

std::string Converter::writerFailure(const std::string& fallback) const
{
    const std::string& name = finalFile.getFullPath().empty() ? outputFile.getFullPath() : finalFile.getFullPath();
    const int error = writer ? writer->getFailureErrno() : 0;
    if (error == ENOSPC || error == EDQUOT)
        return "disk full writing " + name;
    if (error != 0)
        return std::string(std::strerror(error)) + " writing " + name;
    const std::string said = writer ? writer->getFailure() : std::string();
    return (said.empty() ? fallback : said) + " (" + name + ")";
}

void Converter::deleteOutputFile()
{
    if (!outputFile.getFullPath().empty() && outputFile.exists())
        outputFile.deleteFile();
    // Only a file this job made: the rename never replaced anything.
    if (movedToFinal.exchange(false) && finalFile.exists())
        finalFile.deleteFile();
}

bool Converter::moveToFinalFile()
{
    const std::string& from = outputFile.getFullPath();
    const std::string& to = finalFile.getFullPath();
    if (to.empty() || to == from)
        return true;
    // RENAME_NOREPLACE: a file that appeared at the final name since it was chosen stays as it is.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    {
        movedToFinal = true;
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS)
    {
        // A file system without the flag: a hard link refuses an existing name just as well.
        if (::link(from.c_str(), to.c_str()) == 0)
        {
            ::unlink(from.c_str());
            movedToFinal = true;
            return true;
        }
    }
    const int error = errno;
    zk::logPrint(zk::ERROR, "%s: '%s' %s", "finishFile", to.c_str(),
                 error == EEXIST ? "appeared during the conversion and is not replaced." : std::strerror(error));
    tracker->setFailure(error == EEXIST ? to + " appeared during the conversion and is not replaced"
                                        : std::string(std::strerror(error)) + " naming " + to);
    return false;
}

void Converter::stopTasks(bool wait)
{
    stopVideo = true;
    stopAudio = true;
    videoDone.triggerAll();
    if (!wait)
        return;
    if (!videoTask.isTaskDone())
        videoTask.stop(false);
    if (!audioTask.isTaskDone())
        audioTask.stop(false);
}

void Converter::cancelPendingWrites()
{
    while (!pendingWrites.empty())
    {
        const int result = pendingWrites.back()->tryStop(false);
        if (result == 0 || result == 1)
            pendingWrites.pop_back();
        else
            pendingWrites.back()->getCompletionEvent().waitForTrigger();
    }
}

} // namespace qn
