// The converter on real offscreen contexts and the real pixel reader, writing to a recording
// writer: states and their texts, progress and flushes, the audio conversion, writers that are
// not multi-thread safe, the ways a job ends, sources that yield fewer or more frames than they
// claim, busy and refusing writers, and many short jobs at once.

#include "qn/conversion/tests/ConverterTestSupport.h"

#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace convertertest;
using qn::ConversionTracker;

// Drives conversions with a drawn source and a recording writer, then checks what the tracker
// reported, what the writer received and how many contexts were lent and returned. A test builds
// its job, starts it and waits on the recorder, then reads the writer's log, which is shared so
// that it outlives the writer. Where a test needs a certain interleaving, a gate holds one chosen
// write open until the test lets it go. Several tests destroy the converter as a step of its own,
// because some results are checked only after that.
class ConverterTest : public ConverterFixture
{
protected:
    // Members are destroyed in reverse order, so the converter goes before the recorder and
    // tracker it reports to. The recorder sits behind a pointer because its delegates capture its
    // address; a Job can then move, as into a vector, without breaking them.
    struct Job
    {
        std::shared_ptr<ConversionTracker> tracker;
        std::shared_ptr<WriterLog> log = std::make_shared<WriterLog>();
        std::unique_ptr<TrackerRecorder> recorder;
        std::unique_ptr<IndexSource> converter;
        std::string path;
    };

    // The default gauge reports plenty of memory, so that writes are not held back for lack of it.
    // The source options come by value because their block size is overwritten here.
    Job makeJob(const std::string& name, const WriterOptions& w, SourceOptions s,
                qn::Converter::MemoryGauge memory = [] { return 100000.0; },
                std::shared_ptr<zk::WaitableEvent> gate = {}, std::shared_ptr<zk::WaitableEvent> reached = {})
    {
        Job job;
        job.path = scratchFile(name);
        job.tracker = makeTracker(job.path);
        job.recorder = std::make_unique<TrackerRecorder>(*job.tracker);
        auto writer = std::make_unique<RecordingWriter>(job.path, w, job.log, gate, reached);
        // The writer decodes each frame's index with its own block size, so the source must draw
        // with the same one. By default 8 bits of 8 pixels fill the 64 pixel row exactly.
        s.block = w.block;
        job.converter = std::make_unique<IndexSource>(job.tracker, std::move(writer), std::move(s), std::move(memory));
        // Lends contexts from the pool; a test that wants a job without one replaces these
        // functions afterwards.
        pool.bind(*job.converter);
        return job;
    }

    // Two stereo blocks of unequal length, two sample frames and then one, with a peak of 0.3 that
    // needs no scaling down.
    static std::vector<std::vector<float>> someAudio()
    {
        return { { 0.1f, -0.1f, 0.2f, -0.2f }, { 0.3f, -0.3f } };
    }
};

TEST_F(ConverterTest, StatesTheirTextsAndTransitions)
{
    // Pins the numbers, the texts and, below, the size of the enum, so reordering or narrowing it
    // fails here.
    const struct
    {
        ConversionTracker::State state;
        int value;
        const char* text;
    } texts[] = {
        { ConversionTracker::Pending, 0, "Pending" },
        { ConversionTracker::Converting, 1, "Converting" },
        { ConversionTracker::Done, 2, "Done" },
        { ConversionTracker::Aborted, 3, "Aborted" },
    };
    for (const auto& t : texts)
    {
        EXPECT_EQ(int(t.state), t.value);
        EXPECT_EQ(ConversionTracker::getStateText(t.state), t.text);
    }
    EXPECT_EQ(sizeof(ConversionTracker::State), 4u);

    makeContexts(2);
    using S = ConversionTracker::State;
    // The lists hold changes only: Pending is the value a tracker starts with and is not reported.
    // A job that cannot run goes straight to Aborted without passing through Converting.
    const struct
    {
        const char* name;
        bool cancelFirst;
        bool haveContext;
        std::vector<S> states;
    } cases[] = {
        { "runs to Done", false, true, { S::Converting, S::Done } },
        { "cancelled before start", true, true, { S::Aborted } },
        { "no context", false, false, { S::Aborted } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SourceOptions s;
        s.claimedFrames = s.yieldedFrames = 4;
        s.audio = someAudio();
        Job job = makeJob("states.bin", {}, s);
        EXPECT_TRUE(job.converter->isPending());
        EXPECT_EQ(job.tracker->getProgress(), 0.0);
        // These functions leave the pointer empty, which is how a job learns that it gets no
        // context.
        if (!c.haveContext)
            job.converter->setContextFunctions([](std::shared_ptr<zk::Context>&) {},
                                               [](std::shared_ptr<zk::Context>&) {});
        if (c.cancelFirst)
            job.converter->cancel();
        job.converter->start();
        ASSERT_TRUE(job.recorder->waitForEnd());
        EXPECT_EQ(job.recorder->getStates(), c.states);
        // The pool's counts add up over all the cases, so the second start is judged by the
        // difference from this snapshot.
        const auto [acquiredBefore, releasedBefore] = pool.counts();
        const uint64_t rendered = job.converter->rendered;
        // A job starts once: start on an ended job changes nothing.
        job.converter->start();
        EXPECT_EQ(job.recorder->getStates(), c.states);
        EXPECT_EQ(pool.counts(), std::make_pair(acquiredBefore, releasedBefore));
        EXPECT_EQ(job.converter->rendered, rendered);
        EXPECT_FALSE(job.converter->isConverting());
    }

    // start on a Converting job: held at its first write, started again.
    auto gate = std::make_shared<zk::WaitableEvent>(true, false);
    auto reached = std::make_shared<zk::WaitableEvent>(true, false);
    WriterOptions w;
    // The first write blocks inside the writer until the gate opens, so the job cannot finish
    // while the second start is tried.
    w.gateIndex = 0;
    SourceOptions s;
    s.claimedFrames = s.yieldedFrames = 3;
    Job job = makeJob("converting.bin", w, s, [] { return 100000.0; }, gate, reached);
    const auto [acquiredBefore, releasedBefore] = pool.counts();
    job.converter->start();
    ASSERT_TRUE(reached->waitForTrigger(60000));
    EXPECT_TRUE(job.converter->isConverting());
    job.converter->start();
    // One loan and no return: a second start that took effect would have borrowed again.
    EXPECT_EQ(pool.counts(), std::make_pair(acquiredBefore + 1, releasedBefore));
    gate->triggerAll();
    ASSERT_TRUE(job.recorder->waitForEnd());
    EXPECT_EQ(job.recorder->getStates(), (std::vector<S>{ S::Converting, S::Done }));
    // Three frames in all, so the second start did not set off another pass over the source.
    EXPECT_EQ(job.converter->rendered, 3u);
}

// The default context source (a new offscreen context sharing with the primary one), and the
// previews: one copy of each frame at three times its size, only while someone listens.
TEST_F(ConverterTest, DefaultContextAndPreviews)
{
    for (bool listening : { true, false })
    {
        SCOPED_TRACE(listening ? "with a preview listener" : "without");
        const std::string path = scratchFile("default.bin");
        // Built by hand because makeJob would bind the pool, and this test needs the converter's
        // own context functions.
        auto tracker = makeTracker(path);
        TrackerRecorder recorder(*tracker);
        auto log = std::make_shared<WriterLog>();
        WriterOptions w;
        // Eight index bits of 4 pixels fill the 32 pixel width; three times 32x16 gives the 96x48
        // expected of each preview.
        w.width = 32;
        w.height = 16;
        w.block = 4;
        SourceOptions s;
        s.width = 32;
        s.height = 16;
        s.block = 4;
        s.claimedFrames = s.yieldedFrames = 5;
        IndexSource converter(tracker, std::make_unique<RecordingWriter>(path, w, log), s);
        // The delegate is called wherever the preview is sent from, which need not be this thread,
        // so the list has a lock.
        std::mutex lock;
        std::vector<std::pair<uint64_t, uint64_t>> previews;
        zk::Delegate<zk::TextureRef> preview(
            [&](zk::TextureRef texture) {
                std::lock_guard<std::mutex> hold(lock);
                // An empty texture is recorded as 0x0, which fails the comparison below instead of
                // crashing in the callback.
                previews.emplace_back(texture ? texture->getWidth() : 0, texture ? texture->getHeight() : 0);
            },
            zk::TTM_IMMEDIATE);
        if (listening)
            tracker->preview.attachDelegate(&preview);
        // Making the context leaves none current here.
        selector.reset();
        converter.start();
        selector.emplace(*primary);
        ASSERT_TRUE(recorder.waitForEnd());
        EXPECT_EQ(tracker->getState(), ConversionTracker::Done);
        EXPECT_EQ(log->done, 5u);
        std::lock_guard<std::mutex> hold(lock);
        // The count form of the constructor: five equal entries with a listener, an empty list
        // without one.
        EXPECT_EQ(previews, (std::vector<std::pair<uint64_t, uint64_t>>(listening ? 5 : 0, { 96, 48 })));
    }
}

// Forty frames of a multi-thread-safe and of a single-threaded writer: each index written once,
// showing its own frame; progress in steps of 1/40 then 1.0; one quick flush after the 32nd
// write; forced flushes at the end of the video and of the audio.
TEST_F(ConverterTest, ProgressFlushesAndIndicesOfFortyFrames)
{
    makeContexts(1);
    for (bool multiThreadSafe : { true, false })
    {
        SCOPED_TRACE(multiThreadSafe ? "multi-thread safe" : "single-threaded");
        WriterOptions w;
        w.multiThreadSafe = multiThreadSafe;
        SourceOptions s;
        s.claimedFrames = s.yieldedFrames = 40;
        s.audio = someAudio();
        Job job = makeJob("forty.bin", w, s);
        job.converter->start();
        ASSERT_TRUE(job.recorder->waitForEnd());
        EXPECT_EQ(job.recorder->getStates().back(), ConversionTracker::Done);
        // 41 values: 0, 0.025 and so on up to 0.975, then 1.0. They can be compared exactly
        // because the source divides the same whole numbers.
        std::vector<double> expected;
        for (int i = 0; i < 40; ++i)
            expected.push_back(i / 40.0);
        expected.push_back(1.0);
        EXPECT_EQ(job.recorder->getProgress(), expected);

        std::lock_guard<std::mutex> hold(job.log->lock);
        // A multi-thread-safe writer may see its writes begin in any order, so the indices are
        // sorted; a lost or doubled one still shows.
        std::vector<int64_t> sorted = job.log->indices;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int64_t> all(40);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(sorted, all);
        // The writer adds an index and the number it decoded under one lock, so equal positions
        // belong to one write. A mismatch means a frame's pixels arrived under another frame's
        // index.
        for (size_t i = 0; i < job.log->indices.size(); ++i)
            EXPECT_EQ(job.log->drawn[i], job.log->indices[i]) << "write " << i;
        ASSERT_EQ(job.log->flushesQuick.size(), 1u);
        // Writes that end while the 32nd one flushes may count already.
        EXPECT_GE(job.log->flushesQuick[0], 32u);
        EXPECT_LT(job.log->flushesQuick[0], 40u);
        if (!multiThreadSafe)
        {
            // With one write at a time nothing can finish during the flush, so the count is exact.
            EXPECT_EQ(job.log->flushesQuick[0], 32u);
        }
        // The video's end after all 40; the audio's, for a multi-thread-safe writer, whenever
        // its audio was through.
        ASSERT_EQ(job.log->flushesForced.size(), 2u);
        const auto atForty = std::count(job.log->flushesForced.begin(), job.log->flushesForced.end(), 40u);
        EXPECT_GE(atForty, 1);
        if (!multiThreadSafe)
        {
            // A single-threaded writer gets its audio after the video, so both forced flushes find
            // all 40 writes done.
            EXPECT_EQ(atForty, 2);
        }
        // The converter still exists here, so the writer is destroyed by the end of the job and
        // not by the converter's destructor.
        EXPECT_EQ(job.log->destroyed, 1);
        EXPECT_TRUE(std::filesystem::exists(job.path));
        if (!multiThreadSafe)
        {
            EXPECT_EQ(job.log->maxInFlight, 1);
            // No audio before the last frame.
            for (uint64_t after : job.log->audioAfter)
                EXPECT_EQ(after, 40u);
            EXPECT_EQ(job.log->audioAfter.size(), 2u);
        }
    }
}

// Writes compress at a lower priority than the job's other threads, whose decoding the video
// loop waits for frame by frame; a write's thread is put back before it goes back to the pool
// (or to the video loop, which runs queued writes itself when too many are pending).
TEST_F(ConverterTest, WritesRunLowerAndTheirThreadsGoBackAsTheyCame)
{
    if (!zk::ScopedLowerPriority::canRestore())
        GTEST_SKIP() << "this process may not lower a nice value again (no CAP_SYS_NICE, and RLIMIT_NICE below "
                        "it): writes keep their thread's priority";
    makeContexts(1);
    // The workers were made by this thread and took its nice value.
    const int atRest = zk::ScopedLowerPriority::getCurrentNice();
    // 19 is the highest nice value Linux has, so a write could not be seen to run lower.
    if (atRest >= 19)
        GTEST_SKIP() << "the test runs at nice 19, with no lower priority left";
    for (bool multiThreadSafe : { true, false })
    {
        SCOPED_TRACE(multiThreadSafe ? "multi-thread safe" : "single-threaded");
        WriterOptions w;
        w.multiThreadSafe = multiThreadSafe;
        SourceOptions s;
        s.claimedFrames = s.yieldedFrames = 20;
        Job job = makeJob("lower.bin", w, s);
        job.converter->start();
        ASSERT_TRUE(job.recorder->waitForEnd());
        EXPECT_EQ(job.recorder->getStates().back(), ConversionTracker::Done);
        std::lock_guard<std::mutex> hold(job.log->lock);
        ASSERT_EQ(job.log->writeNice.size(), 20u);
        for (const auto& [thread, nice] : job.log->writeNice)
        {
            // A higher nice value means a lower priority. The value was taken inside the write
            // itself.
            EXPECT_GT(nice, atRest) << "thread " << thread;
            errno = 0;
            // On Linux a nice value belongs to a thread, and getpriority accepts the thread id the
            // writer noted. This looks at the thread after the job, when its old value must be
            // back.
            EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(thread)), atRest) << "thread " << thread;
        }
    }
}

TEST_F(ConverterTest, AudioIsNormalisedClampedAndConverted)
{
    makeContexts(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A peak above 1.0 scales the whole clip by its inverse: with a peak of 2.0, 0.5 becomes 0.25,
    // which times 2^31 is 536870912. A quieter clip is not raised: 0.8 stays, and gives 1717986944
    // because the nearest float lies slightly above 0.8. A sample of 150 is left out of the peak
    // search, or the 0.5 beside it would nearly vanish, and is clamped instead.
    const struct
    {
        const char* name;
        // 4 bytes scale by 2^31, with 1.0 clamped to 2147483647. 2 bytes scale by 32767 and round:
        // 0.5 gives 16383.5 and so 16384, and 0.00002 gives 0.66 and so 1. 1 byte is unsigned
        // around 128 with a reach of 127, so -1.0 becomes 1. NaN becomes silence, which is 0 or,
        // in 8 bits, 128.
        unsigned bytes;
        std::vector<std::vector<float>> blocks;
        // 64 bits wide so that one list type holds the samples of all three formats, down to
        // -2147483648.
        std::vector<int64_t> expected;
    } cases[] = {
        // The peak over the whole clip scales the first block too.
        { "peak 2.0 halves", 4, { { 0.5f, -0.5f }, { 2.0f, -1.0f } }, { 536870912, -536870912, 2147483647, -1073741824 } },
        { "peak 0.8 stays", 4, { { 0.8f, -0.25f } }, { 1717986944, -536870912 } },
        { "150 is no peak and is clamped", 4, { { 0.5f, 150.0f, -150.0f, -0.5f } },
          { 1073741824, 2147483647, -2147483648LL, -1073741824 } },
        { "150 clamped after halving", 4, { { 2.0f, 150.0f } }, { 2147483647, 2147483647 } },
        { "full scale and NaN", 4, { { 1.0f, -1.0f, nan, 0.0f } }, { 2147483647, -2147483648LL, 0, 0 } },
        { "16-bit rounds", 2, { { 0.5f, -0.25f, 1.0f, -1.0f }, { 0.3f, 0.00002f } }, { 16384, -8192, 32767, -32767, 9830, 1 } },
        { "16-bit clamps and NaN", 2, { { 150.0f, -150.0f, nan, 0.0f } }, { 32767, -32767, 0, 0 } },
        { "8-bit around 128", 1, { { 1.0f, -1.0f, 0.0f, nan } }, { 255, 1, 128, 128 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriterOptions w;
        w.audioBytes = c.bytes;
        SourceOptions s;
        // The audio needs some video beside it, since a job that yields no frame ends Aborted.
        s.claimedFrames = s.yieldedFrames = 2;
        s.audio = c.blocks;
        Job job = makeJob("audio.bin", w, s);
        job.converter->start();
        ASSERT_TRUE(job.recorder->waitForEnd());
        EXPECT_EQ(job.recorder->getStates().back(), ConversionTracker::Done);
        std::lock_guard<std::mutex> hold(job.log->lock);
        // The writer fills only the list that matches its sample size, so joining the three gives
        // that one in the order it was written.
        std::vector<int64_t> got;
        for (int32_t v : job.log->samples32)
            got.push_back(v);
        for (int16_t v : job.log->samples16)
            got.push_back(v);
        for (uint8_t v : job.log->samples8)
            got.push_back(v);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(ConverterTest, EndingsOfAJob)
{
    makeContexts(1);
    {
        SCOPED_TRACE("cancel while converting");
        SourceOptions s;
        // Far more frames than can be converted before the cancel arrives, so the job cannot end
        // as Done first.
        s.claimedFrames = s.yieldedFrames = 100000;
        s.audio = someAudio();
        Job job = makeJob("cancelled.bin", {}, s);
        job.converter->start();
        // Three progress values show that the video loop is running, so the cancel lands in the
        // middle of it.
        ASSERT_TRUE(job.recorder->waitForProgress(3));
        job.converter->cancel();
        ASSERT_TRUE(job.recorder->waitForEnd());
        EXPECT_EQ(job.recorder->getStates(),
                  (std::vector<ConversionTracker::State>{ ConversionTracker::Converting, ConversionTracker::Aborted }));
        // An abort also takes the progress to 1.0; waitForEnd relies on that to return.
        EXPECT_EQ(job.tracker->getProgress(), 1.0);
        // The recording writer created the file in its constructor, so its absence shows that the
        // abort removed it.
        EXPECT_FALSE(std::filesystem::exists(job.path));
        job.converter.reset();
        // Here log is the fixture's capture of logged text, while job.log is the writer's record.
        // A cancel by the user is not logged as a failure.
        EXPECT_FALSE(log.containsText("Conversion failed."));
        EXPECT_EQ(job.log->destroyed, 1);
        EXPECT_EQ(pool.numFree(), 1u);
    }
    {
        SCOPED_TRACE("no context");
        SourceOptions s;
        s.audio = someAudio();
        Job job = makeJob("nocontext.bin", {}, s);
        job.converter->setContextFunctions([](std::shared_ptr<zk::Context>&) {}, [](std::shared_ptr<zk::Context>&) {});
        job.converter->start();
        // A short limit will do: without a context there is nothing to convert, so the end must
        // come at once.
        ASSERT_TRUE(job.recorder->waitForEnd(std::chrono::seconds(1)));
        EXPECT_TRUE(log.contains("  ERROR: abort: Conversion failed.")) << ::testing::PrintToString(log.textsAfter("ERROR"));
        EXPECT_EQ(job.tracker->getState(), ConversionTracker::Aborted);
        // Neither side of the source was touched: the job gave up before reading a frame or an
        // audio block.
        EXPECT_EQ(job.converter->rendered, 0u);
        EXPECT_EQ(job.converter->audioReads, 0u);
        EXPECT_FALSE(std::filesystem::exists(job.path));
    }
    {
        SCOPED_TRACE("cancel after the last frame was read, before its write");
        auto gate = std::make_shared<zk::WaitableEvent>(true, false);
        auto reached = std::make_shared<zk::WaitableEvent>(true, false);
        WriterOptions w;
        // Index 5 is the last of six frames, so the gate holds the final write after all the
        // others have been handed out.
        w.gateIndex = 5;
        SourceOptions s;
        s.claimedFrames = s.yieldedFrames = 6;
        Job job = makeJob("latecancel.bin", w, s, [] { return 100000.0; }, gate, reached);
        job.converter->start();
        ASSERT_TRUE(reached->waitForTrigger(60000));
        // Both waits are needed: the first shows that the last write has begun, this one that the
        // loop has ended and can no longer notice a cancel.
        ASSERT_TRUE(job.converter->waitForVideoLoop(60000));
        job.converter->cancel();
        gate->triggerAll();
        ASSERT_TRUE(job.recorder->waitForEnd());
        // The cancel came too late for the loop, so the job still ends as Done and keeps its file.
        // Destroying the converter then acts on it: the state turns to Aborted and the file goes.
        EXPECT_EQ(job.tracker->getState(), ConversionTracker::Done);
        EXPECT_TRUE(std::filesystem::exists(job.path));
        job.converter.reset();
        EXPECT_EQ(job.tracker->getState(), ConversionTracker::Aborted);
        EXPECT_FALSE(std::filesystem::exists(job.path));
        const auto [acquired, released] = pool.counts();
        EXPECT_EQ(acquired, released);
    }
    {
        SCOPED_TRACE("200 MB free: every write waits for the earlier ones");
        WriterOptions w;
        // A write stays open for 3 ms unless another joins it, so an overlap would show in
        // maxInFlight.
        w.writeTime = std::chrono::microseconds(3000);
        SourceOptions s;
        s.claimedFrames = s.yieldedFrames = 24;
        // The writer allows parallel writes by default, so it is the 200 from this gauge that must
        // keep them one at a time.
        Job job = makeJob("lowmemory.bin", w, s, [] { return 200.0; });
        job.converter->start();
        ASSERT_TRUE(job.recorder->waitForEnd());
        EXPECT_EQ(job.tracker->getState(), ConversionTracker::Done);
        EXPECT_EQ(job.log->maxInFlight, 1);
        EXPECT_EQ(job.log->done, 24u);
    }
}

// Sources that yield other frame counts than they claim, busy writers and refused writes.
TEST_F(ConverterTest, FrameCountsBusyWritersAndRefusals)
{
    makeContexts(1);
    using S = ConversionTracker::State;
    // A job writes the smaller of the claimed and the yielded count: 30 of 40, or 40 of 50. With
    // no frame at all it aborts, even though audio is there. For jobs that abort, the last field
    // is an upper limit.
    const struct
    {
        const char* name;
        uint64_t claimed, yielded;
        int busyEvery;
        bool busyOnlyAtFirstLook;
        int64_t refuse;
        bool refuseAfterLoop;
        S end;
        uint64_t written;
    } cases[] = {
        { "30 of 40", 40, 30, 0, false, -1, false, S::Done, 30 },
        { "50 claiming 40", 40, 50, 0, false, -1, false, S::Done, 40 },
        { "none", 0, 0, 0, false, -1, false, S::Aborted, 0 },
        { "none yielded", 10, 0, 0, false, -1, false, S::Aborted, 0 },
        { "busy 50 ms every fifth frame", 20, 20, 5, false, -1, false, S::Done, 20 },
        { "busy spell over before the converter looks", 8, 8, 0, true, -1, false, S::Done, 8 },
        { "last frame refused", 12, 12, 0, false, 11, false, S::Aborted, 11 },
        { "last frame refused after the loop", 12, 12, 0, false, 11, true, S::Aborted, 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<zk::WaitableEvent>(true, false);
        auto reached = std::make_shared<zk::WaitableEvent>(true, false);
        WriterOptions w;
        // With 5 and 20 frames the writer turns busy after writes 0, 5, 10 and 15; 0 switches this
        // off.
        w.busyEvery = c.busyEvery;
        w.busyTime = std::chrono::milliseconds(50);
        w.busyOnlyAtFirstLook = c.busyOnlyAtFirstLook;
        w.refuseIndex = c.refuse;
        // Holding the refused write at the gate lets the loop finish first, so the refusal reaches
        // a job that has no further frame to read.
        if (c.refuseAfterLoop)
            w.gateIndex = c.refuse;
        SourceOptions s;
        s.claimedFrames = c.claimed;
        s.yieldedFrames = c.yielded;
        s.audio = someAudio();
        Job job = makeJob("counts.bin", w, s, [] { return 100000.0; }, gate, reached);
        job.converter->start();
        if (c.refuseAfterLoop)
        {
            ASSERT_TRUE(reached->waitForTrigger(60000));
            ASSERT_TRUE(job.converter->waitForVideoLoop(60000));
            gate->triggerAll();
        }
        ASSERT_TRUE(job.recorder->waitForEnd());
        const std::vector<S> states = job.recorder->getStates();
        EXPECT_EQ(states.back(), c.end);
        // Done must be reported once or not at all; a job that said Done and then Aborted would
        // fail here.
        EXPECT_EQ(std::count(states.begin(), states.end(), S::Done), c.end == S::Done ? 1 : 0);
        // An abort drops the writes still queued.
        if (c.end == S::Done)
        {
            EXPECT_EQ(job.log->done, c.written);
        }
        else
        {
            EXPECT_LE(job.log->done, c.written);
        }
        EXPECT_EQ(std::filesystem::exists(job.path), c.end == S::Done);
        const std::vector<double> progress = job.recorder->getProgress();
        EXPECT_EQ(progress.back(), 1.0);
        // The source's own figure is frames read over frames claimed, without a clamp: 50 read of
        // 40 claimed would give 1.25.
        for (double p : progress)
            EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
        job.converter.reset();
        EXPECT_EQ(job.log->destroyed, 1);
        EXPECT_EQ(pool.numFree(), 1u);
        // A refused write or an empty source ends as Aborted without this message, unlike a job
        // that got no context.
        EXPECT_FALSE(log.containsText("Conversion failed."));
    }
}

class ManyConvertersTest : public ConverterTest
{
protected:
    // SetUp asks for this when it creates the task manager, so the number has to come from the
    // fixture and cannot be set inside the test.
    uint8_t numThreads() const override { return 32; }
};

// Short jobs with audio on 32 threads, eight at a time, whose video and audio reach their ends
// together: each writer destroyed once, each context back once per loan, each job ended once.
TEST_F(ManyConvertersTest, TwoHundredShortJobs)
{
    constexpr int kJobs = 200, kAtOnce = 8;
    // One context for each job of a round, so that no job aborts for want of one.
    makeContexts(kAtOnce);
    ASSERT_EQ(pool.numFree(), size_t(kAtOnce));
    for (int first = 0; first < kJobs; first += kAtOnce)
    {
        std::vector<Job> jobs;
        for (int i = 0; i < kAtOnce; ++i)
        {
            SourceOptions s;
            s.claimedFrames = s.yieldedFrames = 3;
            s.audio = someAudio();
            WriterOptions w;
            w.writeTime = std::chrono::microseconds(100);
            // Left alone, one side would often finish well before the other, and the two would
            // seldom compete to end the job.
            w.meetAtForcedFlush = true;
            // File names repeat from round to round, which works because the earlier round's jobs
            // are gone by then.
            jobs.push_back(makeJob("many-" + std::to_string(i) + ".bin", w, s));
        }
        // All eight are started before the first wait, so that they overlap.
        for (Job& job : jobs)
            job.converter->start();
        for (Job& job : jobs)
            ASSERT_TRUE(job.recorder->waitForEnd());
        for (Job& job : jobs)
        {
            job.converter.reset();
            // Read after the converter is gone: destroying a job that ended normally adds no
            // further state.
            const auto states = job.recorder->getStates();
            EXPECT_EQ(states, (std::vector<ConversionTracker::State>{ ConversionTracker::Converting,
                                                                        ConversionTracker::Done }));
            EXPECT_EQ(job.log->destroyed, 1);
            EXPECT_EQ(job.log->done, 3u);
        }
        // Totals since the test began: 8 after the first round, 16 after the second, 200 after the
        // last.
        const auto [acquired, released] = pool.counts();
        EXPECT_EQ(acquired, first + kAtOnce);
        EXPECT_EQ(released, first + kAtOnce);
        ASSERT_EQ(pool.numFree(), size_t(kAtOnce));
    }
}

} // namespace
