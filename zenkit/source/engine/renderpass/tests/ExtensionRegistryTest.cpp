// The extension registry and render-pass extensions: order, lookups, preset stores per
// extension, and what built-in and plug-in kinds make.

#include "renderpass/tests/RenderPassManagerTestSupport.h"

#include "ZKDryWetEffect.h"
#include "ZKExtensionManager.h"
#include "ZKFFGLEffect.h"
#include "ZKFFGLMixer.h"
#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKFFGLGenerator.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using zk::RenderPassExtension;
using zk::RenderPassManager;
using zktest::RenderPassManagerFixture;
using zktest::ValuePass;

class ExtensionRegistryTest : public RenderPassManagerFixture
{
protected:
    // Flattens a listing to its names in the order given, so one comparison checks both the
    // content and the order.
    std::vector<std::string> displayNames(const std::vector<std::shared_ptr<RenderPassExtension>>& list) const
    {
        std::vector<std::string> names;
        for (const auto& e : list)
            names.push_back(e->getDisplayName());
        return names;
    }
    // The kinds in these tests are built with a reference to this manager. As a fixture member it
    // outlives the registries and kinds that are local to a test body.
    RenderPassManager manager;
};

// Display names sort by their bytes: upper case before lower case, a prefix first, whatever the
// order of registration.
TEST_F(ExtensionRegistryTest, SortsByDisplayNameBytes)
{
    // By byte value 'A' is 65, 'B' is 66 and 'b' is 98, so "Blur" comes before "blur". "Al" comes
    // before "Alpha" because it is a prefix of it.
    const std::vector<std::vector<std::string>> orders = { { "blur", "Blur", "Alpha", "Al" },
                                                           { "Al", "Alpha", "Blur", "blur" },
                                                           { "Blur", "blur", "Al", "Alpha" } };
    for (const auto& order : orders)
    {
        zk::ExtensionManager<RenderPassExtension> registry;
        // Numbers the ids in order of registration, which keeps them unique within a registry. In
        // the first order "blur" gets id0 and still has to come last, so sorting by id would fail.
        int id = 0;
        for (const std::string& name : order)
            registry.addExtension(builtIn(manager, "id" + std::to_string(id++), name), false);
        EXPECT_EQ(displayNames(registry.getExtensions(true)),
                  (std::vector<std::string>{ "Al", "Alpha", "Blur", "blur" }))
            << "registered as " << order[0] << ", " << order[1] << ", ...";
    }
}

// Lookups by id, class name, hashed id and index find the first match; internal kinds are counted
// by index and left out of the ordinary listing.
TEST_F(ExtensionRegistryTest, LooksUpByEveryKey)
{
    EXPECT_EQ(zk::hashFromString(""), 0u);
    EXPECT_EQ(zk::hashFromString("a"), 97u);
    // Each step multiplies the hash so far by 101 and adds the next byte: "ab" gives 97 * 101 + 98
    // = 9895. The empty string leaves the starting value 0.
    EXPECT_EQ(zk::hashFromString("ab"), 97u * 101u + 98u);

    zk::ExtensionManager<RenderPassExtension> registry;
    auto blur = builtIn(manager, "blur.id", "Blur");
    // The final true marks this kind as internal, which is why it is missing from
    // getExtensions(false) below.
    auto alpha = builtIn(manager, "alpha.id", "Alpha", zk::RENDER_PASS_CATEGORY_MIXER, "AL", true);
    registry.addExtension(blur, false);
    registry.addExtension(alpha, false);

    EXPECT_EQ(registry.getExtensionByUniqueID("blur.id"), blur);
    // "Blur" is the display name, and the id lookup must not fall back to it.
    EXPECT_EQ(registry.getExtensionByUniqueID("Blur"), nullptr);
    EXPECT_EQ(registry.getExtensionByClassName("Classalpha.id"), alpha);
    EXPECT_EQ(registry.getExtensionByHashedUniqueID(zk::hashFromString("blur.id")), blur);
    EXPECT_EQ(registry.getExtensionByHashedUniqueID(zk::hashFromString("none")), nullptr);
    // Alpha was added second but sorts first, so indices follow the sorted order and not the order
    // of registration.
    EXPECT_EQ(registry.getExtensionByIndex(0), alpha) << "internal kinds count by index";
    EXPECT_EQ(registry.getExtensionByIndex(1), blur);
    // One past the last of two kinds: an index out of range gives null.
    EXPECT_EQ(registry.getExtensionByIndex(2), nullptr);
    EXPECT_EQ(displayNames(registry.getExtensions(false)), std::vector<std::string>{ "Blur" });
    EXPECT_EQ(displayNames(registry.getExtensions(true)), (std::vector<std::string>{ "Alpha", "Blur" }));

    registry.removeExtension(alpha);
    // Removing Alpha moves Blur from index 1 to 0. An index is therefore good only until the
    // registry changes, while an id keeps finding the same kind.
    EXPECT_EQ(registry.getExtensionByIndex(0), blur);
    registry.clearExtensions();
    EXPECT_EQ(registry.getNumExtensions(), 0u);
}

// Each kind with a display name gets a store in a folder named after it, which loads at once;
// removal saves the kind's presets, clearing does not; an empty name gets no store and no folder.
TEST_F(ExtensionRegistryTest, KeepsOnePresetStorePerKind)
{
    zk::ExtensionManager<RenderPassExtension> registry;
    // Set before any kind is added, because the store's folder is looked up and its files are
    // loaded during addExtension.
    registry.setPresetsDirectory(zk::File(path("presets")));
    // The folder name is the display name without characters such as ':' and '.': "Warm: Glow."
    // becomes "Warm Glow".
    const std::string warmFolder = path("presets/Warm Glow");
    std::filesystem::create_directories(warmFolder);
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the kind is added. Its uniqueId "w" is not the kind's id "warm", and the preset is
    // loaded all the same.
    std::ofstream(warmFolder + "/Soft.xml")
        << "<Preset name=\"Soft\" uniqueId=\"w\" className=\"c\"><RenderPass value=\"4\"/></Preset>";

    auto warm = builtIn(manager, "warm", "Warm: Glow.");
    auto nameless = builtIn(manager, "nameless", "");
    // All three characters are stripped, which leaves an empty folder name. The kind is then
    // treated like the nameless one.
    auto odd = builtIn(manager, "odd", "./:");
    for (const auto& e : { warm, nameless, odd })
        registry.addExtension(e, true);

    ASSERT_NE(registry.getPresetStore("warm"), nullptr);
    EXPECT_EQ(registry.getPresetStore("nameless"), nullptr);
    EXPECT_EQ(registry.getPresetStore("odd"), nullptr) << "a name of stripped characters only";
    EXPECT_FALSE(warm->getPresets().getStateByName("Soft").expired()) << "loaded when added";
    // Lists what is really in the presets directory. The single entry shows that neither the
    // nameless nor the odd kind created a folder.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(path("presets")))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{ "Warm Glow" });

    // A second kind of the same id keeps the first store.
    auto twin = builtIn(manager, "warm", "Twin");
    registry.addExtension(twin, true);
    // The store still refers to the first kind as its model, compared by address because both
    // kinds share the id "warm".
    EXPECT_EQ(&registry.getPresetStore("warm")->getModel(), warm.get());
    registry.removeExtension(twin);
    EXPECT_NE(registry.getPresetStore("warm"), nullptr) << "the twin's removal leaves the first kind's store";

    // Marks the preset as changed so that there is something to save. The file is then deleted,
    // and finding it again after the removal can only mean that the removal wrote it.
    warm->getPresets().getStateByName("Soft").lock()->setDirty(true);
    std::filesystem::remove(warmFolder + "/Soft.xml");
    registry.removeExtension(warm);
    EXPECT_TRUE(std::filesystem::exists(warmFolder + "/Soft.xml")) << "removal saves";
    EXPECT_EQ(registry.getPresetStore("warm"), nullptr);

    // Adding the kind again gives it a store once more, with Soft.xml on disk from the save just
    // checked.
    registry.addExtension(warm, true);
    warm->getPresets().getStateByName("Soft").lock()->setDirty(true);
    std::filesystem::remove(warmFolder + "/Soft.xml");
    // The preset is dirty and its file is gone, exactly as before the removal above, so the
    // missing file afterwards shows the difference between the two calls.
    registry.clearExtensions();
    EXPECT_FALSE(std::filesystem::exists(warmFolder + "/Soft.xml")) << "clearing does not save";
}

// A preprocessor installed after a store was made serves that store's next load.
TEST_F(ExtensionRegistryTest, ExistingStoresUseANewPreprocessor)
{
    zk::ExtensionManager<RenderPassExtension> registry;
    registry.setPresetsDirectory(zk::File(path("presets")));
    auto warm = builtIn(manager, "warm", "Warm");
    std::filesystem::create_directories(path("presets/Warm"));
    std::ofstream(path("presets/Warm/Soft.xml"))
        << "<Preset name=\"Soft\" uniqueId=\"w\" className=\"c\"><RenderPass/></Preset>";
    registry.addExtension(warm, true);
    // Confirms that the first load used the plain file, before a preprocessor is there to change
    // the result.
    ASSERT_FALSE(warm->getPresets().getStateByName("Soft").expired());

    int calls = 0;
    // Ignores the file's content and returns another document. The file on disk still says "Soft",
    // so a preset called "Renamed" can only have come through this function.
    registry.setPresetFilePreprocessor([&](const zk::File& file) {
        ++calls;
        return zk::XmlUtils::loadXmlFromString(
            "<Preset name=\"Renamed\" uniqueId=\"w\" className=\"c\"><RenderPass/></Preset>", true);
    });
    registry.loadPresets();
    // One file in one store gives one call.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(warm->getPresets().getStateByName("Renamed").expired());
    // The reload replaces the earlier presets and does not add to them: nothing in the new load is
    // called "Soft", so the old state is released and its weak pointer expires.
    EXPECT_TRUE(warm->getPresets().getStateByName("Soft").expired());
}

// Built-in kinds: dry/wet only when asked and capable; the pass knows its kind and takes the
// preset's state; a mixer kind adopts its instance's caps, or logs why it cannot.
TEST_F(ExtensionRegistryTest, BuiltInKindsMakeTheirPasses)
{
    auto kind = builtIn(manager, "value", "Value");
    zk::XmlStates& presets = kind->getPresets();
    ValuePass source;
    source.value = 42;
    // Stores the pass's state, with its value 42, under the name the preset case asks for. A fresh
    // ValuePass reads 0, so the two cannot be confused.
    presets.pushState(source, "Answer", true, false);

    // A dry/wet pass is expected in the one row where it is both asked for and possible. Either
    // flag alone gives the bare pass.
    const struct
    {
        const char* name;
        bool dryWet;
        bool capable;
        bool withPreset;
        bool expectDryWet;
        int expectValue;
    } cases[] = {
        { "plain", false, true, false, false, 0 },     { "dry/wet", true, true, false, true, 0 },
        { "not capable", true, false, false, false, 0 }, { "with preset", false, true, true, false, 42 },
    };
    for (const auto& c : cases)
    {
        // A new kind for each row, because the capability is fixed by the constructor. The preset
        // comes from the separate kind above, as a weak pointer to its state.
        auto extension = std::make_shared<RenderPassExtension>(
            manager, false, RenderPassExtension::Origin::Class, zk::RENDER_PASS_CATEGORY_EFFECT, 1, 1, c.capable,
            "ValuePass", "value", "V", "Value", "");
        extension->setCreationFunc([] { return zk::RenderPassPtr(new ValuePass()); });
        std::weak_ptr<zk::XmlState> preset = c.withPreset ? presets.getStateByName("Answer") : std::weak_ptr<zk::XmlState>();
        zk::RenderPassPtr pass = extension->createRenderPass(preset, c.dryWet);
        ASSERT_TRUE(pass) << c.name;
        // This holds for the wrapper as well as for the bare pass: the outermost pass is the one
        // that knows its kind.
        EXPECT_EQ(pass->getStoredExtension(), extension.get()) << c.name;
        auto* dryWet = dynamic_cast<zk::DryWetEffect*>(pass.get());
        EXPECT_EQ(dryWet != nullptr, c.expectDryWet) << c.name;
        // A wrapper is not a ValuePass, and a failed dynamic_cast to a reference throws, so the
        // value is read from bare passes alone.
        if (!dryWet)
        {
            EXPECT_EQ(dynamic_cast<ValuePass&>(*pass).value, c.expectValue) << c.name;
        }
    }

    // No creation function is set, so there is nothing to call and the result is null, whether or
    // not a wrapper is asked for.
    RenderPassExtension noFunction(manager, false, RenderPassExtension::Origin::Class,
                                   zk::RENDER_PASS_CATEGORY_EFFECT, 1, 1, true, "X", "x", "X", "X", "");
    EXPECT_FALSE(noFunction.createRenderPass({}, false));
    EXPECT_FALSE(noFunction.createRenderPass({}, true));

    // Mixer caps.
    auto mixerKind = builtIn(manager, "mix", "Mix", zk::RENDER_PASS_CATEGORY_MIXER);
    EXPECT_EQ(mixerKind->getMixerCaps(), 7);
    zktest::CapsMixer mixer(2);
    mixerKind->setDefaultStateFromInstance(mixer);
    // A mixer kind starts with caps of 7 and takes over the 2 of the mixer it is shown. The same
    // call also sets up the default preset checked next.
    EXPECT_EQ(mixerKind->getMixerCaps(), 2);
    EXPECT_EQ(mixerKind->getDefaultPresetName().value_or(""), "Default");

    auto notAMixer = builtIn(manager, "mix2", "Mix 2", zk::RENDER_PASS_CATEGORY_MIXER);
    ValuePass effect;
    // Emptied first, so the message searched for below must come from the one call in between.
    log.clear();
    notAMixer->setDefaultStateFromInstance(effect);
    // The failed adoption leaves the caps at 7, and the error ends up in the log without reaching
    // the caller.
    EXPECT_EQ(notAMixer->getMixerCaps(), 7);
    EXPECT_TRUE(log.containsText("Escaped from error in setDefaultStateFromInstance(83): Cannot adopt mixer caps to "
                                 "extension. Extension is flagged as mixer category, but instance is not a mixer."));
}

// Plug-in kinds take identity and inputs from the plug-in, a default preset from one instance,
// and make the pass of their category: effects always inside a dry/wet effect.
TEST_F(ExtensionRegistryTest, PluginKindsComeFromTheirPlugins)
{
    // The variant picks the plug-in file and the other columns are what the plug-in should report.
    // "Mixer" answering "Crossfade" and "Generator" answering "Quadrants" show that the names come
    // from the plug-in and not from its file.
    const struct
    {
        const char* variant;
        std::string uniqueId;
        std::string name;
        zk::RenderPassCategory category;
        int inputs;
        bool dryWetCapable;
        bool thumbnail;
    } cases[] = {
        { "Invert", "ZKIV", "Invert", zk::RENDER_PASS_CATEGORY_EFFECT, 1, true, false },
        { "Mixer", "ZKMX", "Crossfade", zk::RENDER_PASS_CATEGORY_MIXER, 2, false, false },
        { "Generator", "ZKGN", "Quadrants", zk::RENDER_PASS_CATEGORY_GENERATOR, 0, false, false },
        { "Thumbnail", "ZKTN", "Thumbnail", zk::RENDER_PASS_CATEGORY_EFFECT, 1, true, true },
    };
    for (const auto& c : cases)
    {
        // This instance serves for reading the plug-in's identity. The passes below are made from
        // the file name the kind keeps, as the last block of this test shows by changing it.
        std::unique_ptr<zk::FFGLPluginInstance> plugin = zk::FFGLPluginInstance::load(zk::File(pluginPath(c.variant)));
        ASSERT_TRUE(plugin) << c.variant;
        auto extension = RenderPassExtension::CreateFromPlugin(manager, *plugin);
        ASSERT_TRUE(extension);
        EXPECT_EQ(extension->getOrigin(), RenderPassExtension::Origin::Plugin);
        EXPECT_EQ(extension->getUniqueId(), c.uniqueId) << c.variant;
        EXPECT_EQ(extension->getClassName(), c.name) << c.variant;
        EXPECT_EQ(extension->getDisplayName(), c.name) << c.variant;
        EXPECT_EQ(extension->getShortName(), plugin->getShortName()) << c.variant;
        EXPECT_EQ(extension->getCategory(), c.category) << c.variant;
        EXPECT_EQ(extension->getNumInputs(), c.inputs) << c.variant;
        EXPECT_EQ(extension->getNumOutputs(), 1);
        EXPECT_EQ(extension->isDryWetCapable(), c.dryWetCapable) << c.variant;
        EXPECT_EQ(extension->getFileName(), pluginPath(c.variant)) << c.variant;
        EXPECT_FALSE(extension->isInternal());
        EXPECT_EQ(extension->isRawRGBAThumbnail(), c.thumbnail) << c.variant;
        // The size is asked for only where there is a thumbnail, and must match what the plug-in
        // itself answers.
        if (c.thumbnail)
        {
            uint32_t width = 0, height = 0;
            ASSERT_TRUE(plugin->getThumbnailSize(width, height));
            EXPECT_EQ(extension->getRawThumbnailWidth(), width);
            EXPECT_EQ(extension->getRawThumbnailHeight(), height);
        }
        // No setDefaultStateFromInstance call is needed here: making the kind from the plug-in
        // already provides the default preset.
        EXPECT_EQ(extension->getDefaultPresetName().value_or(""), "Default") << c.variant;

        // Both values must give the same type of pass. An effect is wrapped even for false, unlike
        // a built-in kind, and a mixer or generator stays bare even for true, because it is not
        // capable of dry/wet.
        for (bool dryWet : { false, true })
        {
            zk::RenderPassPtr pass = extension->createRenderPass({}, dryWet);
            ASSERT_TRUE(pass) << c.variant;
            EXPECT_EQ(pass->getStoredExtension(), extension.get());
            switch (c.category)
            {
            case zk::RENDER_PASS_CATEGORY_EFFECT:
            {
                auto* wrapper = dynamic_cast<zk::DryWetEffect*>(pass.get());
                ASSERT_NE(wrapper, nullptr) << c.variant << " dryWet " << dryWet;
                break;
            }
            case zk::RENDER_PASS_CATEGORY_MIXER:
                EXPECT_NE(dynamic_cast<zk::FFGLMixer*>(pass.get()), nullptr) << c.variant;
                // The caps kept in the kind have to agree with those of a mixer it makes.
                EXPECT_EQ(extension->getMixerCaps(), dynamic_cast<zk::Mixer&>(*pass).getCaps());
                break;
            // Generators are the one category of the table left for this branch.
            default: EXPECT_NE(dynamic_cast<zk::FFGLGenerator*>(pass.get()), nullptr) << c.variant; break;
            }
        }
        plugin->unload();
    }

    // A kind whose plug-in file is gone makes nothing.
    std::unique_ptr<zk::FFGLPluginInstance> plugin = zk::FFGLPluginInstance::load(zk::File(pluginPath("Invert")));
    ASSERT_TRUE(plugin);
    auto extension = RenderPassExtension::CreateFromPlugin(manager, *plugin);
    // Changed after the kind was made, so its identity is that of a real plug-in and only the
    // later loading has no file to work on.
    extension->setFileName(path("missing/Invert"));
    EXPECT_FALSE(extension->createRenderPass({}, false));
    // The direct way to an effect depends on the same file and gives null too.
    EXPECT_FALSE(extension->createEffect());
    plugin->unload();
}

} // namespace
