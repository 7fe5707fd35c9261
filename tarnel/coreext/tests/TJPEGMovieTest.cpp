/*
 * Takes Photo JPEG movies through the whole chain, writing with the TurboJPEG codec and playing
 * through the FFmpeg reader. Written movies are judged by ffprobe and ffmpeg. Played frames are
 * rendered to a texture, read back by frame(), and compared with djpeg's decode of the same JPEG
 * data, which djpegFrames() copies out of the movie. The seams must be in place before a movie is
 * opened, since they route the stream to this codec. Two failure cases are covered too: a
 * compressor without a buffer size and frames whose layout changes midway.
 */
#include "tarnel/coreext/tests/TJPEGTestSupport.h"

#include "animation/behaviour/ZKPositions.h"
#include "core/tasks/ZKTask.h"
#include "tarnel/coreext/ZKCompressorTJPEG.h"
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/tests/ReaderRootTest.h"
#include "video/tests/VideoWriterTestSupport.h"

#include <gtest/gtest.h>

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>) && defined(ZK_SANITIZER_BUILD)
#include <sanitizer/allocator_interface.h>
// Without this macro the size limit on allocations is left out, while the failed write is still
// tested.
#define ZK_HAVE_MALLOC_HOOKS 1
#endif
#endif

#include <atomic>
#include <memory>

namespace {

namespace zt = zk::testing;

// For results that are kept, apart from the scratch directories. An existing directory is no
// error, so repeated calls and runs share it.
std::filesystem::path outputDir()
{
    const std::filesystem::path dir = std::filesystem::path(ZK_TEST_OUTPUT_DIR) / "coreext";
    std::filesystem::create_directories(dir);
    return dir;
}

// The reader root with the application's seams: the FFmpeg reader gives "jpeg" streams to the
// TurboJPEG codec.
class TJPEGMovieTest : public zktest::ReaderRootTest
{
protected:
    // Same nesting as the tear-down in reverse: seams, root, tests, root, seams.
    static void SetUpTestSuite()
    {
        zk::installCoreExtSeams();
        ReaderRootTest::SetUpTestSuite();
    }

    static void TearDownTestSuite()
    {
        ReaderRootTest::TearDownTestSuite();
        zk::removeCoreExtSeams();
    }

    std::unique_ptr<zk::VideoFormatReaderFFMPEG> open(const std::string& path)
    {
        auto reader = std::unique_ptr<zk::VideoFormatReaderFFMPEG>(
            zk::VideoFormatReaderFFMPEG::create(format, zk::File(path)));
        // A reader that was created but cannot be initialised is dropped, so callers have one null
        // check for both failures.
        if (reader && !reader->init(0, 0))
            reader.reset();
        return reader;
    }

    // Frame n alone, RGBA rows of the picture; empty without a texture.
    std::vector<uint8_t> frame(zk::VideoFormatReaderFFMPEG& reader, int64_t n)
    {
        // Aims at the middle of the frame: frame 2 of 3 gives 2.5 / 3, about 0.833. Half a frame
        // of room on either side keeps rounding from picking a neighbour.
        zk::Positions positions = zk::Positions::fromPhase((double(n) + 0.5) / double(reader.getTotalFrames()));
        positions[0].flags = 0x1;
        EXPECT_TRUE(reader.readFrame(positions));
        zk::TextureRef texture = reader.render(renderer());
        recycle();
        if (!texture)
            return {};
        const std::vector<uint8_t> all = texture->getPixels();
        std::vector<uint8_t> rows;
        // Texture rows can be longer than the picture, so the source advances by the hardware
        // width and copies just the picture's part. A 322-pixel picture gives 1288 bytes a row
        // whatever the hardware width is.
        for (uint64_t y = 0; y < texture->getHeight(); ++y)
        {
            const auto row = all.begin() + std::ptrdiff_t(y * texture->getHardwareWidth() * 4);
            rows.insert(rows.end(), row, row + std::ptrdiff_t(texture->getWidth() * 4));
        }
        return rows;
    }

    // The movie's frames as JPEG files, taken out unchanged, and djpeg's decode of each.
    std::vector<std::vector<uint8_t>> djpegFrames(const std::string& movie, const std::filesystem::path& dir, int& width,
                                                  int& height)
    {
        // Emptied first because the loop below finds frames by their existence: a file left by a
        // longer movie would be taken for one more frame.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::vector<std::vector<uint8_t>> frames;
        // Stream copy keeps each JPEG byte for byte, so djpeg and the reader decode the same data.
        // A failed ffmpeg gives an empty list, which the callers' count check catches.
        if (!zt::succeeds(zt::command(std::string("ffmpeg"), zt::words("-v error -i"), movie,
                                      zt::words("-c copy -f image2"), (dir / "f%03d.jpg").string())))
            return frames;
        // ffmpeg numbers its images from 1; the first missing number ends the list.
        for (int i = 1;; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.jpg", i);
            if (!std::filesystem::exists(dir / name))
                break;
            const zt::ProcessResult ppm =
                zt::run(zt::command(zt::words("djpeg -ppm"), (dir / name).string()), zt::Output::Capture);
            // Each frame overwrites width and height, so the caller is left with the size of the
            // last one.
            frames.push_back(zktest::readPPM(std::vector<uint8_t>(ppm.output.begin(), ppm.output.end()), width, height));
        }
        return frames;
    }

    // A movie of the given frames through the FFmpeg writer with the TurboJPEG codec; false when
    // a step failed.
    static bool writeOurs(const std::string& path, unsigned width, unsigned height, unsigned frames,
                          std::vector<std::vector<uint8_t>>* sources = nullptr)
    {
        // The settings keep its address, so it is declared first and destroyed after the settings
        // and the writer.
        zk::VideoCodecInfoTJPEG info;
        zk::VideoCodecSettings settings(int(width), int(height), zk::FrameRate(25, 1), &info);
        zk::File file(path);
        // Removes an earlier run's movie, so that it cannot pass for the result of a write that
        // failed.
        std::filesystem::remove(path);
        zk::VideoFormatManager manager;
        std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 0, 0, 0));
        if (!writer)
            return false;
        for (unsigned i = 0; i < frames; ++i)
        {
            // Each frame index gives its own image, in 4-byte pixels with unpadded rows: 1284
            // bytes for a width of 321.
            std::vector<uint8_t> image = writertest::makeFrame(width, height, 4, i);
            if (!writer->writeVideo(i, width, height, 4, width * 4, image.data()))
                return false;
            // Moved away only after writeVideo has returned, since the writer is given a pointer
            // into this image.
            if (sources)
                sources->push_back(std::move(image));
        }
        // The file counts as written only if the final flush succeeds as well.
        return writer->flush(true);
    }

    // A fixture member, so it outlives the readers that open() creates with it.
    zk::VideoFormatFFMPEG format{ false };
};

// The largest difference of any colour channel between RGBA and RGB pixels; 256 for other sizes.
int largestDifference(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& rgb)
{
    // 256 lies above any real channel difference, so a size mismatch fails every upper limit. It
    // would satisfy a lower limit, so such a check needs the sizes compared first.
    if (rgba.size() / 4 != rgb.size() / 3 || rgb.empty())
        return 256;
    int largest = 0;
    for (size_t i = 0; i < rgb.size() / 3; ++i)
        for (size_t c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int(rgba[i * 4 + c]) - int(rgb[i * 3 + c])));
    return largest;
}

// Checks our own output with foreign tools: first the stream's description, then each frame's
// picture and its direction.
TEST_F(TJPEGMovieTest, TheWriterMakesAPhotoJPEGMovieThatFFmpegPlays)
{
    if (!zktest::haveTool("ffprobe") || !zktest::haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const unsigned width = 320, height = 180, frames = 64;
    const zk::File file((outputDir() / "tjpeg-320x180.mov").string());
    std::vector<std::vector<uint8_t>> sources;
    ASSERT_TRUE(writeOurs(file.getFullPath(), width, height, frames, &sources));

    // With -count_frames ffprobe reads the stream through to count its frames, so 64 does not rest
    // on a number in the file's header.
    const zt::ProcessResult probe = zt::run(zt::command(
        zt::words("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                  "stream=codec_tag_string,codec_name,pix_fmt,nb_read_frames -of default=nw=1"),
        file.getFullPath()));
    ASSERT_TRUE(probe.ok());
    EXPECT_NE(probe.output.find("codec_name=mjpeg"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("codec_tag_string=jpeg"), std::string::npos) << probe.output;
    // Full-range 4:2:2, the sampling that the reader later plays on the planar road.
    EXPECT_NE(probe.output.find("pix_fmt=yuvj422p"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_frames=64"), std::string::npos) << probe.output;

    // Every frame upright: beside its source, not beside the source turned upside down.
    std::vector<uint8_t> decoded;
    // The output is gathered piece by piece as it arrives: 172800 bytes a frame, about 11 MB for
    // all 64.
    zt::stream(zt::command(zt::words("ffmpeg -v error -i"), file.getFullPath(),
                           zt::words("-f rawvideo -pix_fmt rgb24 -")),
               [&](const char* data, size_t size) { decoded.insert(decoded.end(), data, data + size); });
    const size_t frameBytes = size_t(width) * height * 3;
    ASSERT_EQ(decoded.size(), frameBytes * frames);
    for (unsigned i = 0; i < frames; ++i)
    {
        const std::vector<uint8_t> rgb = zktest::toRGB(sources[i], int(width), int(height), 4, width * 4);
        std::vector<uint8_t> flipped(rgb.size());
        // Row y of the flipped copy is row 179 - y of the source, so the top and bottom rows
        // change places.
        for (unsigned y = 0; y < height; ++y)
            std::copy_n(rgb.begin() + std::ptrdiff_t(size_t(height - 1 - y) * width * 3), width * 3,
                        flipped.begin() + std::ptrdiff_t(size_t(y) * width * 3));
        const std::vector<uint8_t> got(decoded.begin() + std::ptrdiff_t(i * frameBytes),
                                       decoded.begin() + std::ptrdiff_t((i + 1) * frameBytes));
        const double straight = zktest::psnr(got, rgb);
        EXPECT_GT(straight, 25.0) << "frame " << i;
        // A smooth picture could reach 25 dB even upside down, so the upright match must also win
        // by 3 dB, which means about half the mean squared error of the flipped one.
        EXPECT_GT(straight, zktest::psnr(got, flipped) + 3.0) << "frame " << i;
    }
}

#if ZK_HAVE_MALLOC_HOOKS
std::atomic<size_t> largestAllocation{ 0 };
void recordAllocation(const volatile void*, size_t size)
{
    size_t seen = largestAllocation.load();
    // The loop ends once this size is stored or another thread has stored one at least as large; a
    // failed exchange refreshes seen for the next test.
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size))
    {
    }
}
void ignoreFree(const volatile void*) {}
#endif

// A compressor that cannot size its buffer: the writer must not take 0xFFFFFFFF as a size.
class NoSizeInfo : public zk::VideoCodecInfoTJPEG
{
public:
    class Compressor : public zk::CompressorTJPEG
    {
    public:
        using CompressorTJPEG::CompressorTJPEG;
        // As a real size this would be almost 4 GiB, far over the limit that the test sets on a
        // single allocation.
        unsigned getSafeBufferSize() override { return 0xFFFFFFFFu; }
    };
    // The codec info is the one place where a compressor is chosen, so this override slips the
    // changed class into an otherwise ordinary writer.
    zk::Compressor* createCompressor(zk::VideoCodecSettings& settings) const override
    {
        return new Compressor(settings);
    }
};

// Creating the writer must still succeed; the missing size has to surface as a failed write or
// flush, without a huge allocation on the way.
TEST_F(TJPEGMovieTest, ACompressorWithoutABufferSizeFailsTheFileUnallocated)
{
    NoSizeInfo info;
    zk::VideoCodecSettings settings(64, 32, zk::FrameRate(25, 1), &info);
    zk::File file((zktest::scratchDir("nosize") / "nosize.mov").string());
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 0, 0, 0));
    ASSERT_TRUE(writer);
    const std::vector<uint8_t> image = writertest::makeFrame(64, 32, 4, 0);
#if ZK_HAVE_MALLOC_HOOKS
    // Cleared after the writer and the 8192-byte image exist, so the figure covers the write and
    // what follows.
    largestAllocation = 0;
    __sanitizer_install_malloc_and_free_hooks(recordAllocation, ignoreFree);
#endif
    // A failed write skips the flush. Either step may report the failure; the test asks only that
    // one of them does.
    const bool written = writer->writeVideo(0, 64, 32, 4, 64 * 4, image.data()) && writer->flush(true);
#if ZK_HAVE_MALLOC_HOOKS
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    EXPECT_LT(largestAllocation.load(), size_t(64) << 20);
#endif
    EXPECT_FALSE(written);
    // Destroyed explicitly while the file, settings and info still exist, so the clean-up after a
    // failed write is also exercised here.
    writer.reset();
}

// Plays each movie against djpeg's decode of its own frames, on both roads and with even and odd
// widths.
TEST_F(TJPEGMovieTest, FFmpegMadeMoviesPlayThroughTheTurboJPEGCodec)
{
    if (!zktest::haveTool("ffmpeg") || !zktest::haveTool("djpeg"))
        GTEST_SKIP() << "ffmpeg and djpeg are not installed";
    // FFmpeg's 4:2:2 needs an even width: odd widths come from the application's own writer.
    const struct
    {
        const char* pixelFormat;
        int width, height;
        bool planar;
    } cases[] = {
        { "yuvj422p", 1920, 1080, true }, { "yuvj422p", 322, 64, true }, { "ours", 321, 64, true },
        { "ours", 1921, 36, true },       { "yuvj444p", 320, 64, false }, { "yuvj420p", 320, 64, false },
    };
    const std::filesystem::path dir = zktest::scratchDir("movies");
    for (const auto& c : cases)
    {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(std::string(c.pixelFormat) + " " + size);
        // Format and size are part of the name, so no two cases share a movie.
        const std::string movie = (dir / (std::string(c.pixelFormat) + "-" + size + ".mov")).string();
        if (std::string(c.pixelFormat) == "ours")
            ASSERT_TRUE(writeOurs(movie, unsigned(c.width), unsigned(c.height), 3));
        else
            ASSERT_TRUE(zt::succeeds(zt::command(zt::words("ffmpeg -v error -y -f lavfi -i"),
                                                 "testsrc2=size=" + size + ":rate=25",
                                                 zt::words("-frames:v 3 -c:v mjpeg -q:v 3 -pix_fmt"),
                                                 std::string(c.pixelFormat), movie)));
        int width = 0, height = 0;
        const std::vector<std::vector<uint8_t>> reference = djpegFrames(movie, dir / "frames", width, height);
        ASSERT_EQ(reference.size(), 3u);
        ASSERT_EQ(width, c.width);
        std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader = open(movie);
        ASSERT_TRUE(reader);
        // The name shows that the TurboJPEG codec took the stream; matching pixels alone would not
        // tell it from another JPEG decoder.
        EXPECT_EQ(reader->getCodecName(), "Turbo Photo JPEG");
        for (int64_t n = 0; n < 3; ++n)
        {
            const std::vector<uint8_t> pixels = frame(*reader, n);
            // The planar road converts on the GPU, rounding once more than djpeg does.
            EXPECT_LE(largestDifference(pixels, reference[size_t(n)]), c.planar ? 1 : 0) << "frame " << n;
            // A 1080p frame of the planar road, kept for review, and read back from the file.
            if (n == 0 && c.width == 1920)
            {
                const zk::File png((outputDir() / "tjpeg-planar-1080p.png").string());
                ASSERT_TRUE(zk::PNGImageFormat::writeToPng(png, c.width, c.height, 4, pixels.data()));
                const zt::ProcessResult back = zt::run(zt::command(zt::words("ffmpeg -v error -i"), png.getFullPath(),
                                                                   zt::words("-f rawvideo -pix_fmt rgb24 -")));
                ASSERT_EQ(back.output.size(), size_t(c.width) * size_t(c.height) * 3);
                // PNG is lossless, so the picture read back must equal the rendered one exactly.
                // The RGB output holds 6220800 bytes, and the fourth channel is not compared.
                EXPECT_EQ(largestDifference(pixels, std::vector<uint8_t>(back.output.begin(), back.output.end())), 0);
            }
        }
    }
}

// The decompressor keeps the layout of the first frame. Frames that do not fit must neither end
// playback nor leave the previous picture standing.
TEST_F(TJPEGMovieTest, LaterFramesOfAnotherLayoutPlayCleared)
{
    if (!zktest::haveTool("ffmpeg") || !zktest::haveTool("cjpeg") || !zktest::haveTool("djpeg"))
        GTEST_SKIP() << "ffmpeg, cjpeg and djpeg are not installed";
    // One JPEG a frame as cjpeg makes it, put into a movie unchanged: 4:2:2, then 4:4:4, grey and
    // a larger 4:2:2 frame, then 4:2:2 again.
    const std::filesystem::path dir = zktest::scratchDir("mixed");
    const struct
    {
        const char* options;
        int width;
    } frames[] = { { "-sample 2x1", 320 }, { "-sample 1x1", 320 }, { "-grayscale", 320 }, { "-sample 2x1", 640 },
                   { "-sample 2x1", 320 } };
    for (size_t i = 0; i < std::size(frames); ++i)
    {
        // The three samplings at width 320 start from the same image, so their decoded pictures
        // would look much alike.
        const std::vector<uint8_t> rgb = zktest::makeImage(frames[i].width, 64, 3, size_t(frames[i].width) * 3);
        const auto ppm = dir / "source.ppm";
        ASSERT_TRUE(zktest::writePPM(ppm, rgb, frames[i].width, 64));
        ASSERT_TRUE(zt::succeeds(zt::command(std::string("cjpeg"), zt::words(frames[i].options),
                                             std::string("-outfile"),
                                             (dir / ("f" + std::to_string(i + 1) + ".jpg")).string(), ppm.string())));
    }
    const std::string movie = (dir / "mixed.mov").string();
    // Stream copy preserves the differing layouts, which a new encode would make uniform. The tag
    // is set to jpeg because streams of that kind go to the TurboJPEG codec.
    ASSERT_TRUE(zt::succeeds(zt::command(zt::words("ffmpeg -v error -y -framerate 25 -i"), (dir / "f%d.jpg").string(),
                                         zt::words("-c copy -vtag jpeg"), movie)));
    int width = 0, height = 0;
    // The extracted frames go into a subdirectory, since djpegFrames() deletes its directory and
    // the source JPEGs lie in the parent.
    const std::vector<std::vector<uint8_t>> reference = djpegFrames(movie, dir / "frames", width, height);
    ASSERT_EQ(reference.size(), 5u);
    std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader = open(movie);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->getTotalFrames(), 5);
    for (int64_t n = 0; n < 5; ++n)
    {
        const std::vector<uint8_t> pixels = frame(*reader, n);
        // The texture keeps the first frame's size, 81920 bytes, even for the frame that is 640
        // wide. This check also keeps largestDifference() from returning its 256 for a size
        // mismatch below.
        ASSERT_EQ(pixels.size(), size_t(320) * 64 * 4) << "frame " << n;
        // Frame 4 has the first layout again and must play normally after three frames that did
        // not fit.
        const bool fits = n == 0 || n == 4;
        // Frames that do not fit are compared with frame 0, not with their own decode: a picture
        // left standing from frame 0 would differ by 1 at most, so a difference above 16 shows
        // that it is gone.
        if (fits)
            EXPECT_LE(largestDifference(pixels, reference[size_t(n)]), 1) << "frame " << n;
        else
            EXPECT_GT(largestDifference(pixels, reference[0]), 16) << "frame " << n << " is not cleared";
    }
}

} // namespace
