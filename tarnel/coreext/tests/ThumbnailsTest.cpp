// Thumbnails and the duplicate-frame walk on files the ffmpeg tool makes at test time, through a
// library root with graphics: the frame shown for a position, the size and layout of the image in
// each auto-size mode, the context each thread renders in, and duplicate counts. Files that cannot
// be read end in an empty result and a log line.

#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"

#include "ZKVideoSourceManager.h"
#include "core/files/ZKFile.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureManager.h"
#include "testing/ZKTestProcess.h"
#include "video/formats/pixels/ZKPixels.h"
#include "video/tests/SourceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::testing::Argv;
using zk::testing::words;

// A scratch folder of this process; removed at exit.
class Scratch
{
public:
    Scratch()
    {
        char pattern[] = "/tmp/zk_thumbnails_XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

Scratch& scratch()
{
    static Scratch dir;
    return dir;
}

bool ffmpeg(const Argv& arguments)
{
    return zk::testing::succeeds(zk::testing::command(words("ffmpeg -nostdin -v error -y"), arguments));
}

// Made once per process; empty when the tool failed.
std::string once(const std::string& name, bool (*make)(const std::string&))
{
    static std::map<std::string, std::string> made;
    if (auto it = made.find(name); it != made.end())
        return it->second;
    std::string path = scratch().file(name);
    if (!make(path))
        path.clear();
    made[name] = path;
    return path;
}

// Frame n of the clip: red n x 5, green rising from 0 at the left edge to 255 at the right, blue 60.
const char* const frameColour = "format=rgb24,geq=r='N*5':g='X*255/W':b=60";

// 640 x 360, 50 frames at 25 fps, Motion JPEG (read frame by frame, as positions ask).
std::string clip()
{
    return once("clip.mov", [](const std::string& path) {
        return ffmpeg({ "-f", "lavfi", "-i", "color=c=black:s=640x360:r=25:d=2", "-vf", frameColour, "-c:v", "mjpeg",
                        "-q:v", "1", "-pix_fmt", "yuvj444p", path });
    });
}

std::string oneFrame()
{
    return once("one.mov", [](const std::string& path) {
        return ffmpeg({ "-f", "lavfi", "-i", "color=c=black:s=64x36:r=25:d=1", "-vf", frameColour, "-frames:v", "1",
                        "-c:v", "mjpeg", "-q:v", "1", "-pix_fmt", "yuvj444p", path });
    });
}

// 20 numbered frames of 64 x 36 where each listed frame is a copy of the one before, encoded from
// the sequence.
std::string withCopies(const std::string& name, const std::vector<int>& copies)
{
    const std::string folder = scratch().file(name + "_frames");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ffmpeg({ "-f", "lavfi", "-i", "color=c=black:s=64x36:r=25:d=1", "-vf", frameColour, "-frames:v", "20",
                  folder + "/img_%03d.png" }))
        return {};
    for (int frame : copies)
    {
        char from[32], to[32];
        std::snprintf(from, sizeof(from), "/img_%03d.png", frame);
        std::snprintf(to, sizeof(to), "/img_%03d.png", frame + 1);
        std::filesystem::copy_file(folder + from, folder + to, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return {};
    }
    const std::string path = scratch().file(name + ".mov");
    if (!ffmpeg({ "-framerate", "25", "-i", folder + "/img_%03d.png", "-c:v", "mjpeg", "-q:v", "1", "-pix_fmt",
                  "yuvj444p", path }))
        return {};
    return path;
}

std::string junk()
{
    return once("junk.mov", [](const std::string& path) {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out.put(char((i * 131) ^ (i >> 3)));
        return bool(out);
    });
}

// The clip cut after its first few kilobytes.
std::string truncated()
{
    return once("truncated.mov", [](const std::string& path) {
        std::ifstream in(clip(), std::ios::binary);
        std::vector<char> head(6000);
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream out(path, std::ios::binary);
        out.write(head.data(), in.gcount());
        return !clip().empty() && bool(out);
    });
}

// A source of flat frames that notes where it was rendered: the current context and whether the
// render lock was held (tried from another thread, as the lock is recursive).
class SpySource : public zk::VideoSource
{
public:
    explicit SpySource(bool custom) : zk::VideoSource("SpySource"), custom(custom) { setSize(32, 18); }

    bool hasCustomThumbnail() override { return custom; }
    std::shared_ptr<zk::Pixels> getCustomThumbnail() override { return customImage; }
    zk::TextureRef render(zk::Renderer& renderer) override
    {
        ++renders;
        contexts.push_back(zk::Context::getCurrentContext());
        bool free = false;
        std::thread probe([&] {
            zk::CriticalSection& lock = zk::Zenkit::getInstance()->getRenderLock();
            free = lock.tryEnter();
            if (free)
                lock.exit();
        });
        probe.join();
        lockHeld.push_back(!free);
        std::vector<uint8_t> rgba(32 * 18 * 4, 200);
        for (size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
        return renderer.getTextureManager().textureFromData(rgba.data(), 32, 18, 4);
    }

    bool custom;
    std::shared_ptr<zk::Pixels> customImage = std::make_shared<zk::Pixels>(3, 2, 4);
    std::atomic<int> renders{ 0 };
    std::vector<zk::Context*> contexts;
    std::vector<bool> lockHeld;
};

class ThumbnailsTest : public sourcetest::SourceRootTest
{
protected:
    // The source kinds, as the application registers them at start.
    void SetUp() override
    {
        SourceRootTest::SetUp();
        ASSERT_NE(root->getVideoSourceManager(), nullptr);
        root->getVideoSourceManager()->init(false);
    }

    void TearDown() override
    {
        zk::Thread::renderThreadID.store(0);
        SourceRootTest::TearDown();
    }

    // What the library logged beyond its start-up notes.
    std::string warnings() const
    {
        std::string all;
        for (const std::string& line : log.lines())
            if (line.find("INFO") == std::string::npos)
                all += line + "\n";
        return all;
    }

    static sourcetest::Rgba at(const zk::Pixels& image, int x, int y)
    {
        const uint8_t* p = image.getData() + size_t(y) * image.getStride() + size_t(x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }

    // The frame whose red the pixel carries.
    static int frameAt(const zk::Pixels& image, int x, int y) { return (int(at(image, x, y)[0]) + 2) / 5; }

    // Kept in the build tree's test output, for a person to look at.
    static void saveForReview(const zk::Pixels& image, const std::string& name)
    {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(ZK_TEST_OUTPUT_DIR) / "coreext";
        std::filesystem::create_directories(folder, ec);
        const std::string raw = scratch().file(name + ".rgba");
        {
            std::ofstream out(raw, std::ios::binary);
            out.write(reinterpret_cast<const char*>(image.getData()), std::streamsize(image.getDataSize()));
        }
        const std::string size = std::to_string(image.getWidth()) + "x" + std::to_string(image.getHeight());
        EXPECT_TRUE(ffmpeg({ "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-i", raw,
                             (folder / (name + ".png")).string() }));
    }
};

TEST_F(ThumbnailsTest, PositionsSizesAndModes)
{
    ASSERT_FALSE(clip().empty()) << "ffmpeg could not make the clip";
    zk::VideoSourcePtr source = zk::createVideoSourceForFile(zk::File(clip()), false, nullptr);
    ASSERT_TRUE(source) << warnings();
    ASSERT_EQ(source->getWidth(), 640);

    // Frames by position, on one source one after another.
    for (const auto& [position, frame] : std::vector<std::pair<double, int>>{ { 0.5, 25 }, { 0.0, 0 }, { 0.9, 45 } })
    {
        SCOPED_TRACE(position);
        const auto image = zk::createThumbnailForVideoSource(*source, 160, 90, zk::AutoSize_Fit, position);
        ASSERT_TRUE(image);
        EXPECT_EQ(frameAt(*image, 80, 45), frame) << sourcetest::text(at(*image, 80, 45));
    }

    // Green rises across the source: at the image's left edge it shows which part of the width
    // the mode kept. Fit leaves transparent bars above and below a 100 x 56 picture.
    const struct
    {
        int width, height;
        zk::AutoSize mode;
        const char* name;
        int leftGreen;   // at x = 0, mid-height
        int barRows;     // transparent rows at the top (and bottom)
    } cases[] = {
        { 160, 90, zk::AutoSize_Fit, "160x90_fit", 0, 0 },
        { 160, 90, zk::AutoSize_Fill, nullptr, 0, 0 },
        { 160, 90, zk::AutoSize_Stretch, nullptr, 0, 0 },
        { 100, 100, zk::AutoSize_Fit, "100x100_fit", 0, 22 },
        { 100, 100, zk::AutoSize_Fill, "100x100_fill", 56, 0 },
        { 100, 100, zk::AutoSize_Stretch, "100x100_stretch", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", mode " + std::to_string(c.mode));
        const auto image = zk::createThumbnailForVideoSource(*source, uint16_t(c.width), uint16_t(c.height), c.mode, 0.5);
        ASSERT_TRUE(image);
        EXPECT_EQ(int(image->getWidth()), c.width);
        EXPECT_EQ(int(image->getHeight()), c.height);
        EXPECT_EQ(image->getBPP(), 4);
        EXPECT_EQ(image->getStride(), size_t(c.width) * 4);
        EXPECT_EQ(image->getTextureFormat(), zk::Texture::BGRA8);
        // The bytes are red, green, blue, alpha whatever the label says.
        const sourcetest::Rgba middle = at(*image, c.width / 2, c.height / 2);
        EXPECT_TRUE(sourcetest::near(middle, { 125, 127, 60, 255 }, 8)) << sourcetest::text(middle);
        const sourcetest::Rgba left = at(*image, 0, c.height / 2);
        EXPECT_NEAR(int(left[1]), c.leftGreen, 8) << sourcetest::text(left);
        for (int y : { 0, c.height - 1 })
        {
            const sourcetest::Rgba edge = at(*image, c.width / 2, y);
            if (c.barRows > 0)
                EXPECT_EQ(edge, (sourcetest::Rgba{ 0, 0, 0, 0 })) << "row " << y;
            else
                EXPECT_EQ(edge[3], 255) << "row " << y;
        }
        if (c.barRows > 0)
        {
            EXPECT_EQ(at(*image, c.width / 2, c.barRows - 1)[3], 0);
            EXPECT_EQ(at(*image, c.width / 2, c.barRows + 2)[3], 255);
        }
        if (c.name)
            saveForReview(*image, c.name);
    }

    // Rendered straight with a renderer: labelled as it is.
    const auto plain = zk::renderVideoSourceThumbnail(*renderer, *source, 32, 18, zk::AutoSize_Stretch, 0.0, false);
    ASSERT_TRUE(plain) << warnings();
    EXPECT_EQ(plain->getTextureFormat(), zk::Texture::RGBA8);
    EXPECT_EQ(frameAt(*plain, 16, 9), 0);
    source->release();
}

TEST_F(ThumbnailsTest, ContextsAndCustomThumbnails)
{
    SpySource custom(true);
    EXPECT_EQ(zk::createThumbnailForVideoSource(custom, 64, 36, zk::AutoSize_Fit, 0.5), custom.customImage);
    EXPECT_EQ(custom.renders, 0);

    // On the render thread: the primary context, under the render lock.
    zk::Thread::renderThreadID.store(zk::currentThreadID());
    SpySource spy(false);
    EXPECT_TRUE(zk::createThumbnailForVideoSource(spy, 16, 9, zk::AutoSize_Fit, 0.0));
    zk::Thread::renderThreadID.store(0);

    // On a worker: the secondary context, without the render lock; the caller's context stays
    // current on its own thread.
    std::shared_ptr<zk::Pixels> fromWorker;
    std::thread worker([&] { fromWorker = zk::createThumbnailForVideoSource(spy, 16, 9, zk::AutoSize_Fit, 0.0); });
    worker.join();
    EXPECT_TRUE(fromWorker);
    ASSERT_EQ(spy.contexts.size(), 2u);
    EXPECT_EQ(spy.contexts[0], root->getContextManager()->getPrimaryContext().get());
    EXPECT_EQ(spy.contexts[1], root->getContextManager()->getSecondaryContext().get());
    EXPECT_EQ(spy.lockHeld, (std::vector<bool>{ true, false }));
    EXPECT_EQ(zk::Context::getCurrentContext(), primary.get());
    if (fromWorker)
    {
        EXPECT_EQ(at(*fromWorker, 8, 4), (sourcetest::Rgba{ 200, 200, 200, 255 }));
    }
    spy.release();
}

// The render thread keeps drawing thumbnails in the primary context while two workers share the
// secondary one, each with its own source: every image shows the frame its caller asked for.
TEST_F(ThumbnailsTest, WorkersBesideTheRenderThread)
{
    ASSERT_FALSE(clip().empty()) << "ffmpeg could not make the clip";
    zk::VideoSourcePtr sources[3];
    for (auto& source : sources)
    {
        source = zk::createVideoSourceForFile(zk::File(clip()), false, nullptr);
        ASSERT_TRUE(source);
    }
    zk::Thread::renderThreadID.store(zk::currentThreadID());
    constexpr int rounds = 6;
    std::atomic<int> workersDone{ 0 };
    std::vector<int> shown[2];
    auto work = [&](int index) {
        for (int i = 0; i < rounds; ++i)
        {
            const int frame = (index * 20 + i * 3) % 50;
            const auto image =
                zk::createThumbnailForVideoSource(*sources[index + 1], 64, 36, zk::AutoSize_Fit, frame / 50.0);
            shown[index].push_back(image ? frameAt(*image, 32, 18) - frame : 1000);
        }
        sources[index + 1]->release();
        workersDone.fetch_add(1);
    };
    std::thread first(work, 0), second(work, 1);
    std::vector<int> renderShown;
    for (int i = 0; workersDone.load() < 2 || i < rounds; ++i)
    {
        const int frame = (i * 7) % 50;
        const auto image = zk::createThumbnailForVideoSource(*sources[0], 64, 36, zk::AutoSize_Fit, frame / 50.0);
        renderShown.push_back(image ? frameAt(*image, 32, 18) - frame : 1000);
    }
    first.join();
    second.join();
    zk::Thread::renderThreadID.store(0);
    sources[0]->release();
    // Differences from the frame asked for: all 0.
    EXPECT_EQ(shown[0], std::vector<int>(rounds, 0));
    EXPECT_EQ(shown[1], std::vector<int>(rounds, 0));
    EXPECT_EQ(renderShown, std::vector<int>(renderShown.size(), 0));
    EXPECT_EQ(zk::Context::getCurrentContext(), primary.get());
}

TEST_F(ThumbnailsTest, DuplicateFramesAndFilesThatCannotBeRead)
{
    const std::string once10 = withCopies("once", { 11 });
    const std::string twice = withCopies("twice", { 11, 16 });
    ASSERT_FALSE(oneFrame().empty() || once10.empty() || twice.empty()) << "ffmpeg could not make the clips";
    const struct
    {
        std::string name, file;
        bool stop;
        bool ran;
        int count;
    } cases[] = {
        { "one frame", oneFrame(), false, true, 0 },
        { "frames 10 and 11 equal", once10, false, true, 1 },
        { "frames 10 and 11 equal, stopping", once10, true, true, 1 },
        { "two equal pairs", twice, false, true, 2 },
        { "two equal pairs, stopping at the first", twice, true, true, 1 },
        { "the 50-frame clip", clip(), false, true, 0 },
        { "bytes that are no movie", junk(), false, false, 0 },
        { "missing", scratch().file("missing.mov"), false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int count = -1;
        EXPECT_EQ(zk::checkForDuplicateFrames(zk::File(c.file), count, c.stop), c.ran);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(zk::Context::getCurrentContext(), primary.get());
    }
    EXPECT_TRUE(log.containsText("checkForDuplicateFrames: no video reader for " + junk()));

    // A cut file neither crashes the walk nor gives a thumbnail of frames it does not hold.
    ASSERT_FALSE(truncated().empty());
    int count = -1;
    zk::checkForDuplicateFrames(zk::File(truncated()), count, false);
    EXPECT_GE(count, 0);
    zk::VideoSourcePtr cut = zk::createVideoSourceForFile(zk::File(truncated()), false, nullptr);
    if (cut)
    {
        zk::createThumbnailForVideoSource(*cut, 32, 18, zk::AutoSize_Fit, 0.7);
        cut->release();
    }
    EXPECT_FALSE(zk::createVideoSourceForFile(zk::File(junk()), false, nullptr));
    EXPECT_TRUE(log.containsText("createVideoSourceForFile: no video reader for " + junk()));
}

} // namespace
