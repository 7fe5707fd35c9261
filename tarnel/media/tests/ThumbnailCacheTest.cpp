// The thumbnail cache on real files: clips and stills the ffmpeg program makes, rendered through a
// library root whose graphics run on EGL, cache names checked against Python's view of the file.

#include "tarnel/media/tests/AudioContextTestSupport.h"
#include "tarnel/media/tests/TaskGateTestSupport.h"

#include "qn/app/QNFileUtils.h"
#include "gfx/effectlibrary/ZKExtension.h"
#include "tarnel/media/thumbnails/QNThumbnailCache.h"
#include "video/sources/ZKSourceExtension.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "video/sources/generator/ZKGeneratorVideoSource.h"
#include "video/tests/SourceTestSupport.h"
#include "ZKVideoSourceManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using qn::ThumbnailCache;

std::string clip()
{
    return mediatest::generated("thumb_clip.mov", "-f lavfi -i testsrc2=size=160x90:rate=25 -t 1 -c:v png");
}

// The cache name as Python reads the file: local time, month from 0, milliseconds of st_mtime_ns.
std::string pythonCacheName(const std::string& path, const std::string& suffix)
{
    const char* script =
        "import os, sys, time\n"
        "p = sys.argv[1]\n"
        "st = os.stat(p)\n"
        "t = time.localtime(st.st_mtime_ns // 10**9)\n"
        "ms = (st.st_mtime_ns // 10**6) % 1000\n"
        "stem, ext = os.path.splitext(os.path.basename(p))\n"
        "sys.stdout.write('%s%d%d%d%d%d%d%d%d%s%s' % (stem, t.tm_year, t.tm_mon - 1, t.tm_mday, t.tm_hour, t.tm_min,\n"
        "                 t.tm_sec, ms, st.st_size, ext[1:].lower(), sys.argv[2]))\n";
    return zk::testing::run({ "python3", "-c", script, path, suffix }).output;
}

class ThumbnailCacheTest : public sourcetest::SourceRootTest
{
protected:
    void SetUp() override
    {
        SourceRootTest::SetUp();
        ASSERT_NE(root->getVideoSourceManager(), nullptr);
        root->getVideoSourceManager()->init(false);
    }

    mediatest::TempDir folder;
};

TEST_F(ThumbnailCacheTest, CacheNamesFollowTheFilesTimeAndSize)
{
    const std::string source = clip();
    ASSERT_FALSE(source.empty());
    const juce::File file(source);
    ThumbnailCache cache(nullptr, juce::File(folder.path()), 350, 94, zk::AutoSize(2));

    // Times with milliseconds of one and three digits, before and after noon.
    for (juce::int64 ms : { juce::int64(1614834367089), juce::int64(1700000000001), juce::int64(1577836800500) })
    {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(file.setLastModificationTime(juce::Time(ms)));
        const std::string expected = pythonCacheName(source, "_video.png");
        ASSERT_FALSE(expected.empty());
        const juce::File named = qn::getCacheFileName(file, juce::File(folder.path()), "_video.png");
        EXPECT_EQ(named.getFileName().toStdString(), expected);
        EXPECT_EQ(named.getParentDirectory().getFullPathName().toStdString(), folder.path());

        // A new version of the file is a new thumbnail, made and stored.
        const uint64_t before = cache.getGeneratedCount();
        const juce::Image image = cache.getVideoThumbnail(file);
        EXPECT_TRUE(image.isValid());
        EXPECT_EQ(cache.getGeneratedCount(), before + 1);
        EXPECT_TRUE(named.existsAsFile());
        cache.getVideoThumbnail(file);
        EXPECT_EQ(cache.getGeneratedCount(), before + 1);
    }
}

TEST_F(ThumbnailCacheTest, EightThreadsAskingForOneNewFileShareOneGeneration)
{
    ThumbnailCache cache(nullptr, juce::File(folder.path()), 350, 94, zk::AutoSize(2));
    const juce::File target(folder.file("shared.png"));
    constexpr int threads = 8;
    std::atomic<int> arrived{ 0 };
    std::atomic<int> runs{ 0 };
    const auto generator = [&] {
        runs.fetch_add(1);
        // Every thread has asked before the image is done: the others meet the pending entry,
        // or the stored image.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (arrived.load() < threads && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        juce::Image image(juce::Image::ARGB, 350, 94, true);
        image.setPixelAt(3, 4, juce::Colours::red);
        return image;
    };
    std::vector<juce::Image> got(threads);
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t)
        askers.emplace_back([&, t] {
            arrived.fetch_add(1);
            got[size_t(t)] = cache.get(target, generator);
        });
    for (auto& a : askers)
        a.join();
    EXPECT_EQ(runs.load(), 1);
    for (const juce::Image& image : got)
    {
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getPixelData(), got[0].getPixelData());
        EXPECT_EQ(image.getPixelAt(3, 4), juce::Colours::red);
    }
    EXPECT_TRUE(target.existsAsFile());
}

TEST_F(ThumbnailCacheTest, FailuresStayInMemoryAndDamagedFilesAreMadeAgain)
{
    const std::string source = clip();
    ASSERT_FALSE(source.empty());
    ThumbnailCache cache(nullptr, juce::File(folder.path()), 350, 94, zk::AutoSize(2));

    // No reader: an invalid image, remembered, never written.
    const juce::File noise(folder.file("noise.mov"));
    noise.replaceWithText("not a movie at all");
    EXPECT_FALSE(cache.getVideoThumbnail(noise).isValid());
    EXPECT_FALSE(cache.getVideoThumbnail(noise).isValid());
    EXPECT_EQ(cache.getGeneratedCount(), 1u);
    EXPECT_FALSE(qn::getCacheFileName(noise, juce::File(folder.path()), "_video.png").exists());

    // A damaged cache file is made again and replaced by a PNG that decodes.
    const juce::File file(source);
    const juce::File stored = qn::getCacheFileName(file, juce::File(folder.path()), "_video.png");
    stored.replaceWithText("\x89PNG but then nothing");
    const juce::Image made = cache.getVideoThumbnail(file);
    ASSERT_TRUE(made.isValid());
    EXPECT_EQ(cache.getGeneratedCount(), 2u);
    EXPECT_EQ(cache.getDecodedCount(), 0u);
    EXPECT_EQ(mediatest::probe(stored.getFullPathName().toStdString(), "width"), "350");
    EXPECT_EQ(mediatest::probe(stored.getFullPathName().toStdString(), "height"), "94");
    // No temporary file is left beside it.
    EXPECT_EQ(juce::File(folder.path()).getNumberOfChildFiles(juce::File::findFiles), 2);

    // After clear the PNG is read, not made.
    cache.clear();
    EXPECT_EQ(cache.getNumImages(), 0u);
    const juce::Image read = cache.getVideoThumbnail(file);
    ASSERT_TRUE(read.isValid());
    EXPECT_EQ(cache.getGeneratedCount(), 2u);
    EXPECT_EQ(cache.getDecodedCount(), 1u);
    EXPECT_EQ(read.getWidth(), 350);
    EXPECT_EQ(read.getHeight(), 94);
    for (int x : { 0, 100, 349 })
        EXPECT_EQ(read.getPixelAt(x, 47), made.getPixelAt(x, 47)) << x;
}

TEST_F(ThumbnailCacheTest, AudioThumbnailsGoThroughTheCurrentContext)
{
    const std::string wav = mediatest::generated("thumb_tone.wav", "-f lavfi -i sine=frequency=300:duration=2");
    ASSERT_FALSE(wav.empty());
    ThumbnailCache cache(nullptr, juce::File(folder.path()), 200, 50, zk::AutoSize(2));
    EXPECT_FALSE(cache.getAudioThumbnail(juce::File(wav)).isValid());
    cache.clear();
    mediatest::TestAudioContext context;
    qn::setCurrentAudioContext(&context);
    const juce::Image image = cache.getAudioThumbnail(juce::File(wav));
    qn::takeCurrentAudioContext();
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 200);
    EXPECT_TRUE(qn::getCacheFileName(juce::File(wav), juce::File(folder.path()), "_audio.png").existsAsFile());
}

// An extension record that is not one of sources.
class PlainExtension : public zk::Extension
{
public:
    PlainExtension() : zk::Extension(true) {}
    std::string getDescription() const override { return "plain"; }
    const std::string& getUniqueId() const override { return id; }
    const std::string& getClassName() const override { return id; }

private:
    std::string id = "PlainExtension";
};

// A reader source that names the plain extension as its own.
class ForeignSource : public zk::VideoFormatReaderSource
{
public:
    ForeignSource(zk::VideoSourceDataDriver& driver, zk::Extension& e)
        : zk::VideoFormatReaderSource(driver, new sourcetest::OnRequestReader()), extension(e)
    {
    }
    zk::Extension* getExtension() override { return &extension; }

private:
    zk::Extension& extension;
};

// A source kind whose sources cannot be made, or come without a generator.
class FailingExtension : public zk::SourceExtension
{
public:
    FailingExtension(const std::string& id, zk::RenderPassManager* passes)
        : zk::SourceExtension(zk::SourceInfo("Failing", id, id, id, "Test"), true), manager(passes)
    {
    }
    zk::VideoSource* createSource(const std::string&) override
    {
        return manager ? new zk::GeneratorVideoSource(*manager) : nullptr;
    }
    zk::VideoSource* createSourceFromXML(const zk::XmlNode*) override { return nullptr; }
    zk::VideoSource* createSource(std::weak_ptr<zk::XmlState>) override { return nullptr; }
    zk::XmlNode* saveSourceToXML(zk::XmlPool&, zk::XmlCapable*) override { return nullptr; }

private:
    zk::RenderPassManager* manager;
};

TEST_F(ThumbnailCacheTest, SourcesAndExtensionsThatCannotBeDrawnSayWhy)
{
    ThumbnailCache cache(root->getVideoSourceManager(), juce::File(folder.path()), 64, 32, zk::AutoSize(2));
    PlainExtension plain;
    {
        std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter> foreign(
            new ForeignSource(root->getVideoSourceManager()->getDataDriver(), plain));
        EXPECT_FALSE(cache.getVideoThumbnail(*foreign).isValid());
    }
    FailingExtension none("NoSource", nullptr);
    FailingExtension empty("NoGenerator", &root->getVideoSourceManager()->getRenderPassManager());
    EXPECT_FALSE(cache.getExtensionThumbnail(none).isValid());
    EXPECT_FALSE(cache.getExtensionThumbnail(empty).isValid());
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in getVideoThumbnail(117): Source's extension is not video, "
                             "cannot get thumbnail."));
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in getVideoThumbnail(168): Cannot instantiate extension's "
                             "video source, cannot generate thumbnail."));
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in getVideoThumbnail(172): Generator not present on "
                             "generator source, cannot generate thumbnail."));
    // Remembered under the extension's name; nothing written.
    EXPECT_EQ(cache.getNumImages(), 2u);
    EXPECT_EQ(juce::File(folder.path()).getNumberOfChildFiles(juce::File::findFiles), 0);
}

} // namespace
