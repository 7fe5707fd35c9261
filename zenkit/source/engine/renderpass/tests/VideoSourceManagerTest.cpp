// The video-source manager with the render-pass manager of a real root: built-in and mirrored
// generator kinds, their order and visibility, sources made by kind and from XML, and the
// generator source: sizing errors, blank output, premultiplication (read back on llvmpipe), and
// its generator parked and restored when the FFGL generator's bundle leaves and returns to a
// watched folder.

#include "video/tests/SourceTestSupport.h"

#include "FFGLTestSupport.h"
#include "ZKGenerator.h"
#include "ZKGeneratorSourceExtension.h"
#include "ZKRenderPassExtension.h"
#include "ZKRenderPassManager.h"
#include "ZKVideoSourceManager.h"
#include "gfx/effectlibrary/ZKRenderPassProxy.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "params/xml/ZKXmlTools.h"
#include "video/sources/generator/ZKGeneratorVideoSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sourcetest;
using zk::GeneratorVideoSource;
using SourcePtr = std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter>;

// A generator that fills its frame with one colour, straight or premultiplied as it says.
class FlatGenerator : public zk::Generator
{
public:
    // The colour goes straight into the pass's clear colour and is not kept here. Since render
    // adds nothing to the clear, every pixel of a frame must equal it, which lets the pixel checks
    // use exact values.
    FlatGenerator(std::string id, zk::Color colour, bool premultiplied) : id(std::move(id)), premultiplied(premultiplied)
    {
        setClearColor(colour);
    }
    // Class id and instance id are the same string, so the generator inside a source can be
    // compared directly with the id its extension was registered under, such as gen.waves.
    std::string getClassUniqueId() const override { return id; }
    std::string getUniqueId() const override { return id; }
    // begin clears the target to the clear colour: that is the picture.
    bool render(zk::Renderer& renderer) override
    {
        // end belongs to a begin that succeeded; after a failed begin there is nothing to close.
        if (!begin(renderer))
            return false;
        end(renderer);
        return true;
    }
    // The answer does not change what render draws. It tells the source whether the colour still
    // has to be multiplied by alpha, so one red at alpha 0.5 can serve both cases of the rendering
    // test.
    bool isPremultiplied() override { return premultiplied; }

private:
    std::string id;
    bool premultiplied;
};

// Builds an extension without registering it, so a test can also use one that no manager knows.
// The tests pass category 3 for generators, 2 for mixers and 1 for effects; whatever the category,
// the creation function makes a FlatGenerator.
std::shared_ptr<zk::RenderPassExtension> passExtension(zk::RenderPassManager& manager, const std::string& id,
                                                       const std::string& name, int category, bool premultiplied = true)
{
    auto extension = std::make_shared<zk::RenderPassExtension>(manager, false, zk::RenderPassExtension::Origin(0),
                                                               zk::RenderPassCategory(category), category == 3 ? 0 : 1, 1, false, name, id,
                                                               "EXT", name, name + " pass");
    // The captures are copies because the function is stored in the extension and runs long after
    // this call's arguments have gone.
    extension->setCreationFunc([id, premultiplied] {
        return zk::RenderPassPtr(new FlatGenerator(id, zk::Color(1.0f, 0.0f, 0.0f, 0.5f), premultiplied));
    });
    return extension;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> displayNames(const std::vector<std::shared_ptr<zk::SourceExtension>>& list)
{
    std::vector<std::string> names;
    for (const auto& extension : list)
        names.push_back(extension->getDisplayName());
    return names;
}

class ChangeCounter : public zk::VideoSourceManagerListener
{
public:
    void sourceExtensionsChanged() override { ++changes; }
    std::atomic<int> changes{ 0 };
};

class VideoSourceManagerTest : public SourceRootTest
{
protected:
    void SetUp() override
    {
        // The base class runs first because the checks below read root. A fatal failure here makes
        // GoogleTest skip the test body, so passes() and sources() can dereference without
        // checking.
        SourceRootTest::SetUp();
        ASSERT_NE(root->getRenderPassManager(), nullptr);
        ASSERT_NE(root->getVideoSourceManager(), nullptr);
    }

    zk::RenderPassManager& passes() { return *root->getRenderPassManager(); }
    zk::VideoSourceManager& sources() { return *root->getVideoSourceManager(); }

    // Registers a category 3 extension and hands back the same object, which a test needs when it
    // later reports that very extension as added again or removed.
    std::shared_ptr<zk::RenderPassExtension> registerGenerator(const std::string& id, const std::string& name,
                                                               bool premultiplied = true)
    {
        auto extension = passExtension(passes(), id, name, 3, premultiplied);
        passes().registerExtensionFromInstance(extension);
        return extension;
    }

    // Gives an empty pointer when no kind has this id, and also when the kind itself declines to
    // make a source.
    SourcePtr sourceOfKind(const std::string& id)
    {
        zk::SourceExtension* kind = sources().getSourceExtensionByUniqueId(id);
        return SourcePtr(kind ? kind->createSource(id) : nullptr);
    }

    // Gives an empty pointer both for text that does not parse and for an element that no source
    // type accepts. The document dies on return, so the result has to stand without its nodes.
    SourcePtr fromXml(const std::string& xml)
    {
        zk::XmlDocumentPtr doc = zk::XmlUtils::loadXmlFromString(xml, true);
        return SourcePtr(doc ? sources().createVideoSourceFromXML(doc->first_node()) : nullptr);
    }

    // Finds the generator's saved element by its baseType attribute, so the tests do not depend on
    // its name or its position among the children.
    static zk::XmlNode* generatorChild(zk::XmlNode* element)
    {
        return zk::findChildNodeWithAttributeValue(element, "baseType", "Generator");
    }
};

TEST_F(VideoSourceManagerTest, KindsListByDisplayNameWithInternalOnesOnRequest)
{
    ChangeCounter counter;
    // The listener joins before the first registration, so that each generator registered below is
    // counted.
    sources().addListener(counter, false);
    auto waves = registerGenerator("gen.waves", "Waves");
    auto noise = registerGenerator("gen.noise", "Noise");
    // Other categories are not source kinds.
    passes().registerExtensionFromInstance(passExtension(passes(), "mix.soft", "Soft", 2));
    passes().registerExtensionFromInstance(passExtension(passes(), "fx.blur", "Blur", 1));
    // Two generators give two announcements; the mixer and the effect registered after them add
    // none.
    EXPECT_EQ(counter.changes.load(), 2);
    sources().init(false);

    // The order comes from the names, not from registration, as Waves was registered before Noise.
    // Capitals sort before small letters: videoFormatReader stands after Waves, where a comparison
    // that ignored case would put it before.
    EXPECT_EQ(displayNames(sources().getExtensions(true)),
              (std::vector<std::string>{ "GeneratorSourceExtension", "Noise", "Waves", "videoFormatReader" }));
    EXPECT_EQ(displayNames(sources().getExtensions(false)), (std::vector<std::string>{ "Noise", "Waves" }));

    zk::SourceExtension* readers = sources().getSourceExtensionByUniqueId("VideoFormatReaderSource");
    ASSERT_NE(readers, nullptr);
    EXPECT_TRUE(readers->isInternal());
    EXPECT_EQ(readers->getCategoryName(), "VideoFormatReaders");
    zk::SourceExtension* wavesKind = sources().getSourceExtensionByUniqueId("gen.waves");
    ASSERT_NE(wavesKind, nullptr);
    EXPECT_EQ(wavesKind->getCategoryName(), "Generators");
    EXPECT_EQ(wavesKind->getClassName(), "Waves");
    // The mirrored kind took a default state from a source of its generator.
    EXPECT_TRUE(wavesKind->getDefaultPresetName().has_value());

    // The same generator extension again: still one kind, nothing announced.
    sources().extensionAdded(waves);
    // Two built-in kinds and two mirrored ones; a second entry for gen.waves would make it five.
    EXPECT_EQ(sources().getExtensions(true).size(), 4u);
    EXPECT_EQ(counter.changes.load(), 2);

    // init again (setting the presets folder runs it): the built-in kinds stay once.
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/zk_vsm_presets_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        sources().setPresetsDirectory(zk::File(folder));
        sources().init(false);
        EXPECT_EQ(displayNames(sources().getExtensions(true)),
                  (std::vector<std::string>{ "GeneratorSourceExtension", "Noise", "Waves", "videoFormatReader" }));
        zk::test::removeTree(folder);
    }

    // Calls the listener method directly. The render-pass manager still holds the extension, so
    // what is tested is that the source manager drops its mirrored kind and announces it, the
    // third change in all.
    sources().extensionRemoved(noise);
    EXPECT_EQ(displayNames(sources().getExtensions(false)), (std::vector<std::string>{ "Waves" }));
    EXPECT_EQ(counter.changes.load(), 3);
    // The counter is a local variable, while the manager belongs to the root and outlives the test
    // body, so it has to be taken off the list here.
    sources().removeListener(counter);
}

TEST_F(VideoSourceManagerTest, SourcesFromKindsAndFromXmlAndXmlNoFactoryTakes)
{
    registerGenerator("gen.waves", "Waves");
    sources().init(false);
    SourcePtr source = sourceOfKind("gen.waves");
    ASSERT_TRUE(source);
    // A cast to a reference throws on the wrong type, which GoogleTest reports as a failure, so no
    // null check is needed.
    auto& generatorSource = dynamic_cast<GeneratorVideoSource&>(*source);
    ASSERT_TRUE(generatorSource.getGenerator());
    EXPECT_EQ(generatorSource.getGenerator()->getUniqueId(), "gen.waves");
    // Nothing has called setSize yet: 640 x 480 is the size a source made by its kind starts with.
    EXPECT_EQ(source->getWidth(), 640);
    EXPECT_EQ(source->getHeight(), 480);
    EXPECT_EQ(source->getSourceInfo().getUniqueId(), "gen.waves");
    EXPECT_TRUE(sources().canRecreateVideoSource(*source));
    // The source hands out the generator's own parameters, so a value set through the source
    // reaches the generator.
    EXPECT_EQ(source->getAdditionalParams(), generatorSource.getGenerator()->getParams());

    // The written nodes belong to this pool, so it has to outlive every use of them.
    zk::XmlPool pool;
    zk::XmlNode* written = source->writeState(pool, true);
    ASSERT_NE(generatorChild(written), nullptr);
    EXPECT_EQ(zk::readFirstAttribute(written, "type").value_or(""), "GeneratorVideoSource");
    // Goes through text instead of passing the node on, so the second source can only know what
    // was really written out.
    SourcePtr again = fromXml(zk::XmlUtils::nodeToString(written));
    ASSERT_TRUE(again);
    auto& generatorAgain = dynamic_cast<GeneratorVideoSource&>(*again);
    ASSERT_TRUE(generatorAgain.getGenerator());
    EXPECT_EQ(again->getWidth(), 640);
    EXPECT_EQ(again->getSourceInfo().getUniqueId(), "gen.waves");

    // An unknown type, no type at all, a capture source and a different root element: each has to
    // end in an empty pointer.
    const char* refused[] = {
        "<VideoSource name=\"VideoSource\" type=\"Elsewhere\"/>",
        "<VideoSource name=\"VideoSource\"/>",
        "<VideoSource name=\"VideoSource\" type=\"CaptureVideoSource\"><CaptureSource deviceId=\"cam\"/></VideoSource>",
        "<Other/>",
    };
    for (const char* xml : refused)
        EXPECT_FALSE(fromXml(xml)) << xml;

    // A kind whose generator extension is gone makes nothing.
    zk::GeneratorSourceExtension orphan(passes(), *passExtension(passes(), "gen.gone", "Gone", 3));
    // The extension was built but not registered with passes(), so a lookup of gen.gone finds
    // nothing. Both ways of creating a source have to answer null, from saved state as well as
    // from an id.
    EXPECT_FALSE(orphan.canCreateSource());
    EXPECT_EQ(orphan.createSource(std::weak_ptr<zk::XmlState>()), nullptr);
    EXPECT_EQ(orphan.createSource(std::string("gen.gone")), nullptr);
}

TEST_F(VideoSourceManagerTest, GeneratorSourceRendersAtItsSizePremultipliedOrBlank)
{
    // No generator: an error line while unsized, the renderer's blank texture once sized.
    {
        GeneratorVideoSource empty(passes());
        EXPECT_FALSE(empty.render(*renderer));
        // The whole line is matched, render(97) included, so a change to that text in the source
        // class has to be made here too.
        EXPECT_TRUE(log.contains("  ERROR: Escaped from error in render(97): GeneratorVideoSource's sizing wasn't set up "
                                 "before rendering."));
        empty.setSize(8, 8);
        const zk::TextureRef blank = empty.render(*renderer);
        EXPECT_TRUE(blank);
        // Compares the texture objects, not their pixels: the source has to hand out the
        // renderer's shared blank texture and not an empty one of its own.
        EXPECT_EQ(blank.get(), renderer->getTextureManager().getBlankTexture().get());
        EXPECT_EQ(empty.getDescription(), "Generator");
        EXPECT_FALSE(empty.getAdditionalParams());
    }

    // Both cases clear to red 1.0 at alpha 0.5. Taken as premultiplied, red stays 255; taken as
    // straight, it becomes 1.0 * 0.5 = 0.5, which is 127.5 of 255 and reads as 128. Alpha is 128
    // either way.
    const struct
    {
        const char* name;
        bool premultiplied;
        Rgba expected;
    } cases[] = {
        { "premultiplied output as produced", true, { 255, 0, 0, 128 } },
        { "straight output premultiplied", false, { 128, 0, 0, 128 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GeneratorVideoSource source(
            passes(), std::unique_ptr<zk::Generator, zk::GfxObjectDeleter>(
                          new FlatGenerator("flat", zk::Color(1.0f, 0.0f, 0.0f, 0.5f), c.premultiplied)));
        // Width and height differ, so swapping them would show in the size checks.
        source.setSize(12, 6);
        const zk::TextureRef frame = source.produceFrame(*renderer);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->getWidth(), 12u);
        EXPECT_EQ(frame->getHeight(), 6u);
        // The two opposite corners, (11, 5) being the last pixel of 12 x 6, and the middle: a
        // clear that covered part of the frame would miss one of them. The tolerance of 2 absorbs
        // rounding.
        for (auto [x, y] : { std::pair{ 0, 0 }, std::pair{ 11, 5 }, std::pair{ 6, 3 } })
            EXPECT_TRUE(near(pixelOf(frame, x, y), c.expected, 2)) << text(pixelOf(frame, x, y));
        source.release();
    }
}

TEST_F(VideoSourceManagerTest, GeneratorParkedInAProxyWhileItsBundleIsGone)
{
    char folder[] = "/tmp/zk_vsm_plugins_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string bundle = std::string(folder) + "/FFGLGenerator.bundle";
    ASSERT_TRUE(zk::test::copyBundle("Generator", bundle));
    // A manager of its own, with a short settle interval for the folder's events.
    zk::RenderPassManager watched(50);
    // The bundle is already in place, so the first scan has to find it: the list is read straight
    // away, without waiting for an event.
    ASSERT_TRUE(watched.addPluginDirectory(zk::File(folder)));
    std::vector<std::shared_ptr<zk::RenderPassExtension>> found = watched.getExtensions(false);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(int(found[0]->getCategory()), 3);
    const std::string id = found[0]->getUniqueId();
    zk::GeneratorSourceExtension kind(watched, *found[0]);
    // Gives up the test's own hold on the extension, so that this list does not keep it alive once
    // the bundle is gone. The id was copied before for that reason.
    found.clear();

    SourcePtr source(kind.createSource(id));
    ASSERT_TRUE(source);
    auto& generatorSource = dynamic_cast<GeneratorVideoSource&>(*source);
    Recorder recorder;
    source->addListener(recorder, false);
    ASSERT_TRUE(generatorSource.getGenerator());
    auto* level = dynamic_cast<zk::ParamRange*>(generatorSource.getAdditionalParams()->getParamByName("Level", false).get());
    ASSERT_NE(level, nullptr);
    // The plug-in declares 1.0 as the default of Level, so finding 0.25 after the return proves
    // that the state was carried over and not just set up afresh.
    level->setValue(0.25, zk::ValueChangeInfo());
    zk::XmlPool before;
    const std::string generatorState = zk::XmlUtils::nodeToString(generatorChild(source->writeState(before, true)));
    ASSERT_FALSE(generatorState.empty());

    // Folder events arrive in their own time, so the condition is polled, up to 1000 times 10 ms
    // or about ten seconds. It is asked once more at the end, so success during the last sleep
    // still counts.
    auto waitFor = [](auto condition) {
        for (int i = 0; i < 1000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };

    ASSERT_TRUE(zk::test::removeTree(bundle));
    ASSERT_TRUE(waitFor([&] { return generatorSource.getProxy() != nullptr; }));
    EXPECT_FALSE(generatorSource.getGenerator());
    // Swapping the generator for its proxy counts as one change of content, and swapping it back
    // as one more, which gives the 2 expected below.
    EXPECT_EQ(recorder.count("contentChanged"), 1u);
    EXPECT_FALSE(kind.canCreateSource());
    // Parked: blank output, and the saved state keeps the generator's element as it was.
    EXPECT_EQ(source->render(*renderer).get(), renderer->getTextureManager().getBlankTexture().get());
    zk::XmlPool parked;
    EXPECT_EQ(zk::XmlUtils::nodeToString(generatorChild(source->writeState(parked, true))), generatorState);

    // Mixers and effects coming and going change nothing.
    generatorSource.extensionAdded(passExtension(passes(), "mix.soft", "Soft", 2));
    generatorSource.extensionAdded(passExtension(passes(), "fx.blur", "Blur", 1));
    // This one carries the parked generator's id but category 1, so a source that matched on the
    // id alone would react to it.
    generatorSource.extensionRemoved(passExtension(passes(), id, "Same id, effect", 1));
    EXPECT_TRUE(generatorSource.getProxy());
    EXPECT_EQ(recorder.count("contentChanged"), 1u);

    ASSERT_TRUE(zk::test::copyBundle("Generator", bundle));
    ASSERT_TRUE(waitFor([&] { return generatorSource.getGenerator() != nullptr; }));
    EXPECT_FALSE(generatorSource.getProxy());
    EXPECT_EQ(recorder.count("contentChanged"), 2u);
    // The parameter is looked up again because the returned generator is a new object; the pointer
    // in level belonged to the one that left.
    auto* restored =
        dynamic_cast<zk::ParamRange*>(generatorSource.getAdditionalParams()->getParamByName("Level", false).get());
    ASSERT_NE(restored, nullptr);
    EXPECT_NEAR(restored->getValue(), 0.25, 1e-6);

    source->setSize(8, 8);
    EXPECT_TRUE(source->produceFrame(*renderer));
    source->removeListener(recorder);
    source->release();
    // The source goes (through the GPU-object manager) before the manager it listens to.
    source.reset();
    // Runs the root's queued work now, so that the deferred deletion of the source takes place
    // while watched still exists.
    root->executeRenderTask();
    root->executeMessageTask();
    // Watching stops before the folder is deleted, so the clean-up itself raises no events for
    // this manager.
    watched.removePluginDirectory(zk::File(folder), true);
    zk::test::removeTree(folder);
}

} // namespace
