// The FFGL host's loading, library table and calls, with the test plug-ins built in the tree.

#include "FFGLHostTestSupport.h"

#include "core/files/ZKFile.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/texture/ZKTexture.h"
#include "params/parameters/ZKParamContainer.h"
#include "renderpass/ffgl/platform/ZKOSXPluginInstance.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::FFGLPluginInstance;
using zktest::FFGLHostTest;

using FFGLLoadingTest = FFGLHostTest;

// Asks the dynamic loader rather than the host's table, so a test can tell a removed table entry
// from a library that is really closed.
bool libraryIsMapped(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only when the library is already resident and loads nothing, so
    // asking does not change the answer.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful probe takes a loader reference of its own. Without this dlclose the library
    // would stay mapped after the host's last unload and later probes would still answer true.
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Two loads of one path give two instances over one table entry. The count goes from 2 to 1 with
// the first unload, and the second removes the entry and closes the library; table and loader are
// checked separately at each step.
TEST_F(FFGLLoadingTest, OnePathSharesOneHandleUntilTheLastUnload)
{
    const std::string path = pluginPath("Invert");
    auto first = FFGLPluginInstance::load(zk::File(path));
    auto second = FFGLPluginInstance::load(zk::File(path));
    ASSERT_TRUE(first && second);
    const auto entry = zk::getLib(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->referenceCount, 2);
    // The downcast is unchecked: it relies on load creating OSXPluginInstance objects.
    EXPECT_EQ(static_cast<zk::OSXPluginInstance&>(*first).getLibraryHandle(), entry->handle);
    EXPECT_EQ(static_cast<zk::OSXPluginInstance&>(*second).getLibraryHandle(), entry->handle);

    EXPECT_TRUE(first->unload());
    ASSERT_TRUE(zk::getLib(path));
    EXPECT_EQ(zk::getLib(path)->referenceCount, 1);
    EXPECT_TRUE(libraryIsMapped(path));
    // The library stays initialised for the instance still using it.
    EXPECT_EQ(second->getDisplayName(), "Invert");

    EXPECT_TRUE(second->unload());
    EXPECT_FALSE(zk::getLib(path));
    EXPECT_FALSE(libraryIsMapped(path));
    // One library, but two calls: each unloaded instance sends its own FF_DEINITIALISE, whether or
    // not the handle is closed with it.
    EXPECT_EQ(calls.calls(FF_DEINITIALISE).size(), 2u);
}

// The library a load instantiates is named in the log at DEBUG, inside the load's scope, and
// nothing reaches the host's stdout.
TEST_F(FFGLLoadingTest, TheInstantiatedLibraryIsNamedInTheLogOnly)
{
    const std::string path = pluginPath("Invert");
    // The text is matched with its level prefix and indentation. Five spaces follow the colon here
    // against one in the opening and closing INFO lines, and that extra indentation is what places
    // the line inside the load's scope.
    const std::string line = "  DEBUG:     Instantiating plugin " + path;
    zk::Logger& logger = zk::Logger::Instance();
    // The logger is a singleton, so the mask is put back straight after the load and before the
    // first assertion. A failing ASSERT leaves the test at once and would otherwise hand the
    // changed mask to later tests.
    const uint32_t mask = logger.GetTypeMask();
    struct Case {
        const char* name;
        uint32_t mask;
        bool logged;
    };
    // The second row holds only while the mask found on entry lacks zk::DEBUG.
    const Case cases[] = { { "debug lines on", mask | zk::DEBUG, true }, { "the default mask", mask, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the debug line of the first case would still be found in the second, which
        // expects none.
        log.clear();
        logger.SetTypeMask(c.mask);
        ::testing::internal::CaptureStdout();
        auto instance = FFGLPluginInstance::load(zk::File(path));
        // Ends the capture before any assertion can leave the loop body, since gtest allows one
        // stdout capture at a time.
        const std::string printed = ::testing::internal::GetCapturedStdout();
        logger.SetTypeMask(mask);
        ASSERT_TRUE(instance);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(log.contains(line), c.logged);
        const std::vector<std::string> lines = log.lines();
        const auto opened = std::find(lines.begin(), lines.end(), "   INFO: load: Loading plugin '" + path + "'");
        const auto named = std::find(lines.begin(), lines.end(), line);
        const auto closed = std::find(lines.begin(), lines.end(), "   INFO: Plugin was successfully loaded.");
        ASSERT_NE(opened, lines.end());
        ASSERT_NE(closed, lines.end());
        // With the line masked out, named equals lines.end(), so the order can be compared only in
        // the case that logs it.
        if (c.logged) {
            EXPECT_TRUE(opened < named && named < closed);
        }
        EXPECT_TRUE(instance->unload());
    }
}

// The rows hold what the host reports, which may differ from what the plug-in answers: the mixer's
// null About arrives as an empty string, and ManyParams, which declares 600 parameters, is
// reported with 512.
TEST_F(FFGLLoadingTest, IdentityComesFromTheInfoRecords)
{
    struct Case {
        const char* variant;
        std::string name, uniqueId, description, about;
        uint32_t type;
        int32_t minInputs, maxInputs, params;
    };
    const Case cases[] = {
        { "Invert", "Invert", "ZKIV", "Inverts the colours of its input.", "Zenkit test plug-in", FF_EFFECT, 1, 1, 27 },
        // A name of 16 characters without terminator; a null About.
        { "InvertBottomLeft", "InvertBottomLeft", "ZKIB", "Inverts the colours of its input.", "Zenkit test plug-in",
          FF_EFFECT, 1, 1, 27 },
        { "Mixer", "Crossfade", "ZKMX", "Crossfades two inputs.", "", FF_MIXER, 2, 2, 3 },
        { "Generator", "Quadrants", "ZKGN", "Draws four coloured quadrants.", "Zenkit test plug-in", FF_SOURCE, 0, 0, 1 },
        // The unique id is cut at its first zero byte.
        { "ManyParams", "Many Params", "MP", "Inverts the colours of its input.", "Zenkit test plug-in", FF_EFFECT, 1,
          1, 512 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        auto instance = FFGLPluginInstance::load(zk::File(pluginPath(c.variant)));
        ASSERT_TRUE(instance);
        EXPECT_EQ(instance->getPluginFilePath(), pluginPath(c.variant));
        EXPECT_EQ(instance->getDisplayName(), c.name);
        // The same for each variant, so it has no column in the table.
        EXPECT_EQ(instance->getShortName(), "EXT");
        EXPECT_EQ(instance->getUniqueId(), c.uniqueId);
        EXPECT_EQ(instance->getDescription(), c.description);
        EXPECT_EQ(instance->getAbout(), c.about);
        EXPECT_EQ(instance->getPluginType(), c.type);
        EXPECT_EQ(instance->getMinInputCount(), c.minInputs);
        EXPECT_EQ(instance->getMaxInputCount(), c.maxInputs);
        // The list is sized from the maximum input count: two records for the mixer, none for the
        // generator.
        EXPECT_EQ(instance->getInputs().size(), static_cast<size_t>(c.maxInputs));
        EXPECT_EQ(instance->getNumParameters(), c.params);
        EXPECT_TRUE(log.containsText("Plugin was successfully loaded."));
        EXPECT_TRUE(instance->unload());
    }
}

// Covers six ways for a load to fail. Once the entry point was found the plug-in must still get
// FF_DEINITIALISE, even when its initialise call answered FF_FAIL; with no entry point or no
// opened library, no such call may arrive.
TEST_F(FFGLLoadingTest, RefusedLibrariesAreReleasedAndNamed)
{
    struct Case {
        const char* variant; // null: a path that does not exist; "": an empty path
        std::vector<std::string> lines; // whole log lines, prefix and indentation included
        bool deinitialised;             // FF_DEINITIALISE reached the plug-in
    };
    // Closes the three rows that fail after the entry point was found, following the line that
    // gives the reason.
    const std::string failed = "  ERROR: Loading plugin failed, plugin could not be initialized.";
    const Case cases[] = {
        { "NoPlugMain", { "   INFO:     Library does not contain a 'plugMain' function, it's probably a plugin's dependency." },
          false },
        { "ApiOne",
          { "WARNING:     initPluginLibrary: Skipping loading of plugin 'Old Invert', minimum supported ffgl version is 2.0",
            failed },
          true },
        { "NullInfo", { "  ERROR:     initPluginLibrary: plugin gave no info record, init failed.", failed }, true },
        { "FailingInit", { "  ERROR:     initPluginLibrary: plugin main function was unsuccessfull, init failed.", failed }, true },
        { nullptr, { "  ERROR:     : Loading plugin failed, lib could not be opened." }, false },
        { "", { "  ERROR: Escaped from error in load(75): Cannot load plugin, name needs to be specified." }, false },
    };
    for (const Case& c : cases) {
        // Null is tested before the dereference. An empty variant bypasses pluginPath, so that
        // File really receives an empty path.
        const std::string path = !c.variant ? pluginPath("Invert") + ".missing" : *c.variant ? pluginPath(c.variant) : "";
        SCOPED_TRACE(path);
        // Both records start empty for each row; a FF_DEINITIALISE left over from an earlier row
        // would make the rows that expect none fail.
        log.clear();
        calls.clear();
        EXPECT_FALSE(FFGLPluginInstance::load(zk::File(path)));
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line;
        EXPECT_EQ(!calls.calls(FF_DEINITIALISE).empty(), c.deinitialised);
        // Never left in the table, never left mapped.
        EXPECT_FALSE(zk::getLib(path));
        // An empty name makes glibc's dlopen return the main program, which is mapped, so the
        // loader is not asked about it.
        if (!path.empty()) {
            EXPECT_FALSE(libraryIsMapped(path));
        }
    }
}

// The plug-in declares 600 parameters with long, short and null names. The host keeps the first
// 512, so 511 is the last index with a name, and 512 is answered like -1.
TEST_F(FFGLLoadingTest, ParameterNamesAreCutAndCounted)
{
    auto instance = FFGLPluginInstance::load(zk::File(pluginPath("ManyParams")));
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->getNumParameters(), 512);
    struct Row {
        int32_t index;
        std::string name;
    };
    const Row rows[] = {
        { 0, "Parameter number" }, // "Parameter number 0 with a long name" cut at 16
        { 1, "P1" },
        { 3, "Untitled" }, // a null name
        { 5, "Parameter number" },
        { 10, "Untitled" },
        { 511, "P511" },
        { 512, "" }, // past the count
        { -1, "" },
    };
    // An index out of range gives an empty string, while "Untitled" marks a parameter that exists
    // but has no name of its own.
    for (const Row& r : rows)
        EXPECT_EQ(instance->getParameterName(r.index), r.name) << r.index;
    // Every parameter of the plug-in (standard type) became one system parameter.
    EXPECT_EQ(instance->getParameterMap().size(), 512u);
    // The replacement name must reach the system parameter as well, not just the instance's own
    // accessor.
    EXPECT_EQ(instance->getParams()->getParam(3)->getName(), "Untitled");
    EXPECT_TRUE(instance->unload());
}

// An unload during the life of a GL instance is refused as a whole: parameters, reference count
// and loaded state stay, and the plug-in hears nothing. After deInstantiateGL the same call
// succeeds.
TEST_F(FFGLLoadingTest, UnloadingWithAGLInstanceChangesNothing)
{
    const std::string path = pluginPath("Invert");
    auto instance = FFGLPluginInstance::load(zk::File(path));
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->instantiateGL(*renderer, 0, 0, 16, 16));
    EXPECT_TRUE(instance->hasGLInstance());
    const size_t params = instance->getParameterMap().size();
    // Drops the calls made by load and instantiateGL, so that the empty list below speaks for the
    // refused unload alone.
    calls.clear();

    EXPECT_FALSE(instance->unload());
    EXPECT_TRUE(instance->isLoaded());
    EXPECT_TRUE(instance->hasGLInstance());
    EXPECT_EQ(instance->getParameterMap().size(), params);
    EXPECT_EQ(zk::getLib(path)->referenceCount, 1);
    EXPECT_TRUE(calls.calls().empty());

    EXPECT_TRUE(instance->deInstantiateGL(*renderer));
    EXPECT_FALSE(instance->hasGLInstance());
    EXPECT_TRUE(instance->unload());
    EXPECT_FALSE(zk::getLib(path));
}

// The table is shared by every thread that loads plug-ins: loads and unloads of one path from
// several threads at once end with one closed library and no entry.
TEST_F(FFGLLoadingTest, ConcurrentLoadsKeepOneCountedEntry)
{
    const std::string path = pluginPath("Generator");
    std::vector<std::thread> threads;
    // Sized before the threads start, with one element per thread, so the counters need no lock
    // and do not move while threads write to them.
    std::vector<int> loaded(4, 0);
    // The index is captured by value because the loop goes on changing it while earlier threads
    // run. The other locals are captured by reference, which holds because all threads are joined
    // below.
    for (size_t t = 0; t < loaded.size(); ++t)
        threads.emplace_back([&, t] {
            // Rounds are counted instead of asserted: a fatal gtest assertion in here would leave
            // only the lambda, not the test.
            for (int round = 0; round < 8; ++round) {
                auto instance = FFGLPluginInstance::load(zk::File(path));
                if (instance && instance->unload())
                    ++loaded[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Each thread must have finished all its rounds: 4 x 8 = 32 loads, each matched by a
    // successful unload.
    for (int n : loaded)
        EXPECT_EQ(n, 8);
    EXPECT_FALSE(zk::getLib(path));
    EXPECT_FALSE(libraryIsMapped(path));
}

TEST_F(FFGLLoadingTest, ThumbnailsWithinTheTextureLimit)
{
    struct Case {
        const char* variant;
        bool has;
        uint32_t width, height;
    };
    // The huge plug-in claims 65536 x 65536, beyond any texture: refused before anything is
    // allocated (its second call would write 16 GiB).
    const Case cases[] = { { "Thumbnail", true, 8, 4 }, { "HugeThumbnail", false, 0, 0 }, { "Invert", false, 0, 0 } };
    // If the limit reached 65536, the huge size would no longer be out of range, so the test stops
    // here before loading that plug-in.
    ASSERT_LT(zk::GfxInfo::ZK_MAX_TEXTURE_SIZE, 65536);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        auto instance = FFGLPluginInstance::load(zk::File(pluginPath(c.variant)));
        ASSERT_TRUE(instance);
        // Starting at 1 shows that a refused size is written as 0 and not merely left alone.
        uint32_t width = 1, height = 1;
        EXPECT_EQ(instance->hasThumbnail(), c.has);
        EXPECT_EQ(instance->getThumbnailSize(width, height), c.has);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        calls.clear();
        const std::vector<uint8_t> pixels = instance->getRGBAThumbnail();
        // 8 x 4 x 4 = 128 bytes, or none without a thumbnail. The cast makes the product 64 bits
        // wide, and the ASSERT guards the indexing below.
        ASSERT_EQ(pixels.size(), size_t(c.width) * c.height * 4);
        // The sample is pixel (3, 1), at byte (1 * 8 + 3) * 4 = 44: red is 3 * 32 = 96 and green 1
        // * 64 = 64.
        if (c.has) {
            // Pixel (x, y) is (32x, 64y, 128, 255).
            EXPECT_EQ(pixels[(1 * 8 + 3) * 4 + 0], 96);
            EXPECT_EQ(pixels[(1 * 8 + 3) * 4 + 1], 64);
            EXPECT_EQ(pixels[(1 * 8 + 3) * 4 + 2], 128);
        }
        // Only the plug-in that passed the size check was asked to write pixels.
        size_t writes = 0;
        // A call that only asks for the size is logged too, so calls are told apart by their
        // "pixels" field.
        for (const auto& call : calls.calls(FF_GETTHUMBNAIL))
            writes += call.integer("pixels") == 1;
        EXPECT_EQ(writes, c.has ? 1u : 0u);
        EXPECT_TRUE(instance->unload());
    }
}

TEST_F(FFGLLoadingTest, GLCallsCarryTheInstanceAndLeaveTheStateCacheTrue)
{
    auto instance = FFGLPluginInstance::load(zk::File(pluginPath("Throwing")));
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->instantiateGL(*renderer, 0, 0, 8, 8));
    EXPECT_TRUE(instance->connectGL(*renderer));
    EXPECT_TRUE(instance->resizeGL(*renderer, 0, 0, 4, 2));
    const auto resize = calls.calls(FF_RESIZE);
    ASSERT_EQ(resize.size(), 1u);
    EXPECT_EQ(resize[0].integer("w"), 4);
    EXPECT_EQ(resize[0].integer("h"), 2);

    // A plug-in that throws out of processing and de-instantiation: both fail, the renderer's
    // stacks are as before and the instance id is gone.
    const size_t states = renderer->getNumPushedRenderStates();
    zk::Texture texture;
    ASSERT_TRUE(texture.create(4, 4, zk::Texture::RGBA8));
    instance->setInput(0, texture, 0, 0);
    // The exception must end inside the host and come back as false. The equal stack depth shows
    // that whatever was pushed before the throw was popped again.
    EXPECT_FALSE(instance->processOpenGL(*renderer));
    EXPECT_EQ(renderer->getNumPushedRenderStates(), states);
    EXPECT_TRUE(instance->disconnectGL(*renderer));
    // The result is false because the plug-in threw, yet the instance is given up all the same;
    // otherwise the unload below would be refused.
    EXPECT_FALSE(instance->deInstantiateGL(*renderer));
    EXPECT_FALSE(instance->hasGLInstance());
    EXPECT_FALSE(instance->processOpenGL(*renderer));
    EXPECT_EQ(renderer->getNumPushedRenderStates(), states);
    EXPECT_TRUE(instance->unload());
    texture.release();
}

TEST_F(FFGLLoadingTest, InputRecordsAndTheirCount)
{
    auto instance = FFGLPluginInstance::load(zk::File(pluginPath("Mixer")));
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->instantiateGL(*renderer, 0, 0, 8, 8));
    zk::Texture texture;
    ASSERT_TRUE(texture.create(6, 5, zk::Texture::RGBA8));
    // Only the second input has a texture; the third index is beyond the mixer's two.
    instance->setInput(1, texture, 3, 0);
    // Indexes outside the list are ignored and must not make it grow.
    instance->setInput(2, texture, 0, 0);
    instance->setInput(-1, texture, 0, 0);
    ASSERT_EQ(instance->getInputs().size(), 2u);
    const FFGLTextureStruct& second = instance->getInputs()[1];
    // The 3 is the width passed to setInput; the 0 passed as height stands for the texture's own
    // height of 5.
    EXPECT_EQ(second.Width, 3u);
    EXPECT_EQ(second.Height, 5u);
    EXPECT_EQ(second.HardwareWidth, texture.getHardwareWidth());
    EXPECT_EQ(second.HardwareHeight, texture.getHardwareHeight());
    EXPECT_EQ(second.Handle, texture.getGLName());
    EXPECT_EQ(instance->getInputs()[0].Handle, 0u);

    calls.clear();
    // The result is left unchecked because a mixer refuses to draw with one input; what counts is
    // the record it was handed.
    instance->processOpenGL(*renderer);
    const auto process = calls.calls(FF_PROCESSOPENGL);
    ASSERT_EQ(process.size(), 1u);
    // One input counted, while the list still starts with the empty first record.
    EXPECT_EQ(process[0].integer("inputs"), 1);
    // The fields are handle, width, height, hardware width and hardware height, all zero for an
    // input that was not set.
    EXPECT_EQ(process[0].fields.at("in0"), "0,0,0,0,0");
    EXPECT_TRUE(instance->deInstantiateGL(*renderer));
    EXPECT_TRUE(instance->unload());
    texture.release();
}

} // namespace
