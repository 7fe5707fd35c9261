// The batch converter: jobs started three at a time in their order on pooled contexts, the jobs it
// refuses, cancelling, outputs that never replace a file, and the codec settings it builds, over
// gated test jobs and small ffmpeg-made clips; the sources' audio opens through the application's
// audio formats.

#include "qn/conversion/tests/ConverterTestSupport.h"

#include "qn/conversion/QNBatchConverter.h"
#include "core/tests/LogCapture.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKDMAUploadThread.h"
#include "gfx/texture/ZKTextureAllocator.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormat.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/tests/MediaTestSupport.h"
#include "video/tests/VideoWriterTestSupport.h"
#include "ZKVideoSourceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace convertertest;
using qn::ConversionTracker;
namespace fs = std::filesystem;

// Entries of a folder of /proc/self: the process's open files ("fd") or its threads ("task").
size_t entriesOf(const std::string& folder)
{
    size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/" + folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

class EndRecorder : public qn::BatchConversionListener
{
public:
    void conversionEnded(const qn::Converter& converter) override { ended.push_back(converter.getTracker().get()); }
    std::vector<const ConversionTracker*> ended;
};

// Notes what a writer would be made with for ".rec" files, and makes none.
struct WriterRequest
{
    int width = 0, height = 0;
    double quality = 0, keyFrameInterval = 0;
    zk::FrameRate frameRate;
    unsigned channels = 99, bytesPerSample = 99, sampleRate = 99;
};

class RequestFormat : public zk::VideoFormat
{
public:
    explicit RequestFormat(std::vector<WriterRequest>& log) : zk::VideoFormat("Requests"), requests(log) {}
    bool canHandleFileFormat(std::string extension, zk::CodecFourCC) override
    {
        return extension == "rec" || extension == ".rec";
    }
    std::vector<unsigned> getPossibleBitDepths() override { return { 4 }; }
    zk::VideoFormatWriter* createWriterFor(zk::File&, zk::FrameRate, unsigned, unsigned, unsigned, int,
                                           zk::VideoCodecSettings& settings, unsigned channels, unsigned bytes,
                                           unsigned rate) override
    {
        requests.push_back({ settings.width, settings.height, settings.quality, settings.keyFrameInterval,
                             settings.frameRate, channels, bytes, rate });
        return nullptr;
    }

private:
    std::vector<WriterRequest>& requests;
};

class BatchConverterTest : public ConverterFixture
{
protected:
    void SetUp() override
    {
        // The application's codecs (Motion JPEG through TurboJPEG) join the root it makes.
        zk::installCoreExtSeams();
        ConverterFixture::SetUp();
        root->getVideoSourceManager()->init(false);
    }
    void TearDown() override
    {
        batch.reset();
        ConverterFixture::TearDown();
        zk::removeCoreExtSeams();
    }

    // Making the pool's contexts leaves none current: the primary one is selected again.
    qn::BatchConverter& makeBatch()
    {
        selector.reset();
        batch = std::make_unique<qn::BatchConverter>("test", std::make_shared<qn::AudioFormatManager>());
        selector.emplace(*primary);
        return *batch;
    }

    // A folder of its own per test.
    std::string folder(const std::string& name)
    {
        const std::string dir = scratchFile(name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }

    // 96x64 testsrc2, 10 frames at 25 fps, in PNG with 48 kHz stereo.
    static const std::string& clip()
    {
        static const std::string path = [] {
            const std::string mov = mediatest::scratch().file("batch_source.mov");
            return mediatest::ffmpegWrites(mov, mediatest::words("-f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi "
                                                                 "-i sine=sample_rate=48000 -t 0.4 -ac 2 -c:v png "
                                                                 "-c:a pcm_s16le"))
                       ? mov
                       : std::string();
        }();
        return path;
    }

    static std::shared_ptr<qn::ConversionSettings> settingsTo(const std::string& fileName)
    {
        auto settings = zk::make_owned<qn::ConversionSettings>();
        settings->outputFileName = fileName;
        return settings;
    }

    // Updates until the tracker's job has ended and been retired.
    bool runToEnd(const std::shared_ptr<ConversionTracker>& tracker, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        TrackerRecorder recorder(*tracker);
        batch->update();
        if (tracker->getState() != ConversionTracker::Done && tracker->getState() != ConversionTracker::Aborted &&
            !recorder.waitForEnd(limit))
            return false;
        batch->update();
        return true;
    }

    // A job that writes its first frame only once its gate opens. It has more frames than the
    // writes the converter keeps pending, so that its video loop cannot finish before: a cancel
    // after the loop has ended would let the job reach Done.
    struct Gated
    {
        std::shared_ptr<ConversionTracker> tracker;
        std::shared_ptr<zk::WaitableEvent> gate = std::make_shared<zk::WaitableEvent>(true, false);
        std::shared_ptr<zk::WaitableEvent> reached = std::make_shared<zk::WaitableEvent>(true, false);
        std::string path;
    };
    Gated addGated(const std::string& name, const std::string& finalPath = {})
    {
        Gated g;
        g.path = scratchFile(name);
        g.tracker = makeTracker(finalPath.empty() ? g.path : finalPath);
        WriterOptions w;
        w.gateIndex = 0;
        SourceOptions s;
        s.claimedFrames = s.yieldedFrames = 100;
        auto converter = std::make_unique<IndexSource>(
            g.tracker, std::make_unique<RecordingWriter>(g.path, w, std::make_shared<WriterLog>(), g.gate, g.reached),
            s);
        if (!finalPath.empty())
            converter->setFinalFile(zk::File(finalPath));
        batch->addConverter(std::move(converter));
        return g;
    }

    std::unique_ptr<qn::BatchConverter> batch;
};

TEST_F(BatchConverterTest, ThreeAtATimeInOrderOnPooledContexts)
{
    qn::BatchConverter& b = makeBatch();
    ASSERT_EQ(b.getNumPooledContexts(), 3u);
    EndRecorder ends;
    b.addListener(ends, false);
    std::vector<Gated> jobs;
    for (int i = 0; i < 5; ++i)
        jobs.push_back(addGated("gated" + std::to_string(i) + ".mov"));
    using S = ConversionTracker::State;
    auto states = [&] {
        std::vector<S> out;
        for (const Gated& g : jobs)
            out.push_back(g.tracker->getState());
        return out;
    };
    const S P = ConversionTracker::Pending, C = ConversionTracker::Converting, D = ConversionTracker::Done;
    EXPECT_EQ(states(), (std::vector<S>{ P, P, P, P, P }));

    b.update();
    EXPECT_EQ(states(), (std::vector<S>{ C, C, C, P, P }));
    b.update();
    EXPECT_EQ(states(), (std::vector<S>{ C, C, C, P, P })) << "a fourth while three run";

    // The second job ends; the next update retires it and lends its context to the fourth.
    TrackerRecorder second(*jobs[1].tracker);
    jobs[1].gate->triggerAll();
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(states(), (std::vector<S>{ C, D, C, P, P }));
    b.update();
    EXPECT_EQ(b.getNumConversions(), 4u);
    EXPECT_EQ(ends.ended, (std::vector<const ConversionTracker*>{ jobs[1].tracker.get() }));
    EXPECT_EQ(states(), (std::vector<S>{ C, D, C, C, P }));

    for (Gated& g : jobs)
        g.gate->triggerAll();
    for (Gated& g : jobs)
        ASSERT_TRUE(runToEnd(g.tracker));
    EXPECT_EQ(states(), (std::vector<S>{ D, D, D, D, D }));
    EXPECT_EQ(b.getNumConversions(), 0u);
    EXPECT_EQ(ends.ended.size(), 5u);
    b.removeListener(ends);
}

TEST_F(BatchConverterTest, JobsItRefusesOrCancels)
{
    ASSERT_FALSE(clip().empty());
    qn::BatchConverter& b = makeBatch();
    const std::string dir = folder("refused");
    const std::string text = dir + "/notes.mp4";
    std::ofstream(text) << "no video in here";
    const std::string aFile = dir + "/a-file";
    std::ofstream(aFile) << "x";

    const struct
    {
        const char* name;
        std::string source;
        zk::optional<std::string> destination;
        bool queued;
        bool emptyPath;
    } cases[] = {
        { "missing source", dir + "/missing.mov", {}, false, true },
        { "text named .mp4", text, {}, false, true },
        { "destination is a file", clip(), aFile, false, true },
        { "missing folder is made", clip(), dir + "/made/here", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto settings = settingsTo(std::string(c.name) + ".mov");
        if (c.destination)
            settings->outputPath = *c.destination;
        const size_t before = b.getNumConversions();
        auto tracker = b.convert(zk::File(c.source), std::nullopt, settings);
        ASSERT_TRUE(tracker);
        EXPECT_EQ(tracker->getOutputPath().empty(), c.emptyPath);
        EXPECT_EQ(b.getNumConversions(), before + (c.queued ? 1 : 0));
        if (!c.queued)
        {
            EXPECT_EQ(tracker->getState(), ConversionTracker::Aborted);
            continue;
        }
        EXPECT_TRUE(fs::is_directory(*c.destination));
        EXPECT_EQ(tracker->getState(), ConversionTracker::Pending);
        ASSERT_TRUE(runToEnd(tracker));
        EXPECT_EQ(tracker->getState(), ConversionTracker::Done);
        EXPECT_TRUE(fs::exists(tracker->getOutputPath()));
    }
    EXPECT_EQ(fs::file_size(aFile), 1u);

    // A running job cancelled goes at the next update, Aborted and without its file (one whose
    // frames were all read by the cancel may first reach Done); a tracker of no job cancels
    // nothing.
    Gated running = addGated("cancelled.mov");
    Gated other = addGated("other.mov");
    b.update();
    ASSERT_TRUE(running.reached->waitForTrigger(60000));
    ConversionTracker stranger(zk::make_owned<qn::ConversionSettings>(), "");
    b.cancel(&stranger);
    b.cancel(nullptr);
    TrackerRecorder recorder(*running.tracker);
    b.cancel(running.tracker.get());
    running.gate->triggerAll();
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(b.getNumConversions(), 2u);
    b.update();
    EXPECT_EQ(b.getNumConversions(), 1u);
    EXPECT_EQ(running.tracker->getState(), ConversionTracker::Aborted);
    EXPECT_FALSE(fs::exists(running.path));
    other.gate->triggerAll();
    ASSERT_TRUE(runToEnd(other.tracker));
    EXPECT_EQ(other.tracker->getState(), ConversionTracker::Done);
}

TEST_F(BatchConverterTest, NeverReplacesAFile)
{
    ASSERT_FALSE(clip().empty());
    qn::BatchConverter& b = makeBatch();
    const std::string dir = folder("never");
    auto inDir = [&](const std::string& fileName) {
        auto settings = settingsTo(fileName);
        settings->outputPath = dir;
        return settings;
    };

    // An output name that is taken refuses the job; the file stays as it was.
    const std::string taken = dir + "/taken.mov";
    std::ofstream(taken) << "somebody's movie";
    auto refused = b.convert(zk::File(clip()), std::nullopt, inDir("taken.mov"));
    EXPECT_EQ(refused->getState(), ConversionTracker::Aborted);
    EXPECT_EQ(refused->getOutputPath(), taken);
    EXPECT_EQ(zk::File(taken).toString(), "somebody's movie");
    EXPECT_TRUE(log.containsText(taken));
    EXPECT_EQ(b.getNumConversions(), 0u);

    // A file that appears at the name while the job runs stays, and the job ends Aborted
    // without its temporary.
    const std::string appearing = dir + "/appearing.mov";
    Gated job = addGated("appearing.partial.mov", appearing);
    TrackerRecorder recorder(*job.tracker);
    b.update();
    ASSERT_TRUE(job.reached->waitForTrigger(60000));
    std::ofstream(appearing) << "came meanwhile";
    job.gate->triggerAll();
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(job.tracker->getState(), ConversionTracker::Aborted);
    EXPECT_EQ(zk::File(appearing).toString(), "came meanwhile");
    EXPECT_FALSE(fs::exists(job.path));
    b.update();

    // A temporary of a process that is gone goes when its output is converted again; a live
    // process's stays. The job writes its own temporary and renames it.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = qn::BatchConverter::temporaryFileFor(zk::File(dir + "/again.mov"), gone).getFullPath();
    const std::string live =
        qn::BatchConverter::temporaryFileFor(zk::File(dir + "/again.mov"), long(getppid())).getFullPath();
    EXPECT_EQ(fs::path(stale).filename().string(), ".again.partial-" + std::to_string(gone) + ".mov");
    std::ofstream(stale) << "left";
    std::ofstream(live) << "still writing";
    auto again = b.convert(zk::File(clip()), std::nullopt, inDir("again.mov"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    const std::string own = qn::BatchConverter::temporaryFileFor(zk::File(dir + "/again.mov"), getpid()).getFullPath();
    EXPECT_TRUE(fs::exists(own));
    EXPECT_FALSE(fs::exists(dir + "/again.mov"));
    // A second job for the same output while the first writes it is refused.
    auto twice = b.convert(zk::File(clip()), std::nullopt, inDir("again.mov"));
    EXPECT_EQ(twice->getState(), ConversionTracker::Aborted);
    EXPECT_EQ(b.getNumConversions(), 1u);
    ASSERT_TRUE(runToEnd(again));
    EXPECT_EQ(again->getState(), ConversionTracker::Done);
    EXPECT_TRUE(fs::exists(dir + "/again.mov"));
    EXPECT_FALSE(fs::exists(own));
}

TEST_F(BatchConverterTest, WriterRequestsFromTheSettings)
{
    ASSERT_FALSE(clip().empty());
    std::vector<WriterRequest> requests;
    root->getVideoFormatManager()->registerFormat(new RequestFormat(requests), false, true);
    qn::BatchConverter& b = makeBatch();
    const std::string dir = folder("requests");
    using Size = qn::ConversionSettings::Size;
    const struct
    {
        const char* name;
        std::function<void(qn::ConversionSettings&)> set;
        int width, height;
        double quality, keyFrameInterval;
        zk::FrameRate rate;
        unsigned channels, bytes, sampleRate;
    } cases[] = {
        { "as the source", [](qn::ConversionSettings&) {}, 96, 64, -1.0, 0.5, zk::FrameRate(25, 1), 2, 4, 48000 },
        { "size", [](qn::ConversionSettings& s) { s.size = Size{ 48, 32 }; }, 48, 32, -1.0, 0.5,
          zk::FrameRate(25, 1), 2, 4, 48000 },
        { "override size beats size",
          [](qn::ConversionSettings& s) {
              s.size = Size{ 48, 32 };
              s.overrideSize = Size{ 64, 40 };
          },
          64, 40, -1.0, 0.5, zk::FrameRate(25, 1), 2, 4, 48000 },
        { "bitrate", [](qn::ConversionSettings& s) { s.bitrate = 0.7; }, 96, 64, 0.7, 0.5, zk::FrameRate(25, 1), 2, 4,
          48000 },
        { "key frame offset 5",
          [](qn::ConversionSettings& s) { s.keyFrameOffset = qn::ConversionSettings::KeyFrameTwice; }, 96, 64, -1.0,
          2.0, zk::FrameRate(25, 1), 2, 4, 48000 },
        { "key frame offset 3",
          [](qn::ConversionSettings& s) {
              s.keyFrameOffset = qn::ConversionSettings::KeyFrameHalf;
          },
          96, 64, -1.0, 0.5, zk::FrameRate(25, 1), 2, 4, 48000 },
        { "frame rate", [](qn::ConversionSettings& s) { s.frameRate = zk::FrameRate(30, 1); }, 96, 64, -1.0, 0.5,
          zk::FrameRate(30, 1), 2, 4, 48000 },
        { "audio off", [](qn::ConversionSettings& s) { s.audioEnabled = false; }, 96, 64, -1.0, 0.5,
          zk::FrameRate(25, 1), 0, 0, 0 },
        { "44.1 kHz", [](qn::ConversionSettings& s) { s.sampleRate = 44100.0; }, 96, 64, -1.0, 0.5,
          zk::FrameRate(25, 1), 2, 4, 44100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto settings = settingsTo("request.rec");
        settings->outputPath = dir;
        c.set(*settings);
        requests.clear();
        auto tracker = b.convert(zk::File(clip()), std::nullopt, settings);
        EXPECT_EQ(tracker->getState(), ConversionTracker::Aborted);
        ASSERT_EQ(requests.size(), 1u);
        const WriterRequest& r = requests.front();
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_DOUBLE_EQ(r.quality, c.quality);
        EXPECT_DOUBLE_EQ(r.keyFrameInterval, c.keyFrameInterval);
        EXPECT_EQ(r.frameRate.getAsDouble(), c.rate.getAsDouble());
        EXPECT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.bytesPerSample, c.bytes);
        EXPECT_EQ(r.sampleRate, c.sampleRate);
    }
    EXPECT_EQ(b.getNumConversions(), 0u);
}

TEST_F(BatchConverterTest, CodecSettingsFromTheSettings)
{
    ASSERT_FALSE(clip().empty());
    qn::BatchConverter& b = makeBatch();
    const std::string dir = folder("codec");
    using Size = qn::ConversionSettings::Size;
    const struct
    {
        const char* name;
        zk::optional<Size> size, overrideSize;
        bool audio;
        zk::optional<double> sampleRate;
        std::string width, height, audioRate;
        std::string codec = "TLX 3", tag = "TLD3";
    } cases[] = {
        { "source size", {}, {}, true, {}, "96", "64", "48000" },
        { "TLX 4", {}, {}, true, {}, "96", "64", "48000", "TLX 4", "TLD4" },
        { "Motion JPEG", Size{ 48, 32 }, {}, true, {}, "48", "32", "48000", "Motion JPEG", "mjpeg" },
        { "size", Size{ 48, 32 }, {}, true, {}, "48", "32", "48000" },
        { "override beats size", Size{ 48, 32 }, Size{ 64, 40 }, true, {}, "64", "40", "48000" },
        { "no audio", {}, {}, false, {}, "96", "64", "" },
        { "44.1 kHz", {}, {}, true, 44100.0, "96", "64", "44100" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto settings = settingsTo("codec" + std::to_string(n++) + ".mov");
        settings->outputPath = dir;
        settings->setCodec(c.codec);
        settings->size = c.size;
        settings->overrideSize = c.overrideSize;
        settings->audioEnabled = c.audio;
        settings->sampleRate = c.sampleRate;
        auto tracker = b.convert(zk::File(clip()), std::nullopt, settings);
        ASSERT_EQ(tracker->getState(), ConversionTracker::Pending);
        ASSERT_TRUE(runToEnd(tracker));
        ASSERT_EQ(tracker->getState(), ConversionTracker::Done) << [&] { std::string e; for (const auto& l : log.lines()) if (l.find("ERROR") != std::string::npos) e += l + "\n"; return e; }();
        const std::string path = tracker->getOutputPath();
        EXPECT_EQ(mediatest::probe(path, c.tag == "mjpeg" ? "codec_name" : "codec_tag_string"), c.tag);
        EXPECT_EQ(mediatest::probe(path, "width"), c.width);
        EXPECT_EQ(mediatest::probe(path, "height"), c.height);
        EXPECT_EQ(writertest::probeStream(path, "a:0", "sample_rate"), c.audioRate);
        if (c.audio)
        {
            EXPECT_EQ(writertest::probeStream(path, "a:0", "codec_name"), "pcm_s32le");
        }
    }
}

// A queued job holds nothing of its source: the source opens when the job starts, so one that went
// away meanwhile ends that job, with its cause and without its temporary, while the others run;
// a job cancelled before it started goes the same way.
TEST_F(BatchConverterTest, QueuedJobsOpenTheirSourcesWhenTheyStart)
{
    ASSERT_FALSE(clip().empty());
    qn::BatchConverter& b = makeBatch();
    b.setMaxConcurrent(1);
    const std::string dir = folder("lazy");
    const struct
    {
        const char* name;
        bool removeSource, cancel;
        ConversionTracker::State end;
        std::string failure;
    } cases[] = {
        { "runs", false, false, ConversionTracker::Done, "" },
        { "source gone before it starts", true, false, ConversionTracker::Aborted, "no longer opens" },
        { "cancelled before it starts", false, true, ConversionTracker::Aborted, "cancelled" },
        { "runs after the others", false, false, ConversionTracker::Done, "" },
    };
    std::vector<std::shared_ptr<ConversionTracker>> trackers;
    std::vector<std::string> sources;
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string source = dir + "/source" + std::to_string(n) + ".mov";
        fs::copy_file(clip(), source);
        auto settings = settingsTo("out" + std::to_string(n++) + ".mov");
        settings->outputPath = dir;
        trackers.push_back(b.convert(zk::File(source), std::nullopt, settings));
        sources.push_back(source);
        ASSERT_EQ(trackers.back()->getState(), ConversionTracker::Pending) << c.name;
    }
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        if (cases[i].removeSource)
            fs::remove(sources[i]);
        if (cases[i].cancel)
            b.cancel(trackers[i].get());
    }
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(runToEnd(trackers[i]));
        EXPECT_EQ(trackers[i]->getState(), cases[i].end) << trackers[i]->getFailure();
        EXPECT_EQ(fs::exists(trackers[i]->getOutputPath()), cases[i].end == ConversionTracker::Done);
        if (!cases[i].failure.empty())
        {
            EXPECT_NE(trackers[i]->getFailure().find(cases[i].failure), std::string::npos) << trackers[i]->getFailure();
        }
        EXPECT_FALSE(fs::exists(qn::BatchConverter::temporaryFileFor(zk::File(trackers[i]->getOutputPath()), getpid())
                                    .getFullPath()));
    }
    b.update();
    EXPECT_EQ(b.getNumConversions(), 0u);
}

// Queued jobs hold no open file, no thread and no source: the writer, the reader and its decoder
// threads open when a job starts. A retired job's source and files go before the next job starts,
// without waiting for a render tick (none runs here). The jobs that may run at once share one
// converter's frames in flight.
TEST_F(BatchConverterTest, QueuedJobsHoldNoFileThreadOrSource)
{
    ASSERT_FALSE(clip().empty());
    qn::BatchConverter& b = makeBatch();
    b.setMaxConcurrent(2);
    struct BudgetRecorder : qn::BatchConversionListener
    {
        void conversionEnded(const qn::Converter& converter) override
        {
            budgets.push_back(converter.getFramesInFlightBytes());
        }
        std::vector<uint64_t> budgets;
    } budgets;
    b.addListener(budgets, false);
    const std::string dir = folder("held");
    auto queue = [&](int n) {
        auto settings = settingsTo("held" + std::to_string(n) + ".mov");
        settings->outputPath = dir;
        return b.convert(zk::File(clip()), std::nullopt, settings);
    };
    // A first job makes what the process keeps for the later ones (the upload thread, the codecs).
    auto first = queue(0);
    ASSERT_TRUE(runToEnd(first));
    ASSERT_EQ(first->getState(), ConversionTracker::Done) << first->getFailure();
    const size_t files = entriesOf("fd");
    const size_t threads = entriesOf("task");
    EXPECT_EQ(b.getNumOpenSources(), 0u);

    std::vector<std::shared_ptr<ConversionTracker>> trackers;
    for (int i = 1; i <= 6; ++i)
    {
        trackers.push_back(queue(i));
        ASSERT_EQ(trackers.back()->getState(), ConversionTracker::Pending) << trackers.back()->getFailure();
    }
    EXPECT_EQ(entriesOf("fd"), files) << "queued jobs hold open files";
    EXPECT_LE(entriesOf("task"), threads) << "queued jobs hold threads";
    EXPECT_EQ(b.getNumOpenSources(), 0u);
    for (const auto& tracker : trackers)
        EXPECT_TRUE(fs::exists(qn::BatchConverter::temporaryFileFor(zk::File(tracker->getOutputPath()), getpid())
                                   .getFullPath()))
            << "the name is reserved while the job waits";

    b.update();
    EXPECT_EQ(b.getNumOpenSources(), 2u) << "only the running jobs' sources are open";
    for (const auto& tracker : trackers)
    {
        ASSERT_TRUE(runToEnd(tracker));
        EXPECT_EQ(tracker->getState(), ConversionTracker::Done) << tracker->getFailure();
        EXPECT_LE(b.getNumOpenSources(), 2u);
    }
    b.update();
    EXPECT_EQ(b.getNumConversions(), 0u);
    EXPECT_EQ(b.getNumOpenSources(), 0u);
    EXPECT_EQ(entriesOf("fd"), files) << "a finished job's reader or writer is still open";
    zk::GfxObjectManager* objects = root->getGfxObjectManager();
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->getNumReleasingObjects() + objects->getNumDeletingObjects(), 0u)
        << "a finished job's objects wait for a render tick";
    b.removeListener(budgets);
    EXPECT_EQ(budgets.budgets, std::vector<uint64_t>(7, qn::Converter::defaultFramesInFlightBytes / 2));
}

// The frames' upload textures follow the jobs that run, not the jobs done: with the render ticks of
// a host that also runs the queue (tlxconvert), a retire and the next job's set-up hold the ticks
// up, and the upload thread must not make a texture for every frame meanwhile. Counted through
// the pools' own counters at every tick: those the upload thread holds, its free ones, and the
// reusable ones of the allocator.
TEST_F(BatchConverterTest, UploadTexturesStayWithinTheRunningJobsBudget)
{
    ASSERT_FALSE(clip().empty());
    zk::TextureUploader* uploader = root->getTextureUploader();
    const auto thread = uploader ? uploader->getDMAUploadThread() : nullptr;
    const auto dma = root->getContextManager()->getDMAContext();
    if (!thread || !dma || !dma->getRenderer() || uploader->getActualUploadPath() != zk::TUP_DMA)
        GTEST_SKIP() << "frames are uploaded inline here: no upload thread holds textures";
    qn::BatchConverter& b = makeBatch();
    constexpr uint32_t together = 2;
    b.setMaxConcurrent(together);
    const std::string dir = folder("budget");
    std::vector<std::shared_ptr<ConversionTracker>> trackers;
    for (int i = 0; i < 8; ++i)
    {
        auto settings = settingsTo("budget" + std::to_string(i) + ".mov");
        settings->outputPath = dir;
        trackers.push_back(b.convert(zk::File(clip()), std::nullopt, settings));
        ASSERT_EQ(trackers.back()->getState(), ConversionTracker::Pending) << trackers.back()->getFailure();
    }
    const auto held = [&] {
        return thread->getNumFlyingTextures() + thread->getNumTexturesAwaitingRelease() +
               dma->getRenderer()->getTextureManager().getNumFreeTextures() +
               primary->getTextureAllocator().getNumReusableTextures();
    };
    const auto ended = [&] {
        for (const auto& t : trackers)
            if (t->getState() == ConversionTracker::Pending || t->getState() == ConversionTracker::Converting)
                return false;
        return true;
    };
    size_t most = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!ended() && std::chrono::steady_clock::now() < deadline)
    {
        b.update();
        root->executeMessageTask();
        root->executeRenderTask();
        most = std::max(most, held());
        std::this_thread::yield();
    }
    ASSERT_TRUE(ended()) << "the jobs did not end in 240 s";
    b.update();
    for (const auto& t : trackers)
        EXPECT_EQ(t->getState(), ConversionTracker::Done) << t->getFailure();
    // Each running job's current and next frame, two on their way and one waiting for its fence,
    // and the unused ones that may wait for a tick. Before the upload thread waited for the tick
    // it made 21 here.
    const size_t budget = together * 5 + zk::DMAUploadThread::MAX_UNUSED_FLYING_TEXTURES;
    EXPECT_LE(most, budget) << "upload textures grew while the ticks were held up";
}

} // namespace
