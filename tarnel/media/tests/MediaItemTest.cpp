// Media items over real readers: the engine's FFmpeg reader sources and the audio formats on clips
// the ffmpeg program makes, with a library root whose graphics run on EGL. Loads are ordered by
// gates: workers held on an event, or loaders that wait for one.

#include "tarnel/media/tests/MediaRootTestSupport.h"
#include "tarnel/media/tests/TaskGateTestSupport.h"

#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "gfx/ZKGfxObject.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "tarnel/media/ZKParamRangeAudio.h"
#include "tarnel/media/ZKTransport.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "video/tests/SourceTestSupport.h"
#include "ZKVideoSourceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <random>
#include <thread>

namespace {

using media::Item;

using mediatest::Gate;
using mediatest::WorkerGate;

// Wraps a source made by hand in the same kind of shared pointer that videoOf returns, so a test
// can put its own reader behind an item.
std::shared_ptr<zk::VideoFormatReaderSource> ownVideo(zk::VideoSource* source)
{
    return media::shareReaderSource(zk::VideoSourcePtr(source));
}

// The path is captured by value because the loader runs later, on a worker or inside ensureLoaded,
// when the caller's string may be gone. Each call opens the file anew, which the test of stills
// counts.
Item::VideoLoader videoOf(const std::string& path)
{
    return [path] { return media::shareReaderSource(zk::createVideoSourceForFile(zk::File(path), false, nullptr)); };
}

Item::AudioLoader audioOf(const std::string& path)
{
    return [path] {
        // Released through deleteAudioObject and not by a plain delete, so the deleter has to
        // travel with the shared pointer.
        return std::shared_ptr<qn::AudioFileSource>(qn::AudioFileSource::createForFile(juce::File(path)),
                                                    zk::deleteAudioObject);
    };
}

// Counts `loaded` and notes the thread it last came on. The delegate holds the count, so it
// may outlive the watch (the signal keeps it as long as the item lives).
class LoadedWatch
{
public:
    // Attach it before the loads can finish: a call of loaded that came earlier is not counted.
    // The tests hold the workers or the loaders until the watch is in place.
    explicit LoadedWatch(Item& item) : state(std::make_shared<State>())
    {
        item.loaded.attachOwnedDelegate(state.get(), [s = state] {
            // The signal may come on a worker while the test polls calls(), so the count and the
            // thread are written and read under one lock.
            std::lock_guard<std::mutex> hold(s->lock);
            ++s->count;
            s->thread = std::this_thread::get_id();
        }, zk::TTM_IMMEDIATE);
    }
    int calls() const
    {
        std::lock_guard<std::mutex> hold(state->lock);
        return state->count;
    }
    std::thread::id thread() const
    {
        std::lock_guard<std::mutex> hold(state->lock);
        return state->thread;
    }

private:
    struct State
    {
        std::mutex lock;
        int count = 0;
        std::thread::id thread;
    };
    std::shared_ptr<State> state;
};

std::string avClip()
{
    // One second of picture, one and a half of sound: the duration is the sound's.
    return mediatest::generated("item_av.mov", "-f lavfi -t 1 -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                                               "sine=frequency=440:sample_rate=48000:duration=1.5 -c:v png -c:a pcm_s16le");
}

std::string videoClip()
{
    // No sound track, so an audio loader on this clip finds nothing and the item becomes Video
    // instead of VideoWithAudio.
    return mediatest::generated("item_video.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v png");
}

std::string stereoWav()
{
    // Differs from monoWav in both bit depth and channel count, so the information test can tell
    // that both values are read from the file.
    return mediatest::generated("item_stereo24.wav",
                                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a pcm_s24le");
}

std::string monoWav()
{
    return mediatest::generated("item_mono.wav",
                                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 1 -c:a pcm_s16le");
}

std::string stillPng()
{
    return mediatest::generated("item_still.png", "-f lavfi -i testsrc2=size=64x48 -frames:v 1");
}

// Numbered PNGs in a folder of their own.
juce::Array<juce::File> pngSequence(const std::string& folderName, int frames)
{
    const std::string folder = mediatest::scratch().file(folderName);
    std::filesystem::create_directories(folder);
    juce::Array<juce::File> files;
    // On failure the list comes back empty; the callers check its size before they use it.
    if (!mediatest::ffmpegWrites(folder + "/frame_%03d.png",
                                 mediatest::words("-f lavfi -i testsrc2=size=32x32:rate=25 -frames:v " +
                                                  std::to_string(frames) + " -start_number 1")))
        return files;
    // The names are built from the numbers and the folder is not listed, so the order is certain
    // and stray files don't get in. Frame 1 becomes "/frame_001.png", in step with -start_number
    // 1.
    for (int i = 1; i <= frames; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%03d.png", i);
        files.add(juce::File(folder + name));
    }
    return files;
}

class MediaItemTest : public mediatest::MediaRootTest
{
protected:
    // An item whose loads have run, with its `loaded` calls counted from the start.
    std::shared_ptr<Item> loadedItem(const std::string& path, Item::VideoLoader video, Item::AudioLoader audio,
                                     int* loadedCalls = nullptr)
    {
        // Both are declared outside the block: the item and the watch are made while the workers
        // are held, but read after they are free.
        std::shared_ptr<Item> item;
        zk::optional<LoadedWatch> watch;
        {
            // Making the item queues its loads. With the workers held they can't finish before the
            // watch is attached, so loaded is not missed and the type is still Loading when it is
            // checked.
            WorkerGate gate;
            EXPECT_TRUE(gate.holdsAll());
            item = std::make_shared<Item>(juce::File(path), std::move(video), std::move(audio), -30, -30);
            watch.emplace(*item);
            EXPECT_EQ(item->getType(), Item::Loading);
        }
        // Runs on this thread what no worker has taken yet, so the thread on which loaded comes is
        // not fixed here.
        item->ensureLoaded();
        // The item counts as loaded just before the finishing thread fires loaded: the call may
        // still be on its way when ensureLoaded returns.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (watch->calls() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Read after the wait, so a load that never fires gives 0 after the deadline and fails the
        // caller's check.
        if (loadedCalls)
            *loadedCalls = watch->calls();
        return item;
    }
};

TEST_F(MediaItemTest, TypeFollowsTheSourcesThatLoaded)
{
    const auto sequence = pngSequence("item_types_seq", 3);
    ASSERT_EQ(sequence.size(), 3);
    // The two flags say whether a real loader or one that returns null is passed. The video clip
    // gets both real loaders and still ends as Video, because what counts is the source found and
    // not the loader given. The master is 1 for the sound and 0 for the picture, and sound wins
    // when both are there.
    struct Case
    {
        const char* name;
        std::string file;
        bool video;
        bool audio;
        int type;
        int master; // -1: no transport
    } cases[] = {
        { "nothing loads", avClip(), false, false, Item::Failed, -1 },
        { "a still", stillPng(), true, false, Item::StillImage, 0 },
        { "video with sound", avClip(), true, true, Item::VideoWithAudio, 1 },
        { "video alone", videoClip(), true, true, Item::Video, 0 },
        { "sound alone", stereoWav(), true, true, Item::AudioOnly, 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        int calls = 0;
        auto item = loadedItem(c.file, c.video ? videoOf(c.file) : Item::VideoLoader([] { return nullptr; }),
                               c.audio ? audioOf(c.file) : Item::AudioLoader([] { return nullptr; }), &calls);
        // Loaded fires once in the first row too, where neither loader gives a source: failing
        // also ends the load.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(item->isLoading());
        EXPECT_EQ(item->getType(), c.type);
        EXPECT_EQ(item->hasFailedToLoad(), c.type == Item::Failed);
        // The transport is made when first asked for, once, and then kept.
        EXPECT_FALSE(item->holdsTransport());
        const auto transport = item->getTransport();
        // A failed item has no transport, and asking for one leaves none behind.
        ASSERT_EQ(transport != nullptr, c.master >= 0);
        EXPECT_EQ(item->holdsTransport(), c.master >= 0);
        EXPECT_EQ(item->getTransport(), transport);
        if (transport)
        {
            EXPECT_EQ(transport->getMasterConsumer(), c.master);
            // Consumer 0, the picture, is enabled only where it runs beside the sound as master.
            // For a video alone it is the master itself and isn't reported as enabled.
            EXPECT_EQ(transport->isConsumerEnabled(0), c.type == Item::VideoWithAudio);
        }
    }

    // A sequence is one whatever its frame count, at 30 frames a second.
    for (int frames : { 1, 3 })
    {
        // The list is moved into the item below; for three frames it is a copy, so sequence can
        // still be used for the path check.
        juce::Array<juce::File> files = frames == 3 ? sequence : pngSequence("item_types_one", 1);
        ASSERT_EQ(files.size(), frames);
        Item item(std::move(files));
        // The constructor that takes a list of files has loaded by the time it returns, so no gate
        // or ensureLoaded is needed.
        EXPECT_FALSE(item.isLoading());
        EXPECT_EQ(item.getType(), Item::ImageSequence) << frames;
        EXPECT_TRUE(item.isImageSequence());
        ASSERT_TRUE(item.getMediaInfo().video);
        // The images were generated at a rate of 25, so the 30 comes from the item and not from
        // the files.
        EXPECT_EQ(item.getMediaInfo().video->frameRate, 30.0);
        EXPECT_EQ(item.getFile(), sequence[0].getParentDirectory().getSiblingFile(
                                      frames == 3 ? "item_types_seq" : "item_types_one"));
        ASSERT_TRUE(item.getTransport());
        EXPECT_EQ(item.getTransport()->getMasterConsumer(), 0);
    }
}

TEST_F(MediaItemTest, AStillLetsItsSourceGoUntilFirstAskedFor)
{
    const struct Case
    {
        const char* name;
        std::string file;
        int type;
        bool letGo;
    } cases[] = {
        { "a still", stillPng(), Item::StillImage, true },
        { "a video", videoClip(), Item::Video, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Shared with the loader, which the item keeps and calls again when it needs the source
        // back.
        auto opened = std::make_shared<std::atomic<int>>(0);
        auto item = loadedItem(c.file, [opened, load = videoOf(c.file)] {
            ++*opened;
            return load();
        }, nullptr);
        EXPECT_EQ(*opened, 1);
        // After the load the still holds no source, though its type, bounds and frame count remain
        // known; the video keeps its source.
        EXPECT_EQ(item->holdsVideoSource(), !c.letGo);
        // What a list row shows comes without opening the file again.
        EXPECT_EQ(item->getType(), c.type);
        EXPECT_TRUE(item->hasVideo());
        // Taken before the source is opened again, to compare with the answers afterwards.
        const auto bounds = item->getVideoBounds();
        const int64_t frames = item->getNumFrames();
        ASSERT_TRUE(item->getMediaInfo().video);
        EXPECT_EQ(item->getMediaInfo().video->width, 64u);
        EXPECT_EQ(item->getMediaInfo().video->height, 48u);
        EXPECT_EQ(*opened, 1);
        EXPECT_EQ(bounds, zk::optional<juce::Rectangle<int>>(juce::Rectangle<int>(0, 0, 64, 48)));

        // The first use opens it again, once, and it answers as before.
        const auto source = item->getVideoSource();
        ASSERT_TRUE(source);
        // The second request must give the same source, otherwise the count below would be one
        // higher.
        EXPECT_EQ(item->getVideoSource(), source);
        EXPECT_TRUE(item->holdsVideoSource());
        // The still opens once for the load and once for the first use, which makes 2; the video
        // never let go and stays at 1.
        EXPECT_EQ(*opened, c.letGo ? 2 : 1);
        EXPECT_EQ(item->getVideoBounds(), bounds);
        EXPECT_EQ(item->getNumFrames(), frames);
        EXPECT_EQ(item->getType(), c.type);
    }

    // A still whose file went away stays a still in the list and gives no source until the file
    // is back.
    const std::string path = mediatest::scratch().file("item_still_moved.png");
    // A copy is moved about because other tests use the generated still as well.
    ASSERT_TRUE(juce::File(stillPng()).copyFileTo(juce::File(path)));
    auto item = loadedItem(path, videoOf(path), nullptr);
    ASSERT_EQ(item->getType(), Item::StillImage);
    ASSERT_TRUE(juce::File(path).moveFileTo(juce::File(path + ".away")));
    // Opening fails and gives an empty pointer, but the type and hasVideo rest on what the load
    // found. The failure isn't remembered either: once the file is back, the next request opens
    // it.
    EXPECT_FALSE(item->getVideoSource());
    EXPECT_EQ(item->getType(), Item::StillImage);
    EXPECT_TRUE(item->hasVideo());
    ASSERT_TRUE(juce::File(path + ".away").moveFileTo(juce::File(path)));
    EXPECT_TRUE(item->getVideoSource());
    EXPECT_TRUE(item->holdsVideoSource());
}

TEST_F(MediaItemTest, MediaInformationOfTheLoadedSources)
{
    const struct Case
    {
        std::string file;
        const char* rate;
        const char* bits;
        const char* channels;
    } cases[] = { { stereoWav(), "48.000kHz", "24", "Stereo" }, { monoWav(), "48.000kHz", "16", "Mono" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        auto item = loadedItem(c.file, videoOf(c.file), audioOf(c.file));
        // A reference into the item, so it may be used only while the item lives.
        const media::MediaInfo& info = item->getMediaInfo();
        EXPECT_EQ(info.file, juce::File(c.file));
        // The real video loader ran on the sound file as well and found no picture.
        EXPECT_FALSE(info.video);
        ASSERT_TRUE(info.audio);
        EXPECT_EQ(info.audio->format, "WAV file");
        EXPECT_EQ(info.audio->sampleRate, c.rate);
        EXPECT_EQ(info.audio->bitDepth, c.bits);
        EXPECT_EQ(info.audio->channels, c.channels);
        // Megabytes of 1048576 bytes, divided as double and then narrowed to float, which is why
        // the comparison is made in float.
        EXPECT_FLOAT_EQ(info.sizeMB, float(double(std::filesystem::file_size(c.file)) / 1048576.0));
        EXPECT_DOUBLE_EQ(info.duration.toMilliseconds(), 1000.0);
    }

    // With picture and sound the sound's length counts.
    auto av = loadedItem(avClip(), videoOf(avClip()), audioOf(avClip()));
    ASSERT_TRUE(av->getMediaInfo().video);
    EXPECT_EQ(av->getMediaInfo().video->width, 64u);
    EXPECT_EQ(av->getMediaInfo().video->height, 48u);
    EXPECT_DOUBLE_EQ(av->getMediaInfo().video->frameRate, 25.0);
    // The picture ends at 1000 ms and the sound at 1500 ms, so a duration taken from the picture
    // would be far outside the half millisecond allowed.
    EXPECT_NEAR(av->getMediaInfo().duration.toMilliseconds(), 1500.0, 0.5);
    EXPECT_NEAR(av->getAudioSource()->getDuration(), 1500.0, 0.5);

    auto files = pngSequence("item_info_seq", 3);
    ASSERT_EQ(files.size(), 3);
    // The expected name is asked of a reader opened on the same images, so the test doesn't depend
    // on what the codec is called. If no reader can be made the name is "none" and the last
    // comparison fails. The paths are copied here because the list is moved into the item
    // afterwards.
    const std::string codec = [&] {
        std::vector<zk::File> paths;
        for (const juce::File& f : files)
            paths.emplace_back(f.getFullPathName().toStdString());
        std::unique_ptr<zk::VideoFormatReader, zk::GfxObjectDeleter> reader(
            root->getVideoFormatManager()->createReaderForImageSequence(paths));
        return reader ? reader->getCodecName() : std::string("none");
    }();
    Item sequence(std::move(files));
    ASSERT_TRUE(sequence.getMediaInfo().video);
    EXPECT_EQ(sequence.getMediaInfo().video->codec, "Image Sequence (" + codec + ")");
}

TEST_F(MediaItemTest, HasVideoRunsQueuedLoadsOnTheCallingThread)
{
    const std::string clip = avClip();
    ASSERT_FALSE(clip.empty());
    std::thread::id videoThread, audioThread;
    // Held to the end of the test: no worker can run a loader, so hasVideo can only answer by
    // running the queued loads itself.
    WorkerGate gate;
    ASSERT_TRUE(gate.holdsAll());
    // The loaders refer to the test's locals. That works because both have run by the time
    // hasVideo returns, which the thread checks below confirm.
    auto item = std::make_shared<Item>(
        juce::File(clip),
        [&] {
            videoThread = std::this_thread::get_id();
            return videoOf(clip)();
        },
        [&] {
            audioThread = std::this_thread::get_id();
            return audioOf(clip)();
        },
        -30, -30);
    LoadedWatch watch(*item);
    // Asking for the picture alone also runs the sound's loader and fires loaded, all before the
    // call returns.
    EXPECT_TRUE(item->hasVideo());
    EXPECT_EQ(videoThread, std::this_thread::get_id());
    EXPECT_EQ(audioThread, std::this_thread::get_id());
    EXPECT_EQ(watch.calls(), 1);
    EXPECT_EQ(watch.thread(), std::this_thread::get_id());
    EXPECT_TRUE(item->hasAudio());
    EXPECT_EQ(item->getType(), Item::VideoWithAudio);
}

TEST_F(MediaItemTest, LoadedFiresOnceOnTheThreadThatFinishedLast)
{
    const std::string clip = avClip();
    ASSERT_FALSE(clip.empty());
    for (bool videoFirst : { true, false })
    {
        SCOPED_TRACE(videoFirst);
        // Each loader waits at its own gate and opens a second one when its source is ready, so
        // the test decides which loader goes first. Both orders are run.
        Gate videoGate, audioGate, videoDone, audioDone;
        std::thread::id videoThread, audioThread;
        auto item = std::make_shared<Item>(
            juce::File(clip),
            [&] {
                videoGate.wait();
                videoThread = std::this_thread::get_id();
                auto source = videoOf(clip)();
                videoDone.open();
                return source;
            },
            [&] {
                audioGate.wait();
                audioThread = std::this_thread::get_id();
                auto source = audioOf(clip)();
                audioDone.open();
                return source;
            },
            -30, -30);
        // Both loaders still stand at closed gates, so loaded can't have fired before the watch is
        // attached.
        LoadedWatch watch(*item);
        (videoFirst ? videoGate : audioGate).open();
        ASSERT_TRUE((videoFirst ? videoDone : audioDone).wait());
        // With one of the two loads open, the item must neither fire nor count as loaded.
        EXPECT_EQ(watch.calls(), 0);
        EXPECT_TRUE(item->isLoading());
        (videoFirst ? audioGate : videoGate).open();
        // Waited for on the workers: called before a worker took the second loader, ensureLoaded
        // would run it on this thread. Which of the two records its end last is not seen from
        // here (the first opens its gate before its task records the end), so the call must
        // come on one of the two loaders' threads.
        ASSERT_TRUE((videoFirst ? audioDone : videoDone).wait());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (watch.calls() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        item->ensureLoaded();
        // Checked again after ensureLoaded, so a second call made by that request would be seen
        // too.
        EXPECT_EQ(watch.calls(), 1);
        EXPECT_TRUE(watch.thread() == audioThread || watch.thread() == videoThread);
        EXPECT_NE(watch.thread(), std::this_thread::get_id());
    }
}

TEST_F(MediaItemTest, ThumbnailsCanBeAskedForWhileTasksStoreThem)
{
    // The path need not exist and there are no loaders: the item only has to finish loading so
    // that thumbnails can be stored on it.
    auto item = std::make_shared<Item>(juce::File("/nowhere/asked.mov"), nullptr, nullptr, -30, -30);
    item->ensureLoaded();
    std::atomic<int> stored{ 0 };
    // Both signals share one delegate, so a round is complete when the count has gone up by two.
    // It lives on the stack and must be detached before the test ends.
    zk::Delegate<const juce::Image&> onImage([&](const juce::Image&) { ++stored; }, zk::TTM_IMMEDIATE);
    item->stripThumbnailChanged.attachDelegate(&onImage);
    item->fullThumbnailChanged.attachDelegate(&onImage);
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round)
    {
        const int before = stored.load();
        // The width tells the rounds apart: 4 in the first, 23 in the last of the 20.
        const auto made = [round] { return juce::Image(juce::Image::ARGB, 4 + round, 4, true); };
        item->loadStripThumbnail(made, zk::TaskPriority(0));
        item->loadFullThumbnail(made, zk::TaskPriority(0));
        // A view asks while the tasks store: ThreadSanitizer sees the two meet on each image.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (stored.load() < before + 2 && std::chrono::steady_clock::now() < deadline)
        {
            // While the tasks run, the image may be this round's, the last round's or, in the
            // first round, still empty with width 0. Only the upper limit is certain.
            EXPECT_LE(item->getStripThumbnail().getWidth(), 4 + round);
            EXPECT_LE(item->getThumbnail().getWidth(), 4 + round);
        }
        // The next round starts only after both images are stored; otherwise a late image could
        // overwrite a newer one and the final widths would not hold.
        ASSERT_EQ(stored.load(), before + 2) << round;
    }
    EXPECT_EQ(item->getStripThumbnail().getWidth(), 4 + rounds - 1);
    EXPECT_EQ(item->getThumbnail().getWidth(), 4 + rounds - 1);
    item->stripThumbnailChanged.detachDelegate(&onImage);
    item->fullThumbnailChanged.detachDelegate(&onImage);
}

TEST_F(MediaItemTest, FrameRateChangeFiresInfoThenChangedAndRemakesTheTransport)
{
    auto item = loadedItem(videoClip(), videoOf(videoClip()), nullptr);
    ASSERT_EQ(item->getType(), Item::Video);
    auto fired = std::make_shared<std::vector<std::string>>();
    item->infoChanged.attachOwnedDelegate(fired.get(), [fired] { fired->push_back("info"); }, zk::TTM_IMMEDIATE);
    item->changed.attachOwnedDelegate(fired.get(), [fired] { fired->push_back("changed"); }, zk::TTM_IMMEDIATE);
    // Keeping the old transport alive means a new one can't get the same address, so the later
    // check that they differ proves something.
    const auto before = item->getTransport();
    EXPECT_DOUBLE_EQ(item->getRangeParam()->getMinMaxRange().max, item->getVideoSource()->getDuration());

    // The clip already runs at 25, so setting it again fires nothing and keeps the transport.
    item->setFrameRate(25.0);
    EXPECT_TRUE(fired->empty());
    EXPECT_EQ(item->getTransport(), before);

    item->setFrameRate(12.5);
    EXPECT_EQ(*fired, (std::vector<std::string>{ "info", "changed" }));
    // The old transport is let go at once; the next one, made when asked for, lasts as long as
    // the source does.
    EXPECT_FALSE(item->holdsTransport());
    EXPECT_NE(item->getTransport(), before);
    EXPECT_TRUE(item->holdsTransport());
    // Compared with the source's own duration, so a transport that kept the limits of the old rate
    // would fail.
    EXPECT_DOUBLE_EQ(item->getRangeParam()->getMinMaxRange().max, item->getVideoSource()->getDuration());
    ASSERT_TRUE(item->getMediaInfo().video);
    EXPECT_EQ(item->getMediaInfo().video->frameRate, 12.5);
}

// A reader of some frames at 25 fps, 400 ms long, that stands on the frame it is given.
class SteppingReader : public zk::VideoFormatReader
{
public:
    // No file is opened, so the base's fields are filled in by hand. The size and length are fixed
    // while the frame count is free: 10 frames of 40 ms fit the 400 ms, and 0 gives an item that
    // has a length but no frames to step through.
    explicit SteppingReader(int64_t frames) : zk::VideoFormatReader(zk::File("/nowhere/steps.mov"), "Steps"), total(frames)
    {
        width = 16;
        height = 16;
        valid = true;
        updateFrameRate(25.0);
        duration = 400.0;
    }
    // As a render of the frame would leave it (the information step released the reader).
    void standOn(int64_t frame) { currentFrame = frame; }
    int64_t getTotalFrames() override { return total; }
    // Reports success without an image; the stepping tests don't look at pictures.
    bool readFrame(const zk::Positions&) override { return true; }

private:
    int64_t total;
};

TEST_F(MediaItemTest, FrameSteppingAndRangeKeeping)
{
    // A step lands a quarter into its 40 ms frame, at frame * 40 + 10. From frame 2, a step of -5
    // gives -3, which is clamped to 0 and yields 10; from 8, -1 gives 7 and 290; from 2, both 7
    // and 50 end at frame 9 and 370. A value outside the range moves the nearer end to it: 10
    // pulls the start from 100, 370 pushes the stop from 200. Without frames the call returns
    // false and the value stays at 150.
    const struct Case
    {
        const char* name;
        int64_t frames;
        int64_t current;
        int step;
        zk::ValueRange<double> range;
        bool moves;
        double value;
        zk::ValueRange<double> rangeAfter;
    } cases[] = {
        { "back past the start pulls the start", 10, 2, -5, { 100.0, 200.0 }, true, 10.0, { 10.0, 200.0 } },
        { "back inside the range keeps it", 10, 8, -1, { 100.0, 380.0 }, true, 290.0, { 100.0, 380.0 } },
        { "forward past the stop pushes the stop", 10, 2, 7, { 100.0, 200.0 }, true, 370.0, { 100.0, 370.0 } },
        { "forward is clamped to the last frame", 10, 2, 50, { 0.0, 400.0 }, true, 370.0, { 0.0, 400.0 } },
        { "no frames: no move", 0, 0, -5, { 100.0, 200.0 }, false, 150.0, { 100.0, 200.0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int64_t frames = c.frames;
        // Each case makes its own reader inside the loader, as a real load would; the source takes
        // it over.
        auto item = loadedItem(
            "/nowhere/steps.mov",
            [frames] { return ownVideo(zk::VideoFormatReaderSource::create(new SteppingReader(frames), false)); },
            nullptr);
        ASSERT_TRUE(item->getVideoSource());
        // The item made the reader through its loader, so the way back to it is through the
        // source. The ASSERT guards the call below if it is some other type.
        auto* reader = dynamic_cast<SteppingReader*>(item->getVideoSource()->getVideoFormatReader());
        ASSERT_TRUE(reader);
        reader->standOn(c.current);
        auto range = item->getRangeParam();
        ASSERT_TRUE(range);
        range->setStartStopRange(c.range, zk::ValueChangeInfo());
        // 150 lies in frame 3, where no case stands, so the expected values show that a step
        // counts from the reader's frame and not from the parameter's value.
        range->setValue(150.0, zk::ValueChangeInfo());
        EXPECT_EQ(item->stepFrames(c.step, true), c.moves);
        EXPECT_DOUBLE_EQ(range->getValue(), c.value);
        EXPECT_DOUBLE_EQ(range->getStartStopRange().min, c.rangeAfter.min);
        EXPECT_DOUBLE_EQ(range->getStartStopRange().max, c.rangeAfter.max);
    }

    auto item = loadedItem("/nowhere/steps.mov",
                           [] { return ownVideo(zk::VideoFormatReaderSource::create(new SteppingReader(10), false)); },
                           nullptr);
    auto range = item->getRangeParam();
    ASSERT_TRUE(range);
    range->setStartStopRange({ 100.0, 200.0 }, zk::ValueChangeInfo());
    // Saving notes 100 to 200 and then opens the range to the whole length, 0 to 400; restoring
    // puts the noted range back.
    item->saveRange();
    EXPECT_DOUBLE_EQ(range->getStartStopRange().min, 0.0);
    EXPECT_DOUBLE_EQ(range->getStartStopRange().max, 400.0);
    item->restoreRange();
    EXPECT_DOUBLE_EQ(range->getStartStopRange().min, 100.0);
    EXPECT_DOUBLE_EQ(range->getStartStopRange().max, 200.0);
    // Without a save nothing changes; the save stays for a second restore.
    range->setStartStopRange({ 50.0, 60.0 }, zk::ValueChangeInfo());
    item->restoreRange();
    EXPECT_DOUBLE_EQ(range->getStartStopRange().min, 100.0);

    // An item never played has its whole range: a save and a restore (each switch of tabs does
    // both for every item shown) make no transport for it, and leave nothing saved.
    auto idle = loadedItem("/nowhere/idle.mov",
                           [] { return ownVideo(zk::VideoFormatReaderSource::create(new SteppingReader(10), false)); },
                           nullptr);
    idle->saveRange();
    idle->restoreRange();
    // Checked before getRangeParam is called, so only the save and the restore could have made a
    // transport.
    EXPECT_FALSE(idle->holdsTransport());
    const auto whole = idle->getRangeParam();
    ASSERT_TRUE(whole);
    EXPECT_DOUBLE_EQ(whole->getStartStopRange().min, 0.0);
    EXPECT_DOUBLE_EQ(whole->getStartStopRange().max, 400.0);
}

TEST_F(MediaItemTest, DamagedFilesEndTheirLoadAndFireLoadedOnce)
{
    const std::string noise = mediatest::scratch().file("item_noise.mov");
    {
        // A fixed seed gives the same noise on each run. The block closes the stream, so all bytes
        // are written before a reader opens the file.
        std::mt19937 random(74);
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 65536; ++i)
            out.put(char(random()));
    }
    const std::string whole = mediatest::generated(
        "item_long_av.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 -c:v png "
                            "-c:a pcm_s16le");
    ASSERT_FALSE(whole.empty());
    const std::string cut = mediatest::scratch().file("item_cut.mov");
    {
        std::ifstream in(whole, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The temporary stream closes at the end of the statement. Half the bytes of a good clip
        // leave a proper beginning and no end.
        std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    for (const std::string& path : { noise, cut })
    {
        SCOPED_TRACE(path);
        int calls = 0;
        auto item = loadedItem(path, videoOf(path), audioOf(path), &calls);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(item->isLoading());
        const bool video = item->hasVideo();
        const bool audio = item->hasAudio();
        // Noise has to fail. What the readers still find in the cut file is left open, so there
        // the test only asks that Failed means neither picture nor sound.
        if (path == noise)
            EXPECT_EQ(item->getType(), Item::Failed);
        else
            EXPECT_EQ(item->getType() == Item::Failed, !video && !audio);
    }

    // A sequence of files no reader opens finishes as failed.
    juce::Array<juce::File> unreadable;
    // Names in the scratch folder that are not written here, so the failure comes from opening the
    // files.
    unreadable.add(juce::File(noise).getSiblingFile("item_missing_1.png"));
    unreadable.add(juce::File(noise).getSiblingFile("item_missing_2.png"));
    Item sequence(std::move(unreadable));
    EXPECT_FALSE(sequence.isLoading());
    EXPECT_EQ(sequence.getType(), Item::Failed);
    EXPECT_TRUE(sequence.hasFailedToLoad());
    EXPECT_FALSE(sequence.hasVideo());
}

TEST_F(MediaItemTest, VideoSourceStillRendersAfterTheInformationStep)
{
    const std::string clip = videoClip();
    ASSERT_FALSE(clip.empty());
    auto item = loadedItem(clip, videoOf(clip), nullptr);
    // Filling in the media information has already released the reader, so this source has to get
    // ready to read again for the frame below.
    const auto source = item->getVideoSource();
    ASSERT_TRUE(source);
    // With 25 frames in the clip, a phase of 0.5 / 25 = 0.02 is the middle of the first frame, so
    // rounding can't pick its neighbour. The expected picture is therefore frame 0.
    source->update(sourcetest::tick(10.0, 2), zk::Positions::fromPhase(0.5 / 25.0));
    const zk::TextureRef texture = source->produceFrame(*renderer);
    recycle();
    ASSERT_TRUE(texture);
    const std::vector<uint8_t> expected = mediatest::ffmpegFrame(clip, 0, 64, 48);
    // Four bytes for each pixel, 12288 in all. It must hold before the loop, which reads up to the
    // last byte.
    ASSERT_EQ(expected.size(), size_t(64 * 48 * 4));
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const sourcetest::Rgba p = sourcetest::pixelOf(texture, x, y);
            // Rows follow each other without padding: pixel x = 1, y = 1 starts at byte (64 + 1) *
            // 4 = 260. Only the largest difference is kept, and up to 2 of 255 is allowed for
            // rounding.
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(p[size_t(c)]) - int(expected[(size_t(y) * 64 + size_t(x)) * 4 + size_t(c)])));
        }
    EXPECT_LE(worst, 2);
}

// Plays an item's sound block by block as the audio player does: the device clock (whose first
// block after opening has no length yet, so the transport starts in a block that does not
// advance), the transport processed as master, then the source. The tick count is made up, so
// the clock never re-synchronises.
class ItemPlayback
{
public:
    static constexpr int blockSize = 512;
    // 512 samples at 48 samples a millisecond, about 10.67 ms.
    static constexpr double blockMs = blockSize / 48.0;

    // The initialisers have the item make its transport before the registry is prepared in the
    // body. The item must have sound, as the source is used without a check.
    ItemPlayback(Item& item, zk::AudioObjectInitializer& registry)
        : transport(item.getTransport()), source(item.getAudioSource())
    {
        registry.prepareToPlay(blockSize, 48000.0);
    }

    juce::AudioBuffer<float> next()
    {
        // The order within a block matters: the clock moves, the transport turns it into
        // positions, and the source then reads those positions. Rendering before process would
        // play the positions of the block before.
        tick();
        if (!started)
        {
            // The player takes the source in the block it is handed over.
            started = true;
            source->start(1.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
            source->prepareToPlay(blockSize, 48000.0);
            transport->startConsumer(consumer, clock, zk::TimeUnit::now(), zk::TimeUnit::empty());
        }
        transport->process(consumer, clock);
        return render();
    }

    // The block the transport holds after an immediate stop, which the player hands on.
    juce::AudioBuffer<float> stop()
    {
        // There is no call of process here: the positions rendered are the ones stopConsumer
        // leaves, and these must already be silent.
        tick();
        transport->stopConsumer(consumer, clock, zk::TimeUnit::now());
        return render();
    }

    // The test passes 1 to pause and 2 to play forwards.
    void setDirection(int direction) { transport->getPlayDirectionParam()->setValue(direction, zk::ValueChangeInfo()); }
    uint32_t firstFlags() const { return transport->getPositions(consumer)[0].flags; }

private:
    void tick()
    {
        // The time and the clock advance by the same step, so the two never drift apart.
        now += blockMs;
        clock.incrementFromDesiredInterval(blockMs, now);
        clock.valueCount = blockSize;
    }
    juce::AudioBuffer<float> render()
    {
        source->update(clock, transport->getPositions(consumer));
        juce::AudioBuffer<float> out(2, blockSize);
        // Filled with a value that isn't expected anywhere near silence, so a source that leaves
        // the buffer untouched fails instead of passing as silent.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(out.getWritePointer(ch), 7.0f, blockSize);
        source->getNextAudioBlock(juce::AudioSourceChannelInfo(out));
        return out;
    }

    // The number of the sound's consumer, which is also the master of an item with sound only.
    static constexpr uint32_t consumer = 1;
    std::shared_ptr<zk::Transport> transport;
    std::shared_ptr<qn::AudioFileSource> source;
    zk::TimeInfo clock;
    double now = 50000.0;
    bool started = false;
};

TEST_F(MediaItemTest, SoundPlaysThroughTheTransportFromTheFirstBlocksAfterAStart)
{
    // The ramp gives each sample a value known from its index and channel, so playback from a
    // wrong position shows in the values.
    const std::string path = mediatest::rampFile();
    ASSERT_FALSE(path.empty());
    auto item = loadedItem(path, nullptr, audioOf(path));
    ASSERT_EQ(item->getType(), Item::AudioOnly);
    ItemPlayback playback(*item, context.registry);
    enum Step { Block, Pause, Play, Stop };
    // The rows are consecutive blocks of one playback and can't be reordered. Sound starts in the
    // second block with sample 0, goes on at 512, and after the pause resumes at 1024, because the
    // silent blocks use up nothing of the file. The resumed block has no fade, so its first sample
    // is already at full level.
    struct Case
    {
        const char* name;
        Step step;
        long long firstSample; // -1: silence
        bool faded;
    } cases[] = {
        { "the clock's first block does not advance", Block, -1, false },
        { "then the file plays from its start, faded in", Block, 0, true },
        { "and goes on", Block, ItemPlayback::blockSize, false },
        { "paused", Pause, -1, false },
        { "still paused", Block, -1, false },
        { "playing forwards again goes on where it paused", Play, 2 * ItemPlayback::blockSize, false },
        { "stopped at once", Stop, -1, false },
        { "and stays stopped", Block, -1, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The direction is changed before the block is made, so the pause must silence that same
        // block from its first sample.
        if (c.step == Pause || c.step == Play)
            playback.setDirection(c.step == Pause ? 1 : 2);
        const auto out = c.step == Stop ? playback.stop() : playback.next();
        // Only the first block is checked for its flags: both bits have to be set, which tells a
        // started but standing transport from one that never started.
        if (&c == &cases[0])
        {
            EXPECT_EQ(playback.firstFlags() & 0x201u, 0x201u) << "started and not advancing";
        }
        for (int i = 0; i < ItemPlayback::blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                float expected = 0.0f;
                if (c.firstSample >= 0)
                {
                    // The fade-in is half a cosine wave over 192 samples, 4 ms at 48 kHz: 0 at i =
                    // 0, 0.5 at i = 96, and it would reach 1 at 192, from where the samples are
                    // compared unscaled.
                    const double fade = 0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * i / 192.0);
                    expected = mediatest::rampValue(c.firstSample + i, ch) * (c.faded && i < 192 ? float(fade) : 1.0f);
                }
                // ASSERT ends the test at the first wrong sample; the later blocks build on this
                // one, and a shifted block would otherwise report up to 1024 failures.
                ASSERT_FLOAT_EQ(out.getSample(ch, i), expected) << "channel " << ch << " sample " << i;
            }
    }
}

} // namespace
