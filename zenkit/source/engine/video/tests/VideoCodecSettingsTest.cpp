// Codec settings and their entries without a compressor (GIF, Photo JPEG), FourCC texts, and the
// writer base's refusals before a frame reaches a writer.

#include "codec/ZKVideoCodecInfo.h"
#include "gfx/texture/ZKPixelsCached.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/ZKCompressor.h"
#include "video/formats/ZKDecompressor.h"
#include "video/formats/ZKVideoCodecInfoGIF.h"
#include "video/formats/ZKVideoCodecInfoPJPEG.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatWriter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Without a codec entry the codec name and description stay empty, and both factory calls give
// null instead of failing. The FourCC is then four '0' characters, not zero: each is 0x30, and
// 0x30303030 is 808464432.
TEST(VideoCodecSettings, DefaultsWithoutAnEntry)
{
    zk::VideoCodecSettings s(640, 360, zk::FrameRate(30, 1));
    EXPECT_EQ(s.fourCC, zk::CodecFourCC('0', '0', '0', '0'));
    EXPECT_EQ(s.fourCC.getCode(), 808464432u);
    EXPECT_EQ(s.codecName, "");
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 360);
    EXPECT_EQ(s.textureWidth, 0);
    EXPECT_EQ(s.textureHeight, 0);
    EXPECT_EQ(s.bytesPerPixel, 4);
    EXPECT_EQ(s.frameSize, 0u);
    EXPECT_FALSE(s.hasAlpha);
    EXPECT_EQ(s.alphaType, 2);
    // Compared by address: the settings point at the shared RGBA8 object, so an equal copy of that
    // format would fail here.
    EXPECT_EQ(s.textureFormat, &zk::Texture::RGBA8);
    EXPECT_EQ(s.uploadMode, 2);
    EXPECT_TRUE(s.topDown);
    EXPECT_FALSE(s.missesLastLine);
    EXPECT_EQ(s.frameRate, zk::FrameRate(30, 1));
    EXPECT_EQ(s.quality, -1.0);
    EXPECT_EQ(s.keyFrameInterval, 0.5);
    EXPECT_EQ(s.codecInfo, nullptr);
    EXPECT_EQ(s.getDescription(), "");
    EXPECT_EQ(s.createCompressor(), nullptr);
    EXPECT_EQ(s.createDecompressor(nullptr, 0), nullptr);
}

// The first character sits in the highest byte of the code, while the FFmpeg tag holds the same
// bytes in reverse: 'jpeg' is 6A 70 65 67, so its code is 0x6A706567 (1785750887) and its tag
// 0x6765706A. '0000' reads the same both ways and could not reveal a swapped order; the other rows
// can.
TEST(VideoCodecSettings, FourCCTexts)
{
    const struct
    {
        const char* text;
        uint32_t value;
        uint32_t ffmpegTag;
    } cases[] = {
        { "jpeg", 1785750887u, 0x6765706Au },
        { "0000", 808464432u, 0x30303030u },
        { "TLD3", 0x544C4433u, 0x33444C54u },
        { "gif ", 0x67696620u, 0x20666967u },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const zk::CodecFourCC fourCC = zk::CodecFourCC::fromString(c.text);
        EXPECT_EQ(fourCC.getCode(), c.value);
        EXPECT_EQ(fourCC.toString(), c.text);
        EXPECT_EQ(fourCC.toFFmpegTag(), c.ffmpegTag);
        EXPECT_EQ(zk::CodecFourCC::fromFFmpegTag(c.ffmpegTag), fourCC);
        std::ostringstream out;
        out << fourCC;
        // The stream form is the code as a decimal number, not the four characters: 'gif ' goes
        // out as 1734960672, and operator>> has to turn that number back into the same code.
        EXPECT_EQ(out.str(), std::to_string(c.value));
        std::istringstream in(out.str());
        zk::CodecFourCC back;
        in >> back;
        EXPECT_EQ(back, fourCC);
    }
    // A text of three characters is filled up with a space, so it equals the "gif " row above.
    EXPECT_EQ(zk::CodecFourCC::fromString("gif"), zk::CodecFourCC('g', 'i', 'f', ' '));
}

TEST(VideoCodecSettings, EntriesWithoutACompressor)
{
    zk::VideoCodecInfoGIF gif;
    zk::VideoCodecInfoPJPEG jpeg;
    const struct
    {
        // Held by reference, so the row keeps the entry's real class, the address check on
        // codecInfo works, and setFourCC can change the entry although the row is const.
        zk::VideoCodecInfo& info;
        int identifier;
        const char* fourCC;
        const char* choice;
        const char* description;
    } cases[] = {
        { gif, 6, "gif ", "GIF", "GIF" },
        { jpeg, 3, "jpeg", "Photo JPEG", "Photo JPEG" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.info.getIdentifier(), c.identifier);
        EXPECT_EQ(c.info.getFourCC().toString(), c.fourCC);
        ASSERT_EQ(c.info.getFourCCParam()->getNumChoices(), 1u);
        EXPECT_EQ(c.info.getFourCCParam()->getNameOfChoice(0), c.choice);
        EXPECT_EQ(c.info.getDescription(), c.description);
        // The settings take FourCC and name from the entry but keep a plain pointer to it, so the
        // entry has to outlive them.
        zk::VideoCodecSettings s(320, 240, zk::FrameRate(25, 1), &c.info);
        EXPECT_EQ(s.codecInfo, &c.info);
        EXPECT_EQ(s.fourCC.toString(), c.fourCC);
        EXPECT_EQ(s.codecName, c.description);
        EXPECT_TRUE(s.topDown);
        EXPECT_EQ(s.alphaType, 2);
        EXPECT_EQ(s.getDescription(), c.description);
        EXPECT_EQ(s.createCompressor(), nullptr);
        // Comes after the other checks because it changes the entry they read. The clone must
        // carry the changed FourCC, not the one its class starts with, and it belongs to the
        // caller.
        c.info.setFourCC(zk::CodecFourCC('x', 'y', 'z', 'w'));
        std::unique_ptr<zk::VideoCodecInfo> copy(c.info.clone());
        EXPECT_EQ(copy->getFourCC().toString(), "xyzw");
        EXPECT_EQ(copy->getIdentifier(), c.identifier);
    }
}

// Counts the frames that reach write.
class CountingWriter : public zk::VideoFormatWriter
{
public:
    CountingWriter(unsigned depth, unsigned w, unsigned h)
        : zk::VideoFormatWriter(zk::File("/tmp/out.mov"), "Counting", zk::FrameRate(30, 1), depth, w, h,
                                zk::VideoCodecSettings(int(w), int(h), zk::FrameRate(30, 1)), 0, 0, 0)
    {
    }
    bool isMultiThreadSafe() const override { return true; }
    bool isInitialized() const override { return true; }
    // Lets the test choose the state that writeVideo has to consult before it calls write.
    bool isBusy() override { return busy; }
    bool write(unsigned long long index, unsigned w, unsigned h, unsigned bpp, unsigned stride, const void* data) override
    {
        ++writes;
        last = { index, w, h, bpp, stride };
        // Keeps the address without copying the pixels. That is enough to show that the buffer is
        // handed through, but it is valid only while the frame lives.
        lastData = data;
        return true;
    }

    int writes = 0;
    bool busy = false;
    std::vector<unsigned long long> last;
    const void* lastData = nullptr;
};

// Both writeVideo overloads must refuse a misfit by returning false without calling write. The
// writer is set to 4 bytes per pixel, so a row of 1920 pixels needs 7680 bytes: rows of 7700 pass
// as padded, rows of 7676 are refused. One pixel less in width or height is refused too.
TEST(VideoFormatWriter, FramesThatDoNotFitNeverReachWrite)
{
    CountingWriter writer(4, 1920, 1080);
    EXPECT_EQ(writer.getOutputFile(), "/tmp/out.mov");
    EXPECT_EQ(writer.getInputPixelsOrder(), zk::PixelsUtils::PIXELS_ORDER_RGBA);
    const struct
    {
        const char* name;
        uint32_t width, height;
        uint16_t bpp;
        uint64_t byteSize; // 0: packed rows
        bool busy;
        bool reachesWrite;
    } cases[] = {
        { "fits", 1920, 1080, 4, 0, false, true },
        { "padded rows fit", 1920, 1080, 4, 1080ull * 7700, false, true },
        { "8 bytes per pixel", 1920, 1080, 8, 0, false, false },
        { "narrower", 1919, 1080, 4, 0, false, false },
        { "shorter", 1920, 1079, 4, 0, false, false },
        { "rows shorter than width x 4", 1920, 1080, 4, 1080ull * 7676, false, false },
        { "busy writer", 1920, 1080, 4, 0, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writer.writes = 0;
        writer.busy = c.busy;
        zk::PixelsCached frame = c.byteSize == 0 ? zk::PixelsCached(c.width, c.height, c.bpp)
                                                 : zk::PixelsCached(c.width, c.height, c.bpp, c.byteSize);
        EXPECT_EQ(writer.writeVideo(11, frame), c.reachesWrite);
        EXPECT_EQ(writer.writes, c.reachesWrite ? 1 : 0);
        if (c.reachesWrite)
        {
            EXPECT_EQ(writer.last, (std::vector<unsigned long long>{ 11, c.width, c.height, c.bpp, frame.getStride() }));
            EXPECT_EQ(writer.lastData, frame.getData());
        }
        // Reset so that the overload taking raw values is counted on its own.
        writer.writes = 0;
        EXPECT_EQ(writer.writeVideo(12, c.width, c.height, c.bpp, unsigned(frame.getStride()), frame.getData()),
                  c.reachesWrite);
        EXPECT_EQ(writer.writes, c.reachesWrite ? 1 : 0);
    }
    // The last row leaves the writer busy. Without this line the next call would be refused for
    // that reason and the null data would go untested.
    writer.busy = false;
    EXPECT_FALSE(writer.writeVideo(0, 1920, 1080, 4, 7680, nullptr));
    EXPECT_EQ(writer.writes, 0);
}

} // namespace
