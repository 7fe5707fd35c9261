// TLX frames of versions 3 and 4 through the GPU path: what the decompressors read from first
// frames, and every frame type encoded, decompressed into the upload buffer, uploaded inline and
// through the DMA thread, drawn and read back against libsquish, the source or the CPU decoder.

#include "codec/tlx/ZKTLXDecompressor.h"
#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKTlx4.h"
#include "codec/tlx/ZKTlxFrame.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "codec/tests/CodecTestSupport.h"
#include "codec/tests/GpuDecodeTestSupport.h"
#include "codec/tests/UvMapTestSupport.h"
#include "core/tests/LogCapture.h"
#include "gfx/texture/ZKPreallocationConfig.h"

#include <lzf.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using gpudectest::Bytes;
using zk::Texture;

zk::VideoCodecSettings settingsOf(int w, int h)
{
    return zk::VideoCodecSettings(w, h, zk::FrameRate());
}

// A frame that is only its 12-byte header (what the decompressors read on creation).
Bytes headerOnly(uint32_t fourcc, uint8_t major, uint8_t minor)
{
    // Twelve bytes satisfy the header read, and no payload follows, so these frames serve for
    // settings and refusals but cannot be decoded.
    Bytes frame(12, 0);
    zk::tlx3::FrameHeader h;
    h.fourcc = fourcc;
    h.majorVersion = major;
    h.minorVersion = minor;
    zk::tlx3::writeFrameHeader(frame.data(), h);
    return frame;
}

// An old 4-byte header: payload length, then version nibble, minor version and the DXT5 bit.
Bytes oldHeader(bool dxt5, uint8_t nibble, uint8_t minor)
{
    // oldHeader(true, 2, 1) ends in 2 | 0x10 | 0x40 = 0x52. The minor version must stay within 0
    // to 3, or it would run into the DXT5 bit.
    return Bytes{ 16, 0, 0, uint8_t(nibble | (minor << 4) | (dxt5 ? 0x40 : 0)) };
}

// One plane of an upload, copied out so that it outlives the upload it came from. The format
// points to one of the Texture constants, which lets the tests compare formats by address.
struct Config
{
    uint64_t offset, width, height;
    const zk::TextureFormat* format;
};

// Asks a decompressor which textures it would fill, without decoding anything. The objects are
// declared in the order they depend on each other, so the upload goes first at the end and the
// uploader goes before the memory manager and monitors it was given.
std::vector<Config> outputConfigs(zk::Decompressor& d)
{
    zk::SystemMonitor system;
    zk::MemoryManager memory(system);
    zk::GPUMonitor monitor;
    zk::TextureUploader uploader(memory, monitor);
    auto upload = uploader.allocateUpload(16, false, true);
    d.addOutputConfigs(*upload);
    std::vector<Config> configs;
    for (size_t i = 0; i < upload->getNumOutputConfigs(); ++i)
    {
        const auto* c = upload->getOutputConfig(i);
        // The format starts as null and is filled in by the search below. One that is not in the
        // list stays null and so fails against the expected table.
        configs.push_back({ c->offset, c->width, c->height, nullptr });
        for (const zk::TextureFormat* f : { &Texture::RED_RGTC1, &Texture::RG_RGTC2, &Texture::DXT1_RGBA,
                                             &Texture::DXT5_RGBA, &Texture::RGBA16I, &Texture::I16I, &Texture::LA16,
                                             &Texture::A8 })
            if (c->format == *f)
                configs.back().format = f;
    }
    return configs;
}

// What first frames make of the settings, for both versions and their header kinds.
TEST(TlxDecompressor, SettingsFromFirstFrames)
{
    using namespace zk::tlxfourcc;
    // frameSize is the block data plus 12 bytes, even for frames with the 4-byte header: 64 * 48 =
    // 3072 gives 3084. The version in the name is one below the header's major version, so nibble
    // 2 with minor 1 reads "TLX 1.1". Only the old headers with minor version 0 count as legacy.
    const struct
    {
        const char* what;
        int version;
        Bytes frame;
        int w, h;
        uint32_t type;
        uint32_t blockDataSize, frameSize;
        int textureW, textureH;
        const zk::TextureFormat* format;
        int uploadMode, bytesPerPixel;
        bool alpha, legacy;
        std::string name;
        // The planes lie back to back in the upload. YCoCg6 at 1280x720 has a first plane of half
        // a byte per pixel, 460800 bytes, and then a half-size plane of one byte per pixel,
        // 230400, which together make the 691200 of blockDataSize. YACoCg10 uses a full byte in
        // its first plane, so its second starts at 921600.
        std::vector<Config> configs;
    } cases[] = {
        { "v3 DXT1 1080p", 3, headerOnly(DXT1, 4, 0), 1920, 1080, 0, 1044480, 1044492, 1920, 1088, &Texture::DXT1_RGBA, 2,
          4, false, false, "TLX 3.0 Normal Quality, No Alpha", { { 0, 1920, 1088, &Texture::DXT1_RGBA } } },
        { "v3 DXT5", 3, headerOnly(DXT5, 4, 0), 64, 48, 1, 3072, 3084, 64, 48, &Texture::DXT5_RGBA, 2, 4, true, false,
          "TLX 3.0 Normal Quality, With Alpha", { { 0, 64, 48, &Texture::DXT5_RGBA } } },
        { "old DXT5, minor 1", 3, oldHeader(true, 2, 1), 64, 48, 5, 3072, 3084, 64, 48, &Texture::DXT5_RGBA, 2, 4, true,
          false, "TLX 1.1 Normal Quality, With Alpha", { { 0, 64, 48, &Texture::DXT5_RGBA } } },
        { "old DXT5, minor 0", 3, oldHeader(true, 2, 0), 64, 48, 5, 3072, 3084, 64, 48, &Texture::DXT5_RGBA, 2, 4, true,
          true, "TLX 1.0 Normal Quality, With Alpha", { { 0, 64, 48, &Texture::DXT5_RGBA } } },
        { "old DXT1, minor 0", 3, oldHeader(false, 3, 0), 64, 48, 4, 1536, 1548, 64, 48, &Texture::DXT1_RGBA, 2, 4, false,
          true, "TLX 2.0 Normal Quality, No Alpha", { { 0, 64, 48, &Texture::DXT1_RGBA } } },
        { "v3 YCoCg6 720p", 3, headerOnly(YCG6, 4, 0), 1280, 720, 2, 691200, 691212, 1280, 720, &Texture::RGBA8, 1, 4,
          false, false, "TLX 3.0 High Quality, No Alpha",
          { { 0, 1280, 720, &Texture::RED_RGTC1 }, { 460800, 640, 360, &Texture::RG_RGTC2 } } },
        { "v4 YACoCg10", 4, headerOnly(YG10, 5, 0), 1280, 720, 3, 1152000, 1152012, 1280, 720, &Texture::RGBA8, 1, 4,
          true, false, "TLX 4.0 High Quality, With Alpha",
          { { 0, 1280, 720, &Texture::RG_RGTC2 }, { 921600, 640, 360, &Texture::RG_RGTC2 } } },
        { "v3 UV map", 3, headerOnly(UVA0, 4, 0), 1000, 500, 6, 4000000, 4000012, 1000, 500, &Texture::RGBA16I, 2, 8,
          true, false, "TLX 3.0 UV Map", { { 0, 1000, 500, &Texture::RGBA16I } } },
        { "v4 UV map", 4, headerOnly(UVA0, 5, 0), 1000, 500, 6, 4000000, 4000012, 1000, 500, &Texture::RGBA16I, 2, 8,
          true, false, "TLX 4.0 UV Map", { { 0, 1000, 500, &Texture::RGBA16I } } },
        { "v4 mask", 4, headerOnly(MSK0, 5, 0), 100, 50, 7, 10000, 10012, 100, 50, &Texture::I16I, 2, 2, false, false,
          "TLX 4.0 MASK", { { 0, 100, 50, &Texture::I16I } } },
        { "v4 DXT1, odd size", 4, headerOnly(DXT1, 5, 0), 37, 21, 0, 768, 780, 48, 32, &Texture::DXT1_RGBA, 2, 4, false,
          false, "TLX 4.0 Normal Quality, No Alpha", { { 0, 48, 32, &Texture::DXT1_RGBA } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zk::VideoCodecSettings settings = settingsOf(c.w, c.h);
        std::unique_ptr<zk::Decompressor> d;
        if (c.version == 3)
            d = std::make_unique<zk::TLX3Decompressor>(settings, c.frame.data(), unsigned(c.frame.size()));
        else
            d = std::make_unique<zk::TLX4Decompressor>(settings, c.frame.data(), unsigned(c.frame.size()));
        // The expectations go to the decompressor's own settings, which it completes from the
        // frame header; the local ones hold just the size and frame rate.
        const zk::VideoCodecSettings& s = d->getSettings();
        // The casts rely on the branch above having created the class that matches c.version.
        const uint32_t type = c.version == 3 ? static_cast<zk::TLX3Decompressor&>(*d).getTLXType()
                                             : static_cast<zk::TLX4Decompressor&>(*d).getTLXType();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(s.blockDataSize, c.blockDataSize);
        EXPECT_EQ(s.frameSize, c.frameSize);
        // The texture is the padded size for the block types, 37x21 becoming 48x32, and the
        // picture size for UV maps and masks, which have no blocks to fill.
        EXPECT_EQ(s.textureWidth, c.textureW);
        EXPECT_EQ(s.textureHeight, c.textureH);
        EXPECT_EQ(*s.textureFormat, *c.format) << s.textureFormat->getName();
        EXPECT_EQ(s.uploadMode, c.uploadMode);
        EXPECT_EQ(s.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(s.hasAlpha, c.alpha);
        EXPECT_EQ(s.legacyFrame, c.legacy);
        EXPECT_EQ(s.codecName, c.name);
        EXPECT_FALSE(d->isImageFlipped());
        const auto configs = outputConfigs(*d);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(configs.size(), c.configs.size());
        for (size_t i = 0; i < configs.size(); ++i)
        {
            EXPECT_EQ(configs[i].offset, c.configs[i].offset) << i;
            EXPECT_EQ(configs[i].width, c.configs[i].width) << i;
            EXPECT_EQ(configs[i].height, c.configs[i].height) << i;
            // Compares addresses, which works because outputConfigs() and the table both point to
            // the same Texture constants.
            EXPECT_EQ(configs[i].format, c.configs[i].format) << i;
        }
    }
}

// Preallocation sets per type, count sets each.
TEST(TlxDecompressor, PreallocationSets)
{
    using namespace zk::tlxfourcc;
    // At 320x180 the block formats ask for 320x192, with a second plane of half that, 160x96. The
    // UV map and the mask keep the height of 180. The UV map asks for a pair of textures, LA16 and
    // A8, instead of a single one.
    const struct
    {
        uint32_t fourcc;
        std::vector<zk::TextureConfig> set;
    } cases[] = {
        { YCG6, { { 320, 192, Texture::RED_RGTC1 }, { 160, 96, Texture::RG_RGTC2 } } },
        { YG10, { { 320, 192, Texture::RG_RGTC2 }, { 160, 96, Texture::RG_RGTC2 } } },
        { UVA0, { { 320, 180, Texture::LA16 }, { 320, 180, Texture::A8 } } },
        { DXT5, { { 320, 192, Texture::DXT5_RGBA } } },
        { MSK0, { { 320, 180, Texture::I16I } } },
    };
    for (const auto& c : cases)
    {
        const Bytes frame = headerOnly(c.fourcc, 5, 0);
        zk::TLX4Decompressor d(settingsOf(320, 180), frame.data(), unsigned(frame.size()));
        zk::PreallocationConfig config;
        d.addToPreallocationConfig(config, 2);
        // The configuration keeps its textures in an order of its own.
        std::vector<zk::TextureConfig> expected = c.set, got;
        // Two sets were asked for, so each texture is expected twice: four entries for a type with
        // two textures, two for the others.
        expected.insert(expected.end(), c.set.begin(), c.set.end());
        for (int i = 0; i < config.getNumTextureConfigs(); ++i)
            got.push_back(config.getTextureConfig(i));
        // Sorting both lists makes the comparison independent of order while still counting
        // duplicates, so a set added once or three times fails.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(got == expected) << std::hex << c.fourcc;
    }
}

// Frames the decompressors refuse: too short for their header, of a type the version does not
// decode, or of another type than the one read last.
TEST(TlxDecompressor, RefusedHeadersAndFramesOfAnotherType)
{
    using namespace zk::tlxfourcc;
    // Major version 4 suits both classes: the DXT1 code maps to type 0 under either namespace, so
    // this one header serves the v3 and the v4 checks.
    const Bytes dxt1 = headerOnly(DXT1, 4, 0);
    for (unsigned length : { 0u, 3u, 11u })
    {
        SCOPED_TRACE(length);
        // A constructor cannot return a failure, so a refused header leaves an object whose
        // hasHeader() is false.
        EXPECT_FALSE(zk::TLX4Decompressor(settingsOf(64, 64), dxt1.data(), length).hasHeader());
        if (length >= 4)
            continue; // version 3 reads the first 4 bytes as an old header
        EXPECT_FALSE(zk::TLX3Decompressor(settingsOf(64, 64), dxt1.data(), length).hasHeader());
    }
    EXPECT_FALSE(zk::TLX3Decompressor(settingsOf(64, 64), nullptr, 12).hasHeader());
    // Sizes the CPU decoders refuse.
    EXPECT_FALSE(zk::TLX3Decompressor(settingsOf(0, 64), dxt1.data(), 12).hasHeader());
    EXPECT_FALSE(zk::TLX4Decompressor(settingsOf(16385, 64), dxt1.data(), 12).hasHeader());
    // UV maps have a lower limit of their own: the UV codec takes a width of 7680 and refuses
    // 7681.
    EXPECT_FALSE(zk::TLX4Decompressor(settingsOf(7681, 64), headerOnly(UVA0, 5, 0).data(), 12).hasHeader());

    // Through the codec-info entries: null and a log line.
    zk::VideoCodecInfoTLX4 info4;
    zk::VideoCodecSettings settings = settingsOf(64, 64);
    // Has to exist before the call below, or the line it logs would be missed.
    zktest::LogCapture log;
    Bytes shortFrame(dxt1.begin(), dxt1.begin() + 8);
    EXPECT_EQ(info4.createDecompressor(settings, shortFrame.data(), int(shortFrame.size())), nullptr);
    EXPECT_TRUE(log.containsText("TLX4: no decompressor for a first frame of 8 bytes"));
    Bytes frame = dxt1;
    // The codec-info entry returns a plain pointer that the caller owns, hence the unique_ptr. The
    // dynamic_cast checks that each entry creates the class of its own version from the very same
    // frame.
    std::unique_ptr<zk::Decompressor> made(info4.createDecompressor(settings, frame.data(), int(frame.size())));
    EXPECT_NE(dynamic_cast<zk::TLX4Decompressor*>(made.get()), nullptr);
    zk::VideoCodecInfoTLX3 info3;
    made.reset(info3.createDecompressor(settings, frame.data(), int(frame.size())));
    EXPECT_NE(dynamic_cast<zk::TLX3Decompressor*>(made.get()), nullptr);

    // A DXT5 frame after a DXT1 stream fails until its header is read.
    const int w = 32, h = 32;
    Bytes rgba(size_t(w) * h * 4, 200);
    zk::tlx4::Compressor dxt5(zk::tlx4::DXT5, w, h, false);
    // The buffer starts at the encoder's upper bound and is then cut to the bytes written. A
    // result of 0 would leave it empty, which the assert below catches before the frame is used.
    Bytes encoded(dxt5.getSafeBufferSizeForCompression());
    encoded.resize(dxt5.compressFrame(encoded.data(), rgba.data(), encoded.size(), 0, 0));
    ASSERT_FALSE(encoded.empty());
    zk::TLX4Decompressor d(settingsOf(w, h), dxt1.data(), 12);
    // Twice the DXT1 frame size leaves room for the other type: at 32x32 a DXT1 frame is 512 + 12
    // = 524 bytes, doubled 1048, and a DXT5 frame is 1024 + 12 = 1036. The refusal below therefore
    // has to come from the type and not from a lack of space.
    Bytes buffer(d.getSettings().frameSize * 2);
    EXPECT_FALSE(d.decompressFrame(buffer.data(), encoded.data(), unsigned(encoded.size())));
    // Reading the header switches the decompressor to the new type and updates its settings, so
    // the buffer has to be sized again from frameSize before the next decode.
    EXPECT_TRUE(d.readHeaderInfo(encoded.data(), unsigned(encoded.size())));
    EXPECT_EQ(d.getSettings().codecName, "TLX 4.0 Normal Quality, With Alpha");
    buffer.assign(d.getSettings().frameSize, 0);
    EXPECT_TRUE(d.decompressFrame(buffer.data(), encoded.data(), unsigned(encoded.size())));
    // A frame cut short.
    EXPECT_FALSE(d.decompressFrame(buffer.data(), encoded.data(), unsigned(encoded.size() - 1)));
}

// ---------------------------------------------------------------------------------------------

enum class Version
{
    V3,
    V4Sliced,
    V4Unsliced
};

const char* versionName(Version v)
{
    return v == Version::V3 ? "v3" : v == Version::V4Sliced ? "v4 sliced" : "v4 unsliced";
}

// One frame of the type from RGBA (or a 16-bit UV map for type 6).
Bytes encodeTlx(Version v, uint32_t type, const void* pixels, int w, int h)
{
    // The pixels come as void* because type 6 takes 16-bit values and the colour types take bytes;
    // the encoders get both through a byte pointer. The frame is cut to the size returned, so a
    // result of 0 yields an empty frame, which the callers assert against.
    Bytes frame;
    if (v == Version::V3)
    {
        zk::tlx3::Compressor c(zk::tlx3::TLXType(type), w, h);
        frame.resize(c.getSafeBufferSizeForCompression());
        frame.resize(c.compressFrame(frame.data(), static_cast<const uint8_t*>(pixels), frame.size(), 0, 0));
    }
    else
    {
        zk::tlx4::Compressor c(zk::tlx4::TLXType(type), uint32_t(w), uint32_t(h), v == Version::V4Sliced);
        frame.resize(c.getSafeBufferSizeForCompression());
        frame.resize(c.compressFrame(frame.data(), static_cast<const uint8_t*>(pixels), frame.size(), 0, 0));
    }
    return frame;
}

// Goes through the codec-info entries rather than the constructors, so a refused frame gives null
// and the callers must test the result. The info object and the settings are gone when this
// returns; the decompressor has to work without them.
std::unique_ptr<zk::Decompressor> decompressorFor(Version v, int w, int h, Bytes& frame)
{
    zk::VideoCodecSettings settings = settingsOf(w, h);
    if (v == Version::V3)
    {
        zk::VideoCodecInfoTLX3 info;
        return std::unique_ptr<zk::Decompressor>(info.createDecompressor(settings, frame.data(), int(frame.size())));
    }
    zk::VideoCodecInfoTLX4 info;
    return std::unique_ptr<zk::Decompressor>(info.createDecompressor(settings, frame.data(), int(frame.size())));
}

// The CPU decoder's output of a frame (block data, UV map or mask).
Bytes cpuDecode(Version v, uint32_t type, int w, int h, const Bytes& frame)
{
    if (v == Version::V3)
    {
        // For the DXT types the output is the compressed blocks and not pixels, so the caller
        // still has to unpack them with libsquish.
        zk::tlx3::Decompressor d(zk::tlx3::TLXType(type), w, h);
        Bytes out(d.getOutputSize());
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void. After a failure the buffer is still returned, and the caller carries on with it.
        EXPECT_TRUE(d.decompressFrame(out.data(), frame.data(), d.getBlockDataSize() + 12, frame.size()));
        return out;
    }
    // The braces are needed: with parentheses this line would parse as the declaration of a
    // function with parameters type, w and h. The v3 line above is not affected, since plain w and
    // h are no type names.
    zk::tlx4::Decompressor d{ zk::tlx4::TLXType(type), uint32_t(w), uint32_t(h) };
    Bytes out(d.getOutputSize());
    EXPECT_TRUE(d.decompressFrame(out.data(), frame.data(), d.getBlockDataSize() + 12, frame.size()));
    return out;
}

class TlxGpuDecode : public gpudectest::GpuDecodeFixture
{
};

// A source picture and the quality it must keep. With matte set, the picture gets an alpha matte
// before encoding. alphaFloor is used for type 3 only, as type 1 is measured against libsquish
// instead.
struct Image
{
    const char* source;
    int w, h;
    bool matte;
    double dxtFloor, ycocgFloor; // RGB PSNR floors of the CPU tests, dB
    double alphaFloor;
};

// The four colour types: DXT within 1 of libsquish's decode of the very blocks, YCoCg above the
// CPU decoder's quality floors, alpha too; the same picture on both upload paths.
TEST_F(TlxGpuDecode, ColourTypesOnBothPathsAndAllVersions)
{
    const Image images[] = {
        { "testsrc2", 320, 180, false, 34, 40, 48 },
        { "mandelbrot", 256, 256, true, 23, 22, 48 },
        { "smptehdbars", 192, 112, false, 45, 47, 48 },
        // Sides that are no multiple of 16 (the width none of 4): padded planes and textures; a small
        // picture of fine detail codes worse (measured 27.2, 34.4 and 45.2 dB), a misplaced plane far
        // worse.
        { "testsrc2", 102, 58, true, 25, 32, 43 },
    };
    for (const Image& im : images)
    {
        Bytes px = codectest::ffmpegFrame(im.source, im.w, im.h);
        ASSERT_FALSE(px.empty()) << "ffmpeg could not generate " << im.source;
        if (im.matte)
            codectest::applyAlphaMatte(px, im.w, im.h);
        for (uint32_t type : { 0u, 1u, 2u, 3u })
            for (Version v : { Version::V3, Version::V4Sliced, Version::V4Unsliced })
            {
                // One frame and one decompressor serve both upload paths, so a difference between
                // the two pictures cannot come from the encoder.
                Bytes frame = encodeTlx(v, type, px.data(), im.w, im.h);
                ASSERT_FALSE(frame.empty());
                auto d = decompressorFor(v, im.w, im.h, frame);
                ASSERT_TRUE(d);
                const auto& s = d->getSettings();
                const bool alpha = type == 1 || type == 3;
                Bytes reference;
                if (type < 2)
                {
                    // libsquish writes the whole padded picture, so the reference has the
                    // texture's size: 102x58 needs 112 * 64 * 4 = 28672 bytes.
                    reference.resize(size_t(s.textureWidth) * size_t(s.textureHeight) * 4);
                    const Bytes blocks = cpuDecode(v, type, im.w, im.h, frame);
                    squish::DecompressImage(reference.data(), s.textureWidth, s.textureHeight, blocks.data(),
                                            type == 0 ? squish::kDxt1 : squish::kDxt5);
                }
                Bytes first;
                // The inline path runs first and its picture is kept in first; the DMA path must
                // then reproduce it exactly.
                for (bool dmaPath : { false, true })
                {
                    SCOPED_TRACE(std::string(im.source) + " type " + std::to_string(type) + " " + versionName(v) +
                                 (dmaPath ? " DMA" : " inline"));
                    auto r = runFrame(*d, frame, dmaPath);
                    ASSERT_TRUE(r.decoded);
                    ASSERT_TRUE(r.drawn);
                    // The last argument selects channels, one bit each: 0x7 is red, green and
                    // blue, 0x8 is alpha.
                    const double rgb = codectest::psnr(px, r.rgba, 0x7);
                    EXPECT_GT(rgb, type < 2 ? im.dxtFloor : im.ycocgFloor);
                    if (type < 2)
                    {
                        // The two pictures have different row lengths, im.w for the drawn one and
                        // textureWidth for the reference. Only the visible im.w x im.h pixels are
                        // compared, so the padding does not count. A difference of 1 is allowed
                        // because a GPU and libsquish may round the interpolated colours
                        // differently.
                        EXPECT_LE(gpudectest::maxDifference(r.rgba, im.w, reference, s.textureWidth, im.w, im.h), 1);
                    }
                    else if (alpha)
                    {
                        EXPECT_GT(codectest::psnr(px, r.rgba, 0x8), im.alphaFloor);
                    }
                    else
                    {
                        // Type 2 carries no alpha, so every pixel must read as exactly 255, even
                        // when the source was given a matte.
                        const Bytes opaque(r.rgba.size(), 255);
                        EXPECT_EQ(gpudectest::maxDifference(r.rgba, im.w, opaque, im.w, im.w, im.h, 0x8), 0);
                    }
                    if (first.empty())
                        first = r.rgba;
                    else
                        EXPECT_EQ(r.rgba, first) << "the two paths drew different pictures";
                }
                // Runs after the inner loop, when each result r and the textures it held have gone
                // out of scope.
                recycle();
            }
    }
}

// UV maps come out as the CPU decoder's map, masks as their plane, texel for texel.
TEST_F(TlxGpuDecode, UVMapsAndMasksEqualTheCpuDecode)
{
    const int w = 200, h = 300; // more than one band of rows: v4 slices it
    const codectest::UvImage map = codectest::realisticUvMap(w, h, 1);
    for (Version v : { Version::V3, Version::V4Sliced, Version::V4Unsliced })
    {
        Bytes frame = encodeTlx(v, 6, map.pixels.data(), w, h);
        ASSERT_FALSE(frame.empty());
        auto d = decompressorFor(v, w, h, frame);
        ASSERT_TRUE(d);
        // The map is stored as plain 16-bit texels, so no block decoding or rounding stands
        // between the two decoders and the comparison below can be exact, over all 200 * 300 * 8 =
        // 480000 bytes.
        const Bytes cpu = cpuDecode(v, 6, w, h, frame);
        for (bool dmaPath : { false, true })
        {
            SCOPED_TRACE(std::string("UV map ") + versionName(v) + (dmaPath ? " DMA" : " inline"));
            auto r = runFrame(*d, frame, dmaPath);
            ASSERT_TRUE(r.decoded);
            // Must stop the test on a mismatch, because textures[0] is read straight afterwards.
            ASSERT_EQ(r.textures.size(), 1u);
            ASSERT_TRUE(r.textures[0]);
            EXPECT_EQ(r.textures[0]->getFormat(), Texture::RGBA16I);
            EXPECT_EQ(texturePixels(*r.textures[0]), cpu);
        }
        recycle();
    }

    // A mask frame written by hand: a 16-bit plane, LZF-coded, in both versions' headers.
    const int mw = 40, mh = 24;
    // 40 * 24 * 2 = 1920 bytes. The values climb by 7 every 13 bytes and wrap after 255, so a
    // plane shifted by a row would not match.
    Bytes plane(size_t(mw) * mh * 2);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = uint8_t((i * 7) / 13);
    // The payload is a single LZF block made here, not by an encoder, so there is no sliced
    // variant to run.
    for (Version v : { Version::V3, Version::V4Unsliced })
    {
        // Room for the header, the plane and 64 spare bytes for data that LZF cannot shrink.
        // lzf_compress returns 0 when its output does not fit, which the assert below catches.
        Bytes frame(12 + plane.size() + 64);
        const unsigned n =
            lzf_compress(plane.data(), unsigned(plane.size()), frame.data() + 12, unsigned(plane.size() + 64));
        ASSERT_GT(n, 0u);
        frame.resize(12 + n);
        zk::tlx3::FrameHeader header;
        header.fourcc = zk::tlxfourcc::MSK0;
        header.majorVersion = v == Version::V3 ? 4 : 5;
        // The length is known only after compression, so the header is written last, into the 12
        // bytes left free in front of the data. Both versions use the same writer; just the major
        // version differs, 4 or 5.
        header.payloadLength = n;
        zk::tlx3::writeFrameHeader(frame.data(), header);
        auto d = decompressorFor(v, mw, mh, frame);
        ASSERT_TRUE(d);
        for (bool dmaPath : { false, true })
        {
            SCOPED_TRACE(std::string("mask ") + versionName(v) + (dmaPath ? " DMA" : " inline"));
            auto r = runFrame(*d, frame, dmaPath);
            ASSERT_TRUE(r.decoded);
            ASSERT_EQ(r.textures.size(), 1u);
            ASSERT_TRUE(r.textures[0]);
            EXPECT_EQ(r.textures[0]->getFormat(), Texture::I16I);
            EXPECT_EQ(texturePixels(*r.textures[0]), plane);
        }
        recycle();
    }
}

// renderInternal refuses missing or empty planes and draws nothing for the one-texture types.
TEST_F(TlxGpuDecode, RenderInternalNeedsBothPlanes)
{
    const Bytes ycocg = headerOnly(zk::tlxfourcc::YCG6, 4, 0);
    zk::TLX3Decompressor d(settingsOf(64, 64), ycocg.data(), 12);
    std::vector<zk::TextureRef> none;
    EXPECT_FALSE(d.renderInternal(renderer(), none));
    std::vector<zk::TextureRef> one{ renderer().acquireTexture(64, 64, Texture::RED_RGTC1) };
    EXPECT_FALSE(d.renderInternal(renderer(), one));
    // Has the right number of entries but a null second one, so a check of the count alone would
    // let it through.
    std::vector<zk::TextureRef> empty{ one[0], zk::TextureRef() };
    EXPECT_FALSE(d.renderInternal(renderer(), empty));
    const Bytes dxt = headerOnly(zk::tlxfourcc::DXT1, 4, 0);
    zk::TLX3Decompressor plain(settingsOf(64, 64), dxt.data(), 12);
    // The same empty list that the YCoCg type refuses is accepted here, because a DXT frame has no
    // planes to combine.
    EXPECT_TRUE(plain.renderInternal(renderer(), none));
}

} // namespace
