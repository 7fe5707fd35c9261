// ProRes through the GPU path: the decoder layer's sizes and refusals, the entry's names and
// settings, a 422 clip decoded into UYVY bytes against ffmpeg's own and drawn through the
// format-conversion program, and a 4444 clip with alpha drawn through the decompressor's
// conversion program, both against the conversion formulas on ffmpeg's decode.

#include "codec/prores/ZKProRes.h"
#include "codec/prores/ZKProResDecompressor.h"
#include "codec/prores/ZKVideoCodecInfoProRes.h"
#include "codec/tests/CodecTestSupport.h"
#include "codec/tests/GpuDecodeTestSupport.h"
#include "core/tests/LogCapture.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "video/formats/ZKCompressor.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

// libavcodec's slice threads hand work over through libavutil's atomics, which ThreadSanitizer
// cannot see in an uninstrumented library: their buffer reuse reads as races between its own
// threads. Accesses made inside FFmpeg's libraries are left out; ours are all still checked. This
// list replaces the graphics layer's weak one, so it carries its llvmpipe and LLVM lines too.
extern "C" const char* __tsan_default_suppressions()
{
    // One suppression per line, as type:pattern. The literals join into a single string, so each
    // entry but the last needs its own newline; without it two entries would run together into a
    // pattern that matches neither library.
    return "called_from_lib:libavcodec.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libswscale.so\n"
           "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libLLVM\n"
           "deadlock:__register_frame_info_bases\n"
           "deadlock:__deregister_frame_info_bases\n";
}

namespace {

using gpudectest::Bytes;
using zk::Texture;

// Four ASCII letters with the first in the top byte: 'a' 0x61, 'p' 0x70, 'c' 0x63, 'n' 0x6E make
// 0x6170636E.
constexpr uint32_t apcn = 0x6170636E, apch = 0x61706368, ap4x = 0x61703478;

// A failed open sets the stream's fail state, which turns the write into a no-op and the result
// into false, so callers need only the one check.
bool writeRaw(const std::string& path, const Bytes& rgba)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    return bool(out);
}

// A one-frame ProRes clip of RGBA pixels, its packet and its source pixel format.
struct Clip
{
    // Stays empty when any step of makeClip fails; the tests assert on this instead of on a
    // separate status.
    Bytes packet;
    // Filled in by readPackets, so it is still -1 (AV_PIX_FMT_NONE) when the encode did not
    // succeed.
    int sourcePixelFormat = -1;
    // Set before the first step that can fail. ffmpegDecode reads the movie from here and derives
    // its output name from it.
    std::string path;
};

// Writes the pixels to a raw file, has ffmpeg encode one frame of them with prores_ks, then reads
// the movie's packets back. A failure comes back as a clip with an empty packet, because gtest's
// fatal assertions cannot be used in a function that returns a value. The options string is split
// into words, so it can carry several arguments.
Clip makeClip(const gpudectest::TempDir& dir, const std::string& name, const Bytes& rgba, int w, int h,
              const std::string& options)
{
    Clip clip;
    // The name keys both the raw input and the movie, so clips that share a directory need
    // different names.
    const std::string raw = dir.path + "/" + name + ".rgba";
    clip.path = dir.path + "/" + name + ".mov";
    if (!writeRaw(raw, rgba) ||
        !gpudectest::ffmpeg(gpudectest::command(
            gpudectest::words("-f rawvideo -pix_fmt rgba -s"), std::to_string(w) + "x" + std::to_string(h), "-i", raw,
            gpudectest::words("-frames:v 1 -c:v prores_ks"), gpudectest::words(options), clip.path)))
        return clip;
    auto packets = gpudectest::readPackets(clip.path, &clip.sourcePixelFormat);
    // One frame in must give one packet out. With any other count the packet stays empty and the
    // caller's assertion stops the test.
    if (packets.size() == 1)
        clip.packet = packets[0];
    return clip;
}

// ffmpeg's decode of a clip in a raw pixel format.
Bytes ffmpegDecode(const Clip& clip, const char* pixelFormat)
{
    // For example "p422.mov.uyvy422". The suffix tells ffmpeg nothing about a container, which is
    // why the command names rawvideo explicitly.
    const std::string out = clip.path + "." + pixelFormat;
    // An empty result stands for failure; callers catch it by asserting the exact size before they
    // index into the bytes.
    if (!gpudectest::ffmpeg({ "-i", clip.path, "-f", "rawvideo", "-pix_fmt", pixelFormat, out }))
        return {};
    return gpudectest::readFile(out);
}

// Clamping first keeps the rounded value in 0..255, so the cast cannot wrap. lround takes halves
// away from zero: 0.5 gives 127.5 and so 128.
uint8_t toByte(double v)
{
    return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// Widths round up to a multiple of 16 pixels before they are multiplied by the pixel size: 1000
// becomes 1008, which is 2016 bytes at 2 bytes per pixel and 8064 at 8, and a width of 1 still
// takes 16 * 8 = 128. A width below 1 or above 65536, an unknown format or a non-zero downscale
// gives 0.
TEST(ProResLayer, BytesPerRow)
{
    const struct
    {
        int32_t width;
        PRPixelFormat format;
        int32_t downscale;
        int32_t bytes;
    } cases[] = {
        { 1000, kPRFormat_2vuy, 0, 2016 }, { 1000, kPRFormat_y416, 0, 8064 }, { 1000, kPRFormat_b64a, 0, 8064 },
        { 16, kPRFormat_2vuy, 0, 32 },     { 1, kPRFormat_y416, 0, 128 },     { 65536, kPRFormat_2vuy, 0, 131072 },
        { 0, kPRFormat_2vuy, 0, 0 },       { -16, kPRFormat_y416, 0, 0 },     { 65537, kPRFormat_b64a, 0, 0 },
        { 64, 0x52474241, 0, 0 },          { 64, kPRFormat_2vuy, 1, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PRBytesPerRowNeededInPixelBuffer(c.width, c.format, c.downscale), c.bytes)
            << c.width << " " << std::hex << c.format << " " << c.downscale;
}

// Every refusal leaves the bytes around the buffer untouched; a good packet returns its length.
TEST(ProResLayer, DecodeRefusesWhatDoesNotFit)
{
    // The log level is process-wide. The broken packets below are fed in on purpose, and libav's
    // messages about them would only clutter the test output.
    av_log_set_level(AV_LOG_QUIET);
    const int w = 64, h = 32;
    Bytes rgba = codectest::ffmpegFrame("testsrc2", w, h);
    ASSERT_FALSE(rgba.empty());
    gpudectest::TempDir dir;
    const Clip clip = makeClip(dir, "small", rgba, w, h, "-profile:v 2 -pix_fmt yuv422p10le");
    ASSERT_FALSE(clip.packet.empty());
    PRDecoderRef decoder = PROpenDecoder(8, nullptr);
    ASSERT_NE(decoder, nullptr);
    // As long as the good packet, so it is the content and not the length that gets it refused.
    Bytes garbage(clip.packet.size(), 0x5A);
    // Keeps the first 40 bytes, so the encoded packet has to be at least that long for the
    // iterator range to be valid.
    Bytes truncated(clip.packet.begin(), clip.packet.begin() + 40);

    // 64 is already a multiple of 16, so this is 64 * 2 = 128 bytes with no padding, and the "rows
    // too short" case passes 126.
    const int32_t row = PRBytesPerRowNeededInPixelBuffer(w, kPRFormat_2vuy, 0);
    const struct
    {
        const char* what;
        bool noDecoder;
        // May be null only in a case that gives its own length, since a length of -1 is looked up
        // through this pointer.
        const Bytes* packet;
        // The marker is -1 and not 0 because a length of 0 is a case of its own, the empty frame.
        int32_t length; // -1: the packet's
        int32_t rowBytes, width, height;
        PRPixelFormat format;
        int32_t downscale;
        // Zero can mark success here because the cases expect either the packet's length or one of
        // the layer's error codes.
        int32_t result; // 0: the packet's length
    } cases[] = {
        { "good", false, &clip.packet, -1, row, w, h, kPRFormat_2vuy, 0, 0 },
        { "good, wider rows and buffer", false, &clip.packet, -1, row * 2, w * 2, h + 3, kPRFormat_2vuy, 0, 0 },
        { "no decoder", true, &clip.packet, -1, row, w, h, kPRFormat_2vuy, 0, kPRBadArgumentsErr },
        { "no frame", false, nullptr, 100, row, w, h, kPRFormat_2vuy, 0, kPRBadArgumentsErr },
        { "empty frame", false, &clip.packet, 0, row, w, h, kPRFormat_2vuy, 0, kPRBadArgumentsErr },
        { "rows too short", false, &clip.packet, -1, row - 2, w, h, kPRFormat_2vuy, 0, kPRBufferTooSmallErr },
        { "picture taller than the buffer", false, &clip.packet, -1, row, w, h - 1, kPRFormat_2vuy, 0,
          kPRBufferTooSmallErr },
        { "picture wider than the buffer", false, &clip.packet, -1, row, w - 16, h, kPRFormat_2vuy, 0,
          kPRBufferTooSmallErr },
        { "downscaled", false, &clip.packet, -1, row, w, h, kPRFormat_2vuy, 1, kPRUnsupportedErr },
        { "unknown format", false, &clip.packet, -1, row, w, h, 0x52474241, 0, kPRUnsupportedErr },
        { "garbage", false, &garbage, -1, row, w, h, kPRFormat_2vuy, 0, kPRDecodeErr },
        { "cut after the header", false, &truncated, -1, row, w, h, kPRFormat_2vuy, 0, kPRDecodeErr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The clamps keep a negative row size or height from turning into a huge size_t. The
        // buffer is as big as the case claims: with h - 1 rows it holds 31 * 128 = 3968 bytes,
        // while the picture needs 4096, so a decoder that wrote the whole picture would run into
        // the guard bytes.
        const size_t size = size_t(std::max(c.rowBytes, 0)) * size_t(std::max(c.height, 0));
        // 32 guard bytes of 0xAB on each side of the pixels. The buffer handed to the decoder
        // starts after the first 32, and the checks after the call look for any guard byte that
        // changed.
        Bytes memory(size + 64, 0xAB);
        PRPixelBuffer buffer;
        buffer.baseAddr = memory.data() + 32;
        buffer.rowBytes = c.rowBytes;
        buffer.format = c.format;
        buffer.width = c.width;
        buffer.height = c.height;
        const int32_t length = c.length >= 0 ? c.length : int32_t(c.packet->size());
        const int32_t result = PRDecodeFrame(c.noDecoder ? nullptr : decoder, c.packet ? c.packet->data() : nullptr,
                                             length, &buffer, c.downscale, nullptr);
        EXPECT_EQ(result, c.result == 0 ? length : c.result);
        EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + 32, [](uint8_t b) { return b == 0xAB; }));
        EXPECT_TRUE(std::all_of(memory.end() - 32, memory.end(), [](uint8_t b) { return b == 0xAB; }));
    }
    // The loop passes a buffer in each case, so the missing one is checked on its own.
    EXPECT_EQ(PRDecodeFrame(decoder, clip.packet.data(), int32_t(clip.packet.size()), nullptr, 0, nullptr),
              kPRBadArgumentsErr);
    PRCloseDecoder(decoder);
    // Closing a null decoder has to be accepted, so callers can close without checking whether the
    // open succeeded.
    PRCloseDecoder(nullptr);
}

// The decoder's 10-bit pictures into '2vuy' (from 4:2:2) and 'y416' (from 4:4:4) are the bytes swscale makes with point sampling and accurate rounding (ffmpeg's own
// conversion with those flags), byte for byte: values across the whole 10-bit range, the clipped
// top of the 8-bit rounding included, at sizes of several row lengths.
TEST(ProResLayer, TenBitPicturesAreSwscalesConversion)
{
    av_log_set_level(AV_LOG_QUIET);
    gpudectest::TempDir dir;
    const struct
    {
        const char* name;
        const char* source; // raw planes fed to the encoder, and what the decoder gives back
        AVPixelFormat decoded;
        // The divisor applies to the chroma width only; both layouts keep full chroma height.
        // Profile 3 carries the 4:4:4 planes too, and the check on the source format below
        // confirms that they come back as 10-bit.
        int chromaDivisor, profile;
        PRPixelFormat layout;
        const char* ffmpegLayout;
        int bytesPerPixel;
    } cases[] = {
        { "4:2:2 into 2vuy", "yuv422p10le", AV_PIX_FMT_YUV422P10LE, 2, 3, kPRFormat_2vuy, "uyvy422", 2 },
        { "4:4:4 into y416", "yuv444p10le", AV_PIX_FMT_YUV444P10LE, 1, 3, kPRFormat_y416, "ayuv64le", 8 },
    };
    const struct
    {
        // 64 wide gives rows without padding. 50 wide gives 100 bytes of '2vuy' in a 128-byte row,
        // and 2 wide gives 4 bytes in a 32-byte row. Widths must be even, because 4:2:2 chroma is
        // counted as w / 2.
        int width, height;
    } sizes[] = { { 64, 16 }, { 50, 6 }, { 2, 2 } };
    for (const auto& c : cases)
        for (const auto& size : sizes)
        {
            const int w = size.width, h = size.height;
            const std::string name = std::string(c.source) + "_" + std::to_string(w) + "x" + std::to_string(h);
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            // Y, Cb, Cr, 16-bit little-endian, each plane its own pattern.
            Bytes planes;
            // Low byte first, as the "le" formats want: 1023 is stored as FF 03.
            auto put = [&](int v) { planes.push_back(uint8_t(v & 0xFF)), planes.push_back(uint8_t(v >> 8)); };
            for (int p = 0; p < 3; ++p)
            {
                // Evaluated left to right, so the chroma width is found first: 50 / 2 * 6 = 150
                // samples.
                const int count = p == 0 ? w * h : w / c.chromaDivisor * h;
                // The steps 37, 53 and 69 are odd and so share no factor with 1024, which means a
                // plane goes through all 1024 values before it repeats one. The 64x16 luma plane
                // has 1024 samples and holds each 10-bit value exactly once. The starts 3, 336 and
                // 669 keep the planes apart, so swapped planes would show up.
                for (int i = 0; i < count; ++i)
                    put((i * (37 + 16 * p) + 3 + 333 * p) % 1024);
            }
            const std::string raw = dir.path + "/" + name + ".yuv", path = dir.path + "/" + name + ".mov";
            ASSERT_TRUE(writeRaw(raw, planes));
            ASSERT_TRUE(gpudectest::ffmpeg({ "-f", "rawvideo", "-pix_fmt", c.source, "-s",
                                             std::to_string(w) + "x" + std::to_string(h), "-i", raw, "-frames:v", "1",
                                             "-c:v", "prores_ks", "-profile:v", std::to_string(c.profile), path }));
            int source = -1;
            const auto packets = gpudectest::readPackets(path, &source);
            ASSERT_EQ(packets.size(), 1u);
            ASSERT_EQ(source, c.decoded);
            const std::string theirsPath = path + "." + c.ffmpegLayout;
            ASSERT_TRUE(gpudectest::ffmpeg({ "-i", path, "-sws_flags", "neighbor+accurate_rnd", "-f", "rawvideo",
                                             "-pix_fmt", c.ffmpegLayout, theirsPath }));
            const Bytes theirs = gpudectest::readFile(theirsPath);
            const size_t rowLength = size_t(w) * size_t(c.bytesPerPixel);
            // Must hold before the row comparison, which reads this many bytes through raw
            // pointers.
            ASSERT_EQ(theirs.size(), rowLength * size_t(h));

            const int32_t row = PRBytesPerRowNeededInPixelBuffer(w, c.layout, 0);
            // The fill value makes a pixel the decoder skipped likely to show as a difference
            // instead of passing as a black one.
            Bytes ours(size_t(row) * h, 0xA5);
            PRDecoderRef decoder = PROpenDecoder(4, nullptr);
            ASSERT_NE(decoder, nullptr);
            PRPixelBuffer buffer{ ours.data(), row, c.layout, w, h };
            EXPECT_EQ(PRDecodeFrame(decoder, packets[0].data(), int32_t(packets[0].size()), &buffer, 0, nullptr),
                      int32_t(packets[0].size()));
            PRCloseDecoder(decoder);
            // Compared row by row because our rows are padded and ffmpeg's are tight. Padding
            // bytes past rowLength are left out of the comparison.
            for (int y = 0; y < h; ++y)
                EXPECT_EQ(std::memcmp(&ours[size_t(y) * size_t(row)], &theirs[size_t(y) * rowLength], rowLength), 0)
                    << "row " << y;
        }
}

TEST(VideoCodecInfoProRes, EntryNamesAndSettings)
{
    zk::VideoCodecInfoProRes plain;
    EXPECT_EQ(plain.getIdentifier(), 4);
    // An entry built without a pixel format offers no "Format Type" parameter; the one built below
    // with a format does.
    EXPECT_EQ(plain.getFormatTypeParam(), nullptr);
    // The order matters: choices are compared by index, so a reordered menu fails as well as a
    // renamed one.
    const std::vector<std::pair<std::string, uint32_t>> profiles = {
        { "422 Normal Quality", apcn }, { "422 High Quality", apch }, { "422 LT", 0x61706373 },
        { "422 Proxy", 0x6170636F },    { "4444", 0x61703468 },      { "4444_XQ", ap4x },
    };
    const auto& fourCC = *plain.getFourCCParam();
    // Fatal, so the loop below does not index choices that are not there.
    ASSERT_EQ(fourCC.getNumChoices(), profiles.size());
    for (size_t i = 0; i < profiles.size(); ++i)
    {
        EXPECT_EQ(fourCC.getNameOfChoice(i), profiles[i].first);
        EXPECT_EQ(fourCC.getChoices()[i].value.getCode(), profiles[i].second);
        EXPECT_TRUE(fourCC.isChoiceEnabled(i));
    }

    zk::VideoCodecInfoProRes info(kPRFormat_y416, AV_PIX_FMT_YUVA444P10LE);
    ASSERT_NE(info.getFormatTypeParam(), nullptr);
    EXPECT_EQ(info.getFormatTypeParam()->getName(), "Format Type");
    EXPECT_EQ(uint32_t(info.getFormatTypeParam()->getValue()), apcn);
    EXPECT_EQ(info.getFormatTypeParam()->getNumChoices(), profiles.size());
    // Only 'apch' is described as HQ here; the 4444 code shares the SD text but switches to the
    // 16-bit texture format.
    const struct
    {
        uint32_t fourCC;
        const char* description;
        const zk::TextureFormat* format;
        int bytesPerPixel;
    } descriptions[] = {
        { apch, "Apple ProRes HQ", &Texture::RGBA8, 4 },
        { apcn, "Apple ProRes SD", &Texture::RGBA8, 4 },
        { ap4x, "Apple ProRes SD", &Texture::RGBA16I, 2 },
    };
    for (const auto& d : descriptions)
    {
        // The settings are built after this, since their texture format has to follow the current
        // code. The last pass leaves 'ap4x' set on the entry, and the clone check after the loop
        // relies on that.
        info.setFourCC(zk::CodecFourCC(d.fourCC));
        EXPECT_EQ(info.getDescription(), d.description);
        zk::VideoCodecSettings settings(64, 32, zk::FrameRate(), &info);
        EXPECT_EQ(*settings.textureFormat, *d.format);
        EXPECT_EQ(settings.bytesPerPixel, d.bytesPerPixel);
        // The entry only decodes: asking for an encoder gives null.
        EXPECT_EQ(settings.createCompressor(), nullptr);
    }
    // clone returns a raw pointer that the caller owns. The copy must carry the code as last set
    // as well as both pixel formats.
    std::unique_ptr<zk::VideoCodecInfo> copy(info.clone());
    auto& clone = static_cast<zk::VideoCodecInfoProRes&>(*copy);
    EXPECT_EQ(clone.getFourCC().getCode(), ap4x);
    EXPECT_EQ(clone.getProResPixelFormat(), kPRFormat_y416);
    EXPECT_EQ(clone.getSourcePixelFormat(), AV_PIX_FMT_YUVA444P10LE);
    clone.setProResPixelFormat(kPRFormat_b64a);
    EXPECT_EQ(clone.getProResPixelFormat(), kPRFormat_b64a);

    // The name follows the source pixel format and not the output layout, which stays '2vuy'
    // throughout. RGB24 stands for a format without a name of its own and gets the bare codec
    // name.
    const struct
    {
        int format;
        const char* name;
    } names[] = {
        { AV_PIX_FMT_YUYV422, "Apple ProRes YUV-422, 8-bit" },
        { AV_PIX_FMT_YUV422P16LE, "Apple ProRes YUV-422, 16-bit" },
        { AV_PIX_FMT_YUV422P10LE, "Apple ProRes YUV-422, 10-bit" },
        { AV_PIX_FMT_YUV444P10LE, "Apple ProRes YUV-444, 10-bit" },
        { AV_PIX_FMT_YUVA444P10LE, "Apple ProRes YUVA-4444, 10-bit" },
        { AV_PIX_FMT_RGB24, "Apple ProRes" },
    };
    for (const auto& n : names)
    {
        zk::VideoCodecInfoProRes entry(kPRFormat_2vuy, n.format);
        zk::VideoCodecSettings settings(64, 32, zk::FrameRate(), &entry);
        // No packet is needed to create the decompressor. The call also writes the name into the
        // settings passed in, so both copies are checked.
        std::unique_ptr<zk::Decompressor> d(entry.createDecompressor(settings, nullptr, 0));
        ASSERT_TRUE(d);
        EXPECT_EQ(settings.codecName, n.name);
        EXPECT_EQ(d->getSettings().codecName, n.name);
    }
}

// Sizes of the upload buffer and texture per pixel format, for a width that is no multiple of 16.
TEST(ProResDecompressor, BufferAndTextureSizes)
{
    // 1000 pixels round up to 1008. '2vuy' packs two pixels into one 4-byte texel, so its texture
    // is 504 wide and a row is 504 * 4 = 2016 bytes. The 16-bit layouts use one 8-byte texel per
    // pixel: 1008 * 8 = 8064. The frame size is the row times 500 lines.
    const struct
    {
        PRPixelFormat format;
        int textureWidth;
        const zk::TextureFormat* texture;
        int bytesPerPixel, uploadMode;
        uint32_t frameSize;
    } cases[] = {
        { kPRFormat_2vuy, 504, &Texture::BGRA8, 4, 2, 2016 * 500 },
        { kPRFormat_y416, 1008, &Texture::RGBA16I, 8, 1, 8064 * 500 },
        { kPRFormat_b64a, 1008, &Texture::RGBA16I, 8, 1, 8064 * 500 },
    };
    for (const auto& c : cases)
    {
        zk::ProResDecompressor d(zk::VideoCodecSettings(1000, 500, zk::FrameRate()), c.format, AV_PIX_FMT_YUV422P10LE);
        ASSERT_TRUE(d.isOpen());
        const auto& s = d.getSettings();
        EXPECT_EQ(s.textureWidth, c.textureWidth);
        EXPECT_EQ(s.textureHeight, 500);
        EXPECT_EQ(*s.textureFormat, *c.texture);
        EXPECT_EQ(s.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(s.uploadMode, c.uploadMode);
        EXPECT_EQ(s.frameSize, c.frameSize);
        EXPECT_TRUE(d.isImageFlipped());
        EXPECT_TRUE(d.readHeaderInfo(nullptr, 0));
        // Rows line up with the texture: W' pixels of the format's size.
        EXPECT_EQ(uint64_t(d.getBytesPerRow()) * 500, s.frameSize);
    }
}

// A decoder that cannot be opened is said once, and no frame decodes.
TEST(ProResDecompressor, ADecoderThatDidNotOpenFailsEveryFrame)
{
    // Has to exist before the decompressor, because the failed open is reported during
    // construction.
    zktest::LogCapture log;
    // The last argument replaces the function that opens the decoder, which lets the test force a
    // failed open.
    zk::ProResDecompressor d(zk::VideoCodecSettings(64, 32, zk::FrameRate()), kPRFormat_2vuy, AV_PIX_FMT_YUV422P10LE,
                             [] { return PRDecoderRef(nullptr); });
    EXPECT_FALSE(d.isOpen());
    EXPECT_TRUE(log.containsText("ProResDecompressor: the ProRes decoder could not be opened"));
    Bytes packet(256, 1), buffer(d.getSettings().frameSize);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(d.decompressFrame(buffer.data(), packet.data(), unsigned(packet.size())));
    const auto lines = log.lines();
    // Three failed frames must leave one line, so a broken clip does not flood the log once per
    // frame.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("ProResDecompressor::decompressFrame: no decoder") != std::string::npos;
                            }),
              1);
}

// Adds nothing to the fixture; it gives these tests their own suite name. The renderer, runFrame
// and readTarget come from the base class.
class ProResGpuDecode : public gpudectest::GpuDecodeFixture
{
};

// ProRes 422 into '2vuy': the bytes ffmpeg gives for uyvy422, and the packed texture through the
// format-conversion program (UYVY, BT.709, video range) and the format-conversion pass against
// its formula on those bytes.
TEST_F(ProResGpuDecode, Clip422AsUYVYThroughFormatConversion)
{
    av_log_set_level(AV_LOG_QUIET);
    // 1000 is not a multiple of 16, so the packed rows end in 8 padding pixels that the
    // comparisons have to skip.
    const int w = 1000, h = 500;
    Bytes rgba = codectest::ffmpegFrame("testsrc2", w, h);
    ASSERT_FALSE(rgba.empty());
    gpudectest::TempDir dir;
    const Clip clip = makeClip(dir, "p422", rgba, w, h, "-profile:v 2 -pix_fmt yuv422p10le");
    ASSERT_FALSE(clip.packet.empty());
    EXPECT_EQ(clip.sourcePixelFormat, AV_PIX_FMT_YUV422P10LE);
    const Bytes theirs = ffmpegDecode(clip, "uyvy422");
    ASSERT_EQ(theirs.size(), size_t(w) * h * 2);

    zk::VideoCodecInfoProRes info(kPRFormat_2vuy, clip.sourcePixelFormat);
    zk::VideoCodecSettings settings(w, h, zk::FrameRate(), &info);
    Bytes packet = clip.packet;
    std::unique_ptr<zk::Decompressor> d(info.createDecompressor(settings, packet.data(), int(packet.size())));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getSettings().codecName, "Apple ProRes YUV-422, 10-bit");
    const auto& s = d->getSettings();
    ASSERT_EQ(s.textureWidth, 504);

    // The bytes, row by row (ours are 2016 bytes apart).
    Bytes buffer(s.frameSize);
    ASSERT_TRUE(d->decompressFrame(buffer.data(), packet.data(), unsigned(packet.size())));
    // One maximum over a million bytes, checked once, instead of an expectation per byte. A
    // difference of 1 is allowed because ffmpegDecode uses swscale's default flags, unlike the
    // byte-exact test above.
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 2; ++x)
            worst = std::max(worst, std::abs(int(buffer[size_t(y) * 2016 + x]) - int(theirs[size_t(y) * w * 2 + x])));
    EXPECT_LE(worst, 1);

    // The formula of the program's UYVY path, on ffmpeg's bytes.
    const double kr = 0.2126, kg = 0.7152, kb = 0.0722;
    Bytes expected(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Both pixels of a pair share four bytes: U, Y0, V, Y1. x / 2 * 2 steps back to the
            // even pixel, so x = 5 reads the group at pixel 4 and, being odd, takes its luma from
            // t[3].
            const uint8_t* t = &theirs[(size_t(y) * w + x / 2 * 2) * 2];
            const double Y = (x % 2 ? t[3] : t[1]) / 255.0, U = t[0] / 255.0, V = t[2] / 255.0;
            // Stretches video-range luma to 0..1: byte 16 gives 0, and byte 235 gives 255 / 219 *
            // 219 / 255 = 1.
            const double L = (255.0 / 219.0) * (Y - 16.0 / 255.0);
            const double du = (255.0 / 112.0) * (1 - kb) * (U - 0.5), dv = (255.0 / 112.0) * (1 - kr) * (V - 0.5);
            uint8_t* p = &expected[(size_t(y) * w + x) * 4];
            p[0] = toByte(L + dv);
            // Follows from L = kr * R + kg * G + kb * B with R = L + dv and B = L + du: solving
            // for G leaves L minus the weighted du and dv, each divided by kg.
            p[1] = toByte(L - du * kb / kg - dv * kr / kg);
            p[2] = toByte(L + du);
            p[3] = 255;
        }

    // The frame goes through both upload paths, and each must give the same picture.
    for (bool dmaPath : { false, true })
    {
        SCOPED_TRACE(dmaPath ? "DMA" : "inline");
        auto r = runFrame(*d, packet, dmaPath);
        ASSERT_TRUE(r.decoded);
        ASSERT_EQ(r.textures.size(), 1u);
        ASSERT_TRUE(r.textures[0]);
        const Texture& packed = *r.textures[0];
        EXPECT_EQ(packed.getFormat(), Texture::BGRA8);
        EXPECT_EQ(packed.getWidth(), 504u);

        zk::RenderTarget target;
        ASSERT_TRUE(target.create2D(renderer().getTextureManager(), w, h, Texture::RGBA8));
        ASSERT_TRUE(renderer().pushRenderTarget(target));
        renderer().setupGuiMatrices(100);
        zk::gfx::clear(0, 0, 0, 0, false);
        zk::Matrix4x4 world;
        world.identity();
        // The two diagonal scale entries stretch the unit quad over the whole target.
        world.m[0] = float(w);
        world.m[5] = float(h);
        renderer().setWorldMatrix(world);
        zk::ShaderProgram& p = renderer().getShaders().formatConversion;
        ASSERT_TRUE(renderer().beginShader(p));
        // No filtering, because a texel holds two pixels' worth of packed bytes; blending
        // neighbouring texels would mix luma and chroma of different pairs.
        ASSERT_TRUE(renderer().getRenderContext().bind2DTexture(0, packed, zk::SamplerState::getZKNoFilter()));
        p.setSampler("inputTexture", 0);
        // The rectangle sampler is not used here but still gets its own unit: OpenGL rejects a
        // draw when samplers of different types point at the same one.
        p.setSampler("inputTextureRect", 1);
        p.setInt("useRectTexture", 0);
        p.setInt("YUVToRGBA", 2);
        p.setInt("YUVColorSpace", 709);
        p.setInt("YUVColorRangeFullRGB", 1);
        p.setInt("sequentialYUVToRGBA", 0);
        p.setInt("premultiply", 0);
        p.setInt("swizzleMode", 0);
        p.setInt("forceOpaque", 0);
        // Two pixels per texel over the whole packed row (W' pixels).
        p.setFloat("width", float(packed.getWidth() * 2));
        p.setFloat("height", float(h));
        p.setVec2("maxCoords", packed.getMaxUV().x, packed.getMaxUV().y);
        const auto scroll = packed.buildScrollVector(0, 0);
        p.setVec4("TexScroll1", scroll.x, scroll.y, scroll.z, scroll.w);
        renderer().drawQuadVBO();
        renderer().getRenderContext().unbindAll();
        // The renderer is used again by the pass below and by the next round, so the scaled matrix
        // must not stay behind.
        world.identity();
        renderer().setWorldMatrix(world);
        // Read before the pop, while the target drawn into is still the current one.
        const Bytes drawn = readTarget(w, h);
        renderer().popRenderTarget();
        EXPECT_LE(gpudectest::maxDifference(drawn, w, expected, w, w, h), 2);

        // The same texture through the format-conversion pass, sized to the packed row's pixels
        // as the program was: the same picture.
        zk::FormatConversion pass;
        // These settings mirror the uniforms set by hand above; a change to one side has to be
        // made on the other, or the exact comparison below fails.
        pass.yuvToRGBA = 2;
        pass.yuvColorSpace = zk::YUVColorSpace::BT709;
        pass.yuvColorRange = zk::YUVColorRange::FullRGB;
        // 504 * 2 = 1008, wider than the picture. The comparisons step by the texture's hardware
        // width and look only at the first 1000 columns.
        const int passWidth = int(packed.getWidth() * 2);
        pass.setSize(passWidth, h);
        const zk::TextureRef converted = pass.produceFrame(renderer(), r.textures[0]);
        ASSERT_TRUE(converted);
        // Getting the input texture back would mean that nothing was converted.
        ASSERT_NE(converted, r.textures[0]);
        const Bytes all = converted->getPixels();
        const int stride = int(converted->getHardwareWidth());
        // No tolerance: the pass must reproduce the hand-driven draw exactly, while both may
        // differ by 2 from the formula computed in double precision.
        EXPECT_LE(gpudectest::maxDifference(all, stride, drawn, w, w, h), 0);
        EXPECT_LE(gpudectest::maxDifference(all, stride, expected, w, w, h), 2);
        pass.release();
    }
}

// ProRes 4444 with alpha into 'y416', drawn by the decompressor's program: premultiplied RGBA by
// its formula on ffmpeg's AYUV decode.
TEST_F(ProResGpuDecode, Clip4444ThroughTheConversionProgram)
{
    av_log_set_level(AV_LOG_QUIET);
    const int w = 320, h = 180;
    Bytes rgba = codectest::ffmpegFrame("testsrc2", w, h);
    ASSERT_FALSE(rgba.empty());
    // Applied before encoding, so that the clip carries an alpha channel that varies over the
    // picture.
    codectest::applyAlphaMatte(rgba, w, h);
    gpudectest::TempDir dir;
    const Clip clip = makeClip(dir, "p4444", rgba, w, h, "-profile:v 4 -pix_fmt yuva444p10le");
    ASSERT_FALSE(clip.packet.empty());
    // FFmpeg's decoder gives 4444 streams 12 bits (its own choice, not the stream's 10).
    EXPECT_TRUE(clip.sourcePixelFormat == AV_PIX_FMT_YUVA444P10LE || clip.sourcePixelFormat == AV_PIX_FMT_YUVA444P12LE)
        << clip.sourcePixelFormat;
    const Bytes ayuv = ffmpegDecode(clip, "ayuv64le");
    ASSERT_EQ(ayuv.size(), size_t(w) * h * 8);

    Bytes expected(size_t(w) * h * 4);
    // Eight bytes per pixel: A, Y, U and V in that order, each 16 bits with the low byte first,
    // scaled so that 65535 is 1.
    for (size_t i = 0; i < size_t(w) * h; ++i)
    {
        double v[4];
        for (int c = 0; c < 4; ++c)
            v[c] = (ayuv[i * 8 + size_t(c) * 2] | (ayuv[i * 8 + size_t(c) * 2 + 1] << 8)) / 65535.0;
        const double a = v[0], y = (255.0 / 219.0) * (v[1] - 16.0 / 255.0), u = v[2] - 0.5, vv = v[3] - 0.5;
        // Colour is multiplied by alpha before toByte clamps it, so the order shows where the sum
        // passes 1: 1.2 at alpha 0.5 gives 0.6 and byte 153, while clamping first would give 128.
        expected[i * 4 + 0] = toByte((y + 1.5701 * vv) * a);
        expected[i * 4 + 1] = toByte((y - 0.1870 * u - 0.4664 * vv) * a);
        expected[i * 4 + 2] = toByte((y + 1.8556 * u) * a);
        expected[i * 4 + 3] = toByte(a);
    }

    // The format is fixed here and not taken from the clip, whose decoder may report 12 bits; the
    // codec name expected below depends on it.
    zk::VideoCodecInfoProRes info(kPRFormat_y416, AV_PIX_FMT_YUVA444P10LE);
    zk::VideoCodecSettings settings(w, h, zk::FrameRate(), &info);
    Bytes packet = clip.packet;
    std::unique_ptr<zk::Decompressor> d(info.createDecompressor(settings, packet.data(), int(packet.size())));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getSettings().codecName, "Apple ProRes YUVA-4444, 10-bit");
    EXPECT_EQ(d->getSettings().uploadMode, 1);
    for (bool dmaPath : { false, true })
    {
        SCOPED_TRACE(dmaPath ? "DMA" : "inline");
        auto r = runFrame(*d, packet, dmaPath);
        ASSERT_TRUE(r.decoded);
        ASSERT_TRUE(r.drawn);
        ASSERT_EQ(r.textures.size(), 1u);
        EXPECT_EQ(r.textures[0]->getFormat(), Texture::RGBA16I);
        EXPECT_LE(gpudectest::maxDifference(r.rgba, w, expected, w, w, h), 2);
        // The alpha matte came through: transparent corners, an opaque band.
        EXPECT_LT(r.rgba[3], 16);
        // 180 * 5 / 12 is row 75 and w / 2 is column 160, so this is the alpha byte of a pixel
        // inside the opaque band. The division comes before the multiplication by w, which keeps
        // the index on a whole row.
        EXPECT_EQ(r.rgba[(size_t(h) * 5 / 12 * w + w / 2) * 4 + 3], 255);
    }
    auto* prores = static_cast<zk::ProResDecompressor*>(d.get());
    // Taken after the good frames, so that the change checked below comes from the failing frame
    // alone.
    const bool toggle = prores->getFrameToggle();
    Bytes buffer(d->getSettings().frameSize);
    // Half a packet must fail to decode, yet the toggle still flips: it counts attempts, not
    // successes.
    EXPECT_FALSE(d->decompressFrame(buffer.data(), packet.data(), unsigned(packet.size() / 2)));
    EXPECT_NE(prores->getFrameToggle(), toggle);
    // With no textures to draw from, rendering has to report failure instead of indexing into the
    // empty list.
    std::vector<zk::TextureRef> none;
    EXPECT_FALSE(d->renderInternal(renderer(), none));
}

} // namespace
