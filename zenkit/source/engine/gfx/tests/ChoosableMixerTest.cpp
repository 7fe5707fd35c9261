// The mixer chooser without a render-pass manager: its entries for each capability and random
// setting, choosing and defaults when no mixer type is known, the random pick with nothing to
// draw, and the saved mixer state it keeps for the type's return.

#include "gfx/effectlibrary/ZKChoosableMixer.h"
#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zk::ChoosableMixer;

std::vector<std::string> entryNames(const ChoosableMixer& chooser)
{
    std::vector<std::string> names;
    for (const auto& entry : chooser.getMixerChoiceParam()->getChoices())
        names.push_back(entry.getName());
    return names;
}

TEST(ChoosableMixerTest, EntriesWithoutAManager)
{
    const struct
    {
        const char* name;
        bool random;
        uint32_t caps;
        bool transition;
        std::vector<std::string> entries;
        std::vector<std::string> afterSetup; // after setupNoMixerOption("None", false, false)
    } cases[] = {
        { "plain", false, 2, false, { "" }, { "None" } },
        { "with random", true, 2, false, { "", "Random" }, { "None", "Random" } },
        { "transition (bit 2)", false, 4, true, {}, {} },
        { "transition (bit 0), random", true, 1, true, { "Random" }, { "Random" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChoosableMixer chooser("Mixer", c.random, c.caps);
        EXPECT_EQ(chooser.isInTransitionMode(), c.transition);
        EXPECT_EQ(entryNames(chooser), c.entries);
        EXPECT_EQ(chooser.getMixerChoiceParam()->getValue(), 0ull);
        EXPECT_EQ(chooser.getMixerChoiceParam()->getName(), "Blend Mode");
        EXPECT_EQ(chooser.getParams()->getName(), "Params");
        if (c.random)
        {
            const auto* random = chooser.getMixerChoiceParam()->getChoiceByName("Random");
            ASSERT_NE(random, nullptr);
            EXPECT_EQ(random->value, 1ull);
            EXPECT_EQ(random->shortName, "RND");
        }
        chooser.setupNoMixerOption("None", false, false);
        EXPECT_EQ(entryNames(chooser), c.afterSetup);
        if (!c.transition)
        {
            EXPECT_FALSE(chooser.getMixerChoiceParam()->getChoiceByName("None")->enabled);
        }
        ASSERT_NE(chooser.getMixerChoiceParamView(), nullptr);
        EXPECT_EQ(chooser.getMixerChoiceParamView()->get<style::show_disabled_options>(), std::optional<bool>(false));
        // Repopulating keeps the no-mixer entry's name and flag.
        chooser.repopulateMixerChoice();
        EXPECT_EQ(entryNames(chooser), c.afterSetup);

        // No mixer type is known: nothing to hold, nothing to update.
        EXPECT_FALSE(chooser.update(zk::TimeInfo()));
        EXPECT_EQ(chooser.getMixer(), nullptr);
        EXPECT_EQ(chooser.getMixerParams(), nullptr);
        // A random pick among no mixer types draws nothing (and divides by nothing).
        chooser.chooseMixer("Random");
        chooser.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
        EXPECT_FALSE(chooser.update(zk::TimeInfo()));
        EXPECT_EQ(chooser.getMixer(), nullptr);
        chooser.stop(zk::TimeUnit::now());
        chooser.release();
    }
}

TEST(ChoosableMixerTest, ChoosingAndDefaultsByName)
{
    ChoosableMixer chooser("Mixer", true, 2);
    chooser.setupNoMixerOption("None", false, false);
    auto choice = chooser.getMixerChoiceParam();

    chooser.chooseMixer("Random");
    EXPECT_EQ(choice->getValue(), 1ull);
    // An unknown name, and no "Add" to fall back on: the value stays.
    chooser.chooseMixer("Alpha");
    EXPECT_EQ(choice->getValue(), 1ull);
    chooser.chooseMixerByExtensionId("A006");
    EXPECT_EQ(choice->getValue(), 1ull);
    // A disabled entry is still chosen by name.
    chooser.chooseMixer("None");
    EXPECT_EQ(choice->getValue(), 0ull);

    // "Add" catches unknown names once it exists.
    choice->addChoice("Add", 77ull);
    chooser.chooseMixer("Alpha");
    EXPECT_EQ(choice->getValue(), 77ull);

    // Defaults: an unknown name changes nothing, clear() returns to the stored state.
    chooser.setDefaultMixer("Alpha");
    EXPECT_EQ(choice->getDefaultValue(), 0ull);
    chooser.clear();
    EXPECT_EQ(choice->getValue(), 0ull);
    chooser.setDefaultMixer("Random");
    EXPECT_EQ(choice->getDefaultValue(), 1ull);
    chooser.chooseMixer("Add");
    chooser.clear();
    EXPECT_EQ(choice->getValue(), 1ull);
}

TEST(ChoosableMixerTest, SavedMixerStateWaitsForItsType)
{
    const std::string saved = R"(<ChoosableMixer name="Mixer">)"
                              R"(<RenderPass name="Lighten" type="FFGLMixer" uniqueId="LI01" baseType="Mixer">)"
                              R"(<Params name="Params"><Param name="Opacity" value="0.5"/></Params></RenderPass>)"
                              R"(</ChoosableMixer>)";
    ChoosableMixer chooser("Mixer", false, 2);
    EXPECT_EQ(chooser.getPendingMixerState(), nullptr);
    {
        auto doc = zk::XmlUtils::loadXmlFromString(saved, false);
        ASSERT_TRUE(doc);
        chooser.readState(doc->first_node(), false);
    } // the document is gone; the chooser kept its own copy
    auto expected = zk::XmlUtils::loadXmlFromString(saved, false);
    const zk::XmlNode* pass = expected->first_node()->first_node("RenderPass");
    ASSERT_NE(chooser.getPendingMixerState(), nullptr);
    EXPECT_TRUE(zk::XmlUtils::compareNodes(chooser.getPendingMixerState(), pass));

    // Its type is unknown: no mixer, and the state stays pending.
    EXPECT_FALSE(chooser.update(zk::TimeInfo()));
    ASSERT_NE(chooser.getPendingMixerState(), nullptr);

    // Written back inside the chooser's element, after its parameters.
    zk::XmlPool pool;
    const zk::XmlNode* written = chooser.writeState(pool, true);
    ASSERT_NE(written, nullptr);
    const zk::XmlNode* params = written->first_node();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(std::string(params->name()), "Params");
    const zk::XmlNode* kept = written->first_node("RenderPass");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(zk::XmlUtils::compareNodes(kept, pass));

    // Read back from what it wrote: the same pending state, and the same element again.
    ChoosableMixer copy("Mixer", false, 2);
    copy.readState(written, false);
    zk::XmlPool pool2;
    EXPECT_TRUE(zk::XmlUtils::compareNodes(copy.writeState(pool2, true), written));

    // An element without a saved mixer leaves the pending state as it was.
    auto bare = zk::XmlUtils::loadXmlFromString(R"(<ChoosableMixer name="Mixer"/>)", false);
    copy.readState(bare->first_node(), false);
    EXPECT_TRUE(zk::XmlUtils::compareNodes(copy.getPendingMixerState(), pass));
}

} // namespace
