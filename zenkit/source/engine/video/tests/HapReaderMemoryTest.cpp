// What Hap readers leave behind. A Hap frame goes through the reader's format conversion (its
// alpha is straight), which builds a program and a target of the frame size: readers opened, read
// through onRender and closed must hand that back when they go, not leave it queued with the
// GPU-object manager for ticks that a host (a plug-in, the tests) may never run.

#include "MediaTestSupport.h"

#include "animation/behaviour/ZKPositions.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"

#include "video/tests/ReaderRootTest.h"

#include <gtest/gtest.h>

#include <malloc.h>
#if defined(ZK_SANITIZER_BUILD)
// The sanitizer runtimes' allocator statistics (GCC ships no header of their allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <map>
#include <optional>
#include <thread>

namespace {

using Purpose = zk::VideoFormatReader::Purpose;

// A Hap file of the given kind and size made by the ffmpeg program (once per process).
std::string hapFile(const std::string& kind, int width, int height)
{
    static std::map<std::string, std::string> made;
    const std::string name = kind + "_" + std::to_string(width) + "x" + std::to_string(height) + ".mov";
    if (auto it = made.find(name); it != made.end())
        return it->second;
    std::string path = mediatest::scratch().file(name);
    if (!mediatest::ffmpegWrites(path, { "-f", "lavfi", "-i",
                                         "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                             ":rate=25",
                                         "-frames:v", "4", "-c:v", "hap", "-format", kind }))
        path.clear();
    made[name] = path;
    return path;
}

// Bytes the C heap has handed out and not taken back: the sanitizer's own count where its
// allocator replaces malloc (blocks held in its quarantine were given back), else the small
// blocks and mapped ones of glibc's.
size_t heapInUse()
{
#if defined(ZK_SANITIZER_BUILD)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

class HapReaderMemoryTest : public zktest::ReaderRootTest
{
protected:
    // A reader that has read every frame and drawn it through onRender (the finished frame, as
    // a source asks for it); null when a frame gave no texture.
    std::unique_ptr<zk::VideoFormatReaderFFMPEG> openAndRead(const std::string& path)
    {
        auto reader = std::unique_ptr<zk::VideoFormatReaderFFMPEG>(
            zk::VideoFormatReaderFFMPEG::create(format, zk::File(path), Purpose::Playback));
        if (!reader || !reader->init(0, 0))
            return nullptr;
        bool all = true;
        const int64_t frames = reader->getTotalFrames();
        for (int64_t n = 0; n < frames; ++n)
        {
            // With the next frame predicted, so that it is fetched ahead as in playback.
            zk::Positions positions({ double(n) / double(frames), double(n + 1) / double(frames) }, 40.0);
            positions.setFirstPredictedIndex(1);
            reader->readFrame(positions);
            zk::TextureRef texture = reader->onRender(*root->getPrimaryRenderer());
            all = all && texture && texture->isValid();
        }
        recycle();
        if (!all)
            reader.reset();
        return reader;
    }

    // One reader's life: opened, read, closed.
    bool readAndClose(const std::string& path)
    {
        auto reader = openAndRead(path);
        const bool read = reader != nullptr;
        reader.reset();
        recycle();
        return read;
    }

    static size_t queuedGpuObjects()
    {
        zk::GfxObjectManager* manager = root->getGfxObjectManager();
        return manager->getNumReleasingObjects() + manager->getNumDeletingObjects();
    }

    zk::VideoFormatFFMPEG format{ false };
};

// Readers of every Hap kind at two sizes: after a few readers (which bring up what later ones
// share: programs, texture and buffer pools, FFmpeg's tables) the heap stays flat. 100 more keep
// less than 200 KB each on average, below what one frame's conversion target alone takes
// (0.9 MB at 640x360, 3.7 MB at 1280x720).
TEST_F(HapReaderMemoryTest, ClosedReadersGiveTheirHeapBack)
{
    constexpr int kWarmUp = 3;
    constexpr int kReaders = 100;
    constexpr double kPerReader = 200.0 * 1024.0;
    const struct
    {
        const char* kind;
        int width, height;
    } cases[] = {
        { "hap", 640, 360 },
        { "hap_q", 640, 360 },
        { "hap_alpha", 1280, 720 },
        { "hap_q", 1280, 720 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.width << "x" << c.height);
        const std::string path = hapFile(c.kind, c.width, c.height);
        ASSERT_FALSE(path.empty());
        for (int i = 0; i < kWarmUp; ++i)
            ASSERT_TRUE(readAndClose(path));
        malloc_trim(0);
        const size_t before = heapInUse();
        for (int i = 0; i < kReaders; ++i)
            ASSERT_TRUE(readAndClose(path)) << "reader " << i;
        malloc_trim(0);
        const size_t after = heapInUse();
        const double perReader = (double(after) - double(before)) / double(kReaders);
        std::printf("%s %dx%d: %+.1f KB a reader over %d readers\n", c.kind, c.width, c.height, perReader / 1024.0,
                    kReaders);
        EXPECT_LT(perReader, kPerReader) << before << " -> " << after << " bytes";
    }
}

// The holder itself: a reader whose conversion has run leaves nothing queued with the GPU-object
// manager, whether it is closed where the primary context is current or on a thread with no
// context at all (the secondary context is borrowed there), and whether or not others are open.
TEST_F(HapReaderMemoryTest, ClosedReadersLeaveNothingQueuedForTheTicks)
{
    const std::string hap = hapFile("hap", 64, 48), hapQ = hapFile("hap_q", 64, 48);
    ASSERT_FALSE(hap.empty());
    ASSERT_FALSE(hapQ.empty());
    ASSERT_EQ(queuedGpuObjects(), 0u);
    const struct
    {
        const char* name;
        const std::string& path;
        bool elsewhere;
    } cases[] = {
        { "Hap, here", hap, false },
        { "Hap Q, here", hapQ, false },
        { "Hap, on a thread without a context", hap, true },
        { "Hap Q, on a thread without a context", hapQ, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<zk::VideoFormatReaderFFMPEG>> readers;
        for (int i = 0; i < 3; ++i)
        {
            readers.push_back(openAndRead(c.path));
            ASSERT_TRUE(readers.back());
            ASSERT_NE(readers.back()->getFormatConversionPass(), nullptr);
        }
        while (!readers.empty())
        {
            if (c.elsewhere)
                std::thread([&readers] { readers.back().reset(); }).join();
            else
                readers.back().reset();
            readers.pop_back();
            EXPECT_EQ(queuedGpuObjects(), 0u) << readers.size() << " readers still open";
        }
    }
}

} // namespace
