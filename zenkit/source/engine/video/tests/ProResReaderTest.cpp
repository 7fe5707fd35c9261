// ProRes through the readers the registry hands out: the FFmpeg reader (Processing), the
// AVFoundation-shaped frame-by-frame reader and the self-timed one (Playback). Each picture,
// finished by onRender and read back, is held against the ffmpeg tool's own RGBA decode of the
// same frame; files are made by the ffmpeg tool at test time.

#include "MediaTestSupport.h"

#include "animation/behaviour/ZKPositions.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/avfoundation/ZKAVFVideoFormat.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReader.h"
#include "video/formats/avfoundation/ZKAVFSelfTimedVideoFormatReader.h"
#include "video/formats/avfoundation/media/ZKMediaAsset.h"
#include "video/formats/avfoundation/media/ZKMediaImageGenerator.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"

#include "video/tests/ReaderRootTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

namespace {

using Purpose = zk::VideoFormatReader::Purpose;
using Bytes = std::vector<uint8_t>;

// A file made by the ffmpeg program in the test folder (once per process).
std::string media(const std::string& name, const zk::testing::Argv& arguments)
{
    static std::map<std::string, std::string> made;
    if (auto it = made.find(name); it != made.end())
        return it->second;
    std::string path = mediatest::scratch().file(name);
    if (!mediatest::ffmpegWrites(path, arguments))
        path.clear();
    made[name] = path;
    return path;
}

// A texture's logical rectangle as RGBA bytes, first row first, whatever its target and format.
Bytes readBack(const zk::Texture& texture)
{
    const GLenum target = texture.getTarget();
    const size_t hw = texture.getHardwareWidth(), hh = texture.getHardwareHeight();
    const size_t w = texture.getWidth(), h = texture.getHeight();
    Bytes all(hw * hh * 4);
    glBindTexture(target, texture.getGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
    glBindTexture(target, 0);
    Bytes rect;
    rect.reserve(w * h * 4);
    for (size_t y = 0; y < h && y < hh; ++y)
        rect.insert(rect.end(), all.begin() + std::ptrdiff_t(y * hw * 4), all.begin() + std::ptrdiff_t((y * hw + w) * 4));
    return rect;
}

// Over every channel, alpha too; 99 for identical pictures, 0 for pictures of another size.
double psnr(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0.0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Straight RGBA as the library holds it, premultiplied.
Bytes premultiplied(Bytes rgba)
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            rgba[i + k] = uint8_t((rgba[i + k] * rgba[i + 3] + 127) / 255);
    return rgba;
}

class ProResReaderTest : public zktest::ReaderRootTest
{
protected:
};

struct Clip
{
    const char* name;
    int width, height;
    std::string arguments; // after the input
    bool alpha;
};

const int kFrames = 3;

std::string clipFile(const Clip& c)
{
    // testsrc2 draws even sizes only: odd ones are cut from the next even size.
    const std::string source = "testsrc2=size=" + std::to_string(c.width + c.width % 2) + "x" +
                               std::to_string(c.height + c.height % 2) + ":rate=25,format=rgba,crop=" +
                               std::to_string(c.width) + ":" + std::to_string(c.height) + ":0:0";
    // Alpha: a band of full transparency, one of full cover, then a ramp across.
    const std::string alpha = ",geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(Y,H/8),0,if(lt(Y,H/4),255,255*X/W))'";
    return media(std::string(c.name) + ".mov",
                 mediatest::command(mediatest::words("-f lavfi -i"), source + (c.alpha ? alpha : ""), "-frames:v",
                                    std::to_string(kFrames), mediatest::words(c.arguments)));
}

const Clip kClips[] = {
    { "prores422_640x360", 640, 360, "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", false },
    { "prores422_1920x1080", 1920, 1080, "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", false },
    { "prores422_1921x1081", 1921, 1081, "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", false },
    { "prores422hq_1921x1081", 1921, 1081, "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", false },
    { "prores4444_1921x1081", 1921, 1081, "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le -alpha_bits 16", true },
};

} // namespace

// Every frame of each clip through the Processing reader the registry gives (the FFmpeg reader)
// and through the frame-by-frame AVFoundation-shaped reader, with both "Alpha Type" values for the
// clip with alpha: straight data comes out premultiplied, data taken as premultiplied as it is.
TEST_F(ProResReaderTest, EveryFrameMatchesFFmpegsDecodeThroughBothReaders)
{
    zk::VideoFormatManager manager;
    for (const Clip& c : kClips)
    {
        const std::string path = clipFile(c);
        ASSERT_FALSE(path.empty()) << c.name;
        std::vector<Bytes> theirs;
        for (int n = 0; n < kFrames; ++n)
        {
            theirs.push_back(mediatest::ffmpegFrame(path, n, c.width, c.height));
            ASSERT_FALSE(theirs.back().empty()) << c.name << " frame " << n;
        }
        for (const bool avf : { false, true })
            for (const int alphaType : { zk::VideoFormatReader::ALPHA_STRAIGHT,
                                         zk::VideoFormatReader::ALPHA_PREMULTIPLIED })
            {
                if (!c.alpha && alphaType == zk::VideoFormatReader::ALPHA_PREMULTIPLIED)
                    continue;
                const std::string trace = std::string(c.name) + (avf ? ", AVFoundation-shaped" : ", FFmpeg") +
                                          (alphaType == zk::VideoFormatReader::ALPHA_STRAIGHT ? ", straight"
                                                                                              : ", premultiplied");
                SCOPED_TRACE(trace);
                std::unique_ptr<zk::VideoFormatReader> reader;
                if (avf)
                {
                    zk::AVFVideoFormat format;
                    reader.reset(format.createReaderFor(zk::File(path), Purpose::Processing, false));
                    ASSERT_TRUE(dynamic_cast<zk::AVFVideoFormatReader*>(reader.get()));
                }
                else
                {
                    reader.reset(manager.createReaderFor(zk::File(path), false, Purpose::Processing, nullptr, false));
                    auto* ffmpeg = dynamic_cast<zk::VideoFormatReaderFFMPEG*>(reader.get());
                    ASSERT_TRUE(ffmpeg) << "the registry's Processing reader";
                    ASSERT_TRUE(ffmpeg->getDecompressor()) << "ProRes is decoded by the system's own decompressor";
                }
                ASSERT_TRUE(reader->init(0, 0));
                EXPECT_EQ(reader->getTotalFrames(), kFrames);
                if (c.alpha)
                    reader->getAlphaTypeParam()->setValue(alphaType, zk::ValueChangeInfo());
                for (int n = 0; n < kFrames; ++n)
                {
                    ASSERT_TRUE(reader->readFrame(zk::Positions::fromPhase(double(n) / kFrames)) || avf);
                    zk::TextureRef texture = reader->onRender(renderer());
                    ASSERT_TRUE(texture) << "frame " << n;
                    ASSERT_EQ(texture->getWidth(), uint64_t(c.width)) << "frame " << n;
                    ASSERT_EQ(texture->getHeight(), uint64_t(c.height)) << "frame " << n;
                    const Bytes ours = readBack(*texture);
                    const Bytes want = c.alpha && alphaType == zk::VideoFormatReader::ALPHA_STRAIGHT
                                           ? premultiplied(theirs[size_t(n)])
                                           : theirs[size_t(n)];
                    EXPECT_GE(psnr(ours, want), 35.0) << "frame " << n;
                    recycle();
                }
                reader->release();
            }
    }
}

namespace {

// A copy of a ProRes file whose every frame header names colour primaries, transfer and matrix
// 136, numbers no enumeration of FFmpeg's holds (the decoder copies them into every frame).
std::string withColourBytes(const std::string& path, uint8_t value)
{
    Bytes bytes = mediatest::readFile(path);
    int patched = 0;
    for (size_t i = 0; i + 21 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "icpf", 4) == 0)
        {
            // After "icpf": header size, version, creator, width, height, flags, a reserved byte.
            bytes[i + 18] = bytes[i + 19] = bytes[i + 20] = value;
            ++patched;
        }
    if (patched == 0)
        return {};
    const std::string out = mediatest::scratch().file("colour" + std::to_string(value) + ".mov");
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out;
}

} // namespace

// Colour fields outside their enumerations are read as numbers and taken as unspecified: the
// media layer's image generator, the frame-by-frame AVFoundation-shaped reader and the FFmpeg
// reader show the picture of the undamaged file (under the sanitizer a load of such a field as
// its enumeration stops the test).
TEST_F(ProResReaderTest, ColourFieldsOutsideTheirRangesReadAsUnspecified)
{
    const std::string clean = media("colour_clean.mov", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 "
                                                                         "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"));
    ASSERT_FALSE(clean.empty());
    const std::string damaged = withColourBytes(clean, 136);
    ASSERT_FALSE(damaged.empty()) << "no ProRes frame header found";

    const auto generated = [](const std::string& path) {
        auto asset = zk::avl::Asset::open(path);
        if (!asset)
            return Bytes();
        zk::avl::ImageGenerator generator(asset);
        generator.setRequestedTimeToleranceBefore(zk::avl::Time::zero());
        generator.setRequestedTimeToleranceAfter(zk::avl::Time::zero());
        auto picture = generator.copyImageAtTime(zk::avl::Time::zero());
        return picture ? mediatest::toRGBA(*picture) : Bytes();
    };
    const Bytes cleanPicture = generated(clean);
    ASSERT_EQ(cleanPicture.size(), 64u * 48u * 4u);
    EXPECT_EQ(generated(damaged), cleanPicture) << "image generator";

    zk::VideoFormatManager manager;
    for (const bool avf : { false, true })
    {
        SCOPED_TRACE(avf ? "AVFoundation-shaped reader" : "FFmpeg reader");
        std::vector<Bytes> pictures;
        for (const std::string& path : { clean, damaged })
        {
            std::unique_ptr<zk::VideoFormatReader> reader;
            if (avf)
            {
                zk::AVFVideoFormat format;
                reader.reset(format.createReaderFor(zk::File(path), Purpose::Processing, false));
            }
            else
            {
                reader.reset(manager.createReaderFor(zk::File(path), false, Purpose::Processing, nullptr, false));
            }
            ASSERT_TRUE(reader);
            ASSERT_TRUE(reader->init(0, 0));
            reader->readFrame(zk::Positions::fromPhase(0.0));
            zk::TextureRef texture = reader->onRender(renderer());
            ASSERT_TRUE(texture);
            pictures.push_back(readBack(*texture));
            recycle();
            reader->release();
        }
        EXPECT_EQ(pictures[0].size(), 64u * 48u * 4u);
        EXPECT_EQ(pictures[1], pictures[0]);
    }
}

// The Playback reader the registry gives for a ProRes file (the self-timed AVFoundation-shaped
// one) shows the frame asked for as soon as readFrame has returned: the first request after init
// and jumps, each rendered at once and read back (held, so the player's clock cannot move on).
TEST_F(ProResReaderTest, PlaybackReaderShowsTheFrameRightAfterReadFrame)
{
    const std::string path = media("playback.mov", mediatest::words("-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 50 "
                                                                    "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"));
    ASSERT_FALSE(path.empty());
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatReader> reader(
        manager.createReaderFor(zk::File(path), false, Purpose::Playback, nullptr, false));
    ASSERT_TRUE(dynamic_cast<zk::AVFSelfTimedVideoFormatReader*>(reader.get())) << "the registry's Playback reader";
    ASSERT_TRUE(reader->init(0, 0));
    EXPECT_EQ(reader->getTotalFrames(), 50);
    const struct
    {
        int frame;
        uint32_t flags;
    } steps[] = { { 10, 0x2000 }, { 30, 0x2001 }, { 5, 0x2001 } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE("frame " + std::to_string(s.frame));
        zk::Positions positions = zk::Positions::fromPhase((s.frame + 0.5) / 50.0);
        positions[0].flags = s.flags;
        ASSERT_TRUE(reader->readFrame(positions));
        zk::TextureRef texture = reader->onRender(renderer());
        ASSERT_TRUE(texture);
        ASSERT_EQ(texture->getWidth(), 96u);
        ASSERT_EQ(texture->getHeight(), 64u);
        EXPECT_GE(psnr(readBack(*texture), mediatest::ffmpegFrame(path, s.frame, 96, 64)), 35.0);
        recycle();
    }
    reader->release();
}
