// The thumbnail cache on real files: clips and stills the ffmpeg program makes, rendered through a
// library root whose graphics run on EGL, cache names checked against Python's view of the file.

#include "tarnel/media/tests/AudioContextTestSupport.h"
#include "tarnel/media/tests/TaskGateTestSupport.h"
#include "renderpass/tests/FFGLTestSupport.h"

#include "qn/app/QNFileUtils.h"
#include "gfx/effectlibrary/ZKExtension.h"
#include "gfx/effectlibrary/ZKFFGLGenerator.h"
#include "ZKGeneratorSourceExtension.h"
#include "ZKRenderPassManager.h"
#include "tarnel/media/thumbnails/QNThumbnailCache.h"
#include "video/sources/ZKSourceExtension.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "video/sources/generator/ZKGeneratorVideoSource.h"
#include "video/tests/SourceTestSupport.h"
#include "ZKVideoSourceManager.h"

#include <gtest/gtest.h>

#include <cstring>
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

        // A new version of the file is a new thumbnail, made and stored under the name with the
        // path's hash; the old version's PNG goes.
        const uint64_t before = cache.getGeneratedCount();
        const juce::Image image = cache.getVideoThumbnail(file);
        EXPECT_TRUE(image.isValid());
        EXPECT_EQ(cache.getGeneratedCount(), before + 1);
        const juce::File stored = cache.getCacheFile(file, "_video.png");
        EXPECT_TRUE(stored.existsAsFile());
        const juce::String version = named.getFileName().dropLastCharacters(int(std::strlen("_video.png")));
        EXPECT_TRUE(stored.getFileName().startsWith(version + "_")) << stored.getFileName();
        EXPECT_TRUE(stored.getFileName().endsWith("_video.png")) << stored.getFileName();
        EXPECT_EQ(stored.getFileName().length(), named.getFileName().length() + 17) << "16 hex digits and a '_'";
        EXPECT_EQ(juce::File(folder.path()).getNumberOfChildFiles(juce::File::findFiles), 1);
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
    EXPECT_FALSE(cache.getCacheFile(noise, "_video.png").exists());
    EXPECT_EQ(cache.getNumFailed(), 1u);
    EXPECT_EQ(cache.getNumImages(), 0u);

    // A damaged cache file is made again and replaced by a PNG that decodes.
    const juce::File file(source);
    const juce::File stored = cache.getCacheFile(file, "_video.png");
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
    EXPECT_TRUE(cache.getCacheFile(juce::File(wav), "_audio.png").existsAsFile());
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
    // Remembered as failed under the extension's name; nothing written, nothing made again.
    EXPECT_EQ(cache.getNumImages(), 0u);
    EXPECT_EQ(cache.getNumFailed(), 2u);
    const uint64_t generated = cache.getGeneratedCount();
    EXPECT_FALSE(cache.getExtensionThumbnail(none).isValid());
    EXPECT_FALSE(cache.getExtensionThumbnail(empty).isValid());
    EXPECT_EQ(cache.getGeneratedCount(), generated);
    EXPECT_EQ(juce::File(folder.path()).getNumberOfChildFiles(juce::File::findFiles), 0);
}

// Files of one name, size and time in two folders are two thumbnails; a failure is remembered,
// and only this run's images are held, up to the bound, the least recently used going first.
TEST_F(ThumbnailCacheTest, TwoFoldersOneNameGetTheirOwnThumbnails)
{
    const mediatest::TempDir media;
    const juce::File a = juce::File(media.path()).getChildFile("a"), b = juce::File(media.path()).getChildFile("b");
    ASSERT_TRUE(a.createDirectory() && b.createDirectory());
    const juce::File red = a.getChildFile("shot.tif"), blue = b.getChildFile("shot.tif");
    // Uncompressed: the same size in bytes whatever the colour; then the same modification time.
    for (const auto& [file, colour] : { std::pair{ red, "red" }, std::pair{ blue, "blue" } })
        ASSERT_TRUE(zk::testing::succeeds(zk::testing::command(
            zk::testing::words("ffmpeg -nostdin -v error -y -f lavfi -i"),
            zk::testing::Argv{ std::string("color=") + colour + ":size=64x48", "-frames:v", "1", "-pix_fmt", "rgb24",
                               "-compression_algo", "raw", file.getFullPathName().toStdString() })));
    ASSERT_EQ(red.getSize(), blue.getSize()) << "the two stills differ in size: the test would not show the fault";
    const juce::Time when(juce::int64(1700000000000));
    ASSERT_TRUE(red.setLastModificationTime(when) && blue.setLastModificationTime(when));
    ASSERT_EQ(qn::getCacheFileName(red, juce::File(folder.path()), "_video.png").getFileName(),
              qn::getCacheFileName(blue, juce::File(folder.path()), "_video.png").getFileName());

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "made" : "read back in a new run");
        ThumbnailCache cache(nullptr, juce::File(folder.path()), 64, 48, zk::AutoSize(2));
        const juce::Image fromA = cache.getVideoThumbnail(red), fromB = cache.getVideoThumbnail(blue);
        ASSERT_TRUE(fromA.isValid() && fromB.isValid());
        EXPECT_GT(fromA.getPixelAt(32, 24).getRed(), 200);
        EXPECT_LT(fromA.getPixelAt(32, 24).getBlue(), 50);
        EXPECT_GT(fromB.getPixelAt(32, 24).getBlue(), 200);
        EXPECT_LT(fromB.getPixelAt(32, 24).getRed(), 50);
        EXPECT_NE(cache.getCacheFile(red, "_video.png"), cache.getCacheFile(blue, "_video.png"));
        EXPECT_EQ(cache.getGeneratedCount(), run == 0 ? 2u : 0u);
        EXPECT_EQ(cache.getDecodedCount(), run == 0 ? 0u : 2u);
    }
}

TEST_F(ThumbnailCacheTest, HeldImagesStayWithinTheBoundAndEvictedOnesAreReadBack)
{
    constexpr int w = 40, h = 30;
    const size_t one = size_t(w) * h * 4;
    const struct
    {
        const char* name;
        size_t bound;
        size_t held;      // images held after five
        uint64_t decoded; // PNGs read back at the end
    } cases[] = { { "room for three", one * 3, 3, 1 }, { "room for three and a half", one * 7 / 2, 3, 1 },
                  { "room for all", one * 10, 5, 0 }, { "less than one: the last stays", one / 2, 1, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const mediatest::TempDir store;
        ThumbnailCache cache(nullptr, juce::File(store.path()), w, h, zk::AutoSize(2), c.bound);
        int made = 0;
        auto generator = [&made](int n) {
            return [&made, n] {
                ++made;
                juce::Image image(juce::Image::ARGB, w, h, true);
                image.setPixelAt(1, 1, juce::Colour(uint8_t(n * 40), 0, 0));
                return image;
            };
        };
        for (int n = 0; n < 5; ++n)
            ASSERT_TRUE(cache.get(juce::File(store.file(std::to_string(n) + ".png")), generator(n)).isValid());
        EXPECT_EQ(cache.getNumImages(), c.held);
        EXPECT_LE(cache.getBytesHeld(), std::max(c.bound, one));
        EXPECT_EQ(made, 5);
        // The first was evicted unless all fit: it comes back from its PNG, with its pixels.
        const juce::Image first = cache.get(juce::File(store.file("0.png")), generator(0));
        EXPECT_EQ(made, 5) << "made again instead of read from its PNG";
        EXPECT_EQ(cache.getDecodedCount(), c.held == 5 ? 0u : 1u);
        EXPECT_EQ(first.getPixelAt(1, 1).getRed(), 0);
        // A hit moves an image to the front: the newest and the one just asked for stay.
        const juce::Image fourth = cache.get(juce::File(store.file("4.png")), generator(4));
        EXPECT_EQ(fourth.getPixelAt(1, 1).getRed(), 160);
        EXPECT_EQ(cache.getDecodedCount(), c.decoded);
        EXPECT_LE(cache.getBytesHeld(), std::max(c.bound, one));
    }
}

// An FFGL generator's thumbnail is named after its plug-in file's version (and the preset), and only
// that name is stored: a run after the plug-in changed makes it anew, a run before reads it back.
TEST_F(ThumbnailCacheTest, FFGLThumbnailsAreRenewedWhenThePluginFileChanges)
{
    const mediatest::TempDir plugins;
    const std::string bundle = plugins.file("FFGLGenerator.bundle");
    ASSERT_TRUE(zk::test::copyBundle("Generator", bundle));
    zk::RenderPassManager passes(50);
    ASSERT_TRUE(passes.addPluginDirectory(zk::File(plugins.path())));
    std::vector<std::shared_ptr<zk::RenderPassExtension>> found = passes.getExtensions(false);
    ASSERT_EQ(found.size(), 1u);
    zk::GeneratorSourceExtension kind(passes, *found[0]);
    ASSERT_EQ(kind.getThumbnailData(), nullptr) << "the plug-in draws its own thumbnail: nothing is rendered";

    // The plug-in file as the generator names it.
    juce::File plugin;
    {
        std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter> source(kind.createSource(kind.getUniqueId()));
        auto* generatorSource = dynamic_cast<zk::GeneratorVideoSource*>(source.get());
        ASSERT_NE(generatorSource, nullptr);
        auto ffgl = std::dynamic_pointer_cast<zk::FFGLGenerator>(generatorSource->getGenerator());
        ASSERT_TRUE(ffgl);
        plugin = juce::File(ffgl->getPluginFile().getFullPath());
        source->release();
    }
    ASSERT_TRUE(plugin.exists());
    const juce::File cacheFolder(folder.path());
    const auto ffglName = [&] {
        const juce::File named = qn::getCacheFileName(plugin, cacheFolder, "_ffgl.png");
        return cacheFolder.getChildFile(named.getFileNameWithoutExtension() + "_Default_ffgl.png");
    };
    const juce::File generic =
        cacheFolder.getChildFile(juce::String(kind.getUniqueId()) + "_zenkit_Default.png");

    const struct
    {
        const char* name;
        juce::int64 pluginTime; // 0: as it is
        uint64_t decoded;       // PNGs read instead of rendering
    } runs[] = { { "first run", 1600000000000, 0 }, { "unchanged", 0, 1 }, { "plug-in changed", 1700000000000, 0 } };
    for (const auto& r : runs)
    {
        SCOPED_TRACE(r.name);
        if (r.pluginTime != 0)
        {
            ASSERT_TRUE(plugin.setLastModificationTime(juce::Time(r.pluginTime)));
        }
        const juce::File expected = ffglName();
        const bool existed = expected.existsAsFile();
        ThumbnailCache cache(root->getVideoSourceManager(), cacheFolder, 32, 16, zk::AutoSize(2));
        const juce::Image image = cache.getExtensionThumbnail(kind);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), 32);
        EXPECT_TRUE(expected.existsAsFile()) << expected.getFileName();
        EXPECT_EQ(existed, r.decoded == 1);
        EXPECT_EQ(cache.getDecodedCount(), r.decoded);
        EXPECT_FALSE(generic.exists()) << "stored under the extension's name: a changed plug-in would not be seen";
        root->executeRenderTask();
        root->executeMessageTask();
    }
    passes.removePluginDirectory(zk::File(plugins.path()), true);
}

} // namespace
