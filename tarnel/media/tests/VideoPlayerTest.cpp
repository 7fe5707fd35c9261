// The video player on EGL in a 640 x 360 viewport, read back (frames kept under
// ZK_TEST_OUTPUT_DIR/media): fitting, the checkerboard, scaling options, the UV test card, a
// texture after a video, the viewport and the audio visualiser. Clips and stills are made by the
// ffmpeg program at test time.

#include "tarnel/media/tests/VideoPlayerTestSupport.h"

#include "animation/time/ZKTimeUnit.h"
#include "tarnel/coreext/passes/ZKCheckerBoard.h"
#include "tarnel/coreext/passes/ZKUVMap.h"
#include "tarnel/coreext/passes/ZKWaves.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "qn/media/QNVideoPlayerPreferences.h"
#include "tarnel/media/ZKTransport.h"
#include "tarnel/media/player/QNAudioPlayer.h"
#include "tarnel/media/player/QNVideoPlayer.h"
#include "qn/output/QNTestCard.h"
#include "params/parameters/ZKParamVector.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "ZKVideoSourceManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using mediatest::Frame;
using qn::VideoPlayer;

// Frames are read back at this same size, so a pixel coordinate in a test is also a viewport
// coordinate.
constexpr int W = mediatest::viewWidth;
constexpr int H = mediatest::viewHeight;

// 64 x 48, the left half transparent, the right half opaque red.
std::string halfTransparentStill()
{
    // The colour is red everywhere, also where alpha is 0, so a player that ignored alpha would
    // show red in the left half and be caught. The commas inside the expression are escaped
    // because ffmpeg splits a filter chain at bare ones.
    return mediatest::generated("player_alpha.png", "-f lavfi -i color=c=black:s=64x48 -frames:v 1 -vf "
                                                    "format=rgba,geq=r=255:g=0:b=0:a='if(lt(X\\,32)\\,0\\,255)' "
                                                    "-pix_fmt rgba");
}

// A flat UV map pointing every pixel at u 0.3, v 0.7, in 8 or 16 bits per channel.
std::string uvStill(int bits)
{
    // The colour carries the coordinates: red 0x4C is 76 / 255 = 0.298 and green 0xB3 is 179 / 255
    // = 0.702. PNG stores 16-bit samples big-endian, hence the be format.
    const std::string format = bits == 16 ? "rgba64be" : "rgba";
    return mediatest::generated("player_uv" + std::to_string(bits) + ".png",
                                "-f lavfi -i color=c=0x4CB300:s=64x48 -frames:v 1 -vf format=" + format +
                                    " -pix_fmt " + format);
}

// Frames in 32-bit floats per channel (the engine counts its bit depth as 16 bytes per pixel), each
// the flat UV map of uvStill: neither an 8- nor a 16-bit map.
class FloatUVReader : public zk::VideoFormatReader
{
public:
    // Nothing here reads from the path. Size, validity and texture format are set by hand, so the
    // source needs no file.
    FloatUVReader() : zk::VideoFormatReader(zk::File("/nowhere/uv-float.tif"), "FloatUV")
    {
        width = 64;
        height = 48;
        valid = true;
        textureFormat = &zk::Texture::RGBA32F;
        // Four channels of four bytes make 16, which must not be mistaken for the 16 bits per
        // channel of the other still.
        setBitDepth(16);
    }
    bool readFrame(const zk::Positions&) override { return true; }
    zk::TextureRef render(zk::Renderer& renderer) override
    {
        // The texture needs a renderer, so it is made at the first render and handed out again
        // afterwards. If none can be acquired, frame stays null and the next call tries again.
        if (!frame)
        {
            // The vector starts as zeros, so blue, which the loop leaves alone, is 0.
            std::vector<float> texels(64 * 48 * 4);
            for (size_t i = 0; i < texels.size(); i += 4)
            {
                texels[i] = float(0x4C) / 255.0f;
                texels[i + 1] = float(0xB3) / 255.0f;
                texels[i + 3] = 1.0f;
            }
            frame = renderer.acquireTexture(64, 48, zk::Texture::RGBA32F);
            if (frame)
                frame->update(texels.data(), 64, 48);
        }
        return frame;
    }

private:
    zk::TextureRef frame;
};

// Adds a player and its transports to the render fixture. Tests start playback through play, then
// draw frames until the picture they wait for appears, since what the player queues for the render
// thread runs at the start of a frame.
class VideoPlayerTest : public mediatest::PlayerRenderTest
{
protected:
    void SetUp() override
    {
        PlayerRenderTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the player would be built on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        // The player gets a plain pointer to preferences that the base fixture owns, so it has to
        // be destroyed before them.
        player = std::make_unique<VideoPlayer>(0, preferences.get());
        player->setViewport({ 0, 0, W, H });
    }
    void TearDown() override
    {
        // The order matters: the player goes first, then the transports it was given, and the base
        // drops the preferences and the root last.
        player.reset();
        transports.clear();
        PlayerRenderTest::TearDown();
    }

    // A transport for a source, with the video player as its master.
    std::shared_ptr<zk::Transport> transportFor(const zk::VideoFormatReaderSource& source)
    {
        auto transport = media::makeTransport(source.getDuration());
        transport->setMasterConsumer(0);
        // As the media player does before it hands the transport on.
        transport->start(zk::TimeUnit::now(), zk::TimeUnit::empty());
        // The fixture's own reference keeps the transport alive until TearDown, whatever the
        // player does with its share.
        transports.push_back(transport);
        return transport;
    }

    bool play(const std::shared_ptr<zk::VideoFormatReaderSource>& source,
              zk::optional<VideoPlayer::ScalingOptions> scaling = {}, zk::optional<bool> transparency = {})
    {
        // A null source gives false here, before it is dereferenced for its duration.
        return source && player->playVideo(source, transportFor(*source), scaling, transparency);
    }

    Frame frameUntil(const std::function<bool(const Frame&)>& done, const std::string& name = {})
    {
        // The base function is named in full because this overload hides it. Each frame updates
        // the player before rendering it, and an empty name keeps the frame under the test's name.
        return PlayerRenderTest::frameUntil(
            [this](zk::Renderer& r) {
                player->update(zk::TimeInfo());
                player->render(r);
            },
            done, name);
    }

    // Any frame once the player shows a picture at the viewport's centre.
    Frame pictureFrame(const std::string& name = {})
    {
        // A frame whose target could not be made comes back empty, and at() does no bounds check,
        // so the width is tested before the pixel is read. After a timeout the last frame is
        // returned all the same, so callers must check what they got.
        return frameUntil([](const Frame& f) { return f.width == W && f.lit(W / 2, H / 2); }, name);
    }

    void setShowTransparency(bool on) { preferences->showTransparency->setValue(on, zk::ValueChangeInfo()); }

    std::unique_ptr<VideoPlayer> player;
    std::vector<std::shared_ptr<zk::Transport>> transports;
};

TEST_F(VideoPlayerTest, AFourByThreeVideoIsFittedBetweenBlackBars)
{
    const std::string clip = mediatest::testPattern();
    ASSERT_FALSE(clip.empty());
    auto source = openSource(clip);
    ASSERT_TRUE(source);
    ASSERT_TRUE(play(source));
    // The rate must be known as soon as playVideo returns, before a frame has run the render
    // tasks.
    EXPECT_DOUBLE_EQ(player->getFps(), 25.0);
    const Frame out = pictureFrame();
    // Stops on an empty frame, whose pixels the loops below would read out of bounds.
    ASSERT_EQ(out.width, W);
    ASSERT_TRUE(player->hasVideo());
    // 640 x 480 into 640 x 360: 480 x 360 at x 80 to 559, the full height.
    const auto columns = out.litColumns();
    EXPECT_NEAR(columns.first, 80, 1);
    EXPECT_NEAR(columns.second, 559, 1);
    // The sampled columns stay two pixels clear of the picture's edges at 80 and 559, where
    // filtering may bleed. All four channels are compared, so the bars must also be opaque.
    for (int y = 0; y < H; ++y)
        for (int x : { 0, 40, 78, 561, 600, 639 })
            ASSERT_EQ(out.at(x, y), (mediatest::Rgba{ 0, 0, 0, 255 })) << x << ", " << y;
    const auto rows = out.litRows();
    EXPECT_LE(rows.first, 1);
    EXPECT_GE(rows.second, H - 2);
}

TEST_F(VideoPlayerTest, AnEmptySourceIsRefusedWithoutTouchingTheRate)
{
    auto transport = media::makeTransport(1000.0);
    // The refusal shows in the return value and in a rate that stays 0. A frame is drawn
    // afterwards as well, so that anything the refused call had queued would come to light.
    EXPECT_FALSE(player->playVideo(nullptr, transport, {}, {}));
    EXPECT_EQ(player->getFps(), 0.0);
    const Frame out = frame([this](zk::Renderer& r) {
        player->update(zk::TimeInfo());
        player->render(r);
    });
    EXPECT_FALSE(player->hasVideo());
    EXPECT_EQ(out.countLit(), 0u);
}

TEST_F(VideoPlayerTest, TheCheckerboardShowsOnlyWhenThePreferenceAndTheFlagAreBothOn)
{
    const std::string still = halfTransparentStill();
    ASSERT_FALSE(still.empty());
    const struct
    {
        const char* name;
        bool preference;
        // Left empty, the flag counts as on, as the second case shows.
        zk::optional<bool> flag;
        bool board;
    } cases[] = {
        { "preference on, flag on", true, true, true },
        { "preference on, flag absent (on)", true, {}, true },
        { "preference on, flag off", true, false, false },
        { "preference off, flag on", false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setShowTransparency(c.preference);
        auto source = openSource(still);
        ASSERT_TRUE(source);
        ASSERT_TRUE(play(source, {}, c.flag));
        // The still fills 480 x 360 at x 80; its right half is red, its left half transparent.
        const Frame out = frameUntil([](const Frame& f) { return f.width == W && f.at(450, H / 2)[0] > 200; },
                                     mediatest::currentTestName() + "-" + std::to_string(&c - cases));
        // Checked again because frameUntil also returns when its time is up. The test waits on x
        // 450 and not on the centre: one texel is 7.5 pixels wide, so the transparent half ends at
        // 80 + 32 * 7.5 = 320, exactly the centre, while 450 falls on texel 49, well inside the
        // red.
        ASSERT_GT(out.at(450, H / 2)[0], 200);
        // The dark board's light squares are grey 56; nothing else in the transparent half is lit.
        size_t grey = 0, other = 0;
        // The transparent half covers x 80 to 319. The scan keeps to 82 to 307 so that red blended
        // in across the edge, up to a texel wide, is not counted as other.
        for (int y = 0; y < H; ++y)
            for (int x = 82; x < 308; ++x)
            {
                const auto& p = out.at(x, y);
                // A band of 6 either side of 56 allows for rounding. Dark squares at or below the
                // lit threshold of 8 count as neither grey nor other.
                if (p[0] == p[1] && p[1] == p[2] && p[0] >= 50 && p[0] <= 62)
                    ++grey;
                else if (out.lit(x, y))
                    ++other;
            }
        // The region has 226 * 360 = 81360 pixels. Light squares should cover about half, so
        // asking for more than a third, 27120, leaves room for squares cut off at its borders.
        if (c.board)
            EXPECT_GT(grey, size_t(226 * H / 3));
        else
            EXPECT_EQ(grey, 0u);
        EXPECT_EQ(other, 0u);
        // Outside the picture the viewport stays black either way.
        for (int x : { 10, 70, 570, 630 })
            EXPECT_FALSE(out.lit(x, H / 2)) << x;
        player->release(false);
    }
}

TEST_F(VideoPlayerTest, ScalingOptionsSizeThePictureBeforeItIsFitted)
{
    const std::string clip = mediatest::testPattern();
    ASSERT_FALSE(clip.empty());
    // With the board off, no grey squares can pass for lit picture in the bars.
    setShowTransparency(false);
    const struct
    {
        const char* name;
        zk::optional<VideoPlayer::ScalingOptions> options;
        // Inclusive pixel bounds: 140 to 499 is 360 columns. In the last case the bars are 12.5 of
        // 100 rows, times 3.6 makes 45, so the picture runs from row 45 to 314.
        int left, right, top, bottom;
    } cases[] = {
        { "none: fitted directly", {}, 80, 559, 0, 359 },
        // 640 x 480 filling 100 x 100 is cropped square, which fits as 360 x 360.
        { "fill 100 x 100", VideoPlayer::ScalingOptions{ zk::AutoSize_Fill, 100, 100 }, 140, 499, 0, 359 },
        // Fitting 100 x 100 leaves 100 x 75 with bars, so the fitted square shows 360 x 270.
        { "fit 100 x 100", VideoPlayer::ScalingOptions{ zk::AutoSize_Fit, 100, 100 }, 140, 499, 45, 314 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto source = openSource(clip);
        ASSERT_TRUE(play(source, c.options));
        const Frame out = pictureFrame(mediatest::currentTestName() + "-" + std::to_string(&c - cases));
        const auto columns = out.litColumns();
        const auto rows = out.litRows();
        // Within the blur of one scaled source texel (3.6 pixels for 100 into 360).
        EXPECT_NEAR(columns.first, c.left, 4);
        EXPECT_NEAR(columns.second, c.right, 4);
        EXPECT_NEAR(rows.first, c.top, 4);
        EXPECT_NEAR(rows.second, c.bottom, 4);
        // Without options the scaling pass has no size to be held to, so it is checked just for
        // the cases that set one.
        if (c.options)
        {
            EXPECT_EQ(player->getScalingPass().getSize(), std::make_pair(c.options->width, c.options->height));
        }
        player->release(false);
    }
}

TEST_F(VideoPlayerTest, TheUVTestCardIsMappedThroughEightAndSixteenBitVideosOnly)
{
    const struct
    {
        const char* name;
        std::string file; // empty: the float reader
        bool card;
    } cases[] = {
        { "8 bits", uvStill(8), true },
        { "16 bits", uvStill(16), true },
        { "32-bit float", "", false },
    };
    setShowTransparency(false);
    // Each source is played twice, first with the card off and then on, so the same map is seen
    // both as plain colour and as a lookup.
    for (bool preference : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (preference ? ", card on" : ", card off"));
            preferences->showUVTestcard->setValue(preference, zk::ValueChangeInfo());
            auto source = c.file.empty() ? media::shareReaderSource(zk::VideoSourcePtr(
                                               root->getVideoSourceManager()->createSource(new FloatUVReader())))
                                         : openSource(c.file);
            ASSERT_TRUE(source);
            ASSERT_TRUE(play(source));
            // The suffix keeps the two passes from overwriting each other's frame.
            const Frame out = pictureFrame(mediatest::currentTestName() + "-" + c.name + (preference ? "-card" : ""));
            const auto& centre = out.at(W / 2, H / 2);
            if (preference && c.card)
            {
                // The card's cell at u 0.3, v 0.7 (column 2, row 5 counted either way up: 2 or 5),
                // over the card's blue of 128.
                uint8_t cell[3];
                // Only the red of this colour is used, which is why the row passed can be 0. With
                // eight cells a side, u 0.3 * 8 = 2.4 gives column 2 and v 0.7 * 8 = 5.6 gives row
                // 5. Green is then 5 * 32 + 16 = 176, or 80 for row 2 if v runs the other way, and
                // either is accepted.
                qn::TestCard::cellColour(2, 0, cell);
                EXPECT_NEAR(centre[0], cell[0], 3);
                EXPECT_NEAR(centre[2], 128, 3);
                EXPECT_TRUE(std::abs(centre[1] - (2 * 32 + 16)) <= 3 || std::abs(centre[1] - (5 * 32 + 16)) <= 3)
                    << int(centre[1]);
            }
            else
            {
                // The map itself: red 0x4C, green 0xB3, no blue.
                EXPECT_NEAR(centre[0], 0x4C, 4);
                EXPECT_NEAR(centre[1], 0xB3, 4);
                EXPECT_LE(centre[2], 4);
            }
            player->release(false);
        }
}

TEST_F(VideoPlayerTest, ATextureAfterAVideoStopsItsConsumerAndLetsItsSourceGo)
{
    const std::string clip = mediatest::testPattern();
    ASSERT_FALSE(clip.empty());
    auto source = openSource(clip);
    ASSERT_TRUE(source);
    // Made here and not through play, because the test needs the transport itself to see what
    // becomes of its consumer.
    auto transport = transportFor(*source);
    ASSERT_TRUE(player->playVideo(source, transport, {}, {}));
    pictureFrame();
    ASSERT_TRUE(player->hasVideo());
    EXPECT_NE(transport->getMasterState(), 3);
    // The absolute count depends on who else holds the source, so the test compares it with the
    // count after the switch: exactly one reference, the player's, must be gone.
    const long heldWhilePlaying = source.use_count();

    // A 64 x 64 blue texture: square, so it shows 360 x 360 at x 140.
    std::vector<uint8_t> blue(64 * 64 * 4);
    // Sets blue and alpha to 255 and leaves red and green at 0, an opaque blue.
    for (size_t i = 0; i < blue.size(); i += 4)
        blue[i + 2] = blue[i + 3] = 255;
    zk::TextureRef texture = renderer->getTextureManager().textureFromData(blue.data(), 64, 64, 4);
    ASSERT_TRUE(texture);
    player->playTexture(texture, {}, false);
    const Frame out = frameUntil([](const Frame& f) { return f.width == W && f.at(W / 2, H / 2)[2] > 200; });
    EXPECT_FALSE(player->hasVideo());
    EXPECT_EQ(transport->getMasterState(), 3) << "the video's consumer was not stopped";
    // The stop must also reach the positions handed to consumer 0, not just the master state.
    EXPECT_NE(transport->getPositions(0)[0].flags & zk::Transport::stoppedFlag, 0u);
    EXPECT_EQ(source.use_count(), heldWhilePlaying - 1) << "the player still holds the source";
    EXPECT_NEAR(out.litColumns().first, 140, 1);
    EXPECT_NEAR(out.litColumns().second, 499, 1);
    // The rate stays the last video's.
    EXPECT_DOUBLE_EQ(player->getFps(), 25.0);
}

TEST_F(VideoPlayerTest, SetViewportResizesThePassesOnlyForANewRectangle)
{
    // The cases build on each other: the first repeats the rectangle from SetUp and the last
    // repeats the third, so their order must be kept.
    const struct
    {
        const char* name;
        zk::RectT<int> rectangle;
        std::pair<int, int> size; // -1: untouched
    } cases[] = {
        { "the stored rectangle", { 0, 0, W, H }, { -1, -1 } },
        { "a new one", { 10, 20, 330, 260 }, { 320, 240 } },
        { "corners the other way round", { 330, 260, 10, 20 }, { 320, 240 } },
        { "the same again", { 330, 260, 10, 20 }, { -1, -1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 7 x 5 matches no viewport used here, so a pass that still has it afterwards was not
        // resized.
        for (zk::RenderPass* pass : std::initializer_list<zk::RenderPass*>{
                 &player->getVisualizer(), &player->getCheckerBoard(), &player->getFitPass(), &player->getUVMap() })
            pass->setSize(7, 5);
        player->setViewport(c.rectangle);
        // The rectangle comes back as given, with swapped corners left swapped. The passes get the
        // absolute differences: 10 - 330 gives 320 and 20 - 260 gives 240.
        EXPECT_EQ(player->getViewport(), c.rectangle);
        const std::pair<int, int> expected = c.size.first < 0 ? std::make_pair(7, 5) : c.size;
        EXPECT_EQ(player->getVisualizer().getSize(), expected);
        EXPECT_EQ(player->getCheckerBoard().getSize(), expected);
        EXPECT_EQ(player->getFitPass().getSize(), expected);
        EXPECT_EQ(player->getUVMap().getSize(), expected);
    }
}

TEST_F(VideoPlayerTest, TheVisualizerDrawsTheAudioPlayersBands)
{
    const auto draw = [this](zk::Renderer& r) {
        player->update(zk::TimeInfo());
        player->render(r);
    };
    // Without "/audioplayer/fft" the visualiser has nothing to draw.
    player->playAudioVisualizer();
    EXPECT_EQ(frame(draw).countLit(), 0u);
    // The visualiser counts as on even while it has no spectrum and draws nothing.
    ASSERT_TRUE(player->isVisualizerOn());

    // Created after the visualiser was switched on, so the visualiser has to find the parameter
    // later, while it is already running.
    qn::AudioPlayer audio(1);
    const auto& spectrum = audio.getSpectrumParam();
    ASSERT_EQ(spectrum->getValuesCopy().size(), 64u);
    size_t previous = 0;
    // Rising levels, each of which must light strictly more pixels than the one before. From the
    // second level on, the wait ends at its first frame, since something is lit already, so new
    // values must show in the very next frame.
    for (float level : { 0.1f, 0.4f, 0.9f })
    {
        SCOPED_TRACE(level);
        spectrum->setValues(std::vector<float>(64, level));
        const Frame out = PlayerRenderTest::frameUntil(draw, [](const Frame& f) { return f.countLit() > 0; },
                                                       mediatest::currentTestName() + "-" + std::to_string(level));
        const size_t lit = out.countLit();
        EXPECT_GT(lit, previous) << "higher bands light more of the viewport";
        previous = lit;
        // One texel per band: the texture is as wide as the spectrum has values.
        EXPECT_EQ(player->getVisualizer().getFftTexture()->getWidth(), 64u);
    }
    player->release(false);
    EXPECT_FALSE(player->isVisualizerOn());
    // A single frame is enough: nothing may be left on screen after the release.
    EXPECT_EQ(frame(draw).countLit(), 0u);
}

} // namespace
