// Video sources under threads (run under ThreadSanitizer too): reader sources loading on worker
// threads and made and dropped on another thread, the data driver's thread, and an FFGL
// generator's bundle leaving and returning to a watched folder (events on the watcher's thread),
// while the test's thread, standing for the render thread, updates and renders the sources.

#include "video/tests/SourceTestSupport.h"

#include "FFGLTestSupport.h"
#include "ZKGeneratorSourceExtension.h"
#include "ZKRenderPassExtension.h"
#include "ZKRenderPassManager.h"
#include "ZKVideoSourceManager.h"
#include "video/sources/ZKVideoSourceDataDriver.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "video/sources/generator/ZKGeneratorVideoSource.h"

#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sourcetest;
using SourcePtr = std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter>;

// Cleans up in TearDown, not at the end of the test, because a failing ASSERT leaves the test body
// early and the folder has to go then too.
class VideoSourceThreadsTest : public SourceRootTest
{
protected:
    void TearDown() override
    {
        if (!folder.empty())
            zk::test::removeTree(folder);
        SourceRootTest::TearDown();
    }

    // Makes a reader source that is asked to load on a worker thread. Both the test's thread and
    // the loader thread call this. The file name goes into the XML unescaped, so it must hold no
    // markup characters.
    SourcePtr readerFromXml(const std::string& file)
    {
        const std::string xml = "<VideoSource name=\"VideoSource\" type=\"VideoFormatReaderSource\">"
                                "<VideoFormatReaderSource fileName=\"" +
                                file + "\" LoadingThread=\"TTM_THREADED\"/></VideoSource>";
        zk::XmlDocumentPtr doc = zk::XmlUtils::loadXmlFromString(xml, true);
        return SourcePtr(root->getVideoSourceManager()->createVideoSourceFromXML(doc->first_node()));
    }

    // Stays empty until the temporary folder exists, which keeps TearDown from removing anything
    // when mkdtemp failed.
    std::string folder;
};

TEST_F(VideoSourceThreadsTest, LoadsDriverAndFolderEventsWhileRendering)
{
    char made[] = "/tmp/zk_vsthreads_XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    folder = made;
    const std::string plugins = folder + "/plugins";
    const std::string bundle = plugins + "/FFGLGenerator.bundle";
    const std::string still = folder + "/still.png";
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directories(plugins, ec));
    ASSERT_TRUE(zk::test::copyBundle("Generator", bundle));
    // Needs ffmpeg on the machine: it writes a single green frame of 16 x 16 pixels for the reader
    // sources to load.
    ASSERT_TRUE(zk::testing::succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "color=c=green:s=16x16:r=1:d=1", "-frames:v", "1", still }));

    zk::VideoSourceManager& manager = *root->getVideoSourceManager();
    manager.init(false);
    zk::RenderPassManager watched(20);
    ASSERT_TRUE(watched.addPluginDirectory(zk::File(plugins)));
    std::vector<std::shared_ptr<zk::RenderPassExtension>> found = watched.getExtensions(false);
    ASSERT_EQ(found.size(), 1u);
    zk::GeneratorSourceExtension kind(watched, *found[0]);
    const std::string id = found[0]->getUniqueId();
    found.clear();
    SourcePtr generator(kind.createSource(id));
    ASSERT_TRUE(generator);
    generator->setSize(16, 16);
    Recorder heard;
    generator->addListener(heard, false);

    SourcePtr reader = readerFromXml(still);
    ASSERT_TRUE(reader);
    // Joins the driver at every initialisation, leaves it at every release.
    SourcePtr onRequest(zk::VideoFormatReaderSource::create(new OnRequestReader(), true));
    ASSERT_TRUE(onRequest);

    // Set by churn when its rounds are over; it ends both the loader's loop and the rendering loop
    // below.
    std::atomic<bool> done{ false };
    // Three rounds of removing and restoring the bundle, about a second each, set the length of
    // the test. Each round ends with the bundle in place, so the generator can be expected back
    // afterwards.
    std::thread churn([&] {
        for (int i = 0; i < 3; ++i)
        {
            zk::test::removeTree(bundle);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            zk::test::copyBundle("Generator", bundle);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        done = true;
    });
    // Each source is dropped at the end of its round on this thread, while its deletion goes
    // through the root's queues that the test's thread runs. The results of the two lookups are
    // ignored: they are there to overlap with the other threads' use of the manager.
    std::thread loader([&] {
        while (!done)
        {
            SourcePtr loading = readerFromXml(still);
            manager.getExtensions(true);
            manager.getSourceExtensionByUniqueId("VideoFormatReaderSource");
            if (loading)
                dynamic_cast<zk::VideoFormatReaderSource&>(*loading).enforceReaderAvailability();
        }
    });

    uint64_t counter = 1;
    int readerFrames = 0;
    while (!done)
    {
        // Time advances by 16 ms for each frame number, so every update sees a new frame.
        const zk::TimeInfo info = tick(double(counter) * 16.0, counter);
        ++counter;
        generator->updateAutonomous(info);
        generator->produceFrame(*renderer);
        reader->update(info, zk::Positions::fromPhase(0.0));
        // Counts the frames that were really delivered; early passes may give none while the image
        // is still loading.
        readerFrames += bool(reader->produceFrame(*renderer));
        onRequest->update(info, zk::Positions::fromPhase(0.0));
        // The counter has already moved on, so the first release falls in the second pass, when it
        // reads 3. Releasing every third pass makes the source leave and rejoin the driver while
        // the other threads run.
        if (counter % 3 == 0)
            onRequest->release();
        root->executeRenderTask();
        root->executeMessageTask();
        recycle();
    }
    // churn goes first because it sets the flag that lets loader finish.
    churn.join();
    loader.join();

    // Wait for the last folder event to settle: the generator is back.
    auto& generatorSource = dynamic_cast<zk::GeneratorVideoSource&>(*generator);
    for (int i = 0; i < 500 && !generatorSource.getGenerator(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(generatorSource.getGenerator());
    EXPECT_GT(readerFrames, 0);
    EXPECT_GT(heard.count("contentChanged"), 0u);
    // A departure and a return each give one change, so with the generator back the count has to
    // be even, at most 6 for three rounds. An odd count would mean a swap that was announced once.
    EXPECT_EQ(heard.count("contentChanged") % 2, 0u);
    // The last pass of the loop may have released this source, so one more update brings it back
    // to the driver before the driver is asked.
    onRequest->update(tick(double(counter) * 16.0, counter), zk::Positions::fromPhase(0.0));
    EXPECT_TRUE(manager.getDataDriver().updateVideo());

    generator->removeListener(heard);
    generator->release();
    reader->release();
    onRequest->release();
    // With the source released nothing is left for the driver to update, so its answer turns to
    // false.
    EXPECT_FALSE(manager.getDataDriver().updateVideo());
    generator.reset();
    reader.reset();
    onRequest.reset();
    // The sources go (through the GPU-object manager) before the manager they listen to.
    root->executeRenderTask();
    root->executeMessageTask();
    watched.removePluginDirectory(zk::File(plugins), true);
}

} // namespace
