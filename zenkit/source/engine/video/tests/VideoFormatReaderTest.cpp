// The reader base's frame words (phases to frames, the next frame from predictions and flags),
// reads by time, release and init; and the self-timed reader around a scripted player: what it
// takes from the player, how it drives it, and its frames in textures.

#include "animation/behaviour/ZKPositions.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/GLTestSupport.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "video/formats/ZKSelfTimedVideoFormatReader.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pins down the reader base and the self-timed reader with small fakes whose answers are fixed in
// advance. CountedReader supplies just a frame count and a duration, so the position arithmetic of
// the base can be checked against tables of numbers. ScriptedReader hands a ScriptedPlayer over to
// the reader under test, while the test keeps a raw pointer to it for changing answers and reading
// the log of calls. PictureReader renders a known RGBA picture, and onRender's output is compared
// with it by texture identity, by size or byte by byte. The fixtures derived from GLContextTest
// supply the renderer for the tests that need textures.
class CountedReader : public zk::VideoFormatReader
{
public:
    explicit CountedReader(int64_t frames) : VideoFormatReader("Counted"), total(frames)
    {
        // Every frame lasts 40 ms, so 100 frames give 4000 ms; the reads by time below depend on
        // this ratio.
        duration = double(frames) * 40.0;
    }
    int64_t getTotalFrames() override { return total; }
    bool readFrame(const zk::Positions& positions) override
    {
        ++reads;
        updatePosition(positions);
        return true;
    }

    int64_t total;
    int reads = 0;
};

// Values from the first on; predictions start at index firstPredicted (-1: none).
zk::Positions positionsOf(const std::vector<double>& values, int32_t firstPredicted, uint32_t firstFlags)
{
    zk::Positions positions(values, 40.0);
    positions.setFirstPredictedIndex(firstPredicted);
    // The flags go on the first value alone, so the list must hold at least one value.
    positions[0].flags = firstFlags;
    return positions;
}

TEST(VideoFormatReader, PhasesBecomeFramesWithinTheMedia)
{
    const struct
    {
        int64_t total;
        double phase;
        int64_t frame;
    } cases[] = {
        { 100, 0.5, 50 },  { 100, 1.0, 99 },   { 100, -0.2, 0 },  { 100, 0.9999, 99 }, { 100, 0.00499, 0 },
        { 100, 0.0101, 1 }, { 100, 7.5, 99 },  { 1, 0.7, 0 },     { 0, 0.5, 0 },       { 0, 1.0, 0 },
        { -1, 0.5, 0 },     { 3, 0.6666, 2 },
    };
    // The frame is phase times total, rounded to nearest and then clamped to 0..total-1. With 3
    // frames, 0.6666 gives 1.9998 and must land on 2, which truncation would miss. With 100
    // frames, 0.9999 gives 99.99, which rounds to 100 and is clamped to 99. A total of 0 or -1 has
    // no last frame to clamp to and still yields 0.
    for (const auto& c : cases)
    {
        CountedReader reader(c.total);
        EXPECT_TRUE(reader.init(0, 0));
        reader.updatePosition(zk::Positions::fromPhase(c.phase));
        EXPECT_EQ(reader.getCurrentFrame(), c.frame) << c.total << " frames at " << c.phase;
        // Even a phase of -0.2 or a total of -1 must not give a negative frame.
        EXPECT_GE(reader.getFrameFromPhase(c.phase), 0.0);
    }
}

TEST(VideoFormatReader, NextFrameFollowsPredictionsUnlessHeld)
{
    const struct
    {
        const char* name;
        std::vector<double> values;
        int32_t firstPredicted;
        uint32_t flags;
        int64_t next;
    } cases[] = {
        { "first differing prediction", { 0.5, 0.5, 0.51 }, 1, 0, 51 },
        { "hold flag 0x2000", { 0.5, 0.5, 0.51 }, 1, 0x2000, 50 },
        { "clamped flag 0x0200", { 0.5, 0.5, 0.51 }, 1, 0x0200, 50 },
        { "no predictions", { 0.5, 0.5, 0.51 }, -1, 0, 50 },
        { "predictions all equal keep the old next frame", { 0.5, 0.5, 0.5 }, 1, 0, 1 },
        { "jump flag alone still predicts", { 0.2, 0.3 }, 1, 0x0001, 30 },
    };
    // The predictions 0.5, 0.51 follow a current value of 0.5: the first one equals the current
    // position and is passed over, the second gives frame 51. With either holding flag, or with no
    // predictions, the next frame is the current one, 50.
    for (const auto& c : cases)
    {
        CountedReader reader(100);
        reader.init(0, 0);
        // The starting value 1 matters for the row whose predictions are all equal: it expects 1
        // afterwards, which shows that the next frame was left alone and not set to the current
        // 50.
        ASSERT_EQ(reader.getNextFrame(), 1);
        const bool changed = reader.updatePosition(positionsOf(c.values, c.firstPredicted, c.flags));
        EXPECT_TRUE(changed) << c.name;
        EXPECT_EQ(reader.getCurrentFrame(), int64_t(c.values[0] * 100 + 0.5)) << c.name;
        EXPECT_EQ(reader.getNextFrame(), c.next) << c.name;
        // The same positions a second time move neither frame, so the update has to report no
        // change.
        EXPECT_FALSE(reader.updatePosition(positionsOf(c.values, c.firstPredicted, c.flags))) << c.name;
    }
}

TEST(VideoFormatReader, ReadsByTimeReleaseAndInit)
{
    CountedReader reader(100); // 4000 ms
    reader.init(0, 0);
    // Times outside 0..4000 are refused before readFrame is reached, so the read count stays 0 and
    // both frames keep their values from init. The bounds are not rounded: -0.001 and 4000.5
    // already fall outside.
    for (double ms : { -1.0, -0.001, 4000.5, 1e9 })
    {
        EXPECT_FALSE(reader.read(ms)) << ms;
        EXPECT_EQ(reader.reads, 0) << ms;
        EXPECT_EQ(reader.getCurrentFrame(), 0) << ms;
        EXPECT_EQ(reader.getNextFrame(), 1) << ms;
    }
    EXPECT_TRUE(reader.read(2000.0));
    EXPECT_EQ(reader.getCurrentFrame(), 50);
    // The end of the media is itself a valid time: 4000 / 4000 is phase 1.0, which the clamp turns
    // into the last frame, 99.
    EXPECT_TRUE(reader.read(4000.0));
    EXPECT_EQ(reader.getCurrentFrame(), 99);

    reader.release();
    // After a release there is no current frame, marked by -1; a new init starts again at frame 0
    // with 1 as the next.
    EXPECT_EQ(reader.getCurrentFrame(), -1);
    reader.init(0, 0);
    EXPECT_EQ(reader.getCurrentFrame(), 0);
    EXPECT_EQ(reader.getNextFrame(), 1);

    // A reader of no length reads nothing by time.
    CountedReader empty(0);
    empty.init(0, 0);
    // Time 0 lies within a duration of 0, so a range check alone would let it through; a media
    // without length has to be refused separately.
    EXPECT_FALSE(empty.read(0.0));

    // Its rate is not the reader's to change.
    reader.updateFrameRate(zk::FrameRate(25, 1));
    reader.setFrameRate(50.0);
    // The rate given through updateFrameRate stands, the later setFrameRate(50) has no effect, and
    // neither call alters the duration.
    EXPECT_DOUBLE_EQ(reader.getFrameRate(), 25.0);
    EXPECT_DOUBLE_EQ(reader.getDuration(), 4000.0);

    // "Settings" holds "Alpha Type" (premultiplied) and "Runs Autonomously" (false).
    ASSERT_NE(reader.getSettings(), nullptr);
    EXPECT_EQ(reader.getAlphaType(), zk::VideoFormatReader::ALPHA_PREMULTIPLIED);
    EXPECT_FALSE(reader.getRunsAutonomouslyParam()->getValue());
}

// A player whose answers are set by the test; it notes what the reader asked of it.
class ScriptedPlayer : public zk::SelfTimedPlayer
{
public:
    bool init() override
    {
        calls.push_back("init");
        return true;
    }
    void release() override { calls.push_back("release"); }
    // Leaves no entry in the log. While the frame is null, the reader has to turn to
    // renderTextureRef instead.
    std::shared_ptr<zk::Pixels> getCurrentFrame() override { return frame; }
    void releaseFrame() override { calls.push_back("releaseFrame"); }
    zk::TextureRef renderTextureRef(zk::Renderer&) override
    {
        calls.push_back("renderTextureRef");
        return ownTexture;
    }
    bool needsConversionFromYUVToRGBA() override { return yuv; }
    bool isValid() override { return valid; }
    bool isPlaying() override { return playing; }
    int64_t getNumFrames() override { return 250; }
    zk::FrameRate getFrameRate() override { return zk::FrameRate(25, 1); }
    float getNominalFrameRate() override { return 25.0f; }
    zk::CodecFourCC getCodecFourCC() override { return fourCC; }
    std::string getCodecName() override { return codecName; }
    // Counted in units of 100 ns: the reader is expected to divide by 10000 and report 10000 ms,
    // which agrees with 250 frames of 40 ms.
    uint64_t getDuration() override { return 100000000u; }
    void requestFrame(const zk::Positions& positions) override
    {
        // Logs just the first value, not the predictions. std::to_string writes a double with six
        // decimals, hence "requestFrame 0.500000" in the expected lists.
        calls.push_back("requestFrame " + std::to_string(positions.first().value));
    }
    bool canScrub() override { return true; }
    bool canPlayBackwards() override { return backwards; }
    bool setDirection(zk::ParamPlayDirection direction) override
    {
        calls.push_back("setDirection " + std::to_string(int(direction)));
        return true;
    }
    float getMaxSpeed() override { return 2.0f; }
    void setSpeed(float speed) override { calls.push_back("setSpeed " + std::to_string(speed)); }
    int getTextureMode() override { return 2; }
    int64_t getWidth() override { return 8; }
    int64_t getHeight() override { return 2; }
    bool hasAudio() override { return true; }
    bool hasVideo() override { return video; }
    bool hasAlpha() override { return alpha; }
    // True even when hasAlpha is false, so the tests can tell whether the reader looks at both
    // answers.
    bool isStraightAlpha() override { return true; }
    bool texturesAreRectangular() override { return true; }
    void play() override
    {
        calls.push_back("play");
        // From here on isPlaying answers true, which is how a test can see that the reader starts
        // a player once and not on every frame. Neither pause nor stop sets it back.
        playing = true;
    }
    void pause() override { calls.push_back("pause"); }
    void stop() override { calls.push_back("stop"); }
    bool isUpsideDown() override { return true; }
    bool isRightSideLeft() override { return false; }

    // Calls in the order they came. Tests compare the whole list, so an additional, lacking or
    // reordered call fails them; they clear it between steps.
    std::vector<std::string> calls;
    bool valid = true, video = true, alpha = false, yuv = false, playing = false, backwards = true;
    zk::CodecFourCC fourCC = zk::CodecFourCC('a', 'p', 'c', 'n');
    std::string codecName;
    std::shared_ptr<zk::Pixels> frame;
    zk::TextureRef ownTexture;
};

class ScriptedReader : public zk::SelfTimedVideoFormatReader
{
public:
    // Takes ownership of the player; a caller's own pointer is good only while the reader or its
    // player lives.
    explicit ScriptedReader(ScriptedPlayer* made)
        : SelfTimedVideoFormatReader(zk::File("/nowhere/clip.mov"), "Scripted file", "SCR"), pending(made)
    {
    }
    zk::SelfTimedPlayer* createPlayerFromPath(const char* path) override
    {
        askedPath = path;
        // Gives up ownership to the caller, so the player can be made just once: a second call
        // would return null. If it is never asked for, the unique_ptr deletes it.
        return pending.release();
    }

    std::unique_ptr<ScriptedPlayer> pending;
    std::string askedPath;
};

TEST(SelfTimedVideoFormatReader, TakesTheMediaFromThePlayer)
{
    const struct
    {
        const char* name;
        std::string playerName;
        zk::CodecFourCC fourCC;
        bool alpha, yuv, valid, video;
        const char* codecName; // null: the reader refuses the player
        uint16_t textureWidth;
    } cases[] = {
        { "no name, apcn", "", zk::CodecFourCC('a', 'p', 'c', 'n'), false, false, true, true, "SCR PRORES SD", 8 },
        { "own name wins", "Motion", zk::CodecFourCC('a', 'p', 'c', 'n'), false, false, true, true, "SCR Motion", 8 },
        { "unknown FourCC adds nothing", "", zk::CodecFourCC('a', 'v', 'c', '1'), true, true, true, true, "SCR ", 4 },
        { "invalid player", "", zk::CodecFourCC('a', 'p', 'c', 'n'), false, false, false, true, nullptr, 0 },
        { "no video", "", zk::CodecFourCC('a', 'p', 'c', 'n'), false, false, true, false, nullptr, 0 },
    };
    // The codec name is the "SCR" prefix from ScriptedReader, a space, and then the player's own
    // name or, if that is empty, a name found from the FourCC. An unknown FourCC therefore leaves
    // "SCR " with its trailing space. The row with yuv set expects a texture 4 wide for a picture
    // 8 wide.
    for (const auto& c : cases)
    {
        auto* player = new ScriptedPlayer;
        player->codecName = c.playerName;
        player->fourCC = c.fourCC;
        player->alpha = c.alpha;
        player->yuv = c.yuv;
        player->valid = c.valid;
        player->video = c.video;
        ScriptedReader reader(player);
        const bool opened = reader.initialize(false);
        EXPECT_EQ(opened, c.codecName != nullptr) << c.name;
        EXPECT_EQ(reader.isValid(), opened) << c.name;
        // Holds for the refused players too: the reader has to create a player before it can ask
        // whether it is valid and has video.
        EXPECT_EQ(reader.askedPath, "/nowhere/clip.mov") << c.name;
        if (!opened)
            continue;
        EXPECT_EQ(reader.getCodecName(), c.codecName) << c.name;
        EXPECT_EQ(reader.getTotalFrames(), 250) << c.name;
        EXPECT_DOUBLE_EQ(reader.getDuration(), 10000.0) << c.name;
        EXPECT_DOUBLE_EQ(reader.getMsecPerFrame(), 40.0) << c.name;
        EXPECT_DOUBLE_EQ(reader.getStartValue(), 0.0) << c.name;
        EXPECT_TRUE(reader.getHasAudio()) << c.name;
        EXPECT_TRUE(reader.getCanRunAutonomously()) << c.name;
        EXPECT_FALSE(reader.isSampleAccurate()) << c.name;
        EXPECT_EQ(reader.getTextureWidth(), c.textureWidth) << c.name;
        EXPECT_EQ(reader.getAlphaType(),
                  c.alpha ? zk::VideoFormatReader::ALPHA_STRAIGHT : zk::VideoFormatReader::ALPHA_PREMULTIPLIED)
            << c.name;
        // The scripted player always claims straight alpha, so this is false only because the
        // reader also requires hasAlpha.
        EXPECT_EQ(reader.getConversionSetup().straightAlpha, c.alpha) << c.name;
        // The 2 matches what the scripted getTextureMode returns; without a need for conversion
        // the setup holds 0.
        EXPECT_EQ(reader.getConversionSetup().yuvToRGBA, c.yuv ? 2 : 0) << c.name;
        EXPECT_TRUE(reader.getConversionSetup().verticalFlip) << c.name;
        EXPECT_FALSE(reader.getConversionSetup().horizontalFlip) << c.name;
        EXPECT_TRUE(reader.getConversionSetup().rectangularTextures) << c.name;
    }
}

TEST(SelfTimedVideoFormatReader, DrivesThePlayer)
{
    auto* player = new ScriptedPlayer;
    ScriptedReader reader(player);
    // Nothing to drive before the player exists.
    EXPECT_FALSE(reader.readFrame(zk::Positions::fromPhase(0.5)));
    // Without a player the speed limit is 0, yet playing backwards is reported as possible until a
    // player says otherwise.
    EXPECT_FLOAT_EQ(reader.getMaxPlaybackSpeed(), 0.0f);
    EXPECT_TRUE(reader.canPlayBackwards());

    ASSERT_TRUE(reader.init(0, 0));
    EXPECT_EQ(player->calls, (std::vector<std::string>{ "init" }));
    player->calls.clear();

    // With 250 frames, 0.5 gives frame 125 and the prediction 0.6 gives 150.
    EXPECT_TRUE(reader.readFrame(positionsOf({ 0.5, 0.6 }, 1, 0)));
    EXPECT_EQ(reader.getCurrentFrame(), 125);
    EXPECT_EQ(reader.getNextFrame(), 150);
    EXPECT_TRUE(reader.readFrame(zk::Positions::fromPhase(0.25)));
    // The frame is requested before the player is started, and the second read finds it already
    // playing, so "play" appears once.
    EXPECT_EQ(player->calls, (std::vector<std::string>{ "requestFrame 0.500000", "play", "requestFrame 0.250000" }));
    player->calls.clear();

    // The player's limit is 2.0, so 3.0 reaches it as 2.0, while 0.5 passes unchanged.
    reader.setPlaybackSpeed(3.0f);
    reader.setPlaybackSpeed(0.5f);
    EXPECT_FLOAT_EQ(reader.getMaxPlaybackSpeed(), 2.0f);
    reader.setPlaybackDirection(zk::PLAY_DIRECTION_PAUSED);
    player->backwards = false;
    EXPECT_FALSE(reader.canPlayBackwards());
    // Must not reach the player, which cannot play backwards at this moment; the expected list
    // therefore holds a single "setDirection 0", from the call made after the ability returns.
    reader.setPlaybackDirection(zk::PLAY_DIRECTION_BACKWARD);
    player->backwards = true;
    reader.setPlaybackDirection(zk::PLAY_DIRECTION_BACKWARD);
    EXPECT_EQ(player->calls, (std::vector<std::string>{ "setSpeed 2.000000", "setSpeed 0.500000", "setDirection 1",
                                                        "setDirection 0" }));
    player->calls.clear();

    reader.release();
    // The player is stopped before it is released. Reading its log here relies on the player
    // object outliving the reader's release.
    EXPECT_EQ(player->calls, (std::vector<std::string>{ "stop", "release" }));
    EXPECT_EQ(reader.getCurrentFrame(), -1);
}

class SelfTimedReaderGL : public zktest::GLContextTest
{
};

// A frame the player holds in memory is uploaded into the reader's own texture; without one the
// player's texture is the reader's.
TEST_F(SelfTimedReaderGL, RendersThePlayersFrameOrTexture)
{
    auto* player = new ScriptedPlayer;
    ScriptedReader reader(player);
    ASSERT_TRUE(reader.init(0, 0));
    zk::Renderer& renderer = *context().getRenderer();

    std::vector<uint8_t> rgba(8 * 2 * 4);
    // Since 7 is odd, the 64 bytes are all different modulo 256, so a shifted or swapped byte
    // cannot go unnoticed.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 7 + 3);
    player->frame = std::make_shared<zk::Pixels>(8, 2, 4, rgba.data());
    zk::TextureRef texture = reader.render(renderer);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getWidth(), 8u);
    EXPECT_EQ(texture->getHeight(), 2u);
    std::vector<uint8_t> back = texture->getPixels();
    // Rows read back are spaced by the hardware width, which may exceed the 8 pixels of the
    // picture, while rows of the source are 32 bytes apart. The size is asserted first because the
    // loop indexes up to the last row.
    ASSERT_GE(back.size(), size_t(texture->getHardwareWidth()) * 2 * 4);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 8 * 4; ++x)
            ASSERT_EQ(back[size_t(y) * texture->getHardwareWidth() * 4 + x], rgba[size_t(y) * 32 + x]) << x << "," << y;
    // The frame goes back to the player only after its pixels have been uploaded.
    EXPECT_EQ(player->calls.back(), "releaseFrame");

    // A frame of another layout than the texture is not copied into it.
    player->frame = std::make_shared<zk::Pixels>(3, 2, 4);
    // A 3x2 frame does not fit the 8x2 texture, so the reader returns the texture it already had.
    EXPECT_EQ(reader.render(renderer).get(), texture.get());

    player->frame.reset();
    player->ownTexture = renderer.acquireTexture(4, 4, zk::Texture::RGBA8);
    EXPECT_EQ(reader.render(renderer).get(), player->ownTexture.get());
    reader.release();
}

// A reader whose frame is a given RGBA picture, with codec settings of its own.
class PictureReader : public zk::VideoFormatReader
{
public:
    PictureReader(uint32_t w, uint32_t h, std::vector<uint8_t> rgba)
        : VideoFormatReader("Picture"), picture(std::move(rgba)), settings(int(w), int(h), zk::FrameRate(25, 1))
    {
        width = w;
        height = h;
    }
    zk::TextureRef render(zk::Renderer& renderer) override
    {
        if (picture.empty())
            return {};
        // Kept in a member so that tests can tell whether onRender returned this very texture or
        // the output of a later pass.
        rendered = renderer.acquireTexture(width, height, zk::Texture::RGBA8);
        rendered->update(picture.data(), width, height);
        return rendered;
    }
    bool isUpsideDown() override { return upsideDown; }
    // Points into the reader itself, so it is valid only during the reader's life; a test may
    // change settings before rendering.
    const zk::VideoCodecSettings* getCodecSettings() override { return &settings; }

    std::vector<uint8_t> picture;
    zk::VideoCodecSettings settings;
    zk::TextureRef rendered;
    bool upsideDown = false;
};

class ReaderOnRenderGL : public zktest::GLContextTest
{
};

// onRender hands the frame on as rendered when nothing needs converting; straight alpha is
// premultiplied and an upside-down frame flipped by the conversion pass; a frame missing its last
// line goes through the transform at the reader's size.
TEST_F(ReaderOnRenderGL, ConversionAndTransformFinishTheFrame)
{
    zk::Renderer& renderer = *context().getRenderer();
    renderer.bindDefaultVAO();
    const uint32_t w = 8, h = 6;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            // Green tells the row and blue the column, so misplaced pixels show up. The upper
            // three rows are opaque and keep their colours when premultiplied; the lower three
            // have alpha 128 and must change.
            p[0] = uint8_t(200), p[1] = uint8_t(20 * y), p[2] = uint8_t(30 * x), p[3] = uint8_t(y < 3 ? 255 : 128);
        }
    // Copies only the visible width of each row, dropping any padding up to the hardware width, so
    // the result can be compared with the tightly packed source.
    auto pixelsOf = [&](const zk::TextureRef& texture) {
        std::vector<uint8_t> all = texture->getPixels(), rect;
        for (uint32_t y = 0; y < texture->getHeight(); ++y)
            rect.insert(rect.end(), all.begin() + std::ptrdiff_t(size_t(y) * texture->getHardwareWidth() * 4),
                        all.begin() + std::ptrdiff_t((size_t(y) * texture->getHardwareWidth() + texture->getWidth()) * 4));
        return rect;
    };

    PictureReader plain(w, h, rgba);
    zk::TextureRef out = plain.onRender(renderer);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.get(), plain.rendered.get());

    PictureReader straight(w, h, rgba);
    straight.getAlphaTypeParam()->setValue(zk::VideoFormatReader::ALPHA_STRAIGHT, zk::ValueChangeInfo());
    out = straight.onRender(renderer);
    ASSERT_TRUE(out);
    EXPECT_NE(out.get(), straight.rendered.get());
    ASSERT_EQ(out->getWidth(), w);
    std::vector<uint8_t> got = pixelsOf(out);
    for (size_t i = 0; i < got.size(); i += 4)
    {
        const int a = rgba[i + 3];
        // Red 200 at alpha 128 gives 200 * 128 / 255 = 100 in whole numbers; the tolerance of 1
        // allows for different rounding in the pass. Alpha itself must come through exactly.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[i + size_t(c)], rgba[i + size_t(c)] * a / 255, 1) << i / 4;
        EXPECT_EQ(got[i + 3], a) << i / 4;
    }

    PictureReader flipped(w, h, rgba);
    flipped.upsideDown = true;
    out = flipped.onRender(renderer);
    ASSERT_TRUE(out);
    got = pixelsOf(out);
    // Output row y must equal source row h - 1 - y, so row 0 is compared with row 5. The match is
    // exact because this reader keeps the premultiplied type and its colours are not scaled.
    for (uint32_t y = 0; y < h; ++y)
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + y * w * 4, got.begin() + (y + 1) * w * 4),
                  std::vector<uint8_t>(rgba.begin() + (h - 1 - y) * w * 4, rgba.begin() + (h - y) * w * 4))
            << "row " << y;

    PictureReader shortFrame(w, h, rgba);
    shortFrame.settings.missesLastLine = true;
    out = shortFrame.onRender(renderer);
    ASSERT_TRUE(out);
    // A different texture of the same size shows that a pass ran and kept the reader's 8x6; the
    // pixels are not compared here.
    EXPECT_NE(out.get(), shortFrame.rendered.get());
    EXPECT_EQ(out->getWidth(), w);
    EXPECT_EQ(out->getHeight(), h);
    ASSERT_NE(shortFrame.getTransformPass(), nullptr);
    // An internal step of the reader: hidden from the user and never saved.
    EXPECT_TRUE(shortFrame.getTransformPass()->getView().isHidden());
    EXPECT_FALSE(shortFrame.getTransformPass()->needsToWriteState());

    PictureReader nothing(w, h, {});
    // With an empty picture render returns no texture, and onRender must pass that on as an empty
    // reference.
    EXPECT_FALSE(nothing.onRender(renderer));
}

} // namespace
