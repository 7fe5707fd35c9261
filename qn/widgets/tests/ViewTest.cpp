// The base view's layout properties and margins, the typed style bindings, child-size
// subscriptions and the flexible list's layout; no display needed.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "core/ZKZenkit.h"
#include "core/threads/ZKThread.h"
#include "params/style/ZKStyleManager.h"
#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/QNSlider.h"
#include "qn/widgets/QNView.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace style {
inline void PrintTo(const ViewSize& size, std::ostream* os)
{
    *os << "(" << size.width << ", " << size.height << ")";
}
} // namespace style

namespace {

using style::ViewSize;

zk::optional<ViewSize> sizeOf(const qn::StyleTarget& target, const std::string& id)
{
    const auto it = target.style.find(id);
    if (it == target.style.end())
        return {};
    return zk::fromStyleValue<ViewSize>(it->second.getValue());
}

zk::optional<long long> integerOf(const qn::StyleTarget& target, const std::string& id)
{
    const auto it = target.style.find(id);
    if (it == target.style.end())
        return {};
    return zk::fromStyleValue<long long>(it->second.getValue());
}

struct RecordingTarget : qn::StyleTarget
{
    void styleChanged(const std::string& name) override { changes.push_back(name); }
    std::vector<std::string> changes;
};

TEST(ViewTest, FreshViewHoldsTheLayoutDefaultsAndNoMouseState)
{
    qn::View view;
    EXPECT_EQ(view.getName(), "view");
    EXPECT_EQ(qn::View("named").getName(), "named");
    EXPECT_EQ(sizeOf(view, style::desired_size::id), (ViewSize{ 100, 100 }));
    EXPECT_EQ(sizeOf(view, style::minimum_size::id), (ViewSize{ 10, 10 }));
    EXPECT_EQ(sizeOf(view, style::maximum_size::id), (ViewSize{ 10000, 10000 }));
    for (const std::string* id : { &style::margin_left::id, &style::margin_top::id, &style::margin_right::id,
                                   &style::margin_bottom::id, &style::spacing_x::id, &style::spacing_y::id })
        EXPECT_EQ(integerOf(view, *id), 0) << *id;
    EXPECT_FALSE(view.style.has(style::mouse_state::id));
}

struct MarginCase
{
    const char* name;
    std::string id;
    zk::StyleValue value;
    juce::Rectangle<int> bounds;
    int fallbacks[4];
    juce::Rectangle<int> expected;
};

TEST(ViewTest, BoundsInsideMargins)
{
    const auto integer = [](long long v) { return zk::StyleValue(std::in_place_type<long long>, v); };
    const std::vector<MarginCase> cases = {
        { "left beyond the width takes all of it", style::margin_left::id, integer(80), { 0, 0, 50, 40 },
          { 0, 0, 0, 0 }, { 50, 0, 0, 40 } },
        { "negative left enlarges", style::margin_left::id, integer(-5), { 0, 0, 50, 40 }, { 0, 0, 0, 0 },
          { -5, 0, 55, 40 } },
        { "a double top gives way to the argument", style::margin_top::id,
          zk::StyleValue(std::in_place_type<double>, 4.0), { 0, 0, 50, 40 }, { 0, 7, 0, 0 }, { 0, 7, 50, 33 } },
        { "right capped by what left leaves", style::margin_right::id, integer(100), { 0, 0, 50, 40 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 40 } },
        { "bottom capped by what top leaves", style::margin_bottom::id, integer(30), { 0, 0, 50, 40 },
          { 0, 0, 0, 0 }, { 0, 0, 50, 10 } },
        // Readers take the low 32 bits: 2^32 + 3 is 3.
        { "low 32 bits of a wide integer", style::margin_left::id, integer((1LL << 32) + 3), { 0, 0, 50, 40 },
          { 0, 0, 0, 0 }, { 3, 0, 47, 40 } },
    };
    for (const MarginCase& c : cases)
    {
        qn::View view;
        view.setBounds(c.bounds.withPosition(20, 30)); // local bounds start at 0, 0 wherever the view is
        view.style[c.id] = c.value;
        EXPECT_EQ(view.getBoundsInsideMargins(c.fallbacks[0], c.fallbacks[1], c.fallbacks[2], c.fallbacks[3]),
                  c.expected)
            << c.name;
    }
    // All four margins at once, applied left, top, right, bottom.
    qn::View view;
    view.setSize(50, 40);
    view.marginLeft = 10;
    view.marginTop = 5;
    view.marginRight = 15;
    view.marginBottom = 20;
    EXPECT_EQ(view.getBoundsInsideMargins(0, 0, 0, 0), juce::Rectangle<int>(10, 5, 25, 15));
}

TEST(StyleBindingTest, StoredAlternativesAndReadBack)
{
    qn::StyleTarget target;
    qn::StyleTarget::Style<float> up(target, "Up", 14.7f);
    qn::StyleTarget::Style<float> down(target, "Down", -2.5f);
    EXPECT_EQ(zk::fromStyleValue<long long>(target.style["Up"].getValue()), 14);
    EXPECT_EQ(zk::fromStyleValue<long long>(target.style["Down"].getValue()), -2);
    EXPECT_EQ(up.get(0.0f), 14.0f);
    EXPECT_EQ(down.get(0.0f), -2.0f);

    qn::StyleTarget::Style<int> integer(target, "Int", -7);
    qn::StyleTarget::Style<bool> flag(target, "Flag", true);
    qn::StyleTarget::Style<double> real(target, "Real", 2.25);
    qn::StyleTarget::Style<zk::Color> colour(target, "Colour", juce::Colour(0xff336699));
    qn::StyleTarget::Style<qn::QNSlider::Type> type(target, "Type", qn::QNSlider::Type::ThreeValue);
    const std::vector<std::pair<std::string, size_t>> alternatives = {
        { "Up", 2 }, { "Int", 2 }, { "Flag", 1 }, { "Real", 3 }, { "Colour", 5 }, { "Type", 2 },
    };
    for (const auto& [name, index] : alternatives)
        EXPECT_EQ(target.style[name].index(), index) << name;
    EXPECT_EQ(zk::fromStyleValue<long long>(target.style["Int"].getValue()), -7);
    EXPECT_EQ(zk::fromStyleValue<long long>(target.style["Type"].getValue()), 1);
    EXPECT_EQ(colour.get(juce::Colour()), juce::Colour(0xff336699));
    EXPECT_EQ(type.get(qn::QNSlider::Type::Single), qn::QNSlider::Type::ThreeValue);
    EXPECT_EQ(type.getName(), "Type");

    // A binding holds nothing: another alternative in the sheet gives the fallback.
    target.style["Up"] = std::string("text");
    EXPECT_EQ(up.get(3.0f), 3.0f);
}

TEST(StyleBindingTest, CommonStyleReadersNeverAssign)
{
    qn::View view;
    const auto headerHeight = qn::CommonStyle<style::header_height>(view, 24);
    EXPECT_EQ(headerHeight.get(30), 24);
    view.style[style::header_height::id] = 2.0;
    EXPECT_EQ(headerHeight.get(30), 30);
    EXPECT_EQ(view.spacingY.get(9), 0);

    qn::CommonStyle<style::text_color> text(view, juce::Colours::red);
    EXPECT_EQ(text.getColour(), juce::Colours::red);
    EXPECT_EQ(text.getColourOr(juce::Colours::black), juce::Colours::red);
    EXPECT_EQ(text.getColourIfSet(), juce::Colours::red);
    view.style[style::text_color::id] = 1LL;
    EXPECT_EQ(text.getColourOr(juce::Colours::black), juce::Colours::black);
    EXPECT_FALSE(text.getColourIfSet());

    // On a target without the property, readers give the fallback and add nothing.
    qn::StyleTarget other;
    qn::CommonStyle<style::border_color> border(other, juce::Colours::blue);
    other.style.clear();
    EXPECT_FALSE(border.getColourIfSet());
    EXPECT_EQ(border.getColourOr(juce::Colours::green), juce::Colours::green);
    EXPECT_FALSE(other.style.has(style::border_color::id));
}

TEST(StyleBindingTest, ListenCallsStyleChangedForEverySubscriptionAndAssignment)
{
    RecordingTarget target;
    target.listen("Alpha");
    EXPECT_TRUE(target.style.has("Alpha")); // made, empty
    EXPECT_TRUE(target.style["Alpha"].isNull());
    target.style["Alpha"] = 1LL;
    target.style["Alpha"] = 1LL; // unchanged still notifies
    EXPECT_EQ(target.changes, (std::vector<std::string>{ "Alpha", "Alpha" }));

    target.changes.clear();
    qn::StyleTarget::Style<int> beta(target, "Beta", 0);
    target.listen(beta);
    target.listen("Beta");
    beta = 5;
    EXPECT_EQ(target.changes, (std::vector<std::string>{ "Beta", "Beta" }));
}

// Following runs through the message queue; the engine's message tasks run from a JUCE timer, as
// in the application.
class StyleInheritTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<qntest::EngineRoot>();
        ASSERT_TRUE(engine->isSetUp());
    }
    void TearDown() override { engine.reset(); }

    std::unique_ptr<qntest::EngineRoot> engine;
};

TEST_F(StyleInheritTest, InheritFollowsAndUnsetLeavesSetPropertiesAlone)
{
    zk::StyleSheet parent;
    parent["Colour Name"] = std::string("blue");
    parent["Width"] = 3LL;
    parent["Empty Here"] = 4LL;

    RecordingTarget all;
    all.listen("Width");
    all.inheritStyle(parent);
    EXPECT_EQ(all.changes, (std::vector<std::string>{ "Width" })); // taking the value announces it
    EXPECT_EQ(integerOf(all, "Width"), 3);

    RecordingTarget unset;
    unset.style["Width"] = 9LL;
    unset.style["Empty Here"]; // present but null
    unset.inheritUnsetStyle(parent);
    EXPECT_EQ(integerOf(unset, "Width"), 9);
    EXPECT_EQ(integerOf(unset, "Empty Here"), 4);
    EXPECT_EQ(zk::fromStyleValue<std::string>(unset.style["Colour Name"].getValue()), "blue");

    parent["Width"] = 5LL;
    parent["Empty Here"] = 6LL;
    ASSERT_TRUE(qntest::runLoopUntil([&] { return integerOf(all, "Width") == 5 && integerOf(unset, "Empty Here") == 6; }));
    EXPECT_EQ(all.changes, (std::vector<std::string>{ "Width", "Width" }));
    EXPECT_EQ(integerOf(unset, "Width"), 9); // set before: follows nothing
    EXPECT_FALSE(unset.style["Width"].isFollowing());
}

TEST(StyleBindingTest, InheritStyleClass)
{
    qn::StyleTarget target;
    EXPECT_THROW(target.inheritStyleClass("No Such Class"), std::out_of_range);
    target.style[style::control_type::id] = 99LL;
    target.inheritStyleClass(style::SPINNER);
    EXPECT_EQ(integerOf(target, style::control_type::id), 99);
    for (const auto& [name, property] : style::getClass(style::SPINNER))
        EXPECT_TRUE(target.style.has(name)) << name;
}

// A view that sizes itself from its children, as containers do.
struct SummingView : qn::View
{
    void childSizeChanged(qn::View& child) override
    {
        calls.push_back(&child);
        int height = 0;
        for (auto* c : getChildren())
            if (auto* view = dynamic_cast<qn::View*>(c))
                height += view->desiredSize.get().value_or(ViewSize{}).height;
        desiredSize = ViewSize{ 10, height };
    }
    std::vector<qn::View*> calls;
};

struct RepaintCounter : qn::View
{
    void resized() override { ++resizes; }
    int resizes = 0;
};

TEST(ViewTest, ChildSizeSubscriptions)
{
    SummingView parent;
    qn::View first, second;
    parent.addChildView(first, true);
    parent.addChildView(second, false);
    EXPECT_EQ(parent.getNumChildComponents(), 2);
    EXPECT_EQ(parent.getChildComponent(1), &second); // on top
    EXPECT_FALSE(second.isVisible());

    first.desiredSize = ViewSize{ 5, 20 };
    second.desiredSize = ViewSize{ 5, 20 }; // unchanged still notifies
    EXPECT_EQ(parent.calls, (std::vector<qn::View*>{ &first, &second }));

    RepaintCounter list;
    qn::StyleTarget::Style<int> spacing(list, "Gap", 0);
    list.resizedWhenUpdated({ &spacing });
    qn::View child;
    list.addChildView(child, true);
    list.removeChildView(child);
    EXPECT_EQ(list.getNumChildComponents(), 0);
    spacing = 3;
    EXPECT_EQ(list.resizes, 1); // the other subscription stays

    parent.calls.clear();
    parent.removeChildView(first);
    first.desiredSize = ViewSize{ 1, 1 };
    second.desiredSize = ViewSize{ 5, 30 };
    EXPECT_EQ(parent.calls, (std::vector<qn::View*>{ &second }));
}

TEST(ViewTest, GrandchildSizeReachesTheGrandparentInOneCallChain)
{
    SummingView grandparent, parent;
    qn::View grandchild;
    grandparent.addChildView(parent, true);
    parent.addChildView(grandchild, true);
    grandchild.desiredSize = ViewSize{ 10, 42 };
    // No loop has run: the change went up synchronously.
    EXPECT_EQ(parent.desiredSize.get(), (ViewSize{ 10, 42 }));
    EXPECT_EQ(grandparent.desiredSize.get(), (ViewSize{ 10, 42 }));
}

std::shared_ptr<qn::View> sized(int width, int height)
{
    auto view = std::make_shared<qn::View>();
    view->desiredSize = ViewSize{ width, height };
    return view;
}

struct ListCase
{
    const char* name;
    long long orientation; // -1: absent
    long long spacingX, spacingY;
    std::vector<ViewSize> children;
    std::vector<bool> visible;
    juce::Rectangle<int> area;
    ViewSize expectedSize;
    std::vector<juce::Rectangle<int>> expectedBounds;
};

TEST(FlexListTest, LayoutAndDesiredSize)
{
    const juce::Rectangle<int> kept(1, 2, 3, 4);
    // A hidden child was placed while it showed; its bounds are not checked.
    const juce::Rectangle<int> hidden(-1, -1, 0, 0);
    const std::vector<ListCase> cases = {
        { "top to bottom", -1, 0, 20, { { 100, 30 }, { 200, 40 }, { 150, 50 } }, { true, true, true },
          { 0, 0, 300, 1000 }, { 200, 160 }, { { 0, 0, 300, 30 }, { 0, 50, 300, 40 }, { 0, 110, 300, 50 } } },
        { "middle hidden", 1, 0, 20, { { 100, 30 }, { 200, 40 }, { 150, 50 } }, { true, false, true },
          { 0, 0, 300, 1000 }, { 150, 100 }, { { 0, 0, 300, 30 }, hidden, { 0, 50, 300, 50 } } },
        { "last hidden keeps the gap", 1, 0, 20, { { 100, 30 }, { 200, 40 }, { 150, 50 } }, { true, true, false },
          { 0, 0, 300, 1000 }, { 200, 110 }, { { 0, 0, 300, 30 }, { 0, 50, 300, 40 }, hidden } },
        { "left to right", 0, 10, 99, { { 100, 30 }, { 50, 40 } }, { true, true }, { 0, 0, 500, 60 },
          { 160, 40 }, { { 0, 0, 100, 60 }, { 110, 0, 50, 60 } } },
        { "short area cuts", 1, 0, 20, { { 100, 30 }, { 200, 40 }, { 150, 50 } }, { true, true, true },
          { 0, 0, 300, 70 }, { 200, 160 }, { { 0, 0, 300, 30 }, { 0, 50, 300, 20 }, { 0, 70, 300, 0 } } },
        { "orientation 2 lays nothing out", 2, 10, 20, { { 100, 30 }, { 200, 40 } }, { true, true },
          { 0, 0, 300, 1000 }, { 0, 0 }, { kept, kept } },
        { "no integer orientation is top to bottom", -2, 0, 5, { { 250, 40 }, { 200, 30 }, { 230, 20 } },
          { true, true, true }, { 0, 0, 300, 1000 }, { 250, 100 },
          { { 0, 0, 300, 40 }, { 0, 45, 300, 30 }, { 0, 80, 300, 20 } } },
    };
    for (const ListCase& c : cases)
    {
        qn::FlexList list;
        if (c.orientation >= 0)
            list.style[style::orientation::id] = c.orientation;
        else if (c.orientation == -2)
            list.style[style::orientation::id] = 1.0;
        list.spacingX = int(c.spacingX);
        list.spacingY = int(c.spacingY);
        list.setBounds(c.area);
        std::vector<std::weak_ptr<qn::View>> children;
        for (size_t i = 0; i < c.children.size(); ++i)
        {
            auto child = sized(c.children[i].width, c.children[i].height);
            child->setBounds(kept);
            children.push_back(list.add(child, i + 1 == c.children.size()));
        }
        for (size_t i = 0; i < children.size(); ++i)
            children[i].lock()->setVisible(c.visible[i]); // the list hears it and lays out again
        EXPECT_EQ(list.desiredSize.get(), c.expectedSize) << c.name;
        for (size_t i = 0; i < children.size(); ++i)
        {
            if (c.expectedBounds[i] != hidden)
            {
                EXPECT_EQ(children[i].lock()->getBounds(), c.expectedBounds[i]) << c.name << ", child " << i;
            }
        }
    }
}

TEST(FlexListTest, ReactsToStylesChildSizesAndMargins)
{
    qn::FlexList list;
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 0, 0 }));
    auto a = sized(40, 20);
    auto b = sized(60, 30);
    list.add(a, b);
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 60, 50 }));
    list.spacingY = 4;
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 60, 54 }));
    list.style[style::orientation::id] = 0LL;
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 100, 30 }));
    list.spacingX = 4;
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 104, 30 }));
    b->desiredSize = ViewSize{ 70, 35 };
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 114, 35 }));

    // A child without a size takes no place; the gap after the first stays, as it is not the last.
    b->style[style::desired_size::id] = 3LL;
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 44, 20 }));

    list.style[style::orientation::id] = 1LL;
    list.marginLeft = 5;
    list.marginTop = 7;
    list.setBounds(0, 0, 100, 100);
    EXPECT_EQ(a->getBounds(), juce::Rectangle<int>(5, 7, 95, 20));

    // Adding without layout leaves the size until the next update.
    auto c = sized(300, 10);
    list.add(c, false);
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 40, 24 }));
    list.updateLayout();
    EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 300, 34 }));
}

TEST(FlexListTest, RefreshLayoutPlacesTheChildrenThenRecomputesTheSize)
{
    // Children added without a layout pass sit where they were and count for nothing until the
    // refresh.
    const struct
    {
        const char* name;
        long long orientation;
        std::vector<ViewSize> children;
        ViewSize expectedSize;
        std::vector<juce::Rectangle<int>> expectedBounds;
    } cases[] = {
        { "top to bottom", 1, { { 100, 30 }, { 200, 40 } }, { 200, 80 }, { { 0, 0, 300, 30 }, { 0, 40, 300, 40 } } },
        { "left to right", 0, { { 100, 30 }, { 50, 40 } }, { 160, 40 }, { { 0, 0, 100, 200 }, { 110, 0, 50, 200 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::FlexList list;
        list.style[style::orientation::id] = c.orientation;
        list.spacingX = 10;
        list.spacingY = 10;
        list.setBounds(0, 0, 300, 200);
        std::vector<std::shared_ptr<qn::View>> children;
        for (const ViewSize& size : c.children)
        {
            children.push_back(sized(size.width, size.height));
            // Already showing: joining the list changes no visibility, so nothing lays out.
            children.back()->setVisible(true);
            children.back()->setBounds(1, 2, 3, 4);
            list.add(children.back(), false);
        }
        EXPECT_EQ(list.desiredSize.get(), (ViewSize{ 0, 0 }));
        EXPECT_EQ(children.front()->getBounds(), juce::Rectangle<int>(1, 2, 3, 4));
        list.refreshLayout();
        EXPECT_EQ(list.desiredSize.get(), c.expectedSize);
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i]->getBounds(), c.expectedBounds[i]) << "child " << i;
    }

    // A list of its own kind refreshes its way when a child shows or hides.
    struct CountingList : qn::FlexList
    {
        void refreshLayout() override
        {
            ++refreshes;
            qn::FlexList::refreshLayout();
        }
        int refreshes = 0;
    } counting;
    auto child = sized(10, 10);
    counting.add(child);
    counting.refreshes = 0;
    child->setVisible(false);
    EXPECT_EQ(counting.refreshes, 1);
    EXPECT_EQ(counting.desiredSize.get(), (ViewSize{ 0, 0 }));
}

} // namespace
