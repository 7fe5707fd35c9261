// The self-timed player over the media layer, on one injected clock: when a requested position
// makes it seek (drift beyond three frame tolerances, jump and hold flags), where it seeks to,
// the rate it sets; the self-timed reader's frames in textures; seek completions racing requests.

#include "MediaTestSupport.h"

#include "animation/behaviour/ZKPositions.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/tests/GLTestSupport.h"
#include "video/formats/avfoundation/ZKAVFPlayer.h"
#include "video/formats/avfoundation/ZKAVFSelfTimedVideoFormatReader.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReaderInternal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Builds a request from phases of the file's length, so 0.3 of the 10 s movie means 3000 ms. The
// flags go on the first position alone, and because that entry is written without a check, the
// list must hold at least one value.
zk::Positions positionsOf(const std::vector<double>& values, uint32_t firstFlags = 0)
{
    zk::Positions positions(values, 40.0);
    positions[0].flags = firstFlags;
    return positions;
}

// Polls until the completion-handled seek is over, then waits for the reader to settle. An
// immediate seek does not show as seeking, so it falls straight through to the settling. The
// result is false on a timeout or when settling fails.
bool waitForSeekEnd(const zk::ReaderInternal& internal)
{
    // The deadline runs on real time: the injected clock moves only when the test moves it, so a
    // deadline on it would not pass inside this loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (internal.isSeeking())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return internal.waitUntilSettled();
}

class AVFPlayerGL : public zktest::GLContextTest
{
protected:
    void SetUp() override
    {
        GLContextTest::SetUp();
        path = mediatest::fixture("prores422_10s.mov");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use path
        // without checking it again.
        ASSERT_FALSE(path.empty());
    }

    std::string path;
    // Shared with the player or reader under test, so advancing it here is what makes their
    // playback time pass. It counts in nanoseconds and starts at 1 s, not at zero.
    std::shared_ptr<zk::avl::ManualClock> clock = std::make_shared<zk::avl::ManualClock>(1000000000);
};

} // namespace

// 40 ms per frame: tolerance max(|speed|, 1) x 60 ms; more than three tolerances of drift seek
// to position ceil(drift / tolerance) of the list (or its last).
TEST_F(AVFPlayerGL, DriftFlagsAndDirectionDecideSeeksAndRate)
{
    zk::AVFPlayer player(zk::File(path), clock);
    ASSERT_TRUE(player.isValid());
    EXPECT_EQ(player.getNumFrames(), 250);
    // In units of 100 ns: 10 s is 100000000.
    EXPECT_EQ(player.getDuration(), 100000000u);
    ASSERT_TRUE(player.init());
    zk::ReaderInternal& internal = player.getInternal();

    // The first request after init seeks at once, whatever the drift.
    player.requestFrame(positionsOf({ 0.0 }));
    EXPECT_EQ(internal.getSeekCount(), 1u);
    EXPECT_FALSE(internal.isSeeking()) << "an immediate seek has no completion to wait for";
    ASSERT_TRUE(internal.waitUntilSettled());

    // Drift is time moved x speed, or the distance to the requested position. At 181 ms, 181 / 60
    // rounds up to 4, and the fourth value 0.3 is 3000 ms. Speed 0.5 for 362 ms also drifts 181
    // ms, with the tolerance still 60. Speed 2 has tolerance 120, so 360 ms is exactly three
    // tolerances and stays, while 361 ms seeks. In the hold case the clock stands still and the
    // request itself, 0.0181, lies 181 ms away.
    const struct
    {
        const char* name;
        float speed;
        zk::ParamPlayDirection direction;
        int64_t elapsedMicroseconds; // clock moved after re-anchoring at 0
        std::vector<double> values;
        uint32_t flags;
        bool seeks;
        double target; // ms, when it seeks
        float rate;
    } cases[] = {
        { "180 ms of drift", 1.0f, zk::PLAY_DIRECTION_FORWARD, 180000, { 0.0 }, 0, false, 0, 1.0f },
        { "181 ms: the fourth position", 1.0f, zk::PLAY_DIRECTION_FORWARD, 181000, { 0.0, 0.1, 0.2, 0.3, 0.4 }, 0,
          true, 3000, 1.0f },
        { "181 ms: the last of two", 1.0f, zk::PLAY_DIRECTION_FORWARD, 181000, { 0.0, 0.2 }, 0, true, 2000, 1.0f },
        { "speed 0.5 keeps 60 ms", 0.5f, zk::PLAY_DIRECTION_FORWARD, 300000, { 0.0 }, 0, false, 0, 0.5f },
        { "speed 0.5, 181 ms", 0.5f, zk::PLAY_DIRECTION_FORWARD, 362000, { 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6 }, 0,
          true, 3000, 0.5f },
        { "speed 2, 360 ms", 2.0f, zk::PLAY_DIRECTION_FORWARD, 180000, { 0.0 }, 0, false, 0, 2.0f },
        { "speed 2, 361 ms", 2.0f, zk::PLAY_DIRECTION_FORWARD, 180500, { 0.0, 0.1, 0.2, 0.3, 0.4 }, 0, true, 3000,
          2.0f },
        { "backward", 1.0f, zk::PLAY_DIRECTION_BACKWARD, 0, { 0.0 }, 0, false, 0, -1.0f },
        { "hold follows positions", 1.0f, zk::PLAY_DIRECTION_PAUSED, 0, { 0.0181, 0.1, 0.2, 0.3 }, 0, true, 3000,
          0.0f },
        { "0x2000 seeks to the first", 1.0f, zk::PLAY_DIRECTION_FORWARD, 0, { 0.5, 0.6 }, 0x2000, true, 5000, 0.0f },
        { "0x0200 only holds", 1.0f, zk::PLAY_DIRECTION_FORWARD, 100000, { 0.0, 0.6 }, 0x0200, false, 0, 0.0f },
        { "0x0200 with drift", 1.0f, zk::PLAY_DIRECTION_FORWARD, 0, { 0.02, 0.1, 0.2, 0.3, 0.4 }, 0x0200, true,
          3000, 0.0f },
        { "0x4 seeks without drift", 1.0f, zk::PLAY_DIRECTION_FORWARD, 0, { 0.0, 0.5 }, 0x4, true, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        // Speed and direction stay in the player from case to case, so both are set before the
        // anchoring request, which has to run at the new rate already.
        player.setSpeed(c.speed);
        player.setDirection(c.direction);
        // Re-anchor at 0 with a jump, at the case's rate.
        player.requestFrame(positionsOf({ 0.0 }, 0x1));
        // The anchoring seek must be over before the clock moves, so that all of the elapsed time
        // counts as drift from 0.
        ASSERT_TRUE(waitForSeekEnd(internal)) << c.name;
        clock->advance(c.elapsedMicroseconds * 1000);
        // The count only grows, and the anchoring jump adds to it too; reading it here leaves just
        // the seek of the case's own request in the difference.
        const uint64_t before = internal.getSeekCount();
        player.requestFrame(positionsOf(c.values, c.flags));
        EXPECT_EQ(internal.getSeekCount() - before, c.seeks ? 1u : 0u) << c.name;
        ASSERT_TRUE(waitForSeekEnd(internal)) << c.name;
        // Checked for cases without a seek as well: direction and hold flags have to reach the
        // rate even when the position is left alone.
        EXPECT_FLOAT_EQ(internal.rate(), c.rate) << c.name;
        if (c.seeks)
        {
            // The clock has not moved since the request, so even at speed 2 the position still
            // equals the seek target.
            EXPECT_NEAR(internal.position(), c.target, 1e-6) << c.name;
        }
    }
    player.release();
}

// The self-timed reader plays on the clock and renders the frame of the player's time.
TEST_F(AVFPlayerGL, SelfTimedReaderRendersThePlayersFrame)
{
    zk::AVFSelfTimedVideoFormatReader reader(zk::File(path), clock);
    ASSERT_TRUE(reader.isValid());
    EXPECT_EQ(reader.getTotalFrames(), 250);
    EXPECT_DOUBLE_EQ(reader.getDuration(), 10000.0);
    EXPECT_DOUBLE_EQ(reader.getMaxPlaybackSpeed(), 2.0);
    ASSERT_TRUE(reader.init(0, 0));
    auto* player = dynamic_cast<zk::AVFPlayer*>(reader.getPlayer());
    ASSERT_TRUE(player);
    zk::Renderer& renderer = *context().getRenderer();

    // Phase 0.5 of 250 frames is frame 125, at 5000 ms.
    ASSERT_TRUE(reader.readFrame(zk::Positions::fromPhase(0.5)));
    EXPECT_EQ(reader.getCurrentFrame(), 125);
    // The advances add up: 5000, 5400, 5439 and 5440 ms. At 40 ms a frame, 5439 is still inside
    // frame 135 and 5440 is the first instant of frame 136.
    const struct
    {
        int64_t advanceMs;
        int frame;
    } steps[] = { { 0, 125 }, { 400, 135 }, { 39, 135 }, { 1, 136 } };
    // No readFrame in this loop: the clock alone moves the picture on.
    for (const auto& s : steps)
    {
        clock->advanceMilliseconds(s.advanceMs);
        // Rendering before the reader has settled at the new time could still show the frame of
        // the previous step.
        ASSERT_TRUE(player->getInternal().waitUntilSettled());
        zk::TextureRef texture = reader.render(renderer);
        ASSERT_TRUE(texture);
        ASSERT_EQ(texture->getTarget(), uint32_t(GL_TEXTURE_RECTANGLE));
        // Sized for the fixture's 64 x 48 picture; glGetTexImage writes the whole level, whatever
        // the vector's length.
        std::vector<uint8_t> rgba(64 * 48 * 4);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture->getGLName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        EXPECT_LE(mediatest::maxDifference(rgba, mediatest::ffmpegFrame(path, s.frame, 64, 48)), 2)
            << "frame " << s.frame;
    }
    std::shared_ptr<zk::Pixels> thumbnail = reader.getCustomThumbnail();
    EXPECT_TRUE(thumbnail);
    reader.release();
    EXPECT_EQ(reader.getCurrentFrame(), -1);
}

// Completion-handled seeks land on the player's thread while requests keep coming.
TEST_F(AVFPlayerGL, SeekCompletionsRaceRequests)
{
    zk::AVFPlayer player(zk::File(path), clock);
    ASSERT_TRUE(player.init());
    zk::ReaderInternal& internal = player.getInternal();
    player.requestFrame(positionsOf({ 0.0 }));
    std::atomic<bool> stop{ false };
    // The results are thrown away: what matters is that these queries run on the object while
    // requests and completions change it. No ASSERT may stand between here and the join, since
    // returning early would destroy a joinable thread and end the process.
    std::thread reader([&] {
        while (!stop.load())
        {
            (void)internal.getAverageSeekTime();
            (void)internal.isSeeking();
            std::this_thread::yield();
        }
    });
    // A request need not start a seek, so seeks are counted from the reader's own counter. The
    // loop ends after 40 seeks or 400 requests, whichever comes first.
    uint64_t issued = 0;
    for (int i = 0; i < 400 && issued < 40; ++i)
    {
        const uint64_t before = internal.getSeekCount();
        // The first position walks through 0.0 to 0.9, and flag 0x4 asks for a seek even without
        // drift.
        player.requestFrame(positionsOf({ double(i % 10) / 10.0, 0.95 }, 0x4));
        issued += internal.getSeekCount() - before;
        clock->advanceMilliseconds(1);
        // Real time, in which completions can land between two requests.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop.store(true);
    reader.join();
    EXPECT_GT(issued, 0u);
    // The last seek may still be under way when the loop ends, so it is waited for before the
    // player is released.
    EXPECT_TRUE(waitForSeekEnd(internal));
    EXPECT_GE(internal.getAverageSeekTime(), 0.0);
    player.release();
}
