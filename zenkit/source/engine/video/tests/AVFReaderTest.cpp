// The AVFoundation-shaped format and readers over the media layer, on movies the ffmpeg tool makes
// at test time: stream properties, frame timing, frames rendered into rectangle textures on
// llvmpipe and read back, thumbnails, refusals and seek timing.

#include "MediaTestSupport.h"

#include "animation/behaviour/ZKPositions.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKCVOpenGLTextureCache.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/avfoundation/ZKAVFSelfTimedVideoFormatReader.h"
#include "video/formats/avfoundation/ZKAVFVideoFormat.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReader.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReaderInternal.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using zk::avl::fourCC;

namespace {

// Opens the file through the format and hands the reader to the caller, who owns it; null when the
// format refuses the file. The format is a local and is gone by the time the reader is used.
std::unique_ptr<zk::VideoFormatReader> openReader(const std::string& path, zk::VideoFormatReader::Purpose purpose)
{
    zk::AVFVideoFormat format;
    return std::unique_ptr<zk::VideoFormatReader>(format.createReaderFor(zk::File(path), purpose, false));
}

// Level 0 of a rectangle texture as RGBA bytes.
std::vector<uint8_t> readRectangle(const zk::Texture& texture)
{
    // Widened to size_t before multiplying, so the byte count is not computed in the narrower type
    // of the texture's dimensions.
    std::vector<uint8_t> rgba(size_t(texture.getWidth()) * size_t(texture.getHeight()) * 4);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture.getGLName());
    // Rows are written without padding, which is the layout the ffmpeg tool's frames are compared
    // in.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return rgba;
}

// Copies the picture row by row, because rows lie getStride() bytes apart and any padding between
// them would shift the comparison. It takes four bytes for each pixel.
std::vector<uint8_t> pixelsOf(const zk::Pixels& p)
{
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < p.getHeight(); ++y)
        rgba.insert(rgba.end(), p.getData() + y * p.getStride(), p.getData() + y * p.getStride() + p.getWidth() * 4);
    return rgba;
}

} // namespace

// What the format reads from each kind of file, through both reader kinds.
TEST(AVFVideoFormat, StreamPropertiesOfEachKindOfFile)
{
    // One row for each kind of file. A FourCC of 0 means the reader reports no code for that
    // codec, and an empty nameHas accepts any codec name, since finding an empty string succeeds
    // at position 0.
    const struct
    {
        const char* file;
        uint32_t fourCC;
        int bytesPerPixel;
        bool alpha;
        bool flipped;
        int width;
        const char* nameHas; // in the description's format name
    } cases[] = {
        { "prores422.mov", fourCC("apcn"), 3, false, false, 96, "prores_ks" },
        { "prores4444.mov", fourCC("ap4h"), 4, true, false, 96, "prores_ks" },
        { "h264.mp4", fourCC("h264"), 3, false, false, 96, "" },
        { "mpeg4.mp4", fourCC("MP42"), 3, false, false, 96, "" },
        { "png.mov", 0, 3, false, false, 64, "" },
        { "rotated180.mov", fourCC("apcn"), 3, false, true, 96, "prores_ks" },
    };
    for (const auto& c : cases)
    {
        const std::string path = mediatest::fixture(c.file);
        ASSERT_FALSE(path.empty()) << c.file;
        // Opened directly, beside the format, because the FourCC and codec name are read from this
        // object and then compared with what the readers report.
        zk::ReaderInternal internal;
        ASSERT_TRUE(internal.openFile(zk::File(path))) << c.file;
        EXPECT_EQ(internal.getCodecFourCC(), c.fourCC) << c.file;

        auto reader = openReader(path, zk::VideoFormatReader::Purpose::Processing);
        ASSERT_TRUE(reader) << c.file;
        EXPECT_TRUE(dynamic_cast<zk::AVFVideoFormatReader*>(reader.get())) << c.file;
        EXPECT_EQ(reader->getFormatName(), "AV Foundation video file");
        EXPECT_EQ(reader->getBitDepth(), c.bytesPerPixel) << c.file;
        EXPECT_EQ(reader->getHasAlpha(), c.alpha) << c.file;
        // A file without alpha is reported as premultiplied; only one with alpha is straight.
        EXPECT_EQ(reader->getAlphaType(), c.alpha ? zk::VideoFormatReader::ALPHA_STRAIGHT
                                                  : zk::VideoFormatReader::ALPHA_PREMULTIPLIED)
            << c.file;
        // A rotation by 180 degrees flips both axes, so one expected value serves for both
        // questions.
        EXPECT_EQ(reader->isUpsideDown(), c.flipped) << c.file;
        EXPECT_EQ(reader->isRightSideLeft(), c.flipped) << c.file;
        EXPECT_TRUE(reader->texturesAreRectangular());
        EXPECT_EQ(reader->getTextureWidth(), c.width) << c.file;

        // The purpose picks the class: Processing gives the frame-by-frame reader above, Playback
        // the self-timed one, which makes no claim to sample accuracy.
        auto playback = openReader(path, zk::VideoFormatReader::Purpose::Playback);
        ASSERT_TRUE(playback) << c.file;
        auto* selfTimed = dynamic_cast<zk::AVFSelfTimedVideoFormatReader*>(playback.get());
        ASSERT_TRUE(selfTimed) << c.file;
        EXPECT_FALSE(selfTimed->isSampleAccurate());
        EXPECT_EQ(selfTimed->getFormatName(), "Media Foundation file");
        EXPECT_EQ(reader->getCodecName(), internal.getCodecName()) << c.file;
        EXPECT_NE(reader->getCodecName().find(c.nameHas), std::string::npos) << c.file << ": " << reader->getCodecName();
        // The self-timed reader puts a prefix before the name it has from the file; the FourCC
        // table tested below is not what names it here.
        EXPECT_EQ(selfTimed->getCodecName(), "AVF " + reader->getCodecName()) << c.file;
        EXPECT_EQ(selfTimed->getHasAlpha(), c.alpha) << c.file;
        EXPECT_EQ(selfTimed->getTotalFrames(), reader->getTotalFrames()) << c.file;
        EXPECT_EQ(selfTimed->getDuration(), reader->getDuration()) << c.file;
    }
}

// Without a name from the file the self-timed reader names the codec by its FourCC.
TEST(AVFVideoFormat, CodecNamesForFourCCs)
{
    // Two answers mean there is no proper name: "Unknown" for the code 0000, and an empty string
    // for codes such as ap4h and avc1.
    const std::pair<const char*, const char*> names[] = {
        { "apcn", "PRORES SD" }, { "apch", "PRORES HQ" }, { "h264", "h264" }, { "MP42", "MPEG-4 2" },
        { "0000", "Unknown" },   { "ap4h", "" },          { "avc1", "" },
    };
    for (const auto& [fourCC, name] : names)
        EXPECT_EQ(zk::SelfTimedVideoFormatReader::codecNameForFourCC(zk::CodecFourCC::fromString(fourCC)), name)
            << fourCC;
}

TEST(AVFVideoFormat, RefusesFilesWithoutPlayableVideo)
{
    mediatest::TempDir dir;
    const std::string garbage = dir.file("garbage.mov");
    // The temporary stream is destroyed at the end of the statement, so the bytes are in the file
    // before anything opens it.
    std::ofstream(garbage) << std::string(4096, 'x');
    const std::string truncated = dir.file("truncated.mov");
    {
        const auto bytes = mediatest::readFile(mediatest::fixture("prores422.mov"));
        // Guards the write below, which reads 200 bytes straight from the vector's memory.
        ASSERT_GT(bytes.size(), 200u);
        std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 200);
    }
    // Four ways to have no playable video: sound only, bytes that are no movie, a movie cut off
    // after 200 bytes, and a file that does not exist. Each is refused for all three purposes.
    for (const std::string& path : { mediatest::fixture("audio.m4a"), garbage, truncated, dir.file("missing.mov") })
    {
        bool audio = true;
        EXPECT_FALSE(zk::ReaderInternal::canPlaybackAsset(zk::File(path), audio)) << path;
        for (auto purpose : { zk::VideoFormatReader::Purpose::Processing, zk::VideoFormatReader::Purpose::Playback,
                              zk::VideoFormatReader::Purpose::Thumbnail })
            EXPECT_FALSE(openReader(path, purpose)) << path;
    }
    // Starts as false, so the true expected below can only have been set by the call.
    bool audio = false;
    EXPECT_TRUE(zk::ReaderInternal::canPlaybackAsset(zk::File(mediatest::fixture("prores_av.mov")), audio));
    EXPECT_TRUE(audio);
}

// A reader opened for its thumbnail keeps no player: no thread decodes ahead while it lives,
// and nothing is read frame by frame; it describes the file as the frame-by-frame reader does and
// makes its thumbnail at the size asked for, as the ffmpeg tool scales the frame at 5 %.
TEST(AVFVideoFormat, ThumbnailReadersKeepNoPlayer)
{
    // Linux lists each thread of the process as one entry of this directory, so counting the
    // entries counts the threads.
    const auto threads = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++n;
        return n;
    };
    // The pictures are 96 x 64 and keep their shape. A box of 48 x 48 halves them to 48 x 32; a
    // width of 0 sets no limit, so height 16 gives 24 x 16; a box of 200 x 200 does not enlarge
    // them.
    const struct
    {
        const char* file;
        double rate;
        uint16_t maxWidth, maxHeight;
        int width, height;
    } cases[] = {
        { "prores422.mov", 25, 48, 48, 48, 32 },
        { "h264.mp4", 25, 0, 16, 24, 16 },
        { "mpeg4.mp4", 30, 200, 200, 96, 64 },
    };
    for (const auto& c : cases)
    {
        const std::string path = mediatest::fixture(c.file);
        ASSERT_FALSE(path.empty()) << c.file;
        auto processing = openReader(path, zk::VideoFormatReader::Purpose::Processing);
        ASSERT_TRUE(processing) << c.file;

        // Counted after the processing reader is open, so any threads of that reader are in both
        // numbers and only the thumbnail reader can make a difference.
        const size_t before = threads();
        auto reader = openReader(path, zk::VideoFormatReader::Purpose::Thumbnail);
        ASSERT_TRUE(reader) << c.file;
        EXPECT_EQ(threads(), before) << c.file << ": a thread was started for a thumbnail";
        EXPECT_EQ(reader->getDuration(), processing->getDuration()) << c.file;
        EXPECT_EQ(reader->getTotalFrames(), processing->getTotalFrames()) << c.file;
        EXPECT_EQ(reader->getOriginalWidth(), processing->getOriginalWidth()) << c.file;
        EXPECT_EQ(reader->getOriginalHeight(), processing->getOriginalHeight()) << c.file;
        EXPECT_EQ(reader->getCodecName(), processing->getCodecName()) << c.file;
        EXPECT_TRUE(reader->hasCustomThumbnail()) << c.file;

        // Made without calling init first: a thumbnail reader has to deliver its picture straight
        // after opening.
        std::shared_ptr<zk::Pixels> thumbnail = reader->getCustomThumbnailWithin(c.maxWidth, c.maxHeight);
        ASSERT_TRUE(thumbnail) << c.file;
        EXPECT_EQ(threads(), before) << c.file << ": the thumbnail left a thread behind";
        ASSERT_EQ(int(thumbnail->getWidth()), c.width) << c.file;
        ASSERT_EQ(int(thumbnail->getHeight()), c.height) << c.file;
        // Rounded down to a whole frame: a file of 2 s at 25 fps would give 2.5, so frame 2. The
        // rate comes from the table, the length from the other reader.
        const int frame = int(std::floor(processing->getDuration() / 1000.0 * 0.05 * c.rate));
        const auto want = mediatest::ffmpegScaledFrame(path, frame, c.width, c.height);
        // Two scalers need not agree on each pixel, so the average error is limited instead of the
        // largest one; 45 dB on 8-bit values is a root-mean-square error of about 1.4.
        EXPECT_GE(mediatest::psnr(pixelsOf(*thumbnail), want), 45.0) << c.file << ", frame " << frame;
        // With no player behind it, the reader has to refuse frame reads even after it has made
        // its thumbnail.
        EXPECT_FALSE(reader->readFrame(zk::Positions::fromPhase(0.5))) << c.file;
    }
}

// Seven seeks of 10 ms and one of 80 ms: the mean of the last seven is 20 ms.
TEST(AVFVideoFormat, AverageSeekTimeKeepsTheLatestSeven)
{
    // No file is opened: seekStart and seekEnd are called by hand, and each duration is exactly
    // how far the clock moves between them.
    auto clock = std::make_shared<zk::avl::ManualClock>(5000000000);
    zk::ReaderInternal internal(clock);
    const int durations[] = { 10, 10, 10, 10, 10, 10, 10, 80 };
    for (int ms : durations)
    {
        internal.seekStart();
        EXPECT_TRUE(internal.isSeeking());
        clock->advanceMilliseconds(ms);
        internal.seekEnd();
        EXPECT_FALSE(internal.isSeeking());
    }
    // The first 10 has dropped out: (6 x 10 + 80) / 7 = 20. A mean over all eight would be 18.75,
    // so the value shows the size of the window.
    EXPECT_DOUBLE_EQ(internal.getAverageSeekTime(), 20.0);
}

// Adds nothing to its base; it gives the rendering tests below a GL context, which the
// AVFVideoFormat tests above do without.
class AVFReaderGL : public zktest::GLContextTest
{
};

// A 10 s, 25 fps ProRes 422 file read frame by frame into textures.
TEST_F(AVFReaderGL, FramesByPhaseRenderTheFfmpegToolsPictures)
{
    const std::string path = mediatest::fixture("prores422_10s.mov");
    ASSERT_FALSE(path.empty());
    auto reader = openReader(path, zk::VideoFormatReader::Purpose::Processing);
    ASSERT_TRUE(reader);
    auto* avf = dynamic_cast<zk::AVFVideoFormatReader*>(reader.get());
    ASSERT_TRUE(avf);
    EXPECT_DOUBLE_EQ(reader->getDuration(), 10000.0);
    EXPECT_DOUBLE_EQ(reader->getMsecPerFrame(), 40.0);
    EXPECT_EQ(reader->getTotalFrames(), 250);
    ASSERT_TRUE(reader->init(0, 0));
    EXPECT_TRUE(zk::CVOpenGLTextureCache::getInstance().getCache());
    zk::Renderer& renderer = *context().getRenderer();

    // Phase x 250, rounded down, is the frame: 0.5039 gives 125.975 and stays on 125, while 0.504
    // gives 126. The steps run in order, each judged against the frame before it, and they also go
    // backwards and to the last frame, 249.
    const struct
    {
        double phase;
        int64_t frame;
        bool read; // a new frame (a seek) is due
    } steps[] = {
        { 0.5, 125, true },     { 0.5, 125, false },   { 0.5039, 125, false }, { 0.504, 126, true },
        { 0.0, 0, true },       { 0.996, 249, true },  { 0.1, 25, true },
    };
    for (const auto& s : steps)
    {
        const uint64_t seeksBefore = avf->getInternal().getSeekCount();
        EXPECT_EQ(reader->readFrame(zk::Positions::fromPhase(s.phase)), s.read) << s.phase;
        // Asking again for the current frame must cost no seek, and a new frame exactly one.
        EXPECT_EQ(avf->getInternal().getSeekCount() - seeksBefore, s.read ? 1u : 0u) << s.phase;
        EXPECT_EQ(reader->getCurrentFrame(), s.frame) << s.phase;
        if (!s.read)
            continue;
        zk::TextureRef texture = reader->render(renderer);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getTarget(), uint32_t(GL_TEXTURE_RECTANGLE));
        ASSERT_EQ(texture->getWidth(), 64u);
        ASSERT_EQ(texture->getHeight(), 48u);
        const auto want = mediatest::ffmpegFrame(path, int(s.frame), 64, 48);
        // An empty picture would mean the ffmpeg tool gave nothing to compare with, so the test
        // stops here and does not go on to measure a difference.
        ASSERT_FALSE(want.empty());
        EXPECT_LE(mediatest::maxDifference(readRectangle(*texture), want), 2) << "frame " << s.frame;
    }

    // The thumbnail is the frame at 5 % of the length (0.5 s: frame 12).
    std::shared_ptr<zk::Pixels> thumbnail = reader->getCustomThumbnail();
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->getWidth(), 64u);
    ASSERT_EQ(thumbnail->getHeight(), 48u);
    // 0.5 s x 25 fps is 12.5, rounded down to 12. The reader itself stands on frame 25 by now, so
    // the thumbnail does not follow the reading position.
    EXPECT_LE(mediatest::maxDifference(pixelsOf(*thumbnail), mediatest::ffmpegFrame(path, 12, 64, 48)), 2);

    reader->release();
    // After release there is no current frame, which is reported as -1.
    EXPECT_EQ(reader->getCurrentFrame(), -1);
}

// With alpha the texture holds straight alpha as the file stores it.
TEST_F(AVFReaderGL, AlphaReachesTheTextureStraight)
{
    const std::string path = mediatest::fixture("prores4444.mov");
    auto reader = openReader(path, zk::VideoFormatReader::Purpose::Processing);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->init(0, 0));
    ASSERT_TRUE(reader->readFrame(zk::Positions::fromPhase(0.4)));
    zk::TextureRef texture = reader->render(*context().getRenderer());
    ASSERT_TRUE(texture);
    // The frame number is taken from the reader, so the comparison does not depend on how many
    // frames the fixture has.
    const auto want = mediatest::ffmpegFrame(path, int(reader->getCurrentFrame()), 96, 64);
    // Premultiplied colours would be darker wherever alpha is below 255, and a limit of 2 leaves
    // room for little more than rounding.
    EXPECT_LE(mediatest::maxDifference(readRectangle(*texture), want), 2);
    reader->release();
}
