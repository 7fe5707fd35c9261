// The render pass's view: what it writes (only what differs from the defaults), and how reading
// treats absent flags, the custom name and presets.

#include "gfx/effectlibrary/ZKRenderPassView.h"
#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using zk::RenderPassView;
using zk::XmlNode;
using zk::XmlPool;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Keeps document order, so comparing two results also checks the order in which attributes were
// written.
Attributes attributesOf(const XmlNode* node)
{
    Attributes all;
    // Builds each string from pointer and length, so the text need not end in a null character.
    for (auto* a = node->first_attribute(); a; a = a->next_attribute())
        all.emplace_back(std::string(a->name(), a->name_size()), std::string(a->value(), a->value_size()));
    return all;
}

TEST(RenderPassViewTest, WritesOnlyWhatDiffersFromTheDefaults)
{
    // An empty custom name counts as set and is written as an empty attribute, unlike a name that
    // was never set.
    const struct
    {
        const char* name;
        std::function<void(RenderPassView&)> change;
        Attributes expected; // after the base's "name"
    } cases[] = {
        { "not removable", [](RenderPassView& v) { v.setCanBeRemoved(false); }, { { "bCanBeRemoved", "0" } } },
        { "folded", [](RenderPassView& v) { v.setFoldState(true); }, { { "folded", "1" } } },
        { "hidden", [](RenderPassView& v) { v.setIsHidden(true); }, { { "hidden", "1" } } },
        { "not disableable", [](RenderPassView& v) { v.setCanBeDisabled(false); }, { { "bCanBeDisabled", "0" } } },
        { "no presets", [](RenderPassView& v) { v.setCanHavePresets(false); }, { { "bCanHavePresets", "0" } } },
        { "empty custom name", [](RenderPassView& v) { v.setCustomName(""); }, { { "customName", "" } } },
        { "everything, in order",
          [](RenderPassView& v) {
              // The setters run in exactly the reverse of the expected attribute order, which
              // shows that the written order is fixed and does not follow the calls.
              v.setCustomName("Mine");
              v.setCanHavePresets(false);
              v.setCanBeRemoved(false);
              v.setCanBeDisabled(false);
              v.setIsHidden(true);
              v.setFoldState(true);
          },
          { { "folded", "1" },
            { "hidden", "1" },
            { "bCanBeDisabled", "0" },
            { "bCanBeRemoved", "0" },
            { "bCanHavePresets", "0" },
            { "customName", "Mine" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderPassView view;
        XmlPool pool;
        // A default view writes nothing unless forced. Checking this before the change ties the
        // element written afterwards to that change alone.
        EXPECT_EQ(view.writeState(pool, false), nullptr);
        c.change(view);
        const XmlNode* node = view.writeState(pool, false);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(std::string(node->name()), "View");
        Attributes expected = { { "name", "View" } };
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(attributesOf(node), expected);

        // What was written reads back into a fresh view as the same view.
        RenderPassView copy;
        copy.readState(node, false);
        // Forced, so a copy that lost the change would still give an element to compare instead of
        // a null pointer that attributesOf would dereference.
        EXPECT_EQ(attributesOf(copy.writeState(pool, true)), expected);
    }

    // Forced, a default view writes the bare element.
    RenderPassView view;
    XmlPool pool;
    const XmlNode* forced = view.writeState(pool, true);
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(attributesOf(forced), (Attributes{ { "name", "View" } }));
}

TEST(RenderPassViewTest, ReadingResetsAbsentFlagsAndKeepsAnAbsentName)
{
    auto doc = zk::XmlUtils::loadXmlFromString(R"(<View name="View" folded="1"/>)", false);
    ASSERT_TRUE(doc);
    RenderPassView view;
    // Both flags are moved off their defaults first. Otherwise a read that left absent flags alone
    // would pass as well.
    view.setIsHidden(true);
    view.setCanBeRemoved(false);
    view.setCustomName("Kept");
    int raised = 0;
    // Attached after the name is set, so the count covers only what readState raises.
    zk::Delegate<> counter([&] { ++raised; }, zk::TTM_IMMEDIATE);
    view.customNameChanged.attachDelegate(&counter);
    view.readState(doc->first_node(), false);
    EXPECT_TRUE(view.isCurrentlyFolded());
    EXPECT_FALSE(view.isHidden());
    EXPECT_TRUE(view.canBeRemoved());
    EXPECT_TRUE(view.canBeDisabled());
    EXPECT_TRUE(view.canHavePresets());
    EXPECT_EQ(view.getCustomName(), std::optional<std::string>("Kept"));
    EXPECT_EQ(raised, 0);
    // The counter is declared after the view and is destroyed before it, so it must be detached
    // while both still exist.
    view.customNameChanged.detachDelegate(&counter);
}

TEST(RenderPassViewTest, CustomNameFromStateButNeverFromAPreset)
{
    auto doc = zk::XmlUtils::loadXmlFromString(R"(<View name="View" hidden="1" customName="Theirs"/>)", false);
    ASSERT_TRUE(doc);
    // The node belongs to doc, which therefore has to outlive both passes of the loop.
    const XmlNode* node = doc->first_node();
    for (bool preset : { false, true })
    {
        SCOPED_TRACE(preset ? "preset" : "state");
        RenderPassView view;
        view.setCustomName("Mine");
        int raised = 0;
        zk::Delegate<> counter([&] { ++raised; }, zk::TTM_IMMEDIATE);
        view.customNameChanged.attachDelegate(&counter);
        // Must be set before readState, since it decides whether the element's name is taken over.
        view.setLoadingPreset(preset);
        view.readState(node, false);
        EXPECT_TRUE(view.isHidden()); // flags come from presets too
        EXPECT_EQ(view.getCustomName(), std::optional<std::string>(preset ? "Mine" : "Theirs"));
        // As state, the name goes from Mine to Theirs and raises one notification. As a preset, it
        // stays Mine and raises none.
        EXPECT_EQ(raised, preset ? 0 : 1);
        view.customNameChanged.detachDelegate(&counter);
    }
}

} // namespace
