#pragma once

// What the converter tests share: a source that draws its frame index as blocks and yields the
// audio it is given, a writer that records what reaches it (and can be slow, busy, gated or
// refusing), a pool of offscreen contexts, and a recorder of a tracker's subjects.

#include "qn/conversion/QNConverter.h"

#include "core/threads/ZKThread.h"
#include "core/threads/ZKWaitableEvent.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKPixelsCached.h"
#include "gfx/texture/ZKTextureManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/tests/SourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace convertertest {

constexpr int kIndexBits = 8;

// The frame index's low kIndexBits bits as blocks of side block along the top row, from the left:
// white for a set bit, black for a clear one, on grey.
inline std::vector<uint8_t> indexImage(int width, int height, int block, uint32_t index)
{
    std::vector<uint8_t> image(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t v = 96;
            const int bit = x / block;
            if (y < block && bit < kIndexBits)
                v = (index >> bit) & 1 ? 255 : 0;
            uint8_t* p = &image[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return image;
}

// The index drawn by indexImage into rows of the given stride (top row first, 4 bytes a pixel),
// read at the blocks' centres; -1 when a centre is neither near white nor near black.
inline int indexOf(const uint8_t* rows, size_t stride, int block)
{
    int index = 0;
    for (int bit = 0; bit < kIndexBits; ++bit)
    {
        const uint8_t v = rows[size_t(block / 2) * stride + size_t(bit * block + block / 2) * 4];
        if (v > 200)
            index |= 1 << bit;
        else if (v > 55)
            return -1;
    }
    return index;
}

// What a recording writer saw; it outlives the writer.
struct WriterLog
{
    std::mutex lock;
    std::vector<int64_t> indices;          // in the order the writes began
    std::vector<int> drawn;                // the index each written frame shows, by write order
    std::vector<uint64_t> flushesQuick;    // writes done when flush(false) came
    std::vector<uint64_t> flushesForced;   // writes done when flush(true) came
    std::vector<uint64_t> audioAfter;      // writes done when each audio block came
    std::vector<int32_t> samples32;
    std::vector<int16_t> samples16;
    std::vector<uint8_t> samples8;
    // Each write's thread and its nice value during the write, by write order.
    std::vector<std::pair<int, int>> writeNice;
    std::atomic<int> inFlight{ 0 };
    std::atomic<int> maxInFlight{ 0 };
    std::atomic<int> destroyed{ 0 };
    std::atomic<uint64_t> done{ 0 };
    std::condition_variable met;
    // Signalled when a write begins, for a write held open to see whether another joins it.
    std::mutex writesLock;
    std::condition_variable writeBegan;
};

struct WriterOptions
{
    int width = 64, height = 64;
    bool multiThreadSafe = true;
    unsigned audioBytes = 4, channels = 2;
    int block = 8;
    // Each write takes this long.
    std::chrono::microseconds writeTime{ 500 };
    // After a frame whose index is a multiple of busyEvery, busy for busyTime.
    int busyEvery = 0;
    std::chrono::milliseconds busyTime{ 0 };
    // The writer's first answer to isBusy is yes, every later one no: a busy spell that ends
    // between the refusal and the converter's look.
    bool busyOnlyAtFirstLook = false;
    int64_t refuseIndex = -1;
    // The write of this index waits for the gate.
    int64_t gateIndex = -1;
    // The forced flushes at the ends of the video and the audio wait for each other, so the two
    // sides reach the job's end together.
    bool meetAtForcedFlush = false;
};

class RecordingWriter : public zk::VideoFormatWriter
{
public:
    RecordingWriter(const std::string& path, const WriterOptions& o, std::shared_ptr<WriterLog> l,
                    std::shared_ptr<zk::WaitableEvent> gateEvent = {},
                    std::shared_ptr<zk::WaitableEvent> gateReachedEvent = {})
        : zk::VideoFormatWriter(zk::File(path), "Recording", zk::FrameRate(25, 1), 4, unsigned(o.width),
                                unsigned(o.height), zk::VideoCodecSettings(o.width, o.height, zk::FrameRate(25, 1)),
                                o.channels, o.audioBytes, 48000),
          options(o), log(std::move(l)), gate(std::move(gateEvent)), gateReached(std::move(gateReachedEvent))
    {
        std::ofstream(path, std::ios::binary) << "header";
    }
    ~RecordingWriter() override { log->destroyed++; }

    bool isMultiThreadSafe() const override { return options.multiThreadSafe; }
    bool isInitialized() const override { return true; }
    bool isBusy() override
    {
        if (options.busyOnlyAtFirstLook)
            return !lookedAtBusy.exchange(true);
        return std::chrono::steady_clock::now() < busyUntil.load();
    }

    bool write(unsigned long long frameIndex, unsigned w, unsigned h, unsigned bpp, unsigned stride,
               const void* data) override
    {
        const int now = ++log->inFlight;
        int seen = log->maxInFlight.load();
        while (now > seen && !log->maxInFlight.compare_exchange_weak(seen, now))
        {
        }
        {
            std::lock_guard<std::mutex> hold(log->writesLock);
        }
        log->writeBegan.notify_all();
        if (int64_t(frameIndex) == options.gateIndex && gate)
        {
            if (gateReached)
                gateReached->triggerAll();
            gate->waitForTrigger(60000);
        }
        const int drawnIndex = indexOf(static_cast<const uint8_t*>(data), stride, options.block);
        {
            std::lock_guard<std::mutex> hold(log->lock);
            log->indices.push_back(int64_t(frameIndex));
            log->drawn.push_back(drawnIndex);
            log->writeNice.emplace_back(int(gettid()), zk::ScopedLowerPriority::getCurrentNice());
        }
        // A write takes writeTime, or ends as soon as another write joins it: an overlap the
        // converter should not allow is then seen at once, and a serial converter waits no more.
        {
            std::unique_lock<std::mutex> hold(log->writesLock);
            log->writeBegan.wait_for(hold, options.writeTime, [&] { return log->inFlight.load() > 1; });
        }
        if (options.busyEvery > 0 && frameIndex % unsigned(options.busyEvery) == 0)
            busyUntil = std::chrono::steady_clock::now() + options.busyTime;
        --log->inFlight;
        if (int64_t(frameIndex) == options.refuseIndex)
            return false;
        log->done++;
        return true;
    }

    bool writeAudio(const void* samples, unsigned long long, unsigned long long count) override
    {
        std::lock_guard<std::mutex> hold(log->lock);
        log->audioAfter.push_back(log->done.load());
        const size_t n = size_t(count) * options.channels;
        if (options.audioBytes == 4)
        {
            const auto* s = static_cast<const int32_t*>(samples);
            log->samples32.insert(log->samples32.end(), s, s + n);
        }
        else if (options.audioBytes == 2)
        {
            const auto* s = static_cast<const int16_t*>(samples);
            log->samples16.insert(log->samples16.end(), s, s + n);
        }
        else if (options.audioBytes == 1)
        {
            const auto* s = static_cast<const uint8_t*>(samples);
            log->samples8.insert(log->samples8.end(), s, s + n);
        }
        return true;
    }

    bool flush(bool force) override
    {
        std::unique_lock<std::mutex> hold(log->lock);
        (force ? log->flushesForced : log->flushesQuick).push_back(log->done.load());
        if (force && options.meetAtForcedFlush)
        {
            log->met.notify_all();
            log->met.wait_for(hold, std::chrono::seconds(10), [this] { return log->flushesForced.size() >= 2; });
        }
        return true;
    }

private:
    WriterOptions options;
    std::shared_ptr<WriterLog> log;
    std::shared_ptr<zk::WaitableEvent> gate;
    std::shared_ptr<zk::WaitableEvent> gateReached;
    std::atomic<std::chrono::steady_clock::time_point> busyUntil{ std::chrono::steady_clock::time_point() };
    std::atomic<bool> lookedAtBusy{ false };
};

struct SourceOptions
{
    int width = 64, height = 64, block = 8;
    uint64_t claimedFrames = 10;
    uint64_t yieldedFrames = 10;
    // Interleaved blocks, one per readAudioBlock; no audio when empty.
    std::vector<std::vector<float>> audio;
    int32_t channels = 2;
};

// Draws frame k as indexImage(k) and yields the audio blocks it was given, in order.
class IndexSource : public qn::Converter
{
public:
    IndexSource(std::shared_ptr<qn::ConversionTracker> tracker, std::unique_ptr<zk::VideoFormatWriter> writer,
                SourceOptions o, MemoryGauge memory = {}, unsigned workers = 0)
        : qn::Converter(std::move(tracker), std::move(writer), std::move(memory), workers), options(std::move(o))
    {
    }
    ~IndexSource() override
    {
        stopTasks(true);
        cancelPendingWrites();
    }

    std::atomic<uint64_t> rendered{ 0 };
    std::atomic<uint64_t> audioReads{ 0 };

protected:
    zk::TextureRef renderVideoFrame(zk::Renderer& renderer) override
    {
        const std::vector<uint8_t> image =
            indexImage(options.width, options.height, options.block, uint32_t(rendered.load()));
        rendered++;
        return renderer.getTextureManager().textureFromData(image.data(), uint64_t(options.width),
                                                            uint64_t(options.height), 4);
    }
    double getReadProgress() override { return double(rendered) / double(std::max<uint64_t>(1, options.claimedFrames)); }
    bool isVideoDone() override { return rendered >= options.yieldedFrames; }
    bool isAudioDone() override { return nextBlock >= options.audio.size(); }
    uint64_t getNumFrames() override { return options.claimedFrames; }
    bool hasAudio() override { return !options.audio.empty(); }
    AudioBlock readAudioBlock() override
    {
        audioReads++;
        AudioBlock block;
        if (nextBlock >= options.audio.size())
            return block;
        const std::vector<float>& samples = options.audio[nextBlock++];
        block.samples = std::make_unique<std::vector<float>>(samples);
        block.startSample = startSample;
        block.numSamples = uint32_t(samples.size() / size_t(options.channels));
        startSample += block.numSamples;
        return block;
    }
    int32_t getNumAudioChannels() override { return options.channels; }

private:
    SourceOptions options;
    size_t nextBlock = 0;
    uint32_t startSample = 0;
};

// Every value a tracker's subjects took, in order, and a wait for the job's end.
class TrackerRecorder
{
public:
    explicit TrackerRecorder(qn::ConversionTracker& tracker)
        : progressDelegate(
              [this](double v) {
                  std::lock_guard<std::mutex> hold(lock);
                  progress.push_back(v);
                  changed.notify_all();
              },
              zk::TTM_IMMEDIATE),
          stateDelegate(
              [this](qn::ConversionTracker::State s) {
                  std::lock_guard<std::mutex> hold(lock);
                  states.push_back(s);
                  changed.notify_all();
              },
              zk::TTM_IMMEDIATE)
    {
        tracker.progress.valueChanged.attachDelegate(&progressDelegate);
        tracker.state.valueChanged.attachDelegate(&stateDelegate);
    }

    // Until the job has ended (Done or Aborted) and its progress reached 1.0.
    bool waitForEnd(std::chrono::seconds limit = std::chrono::seconds(120))
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, limit, [this] {
            const bool endState = !states.empty() && (states.back() == qn::ConversionTracker::Done ||
                                                      states.back() == qn::ConversionTracker::Aborted);
            return endState && !progress.empty() && progress.back() == 1.0;
        });
    }
    // Until at least n progress values came.
    bool waitForProgress(size_t n, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, limit, [&] { return progress.size() >= n; });
    }
    std::vector<double> getProgress()
    {
        std::lock_guard<std::mutex> hold(lock);
        return progress;
    }
    std::vector<qn::ConversionTracker::State> getStates()
    {
        std::lock_guard<std::mutex> hold(lock);
        return states;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<double> progress;
    std::vector<qn::ConversionTracker::State> states;
    zk::Delegate<double> progressDelegate;
    zk::Delegate<qn::ConversionTracker::State> stateDelegate;
};

// Offscreen contexts lent to jobs and counted back.
class ContextPool
{
public:
    void add(std::shared_ptr<zk::Context> context)
    {
        std::lock_guard<std::mutex> hold(lock);
        free.push_back(context);
        all.push_back(std::move(context));
    }
    void acquire(std::shared_ptr<zk::Context>& out)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (free.empty())
            return;
        out = free.back();
        free.pop_back();
        acquired[out.get()]++;
    }
    void release(std::shared_ptr<zk::Context>& context)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!context)
            return;
        released[context.get()]++;
        free.push_back(context);
        context.reset();
    }
    void bind(qn::Converter& converter)
    {
        converter.setContextFunctions([this](std::shared_ptr<zk::Context>& c) { acquire(c); },
                                      [this](std::shared_ptr<zk::Context>& c) { release(c); });
    }
    // Acquisitions and returns over all contexts.
    std::pair<int, int> counts()
    {
        std::lock_guard<std::mutex> hold(lock);
        int a = 0, r = 0;
        for (auto& [c, n] : acquired)
            a += n;
        for (auto& [c, n] : released)
            r += n;
        return { a, r };
    }
    size_t numFree()
    {
        std::lock_guard<std::mutex> hold(lock);
        return free.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        free.clear();
        all.clear();
    }

private:
    std::mutex lock;
    std::vector<std::shared_ptr<zk::Context>> free, all;
    std::map<zk::Context*, int> acquired, released;
};

// The library root with graphics on the test's thread, a task manager of the given size and a pool
// of offscreen contexts sharing with the primary one.
class ConverterFixture : public sourcetest::SourceRootTest
{
protected:
    virtual uint8_t numThreads() const { return 4; }

    void SetUp() override
    {
        zk::TaskManager::Instance(numThreads());
        bringUp(kBits);
    }
    void TearDown() override
    {
        pool.clear();
        sourcetest::SourceRootTest::TearDown();
        // Every job has ended with the root: nothing writes there any more.
        std::error_code ignored;
        std::filesystem::remove_all(scratchDir(), ignored);
    }

    // Making a context leaves none current on this thread: the primary one is selected again.
    void makeContexts(int n)
    {
        selector.reset();
        for (int i = 0; i < n; ++i)
            if (auto c = zk::Context::createOffscreenContext(uint64_t(1000 + i), primary.get()))
                pool.add(std::shared_ptr<zk::Context>(std::move(c)));
        selector.emplace(*primary);
    }

    // One folder a test process, removed after each test.
    static std::string scratchDir() { return ::testing::TempDir() + "converter-" + std::to_string(::getpid()); }

    std::string scratchFile(const std::string& name) const
    {
        const std::string dir = scratchDir();
        std::filesystem::create_directories(dir);
        return dir + "/" + name;
    }

    std::shared_ptr<qn::ConversionTracker> makeTracker(const std::string& path, zk::AutoSize autoSize = zk::AutoSize_Fit)
    {
        auto settings = zk::make_owned<qn::ConversionSettings>();
        settings->autoSize = autoSize;
        return std::make_shared<qn::ConversionTracker>(settings, path);
    }

    ContextPool pool;
};

} // namespace convertertest
