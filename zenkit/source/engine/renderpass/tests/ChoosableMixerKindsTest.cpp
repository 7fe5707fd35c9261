// The mixer chooser with the root's render-pass manager: its entries are the mixer kinds whose
// caps meet the required ones, a chosen kind's mixer is made on update, and a kind that leaves
// takes its mixer along and gives it back, with its state, when it returns.

#include "renderpass/tests/RenderPassManagerTestSupport.h"

#include "ZKFFGLMixer.h"
#include "core/text/ZKHash.h"
#include "core/text/ZKStringUtils.h"
#include "core/ZKZenkit.h"
#include "gfx/effectlibrary/ZKChoosableMixer.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using zk::ChoosableMixer;
using zk::RenderPassExtension;
using zk::RenderPassManager;

// A mixer of a kind's id and caps.
class KindMixer : public zktest::CapsMixer
{
public:
    KindMixer(std::string kindId, int32_t caps) : CapsMixer(caps), id(std::move(kindId)) {}
    std::string getUniqueId() const override { return id; }
    std::string id;
};

class CountingListener : public zk::ChoosableMixerListener
{
public:
    void mixerChanged() override { ++changes; }
    int changes = 0;
};

class ChoosableMixerKindsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zkmix-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        root = zk::Zenkit::create(0x200);
        ASSERT_TRUE(root->setup());
        manager = root->getRenderPassManager();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void registerMixer(const std::string& id, const std::string& name, int32_t caps)
    {
        auto kind = std::make_shared<RenderPassExtension>(*manager, false, RenderPassExtension::Origin::Class,
                                                          zk::RENDER_PASS_CATEGORY_MIXER, 2, 1, false, name, id,
                                                          "EXT", name, "");
        kind->setCreationFunc([id, caps] { return zk::RenderPassPtr(new KindMixer(id, caps)); });
        KindMixer sample(id, caps);
        kind->setDefaultStateFromInstance(sample);
        manager->registerExtensionFromInstance(kind);
    }

    static std::vector<std::string> entryNames(const ChoosableMixer& chooser)
    {
        std::vector<std::string> names;
        for (const auto& entry : chooser.getMixerChoiceParam()->getChoices())
            names.push_back(entry.getName());
        return names;
    }

    std::string dir;
    zk::Zenkit* root = nullptr;
    RenderPassManager* manager = nullptr;
};

// Entries and the made mixer follow the required caps: bit 1 takes Add and Multiply, bit 2 (the
// transition mode, no no-mixer entry) takes Lighten and makes mixers in transition mode.
TEST_F(ChoosableMixerKindsTest, OffersTheKindsOfItsCaps)
{
    registerMixer("add", "Add", 2);
    registerMixer("lighten", "Lighten", 4);
    registerMixer("multiply", "Multiply", 3);
    manager->registerExtensionFromInstance(zktest::builtInKind(*manager, "blur", "Blur"));

    const struct
    {
        uint32_t caps;
        std::vector<std::string> entries;
        const char* chosen;
        bool transition;
    } cases[] = {
        { 2, { "None", "Add", "Multiply" }, "Multiply", false },
        { 4, { "Lighten" }, "Lighten", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.caps);
        ChoosableMixer chooser("Mixer", false, c.caps);
        chooser.setupNoMixerOption("None", true, false);
        EXPECT_EQ(entryNames(chooser), c.entries);
        CountingListener listener;
        chooser.addListener(listener, false);
        chooser.chooseMixer(c.chosen);
        EXPECT_EQ(chooser.getMixerChoiceParam()->getValue(), zk::hashFromString(zk::toLower(c.chosen)));
        EXPECT_TRUE(chooser.update(zk::TimeInfo()));
        const std::shared_ptr<zk::Mixer> mixer = chooser.getMixer();
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->getUniqueId(), zk::toLower(c.chosen));
        EXPECT_EQ(mixer->isInTransitionMode(), c.transition);
        EXPECT_EQ(listener.changes, 1);
        const zk::ParamView* view = mixer->getParams()->getViewForParam(*mixer->getOpacityParam());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->get<style::visibility>(), std::optional<style::Visibility>(style::Visibility(1)));
        chooser.removeListener(listener);
    }
}

// A plug-in mixer kind that leaves drops the chooser's mixer and its entry; back again, the entry
// returns and the next update makes the mixer with the state it had.
TEST_F(ChoosableMixerKindsTest, FollowsKindsThatComeAndGo)
{
    const std::string folder = dir + "/mixers";
    const std::string bundle = folder + "/crossfade.bundle/Contents/MacOS";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(zk::test::ffglTestPluginPath("Mixer"), bundle + "/crossfade");
    ASSERT_TRUE(manager->addPluginDirectory(zk::File(folder)));

    ChoosableMixer chooser("Mixer", false, 2);
    chooser.setupNoMixerOption("None", true, false);
    EXPECT_EQ(entryNames(chooser), (std::vector<std::string>{ "None", "Crossfade" }));
    chooser.chooseMixerByExtensionId("ZKMX");
    ASSERT_TRUE(chooser.update(zk::TimeInfo()));
    ASSERT_NE(dynamic_cast<zk::FFGLMixer*>(chooser.getMixer().get()), nullptr);
    chooser.getMixer()->getOpacityParam()->setValue(0.25, zk::ValueChangeInfo());

    manager->removePluginDirectory(zk::File(folder), true);
    EXPECT_EQ(chooser.getMixer(), nullptr);
    EXPECT_NE(chooser.getPendingMixerState(), nullptr);
    EXPECT_EQ(entryNames(chooser), std::vector<std::string>{ "None" });
    EXPECT_FALSE(chooser.update(zk::TimeInfo()));

    ASSERT_TRUE(manager->addPluginDirectory(zk::File(folder)));
    EXPECT_EQ(entryNames(chooser), (std::vector<std::string>{ "None", "Crossfade" }));
    ASSERT_TRUE(chooser.update(zk::TimeInfo()));
    const std::shared_ptr<zk::Mixer> back = chooser.getMixer();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getUniqueId(), "ZKMX");
    EXPECT_DOUBLE_EQ(back->getOpacityParam()->getValue(), 0.25);
    EXPECT_EQ(chooser.getPendingMixerState(), nullptr);
}

} // namespace
