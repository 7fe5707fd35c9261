/*
 * Decodes cjpeg-made frames through the decompressor that the TurboJPEG codec's settings create,
 * and checks which of two outputs the first frame selects: planar 4:2:2 or 4-byte RGB. The fixture
 * encodes an image, then fills the settings and creates the decompressor from that first frame.
 * Buffers are sized from getSettings() only after that, because the choice may change the frame
 * size. The RGB output is compared with djpeg's, the planar one by its plane layout. Frames that
 * do not match the first must be refused.
 */
#include "tarnel/coreext/tests/TJPEGTestSupport.h"

#include "tarnel/coreext/ZKTJPEGDecompressor.h"
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/ZKVideoCodecSettings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TJPEGDecompressorTest : public zktest::TJPEGRootTest
{
protected:
    // A cjpeg-made JPEG of the test image; empty when cjpeg fails.
    std::vector<uint8_t> fixture(int width, int height, const std::string& options)
    {
        const std::filesystem::path dir = zktest::scratchDir("decompress");
        // Rows are packed without padding, so a width of 1921 has a stride of 5763 bytes.
        const std::vector<uint8_t> rgb = zktest::makeImage(width, height, 3, size_t(width) * 3);
        const auto ppm = dir / "source.ppm", jpeg = dir / "fixture.jpg";
        if (!zktest::writePPM(ppm, rgb, width, height) ||
            !zk::testing::succeeds(zk::testing::command(std::string("cjpeg"), zk::testing::words(options),
                                                        std::string("-outfile"), jpeg.string(), ppm.string())))
            return {};
        return zktest::readFile(jpeg);
    }

    // As the FFmpeg reader makes it: the stream's size, 4 bytes a pixel.
    std::unique_ptr<zk::Decompressor> make(std::vector<uint8_t>& first, int width, int height)
    {
        // The settings keep the address of info, and both are fixture members, so they outlive a
        // decompressor that is local to a test. Each call replaces the settings of the call
        // before; the tests let the earlier decompressor go first.
        settings = std::make_unique<zk::VideoCodecSettings>(width, height, zk::FrameRate(25, 1), &info);
        settings->textureWidth = width;
        settings->textureHeight = height;
        // A starting value, which the planar road lowers: 1920 x 36 begins at 276480 bytes and
        // ends at 138240.
        settings->frameSize = uint32_t(width) * uint32_t(height) * 4;
        return settings->createDecompressor(first.data(), int(first.size()));
    }

    // Declared before settings, so it is destroyed after the object that points to it.
    zk::VideoCodecInfoTJPEG info;
    std::unique_ptr<zk::VideoCodecSettings> settings;
};

TEST_F(TJPEGDecompressorTest, ChoosesTheRoadAndDecodesAsDjpeg)
{
    if (!zktest::haveTool("cjpeg") || !zktest::haveTool("djpeg"))
        GTEST_SKIP() << "cjpeg and djpeg (libjpeg-turbo-progs) are not installed";
    const int height = 36;
    // Of these samplings 4:2:2 alone (2x1) goes planar. Full, 2x2, 1x2 and 4x1 chroma and grey are
    // expected as RGB.
    const struct
    {
        const char* options;
        bool planar;
    } cases[] = {
        { "-sample 1x1", false }, { "-sample 2x1", true },  { "-sample 2x2", false },
        { "-sample 1x2", false }, { "-sample 4x1", false }, { "-grayscale", false },
    };
    // The widths step down in divisibility: 1920 by 8, 1924 by 4, 1922 by 2, and 1921 is odd. Row
    // alignment and chroma rounding depend on this.
    for (const auto& c : cases)
        for (int width : { 1920, 1924, 1922, 1921 })
        {
            SCOPED_TRACE(std::string(c.options) + " at width " + std::to_string(width));
            std::vector<uint8_t> jpeg = fixture(width, height, c.options);
            ASSERT_FALSE(jpeg.empty());
            std::unique_ptr<zk::Decompressor> decompressor = make(jpeg, width, height);
            ASSERT_TRUE(decompressor);
            // The cast to a reference throws on another type, so a wrong decompressor ends the
            // test here instead of giving a null pointer.
            auto& tjpeg = dynamic_cast<zk::TJPEGDecompressor&>(*decompressor);
            const zk::VideoCodecSettings& s = decompressor->getSettings();
            EXPECT_FALSE(decompressor->isImageFlipped());
            EXPECT_EQ(tjpeg.decodesToRGB(), !c.planar);
            // The fill value makes pixels that the decode never wrote show up in the comparison
            // with djpeg.
            std::vector<uint8_t> buffer(s.frameSize, 0xCD);
            ASSERT_TRUE(decompressor->decompressFrame(buffer.data(), jpeg.data(), unsigned(jpeg.size())));

            const std::filesystem::path file = zktest::scratchDir("decompress") / "frame.jpg";
            ASSERT_TRUE(zktest::writeFile(file, jpeg.data(), jpeg.size()));
            const zk::testing::ProcessResult ppm = zk::testing::run(
                zk::testing::command(zk::testing::words("djpeg -ppm"), file.string()), zk::testing::Output::Capture);
            int w = 0, h = 0;
            const std::vector<uint8_t> reference =
                zktest::readPPM(std::vector<uint8_t>(ppm.output.begin(), ppm.output.end()), w, h);
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);

            if (c.planar)
            {
                // When the width divides by 8, luma and half-width chroma rows both divide by 4
                // (1920 and 960), so an alignment of 4 adds no padding. At 1924 the chroma row is
                // 962 bytes, which 4 would pad, so the alignment falls to 1.
                const int alignment = width % 8 == 0 ? 4 : 1;
                const uint32_t chroma = uint32_t(width + 1) / 2;
                EXPECT_EQ(s.uploadMode, 1);
                EXPECT_EQ(s.bytesPerPixel, 2);
                EXPECT_EQ(tjpeg.getPlaneRowAlignment(), alignment);
                EXPECT_EQ(s.frameSize, tjBufSizeYUV2(width, alignment, height, TJSAMP_422));
                // Two bytes a pixel, worked out without TurboJPEG's own size function as a
                // cross-check.
                if (width == 1920)
                {
                    EXPECT_EQ(s.frameSize, 1920u * height * 2);
                }
                // The planes as TurboJPEG lays them out, one after another without gaps.
                EXPECT_EQ(tjpeg.getPlane(1).offset, uint64_t(tjPlaneSizeYUV(0, width, 0, height, TJSAMP_422)));
                EXPECT_EQ(tjpeg.getPlane(2).offset, tjpeg.getPlane(1).offset +
                                                        uint64_t(tjPlaneSizeYUV(1, width, 0, height, TJSAMP_422)));
                // TurboJPEG rounds the luma width up to whole chroma pairs: 1921 gives 1922 luma
                // samples beside 961 chroma samples.
                EXPECT_EQ(tjpeg.getPlane(0).width, uint32_t(tjPlaneWidth(0, width, TJSAMP_422)));
                EXPECT_EQ(tjpeg.getPlane(1).width, chroma);
                EXPECT_EQ(uint32_t(tjPlaneWidth(1, width, TJSAMP_422)), chroma);
                // The last plane must end exactly at the frame size. For 1921 x 36 that is 69192 +
                // 34596 + 34596 = 138384.
                EXPECT_EQ(tjpeg.getPlane(2).offset + uint64_t(chroma) * uint64_t(height), uint64_t(s.frameSize));
            }
            else
            {
                EXPECT_EQ(s.uploadMode, 2);
                EXPECT_EQ(s.bytesPerPixel, 4);
                // The RGB road is djpeg's decode, byte for byte.
                size_t differing = 0;
                // The buffer steps by 4 bytes and the PPM by 3; the fourth byte is not compared.
                // Counting the differences gives one failure for a bad frame instead of thousands.
                for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
                    for (size_t ch = 0; ch < 3; ++ch)
                        differing += buffer[i * 4 + ch] != reference[i * 3 + ch];
                EXPECT_EQ(differing, 0u);
            }
        }
}

// The first frame fixes size and sampling for the decompressor's whole life. One planar and one
// RGB start are tried, since each has its own buffer size: 115200 and 230400 bytes.
TEST_F(TJPEGDecompressorTest, LaterFramesOfAnotherLayoutFail)
{
    if (!zktest::haveTool("cjpeg"))
        GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
    const int width = 320, height = 180;
    for (const char* firstOptions : { "-sample 2x1", "-sample 2x2" })
    {
        std::vector<uint8_t> first = fixture(width, height, firstOptions);
        ASSERT_FALSE(first.empty());
        std::unique_ptr<zk::Decompressor> decompressor = make(first, width, height);
        // Exactly the frame size: ASan sees a write beyond it.
        std::vector<uint8_t> buffer(decompressor->getSettings().frameSize);
        ASSERT_TRUE(decompressor->decompressFrame(buffer.data(), first.data(), unsigned(first.size())));
        const struct
        {
            const char* options;
            int width, height;
        } later[] = {
            { "-sample 1x1", width, height },  { "-grayscale", width, height }, { firstOptions, width * 2, height },
            { firstOptions, width, height + 8 }, { "-sample 2x1", width, height },
        };
        for (const auto& l : later)
        {
            SCOPED_TRACE(std::string(firstOptions) + " then " + l.options + " " + std::to_string(l.width) + "x" +
                         std::to_string(l.height));
            std::vector<uint8_t> frame = fixture(l.width, l.height, l.options);
            ASSERT_FALSE(frame.empty());
            // True just for the last entry after a 2x1 start. That frame must decode although four
            // were refused before it, so a refusal may not spoil the decompressor.
            const bool same = std::string(l.options) == firstOptions && l.width == width && l.height == height;
            EXPECT_EQ(decompressor->decompressFrame(buffer.data(), frame.data(), unsigned(frame.size())), same);
        }
        // Bytes that are no JPEG, and a frame cut short.
        const uint8_t junk[16] = { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3 };
        EXPECT_FALSE(decompressor->decompressFrame(buffer.data(), junk, sizeof junk));
        // The pointer still leads to the whole good frame; the length alone says that it ends
        // after 40 bytes.
        EXPECT_FALSE(decompressor->decompressFrame(buffer.data(), first.data(), 40));
    }
}

// A bad first frame does not prevent creation: the decompressor falls back to planar output sized
// from the settings, and the failure is reported by decompressFrame.
TEST_F(TJPEGDecompressorTest, AnUnreadableFirstFrameTakesThePlanarRoad)
{
    std::vector<uint8_t> junk(64, 0x11);
    std::unique_ptr<zk::Decompressor> decompressor = make(junk, 1921, 1080);
    auto& tjpeg = dynamic_cast<zk::TJPEGDecompressor&>(*decompressor);
    EXPECT_FALSE(tjpeg.decodesToRGB());
    // 1921 does not divide by 8, so the fallback follows the same alignment rule as a readable
    // 4:2:2 frame.
    EXPECT_EQ(tjpeg.getPlaneRowAlignment(), 1);
    EXPECT_EQ(decompressor->getSettings().uploadMode, 1);
    std::vector<uint8_t> buffer(decompressor->getSettings().frameSize);
    EXPECT_FALSE(decompressor->decompressFrame(buffer.data(), junk.data(), unsigned(junk.size())));
}

} // namespace
