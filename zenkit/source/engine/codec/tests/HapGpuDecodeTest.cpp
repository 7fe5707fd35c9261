// Hap frames through the GPU path: Hap, Hap Alpha and Hap Q made by the ffmpeg program against
// its own decode, Hap Q Alpha made by our encoder through the alpha program, and the plane
// layout of the upload buffer (short textures leave zeros, oversized and foreign second
// textures are refused).

#include "codec/hap/ZKHAPDecompressor.h"
#include "codec/hap/ZKHap.h"
#include "codec/hap/ZKVideoCodecInfoHAP.h"
#include "video/formats/ZKCompressor.h"
#include "codec/tests/CodecTestSupport.h"
#include "codec/tests/GpuDecodeTestSupport.h"
#include "core/tests/LogCapture.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

using gpudectest::Bytes;
using zk::Texture;

// The info is static because the settings are given its address and outlive this call; a local one
// would leave them with a dangling pointer if they keep it. All settings made here share that one
// info.
zk::VideoCodecSettings hapSettings(int w, int h)
{
    static zk::VideoCodecInfoHAP info;
    return zk::VideoCodecSettings(w, h, zk::FrameRate(), &info);
}

// A Hap frame of the given textures (snappy, one chunk), or empty.
Bytes hapFrame(const std::vector<Bytes>& textures, const std::vector<unsigned>& formats)
{
    // HapEncode reads parallel arrays, one entry per texture, so formats must be as long as
    // textures. The inputs are bare pointers into the caller's vectors, which have to stay alive
    // and unresized until the encoder returns.
    std::vector<const void*> inputs;
    std::vector<size_t> lengths;
    std::vector<unsigned> compressors, chunks;
    for (const Bytes& t : textures)
    {
        inputs.push_back(t.data());
        lengths.push_back(t.size());
        compressors.push_back(HapCompressorSnappy);
        chunks.push_back(1);
    }
    const unsigned count = unsigned(textures.size());
    // Sized for the worst case, since the compressed length is known only after encoding; the
    // resize below cuts the frame to the bytes used.
    Bytes frame(HapMaxEncodedLength(count, lengths.data(), formats.data(), chunks.data()));
    size_t used = 0;
    if (HapEncode(count, inputs.data(), lengths.data(), formats.data(), compressors.data(), chunks.data(), frame.data(),
                  frame.size(), &used) != HapResult_No_Error)
        return {};
    frame.resize(used);
    return frame;
}

// Takes the way through the codec info's factory, as opposed to the tests that construct
// HAPDecompressor directly. A refused first frame comes back as a null pointer, so callers check
// the result before using it.
std::unique_ptr<zk::HAPDecompressor> decompressorFor(int w, int h, Bytes& frame)
{
    zk::VideoCodecSettings settings = hapSettings(w, h);
    zk::VideoCodecInfoHAP info;
    // Owned as the base type first, then released into the derived pointer. The static_cast rests
    // on the HAP info creating nothing but HAPDecompressor objects; a null result passes through
    // it as null.
    std::unique_ptr<zk::Decompressor> d(info.createDecompressor(settings, frame.data(), int(frame.size())));
    return std::unique_ptr<zk::HAPDecompressor>(static_cast<zk::HAPDecompressor*>(d.release()));
}

// RGBA pixels written as a raw file for the ffmpeg program.
bool writeRaw(const std::string& path, const Bytes& rgba)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    // The stream closes on return, so its buffer has been flushed before the ffmpeg program,
    // started afterwards, opens the file.
    return bool(out);
}

// Hap's scaled YCoCg to RGB in exact arithmetic, from decompressed DXT5 texels.
Bytes hapQFormula(const Bytes& texels)
{
    Bytes rgba(texels.size());
    // Texels hold Co in red, Cg in green, the scale in blue and Y in alpha. For (160, 128, 8, 100)
    // the scale is 8 / 8 + 1 = 2, Co is 32 / 2 = 16 and Cg is 0 in steps of 1/255, which gives red
    // 116, green 100 and blue 84.
    for (size_t i = 0; i + 3 < texels.size(); i += 4)
    {
        // The chroma zero point is byte 128, not 0.5: with 0.5 a neutral texel would get a slight
        // tint.
        const double half = 128.0 / 255.0;
        const double scale = (texels[i + 2] / 255.0) * (255.0 / 8) + 1;
        const double co = (texels[i] / 255.0 - half) / scale, cg = (texels[i + 1] / 255.0 - half) / scale;
        const double y = texels[i + 3] / 255.0;
        const double rgb[3] = { y + co - cg, y + cg, y - co - cg };
        for (int c = 0; c < 3; ++c)
            rgba[i + size_t(c)] = uint8_t(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255));
        // Hap Q carries no alpha of its own, and maxDifference compares all four channels by
        // default, so the expected picture has to be opaque like the drawn one.
        rgba[i + 3] = 255;
    }
    return rgba;
}

class HapGpuDecode : public gpudectest::GpuDecodeFixture
{
};

// ffmpeg's Hap kinds against ffmpeg's own decode of the same file, on both upload paths.
TEST_F(HapGpuDecode, FfmpegFramesMatchFfmpegsDecode)
{
    // Both sides are multiples of 4, so the DXT blocks cover the picture exactly and no padding
    // enters the comparisons.
    const int w = 320, h = 180;
    Bytes source = codectest::ffmpegFrame("testsrc2", w, h);
    ASSERT_FALSE(source.empty()) << "ffmpeg could not generate testsrc2";
    codectest::applyAlphaMatte(source, w, h);
    gpudectest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string raw = dir.path + "/source.rgba";
    ASSERT_TRUE(writeRaw(raw, source));
    // uploadMode 0 makes runFrame draw the texture as it is, 1 sends it through the decompressor's
    // renderInternal. The alpha column is what the settings report, which is true for hap_q as
    // well although its picture is drawn opaque.
    const struct
    {
        const char* format;
        uint32_t hapFormat;
        int uploadMode;
        bool alpha;
        int ffmpegTolerance;
    } kinds[] = {
        { "hap", HapTextureFormat_RGB_DXT1, 0, false, 2 },
        { "hap_alpha", HapTextureFormat_RGBA_DXT5, 0, true, 2 },
        // FFmpeg divides Co and Cg by the scale in integers (truncating): a few values land 3
        // away from the exact conversion, which ours follows.
        { "hap_q", HapTextureFormat_YCoCg_DXT5, 1, true, 3 },
    };
    for (const auto& k : kinds)
    {
        SCOPED_TRACE(k.format);
        const std::string mov = dir.path + "/" + k.format + ".mov";
        ASSERT_TRUE(gpudectest::ffmpeg({ "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                         std::to_string(w) + "x" + std::to_string(h), "-i", raw, "-frames:v", "1",
                                         "-c:v", "hap", "-format", k.format, mov }));
        // The reference is ffmpeg's decode and not the source picture: both sides then start from
        // the same compressed blocks, and the tolerance has to cover only rounding between
        // decoders, not the loss of the compression.
        ASSERT_TRUE(gpudectest::ffmpeg({ "-i", mov, "-f", "rawvideo", "-pix_fmt", "rgba", mov + ".rgba" }));
        const Bytes theirs = gpudectest::readFile(mov + ".rgba");
        // Equal sizes mean exactly one frame of 320 x 180 x 4 = 230400 bytes, so the pixel loops
        // below stay within both pictures.
        ASSERT_EQ(theirs.size(), source.size());
        auto packets = gpudectest::readPackets(mov);
        ASSERT_EQ(packets.size(), 1u);
        auto d = decompressorFor(w, h, packets[0]);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->getTextureFormat(), k.hapFormat);
        EXPECT_EQ(d->getTextureCount(), 1u);
        EXPECT_EQ(d->getSettings().uploadMode, k.uploadMode);
        EXPECT_EQ(d->getSettings().codecName, "HAP");
        EXPECT_EQ(d->getSettings().hasAlpha, k.alpha);
        // One decompressor serves both paths, so the second run also shows that it can decode
        // again after a frame has been drawn.
        for (bool dmaPath : { false, true })
        {
            SCOPED_TRACE(dmaPath ? "DMA" : "inline");
            auto r = runFrame(*d, packets[0], dmaPath);
            ASSERT_TRUE(r.decoded);
            ASSERT_TRUE(r.drawn);
            EXPECT_LE(gpudectest::maxDifference(r.rgba, w, theirs, w, w, h), k.ffmpegTolerance);
            // A tighter check without ffmpeg's truncation: the texels the driver unpacks from the
            // uploaded texture go through the exact formula, and the shader may differ from it by
            // one step at most.
            if (k.uploadMode == 1)
            {
                ASSERT_EQ(r.textures.size(), 1u);
                EXPECT_LE(gpudectest::maxDifference(r.rgba, w, hapQFormula(texturePixels(*r.textures[0])), w, w, h), 1);
            }
        }
        // The frame results of this kind are out of scope here and have dropped their texture
        // references, so the uploader can take buffers and textures back before the next kind
        // allocates its own.
        recycle();
    }
}

// Hap Q with an RGTC1 alpha texture from libsquish, put together by our encoder: colour as the
// Hap Q plane alone draws it, alpha as llvmpipe reads the BC4 blocks.
TEST_F(HapGpuDecode, HapQAlphaDrawsThroughTheAlphaProgram)
{
    const int w = 256, h = 144;
    Bytes source = codectest::ffmpegFrame("mandelbrot", w, h);
    ASSERT_FALSE(source.empty());
    codectest::applyAlphaMatte(source, w, h);
    gpudectest::TempDir dir;
    const std::string raw = dir.path + "/source.rgba", mov = dir.path + "/q.mov";
    ASSERT_TRUE(writeRaw(raw, source));
    // The size is spelled out in the argument string and has to change together with w and h.
    ASSERT_TRUE(gpudectest::ffmpeg(gpudectest::command(gpudectest::words("-f rawvideo -pix_fmt rgba -s 256x144 -i"), raw,
                                                       gpudectest::words("-frames:v 1 -c:v hap -format hap_q"), mov)));
    auto packets = gpudectest::readPackets(mov);
    ASSERT_EQ(packets.size(), 1u);

    // The Hap Q plane as it is, and an alpha plane of BC4 blocks (squish codes the red channel).
    Bytes plane(size_t(w) * h);
    size_t used = 0;
    unsigned format = 0;
    ASSERT_EQ(HapDecode(packets[0].data(), packets[0].size(), 0, nullptr, nullptr, plane.data(), plane.size(), &used,
                        &format),
              unsigned(HapResult_Bad_Arguments))
        << "a callback is required";
    // The library hands its chunk work to this callback, which must have run every index from 0 to
    // n - 1 before it returns; a skipped one would leave part of the plane undecoded. Here they
    // run one after another on the calling thread.
    ASSERT_EQ(HapDecode(
                  packets[0].data(), packets[0].size(), 0,
                  [](HapDecodeWorkFunction f, void* p, unsigned n, void*) {
                      for (unsigned i = 0; i < n; ++i)
                          f(p, i);
                  },
                  nullptr, plane.data(), plane.size(), &used, &format),
              0u);
    // DXT5 takes 16 bytes for a block of 4 x 4 pixels, one byte per pixel, so the plane is 256 x
    // 144 = 36864 bytes.
    ASSERT_EQ(used, plane.size());
    Bytes alphaSource(source.size());
    for (size_t i = 0; i < source.size(); i += 4)
        alphaSource[i] = alphaSource[i + 3] = source[i + 3];
    Bytes alpha(size_t(w) * h / 2);
    // BC4 takes 8 bytes per block, half a byte per pixel: 18432 bytes here, which the buffer above
    // has to provide because CompressImage is given no length.
    squish::CompressImage(alphaSource.data(), w, h, alpha.data(), squish::kBc4);
    Bytes frame = hapFrame({ plane, alpha }, { HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1 });
    ASSERT_FALSE(frame.empty());

    auto q = decompressorFor(w, h, packets[0]);
    auto qa = decompressorFor(w, h, frame);
    ASSERT_TRUE(q);
    ASSERT_TRUE(qa);
    EXPECT_EQ(qa->getTextureCount(), 2u);
    EXPECT_EQ(qa->getAlphaPlaneOffset(), uint64_t(w) * h);
    // Colour and alpha planes together: 36864 + 18432 = 55296 bytes.
    EXPECT_EQ(qa->getSettings().frameSize, uint32_t(w) * h * 3 / 2);
    // The same YCoCg blocks without an alpha texture give the reference colours; the two-texture
    // frame must reproduce them and change alpha alone.
    const auto colour = runFrame(*q, packets[0], false);
    ASSERT_TRUE(colour.drawn);
    for (bool dmaPath : { false, true })
    {
        SCOPED_TRACE(dmaPath ? "DMA" : "inline");
        auto r = runFrame(*qa, frame, dmaPath);
        ASSERT_TRUE(r.decoded);
        ASSERT_TRUE(r.drawn);
        ASSERT_EQ(r.textures.size(), 2u);
        EXPECT_EQ(r.textures[1]->getFormat(), Texture::RED_RGTC1);
        const Bytes gpuAlpha = texturePixels(*r.textures[1]);
        // The single-channel texture reads back as one byte per pixel, so index i is a pixel
        // number here and i * 4 + 3 is its alpha byte in the picture.
        ASSERT_EQ(gpuAlpha.size(), size_t(w) * h);
        Bytes expected = colour.rgba;
        for (size_t i = 0; i < gpuAlpha.size(); ++i)
            expected[i * 4 + 3] = gpuAlpha[i];
        EXPECT_LE(gpudectest::maxDifference(r.rgba, w, expected, w, w, h), 1);
        // The expected alpha above comes from the uploaded texture itself and would agree with the
        // drawn one even if the plane held the wrong bytes. Comparing with the source picture
        // closes that gap.
        EXPECT_GT(codectest::psnr(source, r.rgba, 0x8), 35.0);
    }
}

// Planes of the upload buffer: each texture in its own, zeros after a short one, a second
// texture larger than its plane refused, and only RGTC1 accepted as a second texture.
TEST(HapDecompressor, PlanesOfTheUploadBuffer)
{
    const int w = 64, h = 32;
    // For 64 x 32 pixels these are 1024, 2048 and 1024 bytes.
    const size_t dxt1 = size_t(w) * h / 2, dxt5 = size_t(w) * h, rgtc = size_t(w) * h / 2;
    // Seed 1 gives 1, 32, 63 and so on, modulo 256. As 31 is odd, the values repeat only after 256
    // bytes, so a small shift shows up, and different seeds keep colour and alpha apart. The bytes
    // need not form a sensible picture, as these cases never draw.
    auto pattern = [](size_t n, uint8_t seed) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = uint8_t(seed + i * 31);
        return b;
    };
    // When header is false the loop stops before reading the columns after it, so their values
    // there are fillers. decodeResult is looked at only for frames of two textures; the 0 for the
    // oversized colour does not mean that its frame decodes.
    const struct
    {
        const char* what;
        std::vector<Bytes> textures;
        std::vector<unsigned> formats;
        bool header;
        bool decodes;
        size_t frameSize;
        uint32_t decodeResult; // HapDecode of texture 1 into its plane
    } cases[] = {
        { "DXT1 whole", { pattern(dxt1, 1) }, { HapTextureFormat_RGB_DXT1 }, true, true, dxt1, 0 },
        { "DXT1 short", { pattern(dxt1 / 3, 2) }, { HapTextureFormat_RGB_DXT1 }, true, true, dxt1, 0 },
        { "DXT5 whole", { pattern(dxt5, 3) }, { HapTextureFormat_RGBA_DXT5 }, true, true, dxt5, 0 },
        { "YCoCg with alpha", { pattern(dxt5, 4), pattern(rgtc, 5) },
          { HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1 }, true, true, dxt5 + rgtc, 0 },
        { "YCoCg with a short alpha", { pattern(dxt5, 4), pattern(rgtc - 100, 5) },
          { HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1 }, true, true, dxt5 + rgtc, 0 },
        { "oversized alpha", { pattern(dxt5, 6), pattern(rgtc + 8, 7) },
          { HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1 }, true, false, dxt5 + rgtc,
          HapResult_Buffer_Too_Small },
        { "oversized colour", { pattern(dxt1 + 8, 8) }, { HapTextureFormat_RGB_DXT1 }, true, false, dxt1, 0 },
        { "second texture not RGTC1", { pattern(dxt5, 9), pattern(dxt5, 10) },
          { HapTextureFormat_YCoCg_DXT5, HapTextureFormat_RGBA_DXT5 }, false, false, 0, 0 },
        { "second texture after DXT1", { pattern(dxt1, 11), pattern(rgtc, 12) },
          { HapTextureFormat_RGB_DXT1, HapTextureFormat_A_RGTC1 }, false, false, 0, 0 },
        { "alpha alone", { pattern(rgtc, 13) }, { HapTextureFormat_A_RGTC1 }, false, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes frame = hapFrame(c.textures, c.formats);
        // The encoder accepts lengths that do not fit the picture, so the refusals further down
        // come from the decompressor and not from a frame that could not be made.
        ASSERT_FALSE(frame.empty());
        zk::HAPDecompressor d(hapSettings(w, h), frame.data(), unsigned(frame.size()));
        // Constructed directly, a decompressor exists even for a layout it refuses and tells so
        // through hasHeader; the factory returns null instead.
        ASSERT_EQ(d.hasHeader(), c.header);
        if (!c.header)
            continue;
        EXPECT_EQ(d.getSettings().frameSize, c.frameSize);
        // Two bytes past the frame size stand guard.
        Bytes buffer(c.frameSize + 2, 0xAB);
        // The 0xAB fill covers the planes too, so zeros found behind a short texture must have
        // been written by this call.
        EXPECT_EQ(d.decompressFrame(buffer.data(), frame.data(), unsigned(frame.size())), c.decodes);
        EXPECT_EQ(buffer[c.frameSize], 0xAB);
        EXPECT_EQ(buffer[c.frameSize + 1], 0xAB);
        if (c.textures.size() == 2)
        {
            Bytes plane(rgtc);
            size_t used = 0;
            unsigned format = 0;
            // Asks the library directly, with a buffer as large as the alpha plane: 924 bytes fit
            // into 1024, while the oversized 1032 give HapResult_Buffer_Too_Small.
            EXPECT_EQ(HapDecode(
                          frame.data(), frame.size(), 1,
                          [](HapDecodeWorkFunction f, void* p, unsigned n, void*) {
                              for (unsigned i = 0; i < n; ++i)
                                  f(p, i);
                          },
                          nullptr, plane.data(), plane.size(), &used, &format),
                      c.decodeResult);
        }
        // After a refused frame only the guard bytes are checked; what the planes hold then is
        // left open.
        if (!c.decodes)
            continue;
        size_t offset = 0;
        // Plane sizes follow from the format, not from the texture's length. With the short alpha,
        // bytes 2048 to 2971 must match the texture, and 2972 to 3071 must be zero.
        const size_t planes[2] = { c.formats[0] == HapTextureFormat_RGB_DXT1 ? dxt1 : dxt5, rgtc };
        for (size_t t = 0; t < c.textures.size(); ++t)
        {
            const Bytes& texture = c.textures[t];
            EXPECT_TRUE(std::equal(texture.begin(), texture.end(), buffer.begin() + std::ptrdiff_t(offset))) << t;
            EXPECT_TRUE(std::all_of(buffer.begin() + std::ptrdiff_t(offset + texture.size()),
                                    buffer.begin() + std::ptrdiff_t(offset + planes[t]), [](uint8_t b) { return b == 0; }))
                << "texture " << t << " left bytes of its plane unzeroed";
            offset += planes[t];
        }
    }

    // A later frame of another kind is not decoded into the layout read first.
    Bytes dxt1Frame = hapFrame({ pattern(dxt1, 1) }, { HapTextureFormat_RGB_DXT1 });
    Bytes dxt5Frame = hapFrame({ pattern(dxt5, 1) }, { HapTextureFormat_RGBA_DXT5 });
    zk::HAPDecompressor d(hapSettings(w, h), dxt5Frame.data(), unsigned(dxt5Frame.size()));
    Bytes buffer(d.getSettings().frameSize);
    // The buffer has 2048 bytes and the DXT1 texture needs 1024, so lack of room is not the reason
    // for the refusal: the format differs from the header read at construction.
    EXPECT_FALSE(d.decompressFrame(buffer.data(), dxt1Frame.data(), unsigned(dxt1Frame.size())));
    // Reading the header again is what switches the layout; the very frame refused above then
    // decodes.
    EXPECT_TRUE(d.readHeaderInfo(dxt1Frame.data(), unsigned(dxt1Frame.size())));
    EXPECT_EQ(*d.getSettings().textureFormat, Texture::DXT1_RGBA);
    EXPECT_FALSE(d.getSettings().hasAlpha);
    EXPECT_TRUE(d.decompressFrame(buffer.data(), dxt1Frame.data(), unsigned(dxt1Frame.size())));

    // From Hap Q to Hap and back: drawn by renderInternal only while the frames are YCoCg.
    Bytes qFrame = hapFrame({ pattern(dxt5, 2) }, { HapTextureFormat_YCoCg_DXT5 });
    zk::HAPDecompressor q(hapSettings(w, h), qFrame.data(), unsigned(qFrame.size()));
    EXPECT_EQ(q.getSettings().uploadMode, 1);
    EXPECT_TRUE(q.readHeaderInfo(dxt1Frame.data(), unsigned(dxt1Frame.size())));
    // Mode and frame size both change with the header, here from 2048 to 1024 bytes, so code that
    // sizes buffers or chooses how to draw has to look at the settings again after readHeaderInfo.
    EXPECT_EQ(q.getSettings().uploadMode, 0);
    EXPECT_EQ(q.getSettings().frameSize, dxt1);
    EXPECT_TRUE(q.readHeaderInfo(qFrame.data(), unsigned(qFrame.size())));
    EXPECT_EQ(q.getSettings().uploadMode, 1);
}

// Sides that are no multiple of 4: planes of whole blocks, the alpha plane right after colour's.
TEST(HapDecompressor, PlanesOfWholeBlocks)
{
    const int w = 30, h = 18; // 8 x 5 blocks
    // The sides round up to 32 x 20 pixels, so 40 blocks make 640 bytes of colour and 320 of
    // alpha. Counting bare pixels would give 540 and 270 and cut off the last blocks.
    const Bytes colour(8 * 5 * 16, 0x11), alpha(8 * 5 * 8, 0x22);
    Bytes frame = hapFrame({ colour, alpha }, { HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1 });
    zk::HAPDecompressor d(hapSettings(w, h), frame.data(), unsigned(frame.size()));
    ASSERT_TRUE(d.hasHeader());
    EXPECT_EQ(d.getAlphaPlaneOffset(), colour.size());
    EXPECT_EQ(d.getSettings().frameSize, colour.size() + alpha.size());
    Bytes buffer(d.getSettings().frameSize);
    ASSERT_TRUE(d.decompressFrame(buffer.data(), frame.data(), unsigned(frame.size())));
    Bytes expected = colour;
    expected.insert(expected.end(), alpha.begin(), alpha.end());
    // Comparing the whole buffer also rules out a gap between the planes and padding at the end.
    EXPECT_EQ(buffer, expected);
}

TEST(VideoCodecInfoHAP, EntryAndRefusedFirstFrames)
{
    zk::VideoCodecInfoHAP info;
    EXPECT_EQ(info.getIdentifier(), 5);
    EXPECT_EQ(info.getDescription(), "");
    info.setFourCC(zk::CodecFourCC('H', 'a', 'p', 'Y'));
    zk::VideoCodecSettings settings(64, 32, zk::FrameRate(), &info);
    EXPECT_EQ(settings.codecName, "HAP");
    EXPECT_EQ(settings.fourCC, zk::CodecFourCC('H', 'a', 'p', 'Y'));
    // Settings made without a frame start in mode 0; it takes the header of a YCoCg frame to raise
    // it to 1, as the tests above see.
    EXPECT_EQ(settings.uploadMode, 0);
    EXPECT_EQ(settings.alphaType, 1);
    EXPECT_TRUE(settings.topDown);
    // This codec entry only decodes, which is why the test frames come from the ffmpeg program or
    // straight from HapEncode.
    EXPECT_EQ(settings.createCompressor(), nullptr);
    std::unique_ptr<zk::VideoCodecInfo> copy(info.clone());
    EXPECT_EQ(copy->getFourCC(), zk::CodecFourCC('H', 'a', 'p', 'Y'));
    EXPECT_EQ(copy->getIdentifier(), 5);

    // Has to exist before the refused calls below, or their message would be logged unseen.
    zktest::LogCapture log;
    Bytes garbage(64, 0x5A);
    // Bytes that give no usable header yield null rather than a decompressor without a layout, and
    // so does a length of zero, even with a valid pointer.
    EXPECT_EQ(info.createDecompressor(settings, garbage.data(), int(garbage.size())), nullptr);
    EXPECT_EQ(info.createDecompressor(settings, garbage.data(), 0), nullptr);
    EXPECT_TRUE(log.containsText("HAP: no decompressor for a first frame of 64 bytes"));
}

} // namespace
