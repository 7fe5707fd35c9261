// The render-pass manager: registration, plug-in folders (scan, watch, remove, bypass), choices,
// passes made from XML through it, and its place in the library root.

#include "renderpass/tests/RenderPassManagerTestSupport.h"

#include "ZKDryWetEffect.h"
#include "ZKFFGLEffect.h"
#include "core/text/ZKHash.h"
#include "core/xml/ZKXmlUtils.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using zk::File;
using zk::RenderPassExtension;
using zk::RenderPassManager;
using zktest::RecordingListener;
using zktest::RenderPassManagerFixture;

// Short enough for tests, long enough that a bundle moved in is complete when it counts.
constexpr int kSettleMs = 150;

class RenderPassManagerTest : public RenderPassManagerFixture
{
protected:
    static std::vector<std::string> ids(const std::vector<std::shared_ptr<RenderPassExtension>>& list)
    {
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e->getUniqueId());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> registeredIds(const RenderPassManager& manager)
    {
        return ids(manager.getExtensions(true));
    }
};

// Registration keeps the first of two equal ids and logs why; listeners hear each kind that was
// taken, after it is in the registry.
TEST_F(RenderPassManagerTest, RegistersKindsOncePerId)
{
    RenderPassManager manager(kSettleMs);
    RecordingListener listener(manager);
    ASSERT_TRUE(manager.addListener(listener, false));
    auto first = builtIn(manager, "same", "First");
    auto second = builtIn(manager, "same", "Second");
    manager.registerExtensionFromInstance(first);
    log.clear();
    manager.registerExtensionFromInstance(second);

    EXPECT_EQ(manager.getNumberOfExtensions(), 1u);
    EXPECT_EQ(manager.getExtensionByUniqueId("same"), first.get());
    EXPECT_TRUE(log.containsText("Escaped from error in registerExtensionFromInstance(64): Cannot register "
                                 "extensions with equal id's, ignoring second one."));
    EXPECT_EQ(listener.events(), std::vector<std::string>{ "+same" });
    EXPECT_EQ(listener.registeredAtEvent(), std::vector<bool>{ true });

    EXPECT_EQ(manager.getExtensionByClassName("Classsame"), first.get());
    EXPECT_EQ(manager.getExtensionByHashedUniqueId(zk::hashFromString("same")), first.get());
    EXPECT_EQ(manager.getExtensionByIndex(0), first.get());
    EXPECT_EQ(manager.getExtensionUser("same").lock(), first);
    EXPECT_TRUE(manager.getExtensionUser("other").expired());
    manager.removeListener(listener);
}

// A scan collects the bundles of a folder and of its sub-folders, skips "*.vst" folders (and
// what is inside them), other files and bundles that do not load, and visits a folder reached
// through a link back up the tree once.
TEST_F(RenderPassManagerTest, ScansFoldersForBundles)
{
    const std::string root = path("plugins");
    copyBundle("Invert", root, "a");
    copyBundle("Mixer", root + "/b.vst", "inner");
    fs::create_directories(root + "/b.vst");
    copyBundle("Generator", root + "/sub", "c");
    copyBundle("NoPlugMain", root + "/sub", "broken");
    std::ofstream(root + "/notes.txt") << "not a plug-in";
    fs::create_directory_symlink(root, root + "/sub/loop");

    RenderPassManager manager(kSettleMs);
    const auto found = manager.scanDirectoryForExtensions(File(root));
    EXPECT_EQ(ids(found), (std::vector<std::string>{ "ZKGN", "ZKIV" }));
    EXPECT_EQ(manager.getNumberOfExtensions(), 0u) << "a scan registers nothing";
    for (const auto& e : found)
        EXPECT_TRUE(e->getFileName() == root + "/a.bundle/Contents/MacOS/a" ||
                    e->getFileName() == root + "/sub/c.bundle/Contents/MacOS/c")
            << e->getFileName();
    EXPECT_TRUE(log.containsText("scanDirectoryForExtensions: scanning directory '" + root + "'"));
    EXPECT_TRUE(log.containsText("Done scanning directory, loaded 2 plugin(s) from it."));

    // Adding the folder registers them; a folder in use or an empty path is refused.
    EXPECT_TRUE(manager.addPluginDirectory(File(root)));
    EXPECT_EQ(registeredIds(manager), (std::vector<std::string>{ "ZKGN", "ZKIV" }));
    EXPECT_FALSE(manager.addPluginDirectory(File(root)));
    EXPECT_FALSE(manager.addPluginDirectory(File("")));
    EXPECT_EQ(manager.getPluginDirectories(), std::vector<File>{ File(root) });
}

// A folder's extensions are those whose files lie inside it: removing /p/a, or an event of /p/a,
// leaves those of /p/ab alone.
TEST_F(RenderPassManagerTest, FolderMatchingStopsAtTheSeparator)
{
    const struct
    {
        const char* name;
        std::function<void(RenderPassManager&, const std::string&)> act;
    } cases[] = {
        { "remove folder", [](RenderPassManager& m, const std::string& a) { m.removePluginDirectory(File(a), true); } },
        { "remove folder given with a separator",
          [](RenderPassManager& m, const std::string& a) { m.removePluginDirectory(File(a + "/"), true); } },
        { "folder event", [](RenderPassManager& m, const std::string& a) { m.directoryUpdated(File(a)); } },
    };
    for (const auto& c : cases)
    {
        const std::string a = path(std::string("p-") + c.name + "/a");
        const std::string ab = path(std::string("p-") + c.name + "/ab");
        copyBundle("Invert", a, "x");
        copyBundle("Mixer", ab, "y");
        RenderPassManager manager(60000);
        ASSERT_TRUE(manager.addPluginDirectory(File(a)));
        ASSERT_TRUE(manager.addPluginDirectory(File(ab)));
        ASSERT_EQ(registeredIds(manager), (std::vector<std::string>{ "ZKIV", "ZKMX" })) << c.name;
        // Both bundles gone: only /p/a's kind may leave.
        fs::remove_all(a + "/x.bundle");
        fs::remove_all(ab + "/y.bundle");
        c.act(manager, a);
        EXPECT_EQ(registeredIds(manager), std::vector<std::string>{ "ZKMX" }) << c.name;
    }

    // Removing a folder not in use still takes its kinds when asked, and answers false.
    RenderPassManager manager(60000);
    copyBundle("Invert", path("q"), "x");
    ASSERT_TRUE(manager.addPluginDirectory(File(path("q"))));
    EXPECT_FALSE(manager.removePluginDirectory(File(path("elsewhere")), true));
    EXPECT_TRUE(manager.removePluginDirectory(File(path("q")), false));
    EXPECT_EQ(registeredIds(manager), std::vector<std::string>{ "ZKIV" }) << "kept when not asked";
    EXPECT_FALSE(manager.removePluginDirectory(File(path("q")), true));
    EXPECT_EQ(manager.getNumberOfExtensions(), 0u);
}

// A watched folder: a bundle moved in registers once the folder has settled; deleting it saves
// the kind's presets and removes it; putting it back reloads them. Events reach listeners on the
// watcher's thread (no updater installed) after the registry changed.
TEST_F(RenderPassManagerTest, WatchedFoldersFollowBundles)
{
    const std::string folder = path("watched");
    fs::create_directories(folder);
    RenderPassManager manager(kSettleMs);
    manager.setPresetsDirectory(File(path("presets")));
    RecordingListener listener(manager);
    manager.addListener(listener, true);
    ASSERT_TRUE(manager.addPluginDirectory(File(folder)));
    EXPECT_EQ(manager.getNumberOfExtensions(), 0u);

    // Copied right after the folder was added: its watch already exists.
    copyBundle("Invert", folder, "invert");
    ASSERT_TRUE(waitUntil([&] { return manager.getExtensionByUniqueId("ZKIV") != nullptr; }))
        << "the folder's watcher never announced the bundle copied in after the folder was added";
    EXPECT_TRUE(waitUntil([&] { return listener.events().size() == 1; }));
    EXPECT_EQ(listener.events(), std::vector<std::string>{ "+ZKIV" });
    EXPECT_TRUE(log.containsText("New extension: " + folder + "/invert.bundle/Contents/MacOS/invert"));

    // A preset saved at once, then changed: the change is saved when the kind leaves.
    std::shared_ptr<RenderPassExtension> kind = manager.getExtensionUser("ZKIV").lock();
    ASSERT_TRUE(kind);
    const std::string presetFile = path("presets/Invert/Warm.xml");
    {
        zk::ScopedLock lock(manager.getLock());
        zktest::ValuePass pass;
        pass.value = 1;
        kind->getPresets().pushState(pass, "Warm", true, false);
        ASSERT_TRUE(fs::exists(presetFile));
        pass.value = 2;
        auto warm = kind->getPresets().getStateByName("Warm").lock();
        kind->getPresets().replaceState(warm->getUniqueId(), pass, true);
        warm->setDirty(true);
    }
    const zk::optional<File> named = manager.getPresetFile(*kind, "Warm");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->getFullPath(), presetFile);
    kind.reset();

    fs::remove_all(folder + "/invert.bundle");
    ASSERT_TRUE(waitUntil([&] { return manager.getExtensionByUniqueId("ZKIV") == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return listener.events().size() == 2; }));
    EXPECT_EQ(listener.events(), (std::vector<std::string>{ "+ZKIV", "-ZKIV" }));
    EXPECT_EQ(listener.registeredAtEvent(), (std::vector<bool>{ true, false }));
    EXPECT_TRUE(log.containsText("Removed extension: " + folder + "/invert.bundle/Contents/MacOS/invert"));
    const zk::XmlDocumentPtr saved = zk::XmlUtils::loadXmlFromFile(File(presetFile), true);
    ASSERT_TRUE(saved);
    EXPECT_STREQ(saved->first_node()->first_node()->first_attribute("value")->value(), "2");

    copyBundle("Invert", folder, "invert");
    ASSERT_TRUE(waitUntil([&] { return manager.getExtensionByUniqueId("ZKIV") != nullptr; }));
    kind = manager.getExtensionUser("ZKIV").lock();
    ASSERT_TRUE(kind);
    {
        zk::ScopedLock lock(manager.getLock());
        auto warm = kind->getPresets().getStateByName("Warm").lock();
        ASSERT_TRUE(warm) << "presets reloaded with the kind";
        EXPECT_STREQ(warm->getNode()->first_attribute("value")->value(), "2");
    }
    // Not under the manager's lock: removing a listener waits for its calls in progress, which
    // may be waiting for that lock.
    manager.removeListener(listener);
}

// Bypass takes every folder and its kinds out; unbypass brings the same folders back in the same
// order, with their kinds. Twice either way changes nothing.
TEST_F(RenderPassManagerTest, BypassRestoresTheSameFolders)
{
    const std::vector<std::string> folders = { path("one"), path("two"), path("three") };
    copyBundle("Invert", folders[0], "a");
    copyBundle("Mixer", folders[1], "b");
    copyBundle("Generator", folders[2], "c");
    RenderPassManager manager(60000);
    auto kept = builtIn(manager, "builtin", "Built In");
    manager.registerExtensionFromInstance(kept);
    // Added out of name order: the order must come from the folders' own.
    for (int i : { 2, 0, 1 })
        ASSERT_TRUE(manager.addPluginDirectory(File(folders[size_t(i)])));
    const std::vector<File> before = manager.getPluginDirectories();
    RecordingListener listener(manager);
    manager.addListener(listener, false);

    manager.bypassPlugins();
    manager.bypassPlugins();
    EXPECT_TRUE(manager.isBypassed());
    EXPECT_TRUE(manager.getPluginDirectories().empty());
    EXPECT_EQ(registeredIds(manager), std::vector<std::string>{ "builtin" }) << "built-in kinds stay";
    EXPECT_EQ(listener.events().size(), 3u);

    manager.unbypassPlugins();
    manager.unbypassPlugins();
    EXPECT_FALSE(manager.isBypassed());
    EXPECT_EQ(manager.getPluginDirectories(), before);
    EXPECT_EQ(registeredIds(manager), (std::vector<std::string>{ "ZKGN", "ZKIV", "ZKMX", "builtin" }));
    EXPECT_EQ(listener.events().size(), 6u);
    manager.removeListener(listener);
}

// A choice filled with the mixer kinds: their display names, the hashes of their ids, short names
// of at most four characters (from the display name for "EXT"); kinds without id are left out.
TEST_F(RenderPassManagerTest, FillsChoicesWithKinds)
{
    RenderPassManager manager(60000);
    copyBundle("Mixer", path("mixers"), "soft");
    const struct
    {
        const char* id;
        const char* name;
        zk::RenderPassCategory category;
        const char* shortName;
    } kinds[] = {
        { "add", "Add", zk::RENDER_PASS_CATEGORY_MIXER, "ADD" },
        { "soft", "Soft Light", zk::RENDER_PASS_CATEGORY_MIXER, "EXT" },
        { "mul", "Multiply", zk::RENDER_PASS_CATEGORY_MIXER, "MULTIPLY" },
        { "blur", "Blur", zk::RENDER_PASS_CATEGORY_EFFECT, "BLR" },
        { "", "Nameless", zk::RENDER_PASS_CATEGORY_MIXER, "N" },
    };
    for (const auto& k : kinds)
        manager.registerExtensionFromInstance(builtIn(manager, k.id, k.name, k.category, k.shortName));
    ASSERT_TRUE(manager.addPluginDirectory(File(path("mixers"))));

    zk::ParamChoice<unsigned long long> choice("Mixer", 0, 0);
    choice.addChoice("stale", 5);
    manager.populateChoiceWithExtensions(choice, [](const RenderPassExtension& e) {
        return e.getCategory() == zk::RENDER_PASS_CATEGORY_MIXER;
    });
    const struct
    {
        const char* name;
        const char* shortName;
        const char* id;
    } expected[] = { { "Add", "ADD", "add" },
                     { "Crossfade", "Cros", "ZKMX" },
                     { "Multiply", "MULT", "mul" },
                     { "Soft Light", "Soft", "soft" } };
    ASSERT_EQ(choice.getNumChoices(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const auto* entry = choice.getChoiceByIndex(i);
        EXPECT_EQ(entry->getName(), expected[i].name);
        EXPECT_EQ(entry->shortName, expected[i].shortName) << expected[i].name;
        EXPECT_EQ(entry->value, zk::hashFromString(expected[i].id)) << expected[i].name;
        EXPECT_TRUE(entry->enabled);
        EXPECT_TRUE(entry->active);
    }
}

// A pass written to XML comes back through the manager as the same kind with its state; a root
// with the manager answers the pass's kind; a plug-in pass reading another plug-in's id loads that
// plug-in through the manager.
TEST_F(RenderPassManagerTest, PassesComeBackFromXmlThroughTheManager)
{
    RenderPassManager manager(60000);
    manager.registerExtensionFromInstance(builtIn(manager, "value", "Value"));
    copyBundle("Invert", path("fx"), "invert");
    copyBundle("Thumbnail", path("fx"), "other");
    ASSERT_TRUE(manager.addPluginDirectory(File(path("fx"))));

    zktest::ValuePass original;
    original.value = 9;
    zk::XmlPool pool;
    zk::XmlNode* node = original.writeState(pool, true);
    ASSERT_NE(node, nullptr);
    node->remove_attribute(node->first_attribute("uniqueId"));
    node->append_attribute(zk::createAttribute(pool, "uniqueId", std::string("value")));
    zk::RenderPassPtr copy = zk::RenderPass::createRenderPassFromXmlNode(&manager, node);
    ASSERT_TRUE(copy);
    EXPECT_EQ(dynamic_cast<zktest::ValuePass&>(*copy).value, 9);
    EXPECT_EQ(copy->getStoredExtension(), manager.getExtensionByUniqueId("value"));

    // dryWet from the element's type; unknown ids, no id, no manager: nothing.
    if (zk::XmlAttribute* type = node->first_attribute("type"))
        node->remove_attribute(type);
    node->append_attribute(zk::createAttribute(pool, "type", std::string("DryWetEffect")));
    zk::RenderPassPtr wrapped = zk::RenderPass::createRenderPassFromXmlNode(&manager, node);
    EXPECT_NE(dynamic_cast<zk::DryWetEffect*>(wrapped.get()), nullptr);
    EXPECT_FALSE(zk::RenderPass::createRenderPassFromXmlNode(nullptr, node));
    node->first_attribute("uniqueId")->value("unknown");
    EXPECT_FALSE(zk::RenderPass::createRenderPassFromXmlNode(&manager, node));
    node->remove_attribute(node->first_attribute("uniqueId"));
    EXPECT_FALSE(zk::RenderPass::createRenderPassFromXmlNode(&manager, node));

    // An FFGL effect that reads the id of another registered plug-in loads it.
    zk::FFGLEffect effect(&manager, zk::FFGLPluginInstance::load(File(pluginPath("Invert"))));
    ASSERT_EQ(effect.getUniqueId(), "ZKIV");
    zk::FFGLEffect other(&manager, zk::FFGLPluginInstance::load(File(pluginPath("Thumbnail"))));
    zk::XmlNode* otherNode = other.writeState(pool, true);
    ASSERT_NE(otherNode, nullptr);
    effect.readState(otherNode, true);
    EXPECT_EQ(effect.getUniqueId(), "ZKTN");
    EXPECT_EQ(effect.getPlugin().getPluginFile().getFullPath(), path("fx/other.bundle/Contents/MacOS/other"));
}

// The root makes the manager for 0x200 and for 0x100 (video sources need it), and none otherwise;
// a pass asks the root's manager for its kind.
TEST(RenderPassManagerRoot, MadeByTheRootForItsBits)
{
    const struct
    {
        uint32_t bits;
        bool expected;
    } cases[] = { { 0x200, true }, { 0x100, true }, { 0x300, true }, { 0x84, false }, { 0, false } };
    for (const auto& c : cases)
    {
        zk::Zenkit* root = zk::Zenkit::create(c.bits);
        ASSERT_TRUE(root->setup());
        RenderPassManager* manager = root->getRenderPassManager();
        EXPECT_EQ(manager != nullptr, c.expected) << std::hex << c.bits;
        zktest::ValuePass pass;
        EXPECT_EQ(pass.getExtension(), nullptr);
        if (manager)
        {
            auto kind = std::make_shared<RenderPassExtension>(*manager, false, RenderPassExtension::Origin::Class,
                                                              zk::RENDER_PASS_CATEGORY_EFFECT, 1, 1, false, "X",
                                                              pass.getUniqueId(), "X", "X", "");
            manager->registerExtensionFromInstance(kind);
            EXPECT_EQ(pass.getExtension(), kind.get());
            zk::ExtensionInstance& instance = pass;
            EXPECT_EQ(instance.getExtension(), kind.get());
        }
        root->shutdown();
        EXPECT_EQ(root->getRenderPassManager(), nullptr);
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    }
}

} // namespace
