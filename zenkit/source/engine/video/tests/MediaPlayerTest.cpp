/*
 * Tests playback: a Player drives a PlayerItem, and a video output hands out the frame for an item
 * time. Time comes from a manual clock that moves only when a test advances it, so positions and
 * frames can be stated exactly. Seeks and pre-rolls finish on another thread, so tests wait for a
 * completion or for waitUntilSettled before looking at the result. To show a frame, they map host
 * time to item time, ask whether the buffer is new and then copy it; copying ends its newness, so
 * the order matters.
 */
#include "MediaTestSupport.h"

#include "video/formats/avfoundation/media/ZKMediaPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace zk::avl;

namespace {

// One item wired to a player and an output, on a shared manual clock. The item and the output are
// also used directly by tests, which is why they are kept beside the player.
struct Rig
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000000000);
    std::shared_ptr<PlayerItem> item;
    std::unique_ptr<Player> player;
    std::shared_ptr<PlayerItemVideoOutput> output;

    explicit Rig(const std::string& file, PixelFormat format = PixelFormat::ARGB32)
    {
        item = PlayerItem::create(Asset::open(mediatest::fixture(file)));
        player = std::make_unique<Player>(item, clock);
        output = std::make_shared<PlayerItemVideoOutput>(PlayerItemVideoOutput::Attributes{ format, true });
        item->addOutput(output);
    }
    // The item time the output gives for the clock's present reading, so it stands still until the
    // clock is advanced or a seek lands.
    Time now() const { return output->itemTimeForHostTime(clock->hostTime()); }
};

// Records how a seek or pre-roll ended. The handler holds a pointer to this object, so it has to
// stay in place until the handler has run.
struct Completion
{
    std::promise<bool> result;
    std::thread::id thread;
    std::atomic<int> calls{ 0 };
    SeekCompletion handler()
    {
        return [this](bool finished) {
            thread = std::this_thread::get_id();
            // fetch_add returns the earlier count, so only the first call sets the promise; a
            // second set_value would throw. A repeated call shows up in calls instead.
            if (calls.fetch_add(1) == 0)
                result.set_value(finished);
        };
    }
    // Blocks until the handler has run, and may be called once per object, as a promise gives out
    // its future only once.
    bool get() { return result.get_future().get(); }
};

} // namespace

TEST(MediaPlayer, ExactSeeksShowTheFfmpegToolsFrames)
{
    Rig rig("prores422.mov");
    ASSERT_EQ(rig.player->status(), ItemStatus::ReadyToPlay) << rig.player->error().toString();
    EXPECT_EQ(rig.item->duration(), Time::make(2, 1));
    const std::string path = mediatest::fixture("prores422.mov");
    const struct
    {
        Time at;
        int frame;
        // The frame lasts 40 ms, so going from 1 s to 1.039 s stays on frame 25 and nothing is
        // new. A seek to 9 s is clamped to the 2 s end, which still shows frame 49 from the row
        // before.
        bool fresh; // another frame than the one shown before
    } cases[] = { { Time::make(1, 1), 25, true },     { Time::make(1039, 1000), 25, false },
                  { Time::make(40, 1000), 1, true },  { Time::make(0, 1), 0, true },
                  { Time::make(196, 100), 49, true }, { Time::make(9, 1), 49, false } };
    for (const auto& c : cases)
    {
        Completion done;
        rig.player->seekToTime(c.at, Time::zero(), Time::zero(), done.handler());
        EXPECT_TRUE(done.get()) << c.at.toString();
        EXPECT_NE(done.thread, std::this_thread::get_id()) << "completions run on the layer's thread";
        // The completion says the seek is over; this wait is for the item to come to rest before
        // the output is asked for its frame.
        ASSERT_TRUE(rig.item->waitUntilSettled());
        const Time t = rig.now();
        EXPECT_EQ(t, minTime(c.at, Time::make(2, 1))) << c.at.toString();
        // Asked before the copy below, because copying the buffer makes the answer false.
        EXPECT_EQ(rig.output->hasNewPixelBufferForItemTime(t), c.fresh) << c.at.toString();
        Time shown;
        auto buffer = rig.output->copyPixelBufferForItemTime(t, &shown);
        ASSERT_TRUE(buffer) << c.at.toString();
        EXPECT_EQ(buffer->pixelFormat(), PixelFormat::ARGB32);
        EXPECT_EQ(shown, Time::make(c.frame, 25)) << c.at.toString();
        EXPECT_FALSE(rig.output->hasNewPixelBufferForItemTime(t)) << "the same frame is not new twice";
        const auto want = mediatest::ffmpegFrame(path, c.frame, 96, 64);
        ASSERT_FALSE(want.empty());
        EXPECT_LE(mediatest::maxDifference(mediatest::toRGBA(*buffer), want), 2) << c.at.toString();
    }
}

TEST(MediaPlayer, TimelineFollowsTheInjectedClock)
{
    Rig rig("prores422.mov");
    Completion done;
    rig.player->seekToTime(Time::zero(), Time::zero(), Time::zero(), done.handler());
    ASSERT_TRUE(done.get());
    const struct
    {
        const char* name;
        float rate;
        // The steps add up: 181 ms at rate 1, then 100 ms at rate 2 gives 381, 40 ms at half rate
        // gives 401, and 101 ms backwards gives 300. The last two run past an end and stop at 0
        // and at 2 s.
        int64_t advanceMs;
        Time expect;
    } steps[] = {
        { "paused", 0.0f, 500, Time::zero() },
        { "rate 1", 1.0f, 181, Time::make(181, 1000) },
        { "rate 2", 2.0f, 100, Time::make(381, 1000) },
        { "rate 0.5", 0.5f, 40, Time::make(401, 1000) },
        { "backwards", -1.0f, 101, Time::make(300, 1000) },
        { "past the start clamps", -1.0f, 5000, Time::zero() },
        { "past the end clamps", 1.0f, 9000, Time::make(2, 1) },
    };
    for (const auto& s : steps)
    {
        // The rate is set before the clock moves, so the whole advance counts at the new rate.
        rig.player->setRate(s.rate);
        rig.clock->advanceMilliseconds(s.advanceMs);
        // The player's own time and the time mapped through the output must agree at each step.
        EXPECT_EQ(rig.player->currentTime(), s.expect) << s.name << ": " << rig.player->currentTime().toString();
        EXPECT_EQ(rig.now(), s.expect) << s.name;
    }
    // At the end with the default action the player reports itself paused; with None it keeps its rate.
    EXPECT_EQ(rig.player->rate(), 0.0f);
    rig.player->setActionAtItemEnd(Player::ActionAtItemEnd::None);
    // No new setRate is needed: the rate of 1 from the last step shows again once the end action
    // no longer pauses.
    EXPECT_EQ(rig.player->rate(), 1.0f);

    // Frames follow the clock while playing: each new frame time gives a new buffer once.
    rig.player->seekToTime(Time::zero(), Time::zero(), Time::zero());
    ASSERT_TRUE(rig.item->waitUntilSettled());
    rig.player->setRate(1.0f);
    Time last = Time::invalid();
    // A frame lasts 40 ms and the clock moves by 20, so each frame is met twice and must be new
    // only the first time. At 60 ms, 60 / 40 is 1, the frame that began at 0.04 s.
    for (int ms = 0; ms < 400; ms += 20)
    {
        ASSERT_TRUE(rig.item->waitUntilSettled());
        const Time t = rig.now();
        const bool fresh = rig.output->hasNewPixelBufferForItemTime(t);
        Time shown;
        auto b = rig.output->copyPixelBufferForItemTime(t, &shown);
        ASSERT_TRUE(b) << ms;
        EXPECT_EQ(shown, Time::make(ms / 40, 25)) << ms;
        EXPECT_EQ(fresh, shown != last) << ms;
        last = shown;
        rig.clock->advanceMilliseconds(20);
    }
}

TEST(MediaPlayer, TolerantSeeksStepsAndPrerolls)
{
    Rig rig("h264.mp4");
    ASSERT_EQ(rig.player->status(), ItemStatus::ReadyToPlay);
    // H.264 from the ffmpeg tool has one sync frame at the start here: a seek that may land
    // anywhere before the target lands on it; an exact one does not.
    Completion coarse;
    // The whole stretch before the target is allowed and nothing after it, so the seek to 1.5 s
    // may settle on the sync frame at 0.
    rig.player->seekToTime(Time::make(15, 10), Time::positiveInfinity(), Time::zero(), coarse.handler());
    ASSERT_TRUE(coarse.get());
    EXPECT_EQ(rig.player->currentTime(), Time::zero());
    Completion exact;
    rig.player->seekToTime(Time::make(15, 10), Time::zero(), Time::zero(), exact.handler());
    ASSERT_TRUE(exact.get());
    EXPECT_EQ(rig.player->currentTime(), Time::make(15, 10));

    const struct
    {
        // Counted from 1.5 s, which shows frame 37: one step gives 38, three more 41, ten back 31.
        // Steps beyond either end stop at frame 0 or at the last one, 49.
        int64_t count;
        int frame;
    } steps[] = { { 1, 38 }, { 3, 41 }, { -10, 31 }, { 0, 31 }, { -100, 0 }, { 200, 49 } };
    // Playing is switched on so that the first step can show that stepping sets the rate back to
    // 0.
    rig.player->setRate(1.0f);
    for (const auto& s : steps)
    {
        rig.item->stepByCount(s.count);
        EXPECT_EQ(rig.player->rate(), 0.0f);
        ASSERT_TRUE(rig.item->waitUntilSettled());
        Time shown;
        ASSERT_TRUE(rig.output->copyPixelBufferForItemTime(rig.now(), &shown));
        EXPECT_EQ(shown, Time::make(s.frame, 25)) << "step " << s.count;
    }
    EXPECT_TRUE(rig.item->canStepBackward());
    EXPECT_FALSE(rig.item->canPlayReverse()) << "H.264 is not intra-only";

    // The callback refers to this local promise, so the test must wait for the answer before
    // leaving.
    std::promise<bool> prerolled;
    rig.player->prerollAtRate(1.0f, [&](bool f) { prerolled.set_value(f); });
    EXPECT_TRUE(prerolled.get_future().get());
}

// Follows requests through being replaced, cancelled or left behind by a destroyed player, then
// through items with no pictures or no usable data.
TEST(MediaPlayer, EveryCompletionRunsOnceWhateverHappens)
{
    // Superseded, cancelled and orphaned requests each end with finished false, exactly once.
    auto rig = std::make_unique<Rig>("prores422.mov");
    Completion a, b, c, p;
    rig->player->seekToTime(Time::make(1, 1), Time::zero(), Time::zero(), a.handler());
    rig->player->seekToTime(Time::make(1, 2), Time::zero(), Time::zero(), b.handler());
    // The first either landed before the second came or was superseded; the second lands.
    EXPECT_TRUE(b.get());
    // The result is not checked, as it depends on timing; the wait makes sure the call has been
    // counted before the total below.
    a.get();
    rig->player->prerollAtRate(1.0f, p.handler());
    rig->item->seekToTime(Time::make(3, 2), Time::zero(), Time::zero(), c.handler());
    EXPECT_FALSE(p.get()) << "a seek cancels a pending pre-roll";
    EXPECT_TRUE(c.get());

    Completion cancelled, orphan, prerollOrphan;
    // An empty handler is allowed here.
    rig->player->prerollAtRate(1.0f, {});
    rig->player->cancelPendingPrerolls();
    rig->player->seekToTime(Time::make(1, 4), Time::zero(), Time::zero(), cancelled.handler());
    rig->item->cancelPendingSeeks();
    rig->player->seekToTime(Time::make(1, 5), Time::zero(), Time::zero(), orphan.handler());
    // Destroys the player while the last seek may still be pending. The Completion objects outlive
    // it, so a late handler still has a place to write to.
    rig.reset();
    orphan.get(); // landed before the player went, or not: either way exactly once
    EXPECT_EQ(cancelled.calls.load(), 1);
    EXPECT_EQ(orphan.calls.load(), 1);
    // get() has returned for each of the four, so each count is at least 1, and a total of 4
    // leaves no room for a second call.
    EXPECT_EQ(a.calls.load() + b.calls.load() + c.calls.load() + p.calls.load(), 4);

    // Items that cannot play answer at once, unfinished.
    auto audio = PlayerItem::create(Asset::open(mediatest::fixture("audio.m4a")));
    Player audioPlayer(audio);
    EXPECT_EQ(audioPlayer.status(), ItemStatus::ReadyToPlay) << "audio alone plays, with no pictures";
    auto out = std::make_shared<PlayerItemVideoOutput>();
    audio->addOutput(out);
    EXPECT_FALSE(out->copyPixelBufferForItemTime(Time::zero()));
    // audioPlayer still holds the item here, which is what makes the second player fail.
    Player another(audio);
    EXPECT_EQ(another.status(), ItemStatus::Failed) << "an item plays in one player at a time";

    auto broken = std::make_shared<std::vector<uint8_t>>(100, 0x42);
    auto brokenItem = PlayerItem::create(Asset::openMemory(broken));
    Player brokenPlayer(brokenItem);
    EXPECT_EQ(brokenPlayer.status(), ItemStatus::Failed);
    Completion never;
    // A failed player still answers a seek, with finished false, so a caller waiting on the
    // handler is not left hanging.
    brokenPlayer.seekToTime(Time::zero(), Time::zero(), Time::zero(), never.handler());
    EXPECT_FALSE(never.get());
}

TEST(MediaPlayer, SeekCompletionsRaceFrameRequests)
{
    // Seeks with completions from one thread, frame requests and clock reads from two others,
    // rate changes from a fourth; run under ThreadSanitizer in CI.
    Rig rig("prores422.mov", PixelFormat::BGRA32);
    auto second = std::make_shared<PlayerItemVideoOutput>(PlayerItemVideoOutput::Attributes{ PixelFormat::RGBA32, false });
    rig.item->addOutput(second);
    std::atomic<bool> stop{ false };
    std::atomic<int> completions{ 0 }, frames{ 0 };
    std::atomic<int> inHandler{ 0 };
    const int seeks = 60;
    std::thread seeker([&] {
        for (int i = 0; i < seeks; ++i)
        {
            // Steps of 7 through 50 frames jump about, 0, 7, 14 and so on, and visit each frame
            // once before repeating. Every third seek may land anywhere before its target, the
            // others must be exact.
            const Time t = Time::make((i * 7) % 50, 25);
            rig.player->seekToTime(t, i % 3 ? Time::zero() : Time::positiveInfinity(), Time::zero(), [&](bool) {
                inHandler.fetch_add(1);
                completions.fetch_add(1);
                inHandler.fetch_sub(1);
            });
            // Cancels after every tenth request. A cancelled seek still has to call its handler,
            // or the count would never reach the number of seeks.
            if (i % 10 == 0)
                rig.item->cancelPendingSeeks();
            std::this_thread::yield();
        }
    });
    auto reader = [&](std::shared_ptr<PlayerItemVideoOutput> out) {
        while (!stop.load())
        {
            const Time t = out->itemTimeForHostTime(rig.clock->hostTime());
            // Another thread may seek or move the clock between the question and the copy, so the
            // copy can come back empty and is tested again.
            if (out->hasNewPixelBufferForItemTime(t))
                if (auto b = out->copyPixelBufferForItemTime(t))
                {
                    b->lockBaseAddress(PixelBuffer::ReadOnly);
                    // The volatile read keeps the compiler from dropping the access, so the pixel
                    // memory is really touched while other threads work.
                    volatile uint8_t sink = b->baseAddress()[0];
                    (void)sink;
                    b->unlockBaseAddress(PixelBuffer::ReadOnly);
                    frames.fetch_add(1);
                }
        }
    };
    std::thread r1(reader, rig.output), r2(reader, second);
    std::thread rater([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            // The rate alternates between 0 and 1 while the clock moves 3 ms a turn, so item time
            // advances in some turns and stands still in others.
            rig.player->setRate(i % 2 ? 1.0f : 0.0f);
            rig.clock->advanceMilliseconds(3);
            std::this_thread::yield();
        }
    });
    seeker.join();
    // The readers and the rate thread keep running until the last completion has arrived, so that
    // it too meets their calls. The handlers refer to locals of this test, another reason not to
    // leave sooner.
    while (completions.load() < seeks)
        std::this_thread::yield();
    ASSERT_TRUE(rig.item->waitUntilSettled());
    stop = true;
    r1.join();
    r2.join();
    rater.join();
    // Checked again after the threads have ended, since the wait above would also pass with too
    // many calls.
    EXPECT_EQ(completions.load(), seeks);
    rig.player->setRate(0);
    ASSERT_TRUE(rig.item->waitUntilSettled());
    // With the other threads joined and the rate at 0 nothing moves any more, so the output must
    // have a picture for this time.
    const Time t = rig.now();
    EXPECT_TRUE(rig.output->copyPixelBufferForItemTime(t));
}
