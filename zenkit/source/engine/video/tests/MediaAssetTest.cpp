/*
 * Tests opening media files, describing their tracks and taking still pictures from them. Fixture
 * files go through Asset, from disk or memory, and ImageGenerator turns a requested time into an
 * RGBA picture plus the start time of the frame used. Decoded pictures are held against frames the
 * ffmpeg tool extracts, while applyTransform and sizeWithin are checked on small tables of
 * expected values. Tests that name a frame set both time tolerances to zero first, since otherwise
 * a neighbouring frame could be a valid answer.
 */
#include "MediaTestSupport.h"

#include "video/formats/avfoundation/media/ZKMediaAsset.h"
#include "video/formats/avfoundation/media/ZKMediaImageGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zk::avl;

// Each row opens one fixture and checks what the asset reports without decoding a picture. The
// size is 96x64 in every row, the turned one included, because naturalSize is the stored size
// before the preferred transform.
TEST(MediaAsset, TracksDescribeTheirSamples)
{
    const struct
    {
        const char* file;
        uint32_t subType;
        std::optional<int> depth;
        float rate;
        Time duration;
        bool flipped;
        bool audio;
        const char* nameHas;
    } cases[] = {
        { "prores422.mov", fourCC("apcn"), 24, 25.0f, Time::make(2, 1), false, false, "prores_ks" },
        { "prores4444.mov", fourCC("ap4h"), 32, 25.0f, Time::make(1, 1), false, false, "prores_ks" },
        { "h264.mp4", fourCC("avc1"), 24, 25.0f, Time::make(2, 1), false, false, "libx264" },
        { "mpeg4.mp4", fourCC("mp4v"), 24, 30.0f, Time::make(1, 1), false, false, "" },
        { "rotated180.mov", fourCC("apcn"), 24, 25.0f, Time::make(2, 1), true, false, "prores_ks" },
        { "prores_av.mov", fourCC("apcn"), 24, 25.0f, Time::make(2, 1), false, true, "prores_ks" },
    };
    for (const auto& c : cases)
    {
        const std::string path = mediatest::fixture(c.file);
        ASSERT_FALSE(path.empty()) << c.file;
        Error err;
        auto asset = Asset::open(path, &err);
        ASSERT_TRUE(asset) << c.file << ": " << err.toString();
        EXPECT_TRUE(asset->isReadable()) << c.file;
        EXPECT_TRUE(asset->isPlayable()) << c.file;
        EXPECT_EQ(asset->hasMediaType(MediaType::Audio), c.audio) << c.file;
        auto video = asset->tracksWithMediaType(MediaType::Video);
        ASSERT_EQ(video.size(), 1u) << c.file;
        const AssetTrack& t = video.front();
        ASSERT_EQ(t.formatDescriptions().size(), 1u);
        const FormatDescription& d = t.formatDescriptions().front();
        EXPECT_EQ(d.mediaType, MediaType::Video);
        EXPECT_EQ(d.mediaSubType, c.subType) << c.file;
        EXPECT_EQ(d.depth, c.depth) << c.file;
        ASSERT_TRUE(d.formatName) << c.file;
        EXPECT_NE(d.formatName->find(c.nameHas), std::string::npos) << c.file << ": " << *d.formatName;
        EXPECT_EQ(t.naturalSize().width, 96) << c.file;
        EXPECT_EQ(t.naturalSize().height, 64) << c.file;
        EXPECT_FLOAT_EQ(t.nominalFrameRate(), c.rate) << c.file;
        // The rate is scaled by 1000 to stay an integer: 25 frames a second gives 1000/25000,
        // which is 1/25 s.
        EXPECT_EQ(t.minFrameDuration(), Time::make(1000, int32_t(c.rate * 1000))) << c.file;
        EXPECT_EQ(t.duration(), c.duration) << c.file << ": " << t.duration().toString();
        const AffineTransform x = t.preferredTransform();
        EXPECT_EQ(x.a < 0 && x.d < 0, c.flipped) << c.file;
        // This transform sends (x, y) to (96 - x, 64 - y). A half turn alone would leave the
        // picture at negative coordinates; the translation by its width and height brings it back
        // to start at (0, 0).
        if (c.flipped)
            EXPECT_EQ(x, (AffineTransform{ -1, 0, 0, -1, 96, 64 })) << "the turned picture stays at the origin";
        else
            EXPECT_TRUE(x.isIdentity()) << c.file;
    }
}

// The same file must look alike from memory and from disk, a sound-only file must count as
// playable, and input that cannot be used must be reported through an Error.
TEST(MediaAsset, MemoryFilesAudioOnlyAndDamagedInput)
{
    const std::string path = mediatest::fixture("prores422.mov");
    auto bytes = std::make_shared<const std::vector<uint8_t>>(mediatest::readFile(path));
    auto fromMemory = Asset::openMemory(bytes);
    auto fromFile = Asset::open(path);
    ASSERT_TRUE(fromMemory && fromFile);
    // Equal track counts are asserted before the first track is indexed below.
    ASSERT_EQ(fromMemory->tracks().size(), fromFile->tracks().size());
    EXPECT_EQ(fromMemory->duration(), fromFile->duration());
    EXPECT_EQ(fromMemory->tracks()[0].formatDescriptions()[0].mediaSubType, fourCC("apcn"));

    auto audio = Asset::open(mediatest::fixture("audio.m4a"));
    ASSERT_TRUE(audio);
    EXPECT_TRUE(audio->isReadable());
    EXPECT_TRUE(audio->isPlayable());
    EXPECT_FALSE(audio->hasMediaType(MediaType::Video));
    EXPECT_TRUE(audio->hasMediaType(MediaType::Audio));

    Error err;
    EXPECT_FALSE(Asset::open(mediatest::scratch().file("nothing-here.mov"), &err));
    EXPECT_EQ(err.code, Error::FileNotFound);

    // Damaged copies: never a crash, a clear state instead.
    const struct
    {
        const char* name;
        // How many leading bytes of the good file the copy keeps.
        size_t keep;
        // Where scrambling starts; 0 means the bytes are left as they are.
        size_t flipFrom;
    } damages[] = { { "empty", 0, 0 }, { "first 100 bytes", 100, 0 }, { "half", bytes->size() / 2, 0 },
                    { "scrambled header", bytes->size(), 8 } };
    for (const auto& d : damages)
    {
        auto copy = std::make_shared<std::vector<uint8_t>>(bytes->begin(), bytes->begin() + ptrdiff_t(d.keep));
        // Flips bits in up to 64 bytes, here offsets 8 to 71, and stops early at the end of a
        // shorter copy.
        if (d.flipFrom)
            for (size_t i = d.flipFrom; i < copy->size() && i < d.flipFrom + 64; ++i)
                (*copy)[i] ^= 0x5a;
        // Damaged content still gives an asset object. The damage shows in isReadable and
        // loadError, so a caller has to ask instead of relying on a null result.
        auto a = Asset::openMemory(copy);
        ASSERT_TRUE(a) << d.name;
        if (!a->isReadable())
        {
            EXPECT_TRUE(a->loadError()) << d.name;
        }
        // A picture is requested even from an unreadable asset. Either outcome is accepted, since
        // a damaged file may still decode in part, but a missing picture must come with an error.
        ImageGenerator g(a);
        Error e;
        auto picture = g.copyImageAtTime(Time::zero(), nullptr, &e);
        if (!picture)
        {
            EXPECT_TRUE(e) << d.name;
        }
    }
}

TEST(MediaImageGenerator, PicturesMatchTheFfmpegToolAndTurn)
{
    const std::string path = mediatest::fixture("prores422.mov");
    auto asset = Asset::open(path);
    ASSERT_TRUE(asset);
    ImageGenerator g(asset);
    // Zero tolerance on both sides pins the answer to the frame on show at the requested time.
    g.setRequestedTimeToleranceBefore(Time::zero());
    g.setRequestedTimeToleranceAfter(Time::zero());
    const struct
    {
        // A time shows the frame that began at or before it: 1/10 s is 2.5 frames at 25 a second,
        // so frame 2, and 1.039 s is 25.975, so still frame 25. A time of 30 s lies past the 2 s
        // file and gives its last frame, 49.
        Time at;
        int frame;
    } cases[] = { { Time::zero(), 0 }, { Time::make(1, 10), 2 }, { Time::make(1000, 1000), 25 },
                  { Time::make(1039, 1000), 25 }, { Time::make(30, 1), 49 } };
    for (const auto& c : cases)
    {
        Time actual;
        Error err;
        auto pic = g.copyImageAtTime(c.at, &actual, &err);
        ASSERT_TRUE(pic) << c.at.toString() << ": " << err.toString();
        EXPECT_EQ(pic->pixelFormat(), PixelFormat::RGBA32);
        EXPECT_EQ(actual, Time::make(c.frame, 25)) << c.at.toString();
        const auto want = mediatest::ffmpegFrame(path, c.frame, 96, 64);
        ASSERT_FALSE(want.empty());
        // A difference of 2 out of 255 per channel is let through, room for rounding in the colour
        // conversion.
        EXPECT_LE(mediatest::maxDifference(mediatest::toRGBA(*pic), want), 2) << c.at.toString();
    }

    // 180 degrees: the turned picture is the stored one read backwards.
    auto rotated = Asset::open(mediatest::fixture("rotated180.mov"));
    // Two generators on one asset, alike except for the transform, so their pictures can differ
    // only by the turn.
    ImageGenerator plain(rotated), turned(rotated);
    turned.setAppliesPreferredTrackTransform(true);
    auto a = plain.copyImageAtTime(Time::make(1, 1)), b = turned.copyImageAtTime(Time::make(1, 1));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->width(), 96);
    const auto pa = mediatest::toRGBA(*a), pb = mediatest::toRGBA(*b);
    const size_t n = size_t(96) * 64;
    int worst = 0;
    // Pixel i of the stored picture must be pixel n - 1 - i of the turned one: with 6144 pixels,
    // the first matches number 6143. The channels inside a pixel keep their order. A half turn
    // only moves pixels, hence the exact 0 expected below.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(pa[i * 4 + c]) - int(pb[(n - 1 - i) * 4 + c])));
    EXPECT_EQ(worst, 0);

    // No video: a clear error.
    ImageGenerator none(Asset::open(mediatest::fixture("audio.m4a")));
    Error err;
    EXPECT_FALSE(none.copyImageAtTime(Time::zero(), nullptr, &err));
    EXPECT_EQ(err.code, Error::NoVideoTrack);
}

TEST(MediaImageGenerator, QuarterTurnsAndMirrors)
{
    // A 3x2 picture with distinct pixels through each axis-aligned transform, against a direct
    // mapping of pixel centres.
    auto src = PixelBuffer::create(3, 2, PixelFormat::RGBA32);
    // The first byte of each pixel is made its label, 10 * y + x, so the rows read 0 1 2 and 10 11
    // 12. Rows are stepped by bytesPerRow, as a row may be padded beyond its 12 bytes of pixels.
    src->lockBaseAddress();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            src->baseAddress()[size_t(y) * src->bytesPerRow() + size_t(x) * 4] = uint8_t(10 * y + x);
    src->unlockBaseAddress();
    const struct
    {
        const char* name;
        // The fields a, b, c, d, tx, ty map x to a*x + c*y + tx and y to b*x + d*y + ty. In the
        // clockwise row, pixel 10 has its centre at (0.5, 1.5), which goes to (2 - 1.5, 0.5), the
        // first output pixel. The translation is what keeps the result's corner at the origin.
        AffineTransform t;
        int w, h;
        uint8_t expect[6]; // output rows, first byte of each pixel
    } cases[] = {
        { "90 clockwise", { 0, 1, -1, 0, 2, 0 }, 2, 3, { 10, 0, 11, 1, 12, 2 } },
        { "90 anticlockwise", { 0, -1, 1, 0, 0, 3 }, 2, 3, { 2, 12, 1, 11, 0, 10 } },
        { "180", { -1, 0, 0, -1, 3, 2 }, 3, 2, { 12, 11, 10, 2, 1, 0 } },
        { "mirror", { -1, 0, 0, 1, 3, 0 }, 3, 2, { 2, 1, 0, 12, 11, 10 } },
    };
    for (const auto& c : cases)
    {
        auto out = applyTransform(*src, c.t);
        ASSERT_TRUE(out) << c.name;
        ASSERT_EQ(out->width(), c.w) << c.name;
        ASSERT_EQ(out->height(), c.h) << c.name;
        out->lockBaseAddress();
        // The index runs over the output row by row: with a width of 2, i = 3 is row 1, column 1.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out->baseAddress()[size_t(i / c.w) * out->bytesPerRow() + size_t(i % c.w) * 4], c.expect[i])
                << c.name << " pixel " << i;
        out->unlockBaseAddress();
    }
    // A turn of 45 degrees does not map pixels onto pixels, so it is refused with a null result.
    EXPECT_FALSE(applyTransform(*src, AffineTransform{ 0.7, 0.7, -0.7, 0.7, 0, 0 }));
}

// A maximum size scales the picture within it as the ffmpeg tool's scale filter does, from the
// decoder's format in one pass; the bound is on the turned picture when the transform applies (a
// quarter turn anticlockwise for the file's rotate=90, as the ffmpeg tool turns it).
TEST(MediaImageGenerator, MaximumSizeFitsThePictureAsTheFfmpegToolScalesIt)
{
    const struct
    {
        const char* file;
        bool turn;
        // Zero leaves a side unbounded, and the proportions are kept: 50x50 gives 50 by 33, as 50
        // * 64 / 96 is 33.3. A bound larger than the picture never enlarges it. For the turned
        // file the bound meets 64x96, so a height of 24 gives a width of 16.
        Size maximum;
        int width, height; // of the picture handed out
    } cases[] = {
        { "prores422.mov", false, { 0, 0 }, 96, 64 },
        { "prores422.mov", false, { 48, 0 }, 48, 32 },
        { "prores422.mov", false, { 0, 20 }, 30, 20 },
        { "prores422.mov", false, { 50, 50 }, 50, 33 },
        { "prores422.mov", false, { 95, 64 }, 95, 63 },
        { "prores422.mov", false, { 1000, 1000 }, 96, 64 },
        { "mpeg4.mp4", false, { 24, 24 }, 24, 16 },
        { "rotated90.mov", true, { 0, 0 }, 64, 96 },
        { "rotated90.mov", true, { 32, 0 }, 32, 48 },
        { "rotated90.mov", true, { 1000, 24 }, 16, 24 },
    };
    for (const auto& c : cases)
    {
        const std::string path = mediatest::fixture(c.file);
        ASSERT_FALSE(path.empty()) << c.file;
        ImageGenerator g(Asset::open(path));
        g.setAppliesPreferredTrackTransform(c.turn);
        g.setRequestedTimeToleranceBefore(Time::zero());
        g.setRequestedTimeToleranceAfter(Time::zero());
        g.setMaximumSize(c.maximum);
        Time actual;
        Error err;
        auto picture = g.copyImageAtTime(Time::make(1, 10), &actual, &err);
        const std::string label = std::string(c.file) + " within " + std::to_string(int(c.maximum.width)) + "x" +
                                  std::to_string(int(c.maximum.height));
        ASSERT_TRUE(picture) << label << ": " << err.toString();
        EXPECT_EQ(picture->width(), c.width) << label;
        EXPECT_EQ(picture->height(), c.height) << label;
        EXPECT_EQ(picture->pixelFormat(), PixelFormat::RGBA32) << label;
        // The frame shown at 0.1 s, by its own start.
        const double rate = std::string(c.file) == "mpeg4.mp4" ? 30.0 : 25.0;
        // actual is the start of the frame used, not the 0.1 s asked for. At 25 frames a second it
        // is 0.08 s, frame 2; at 30 it is 0.1 s, frame 3. Rounding absorbs the small error of the
        // division in seconds.
        const int frame = int(std::lround(actual.seconds() * rate));
        EXPECT_EQ(frame, int(std::floor(0.1 * rate))) << label;
        // The reference is made at the expected size and with the same turn, so the comparison
        // needs pictures of that very size; the width and height checks above do not stop the
        // test.
        const auto want = mediatest::ffmpegScaledFrame(path, frame, c.width, c.height, c.turn);
        ASSERT_FALSE(want.empty()) << label;
        const double db = mediatest::psnr(mediatest::toRGBA(*picture), want);
        // The same scaler with the same taps: equal but for rounding.
        EXPECT_GE(db, 45.0) << label << ", frame " << frame;
        // Keeps the measured value in the test report, so that a slow drift towards the limit can
        // be seen while the test still passes.
        RecordProperty(label, std::to_string(db));
    }
}

// Works on numbers alone, including sizes that no fixture has.
TEST(MediaImageGenerator, SizesWithinABound)
{
    const struct
    {
        int width, height;
        // The tighter side decides and the other is rounded: 350 wide needs 196.875 rows, which
        // fits 197 as 350x197, but a bound of 196 makes height decide, and 348.4 becomes 348. A
        // side never falls below 1 unless the picture itself is empty, which gives 0x0. A negative
        // bound counts as none, so { -5, 100 } gives 178x100.
        Size maximum;
        double w, h;
    } cases[] = {
        { 1920, 1080, { 350, 197 }, 350, 197 }, { 1920, 1080, { 350, 196 }, 348, 196 },
        { 1080, 1920, { 350, 623 }, 350, 622 }, { 1920, 1080, { 0, 0 }, 1920, 1080 },
        { 1920, 1080, { 4000, 0 }, 1920, 1080 }, { 3000, 2, { 100, 100 }, 100, 1 },
        { 2, 3000, { 0.4, 0.4 }, 1, 1 },        { 0, 1080, { 10, 10 }, 0, 0 },
        { 1920, 1080, { -5, 100 }, 178, 100 },
    };
    for (const auto& c : cases)
    {
        const Size s = sizeWithin(c.width, c.height, c.maximum);
        EXPECT_EQ(s.width, c.w) << c.width << "x" << c.height << " within " << c.maximum.width << "x"
                                << c.maximum.height;
        EXPECT_EQ(s.height, c.h) << c.width << "x" << c.height << " within " << c.maximum.width << "x"
                                 << c.maximum.height;
    }
}
