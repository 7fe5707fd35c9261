// The component-strategy lookup, parameter drops onto the parameter widget base (as JUCE asks
// the target), and the generic parameter component's rows, modifier views, name column and
// rebuilds, with strategies the tests register. No display needed: clicks, drags and the menu on
// the screen are in ParamComponentWindowTest.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamBaseComponent.h"
#include "qn/widgets/QNParamComponent.h"
#include "qn/widgets/QNParamHighLightComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::runLoopUntil;
using Details = juce::DragAndDropTarget::SourceDetails;

// A strategy type of another signature, to be found where a link strategy is looked for.
struct OtherStrategy
{
    using Signature = void(int);
};

// A view of a fixed desired size.
struct Block : qn::View
{
    // The desired size and the current size are set alike, so the block measures the same
    // whichever of them a layout reads.
    Block(int w, int h, const std::string& name = "block") : qn::View(name)
    {
        desiredSize = style::ViewSize{ w, h };
        setSize(w, h);
    }
};

std::shared_ptr<zk::ParamRange> makeRange(const std::string& name, const std::string& path)
{
    auto p = std::make_shared<zk::ParamRange>(name, 0.5, zk::ValueRange<double>(0.0, 1.0));
    // An empty path means that setPath is not called at all, for tests where the parameter's place
    // does not matter.
    if (!path.empty())
        p->setPath(path, false);
    return p;
}

TEST(ComponentStrategyTest, LookupFromTheComponentUpToTheRegistry)
{
    // The key contains the type's mangled name in the Itanium ABI: 2 letters of namespace, then 26
    // letters of type name. Renaming the type or moving it to another namespace changes the key,
    // and a compiler with another ABI would give another text.
    EXPECT_EQ(ui_strategy::strategyKey<qn::ParamDashboardLinkStrategy>().toString(),
              "Strategy_N2qn26ParamDashboardLinkStrategyE");

    std::string called;
    // Makes a strategy that writes its own name into called, which shows whose strategy the lookup
    // returned. The name is copied because the function outlives this call; called is held by
    // reference, so no such function may run after the test ends.
    const auto named = [&](const std::string& name) {
        return std::function<qn::ParamDashboardLinkStrategy::Signature>(
            [&called, name](std::shared_ptr<zk::ParamBase>, std::shared_ptr<zk::ParamBase>) {
                called = name;
                return true;
            });
    };
    const auto key = ui_strategy::strategyKey<qn::ParamDashboardLinkStrategy>();
    // The child's own property decides first. Void, false and 0 let the search go on to the parent
    // and then the registry, while a true value ends it even if it is no link strategy. In "a text
    // stops" both the parent and the registry have a strategy, and the answer is still null.
    const struct
    {
        const char* name;
        juce::var onChild; // void: nothing set
        bool strategyOnParent;
        bool inRegistry;
        const char* answer; // "" for null
    } cases[] = {
        { "nothing anywhere", {}, false, false, "" },
        { "registry at the top", {}, false, true, "registry" },
        { "parent before registry", {}, true, true, "parent" },
        { "void asks the parents", juce::var(), true, false, "parent" },
        { "false asks the parents", juce::var(false), true, false, "parent" },
        { "zero asks the parents", juce::var(0), true, false, "parent" },
        { "another strategy type stops", juce::var(new ui_strategy::detail::ComponentStrategy<void(int)>([](int) {})), true,
          true, "" },
        { "another object stops", juce::var(new juce::DynamicObject()), true, true, "" },
        { "a true value stops", juce::var(7), true, true, "" },
        { "a text stops", juce::var("yes"), true, true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Component grandparent, parent, child;
        grandparent.addChildComponent(parent);
        parent.addChildComponent(child);
        if (!c.onChild.isVoid())
            child.getProperties().set(key, c.onChild);
        if (c.strategyOnParent)
            ui_strategy::setStrategy<qn::ParamDashboardLinkStrategy>(parent, named("parent"));
        // Set in each round, null included, because the registry outlives the components of a
        // round. Otherwise an entry from one case would answer in the next.
        ui_strategy::setDefaultStrategy<qn::ParamDashboardLinkStrategy>(c.inRegistry ? named("registry") : nullptr);

        called.clear();
        auto* found = ui_strategy::findStrategy<qn::ParamDashboardLinkStrategy>(child, true);
        EXPECT_EQ(found != nullptr, *c.answer != '\0');
        if (found != nullptr)
        {
            (*found)(nullptr, nullptr);
            EXPECT_EQ(called, c.answer);
        }
        // Without the parents only the component itself answers.
        EXPECT_EQ(ui_strategy::findStrategy<qn::ParamDashboardLinkStrategy>(child, false), nullptr);
    }
    // The last case leaves a registry entry that refers to the local called, so it is taken out
    // before the test returns.
    ui_strategy::setDefaultStrategy<qn::ParamDashboardLinkStrategy>(nullptr);

    // An empty function is no strategy: setting one takes the previous away.
    juce::Component parent, child;
    parent.addChildComponent(child);
    ui_strategy::setStrategy<qn::ParamDashboardLinkStrategy>(parent, named("parent"));
    ui_strategy::setStrategy<qn::ParamDashboardLinkStrategy>(child, named("child"));
    ui_strategy::setStrategy<qn::ParamDashboardLinkStrategy>(child, nullptr);
    // With the child's strategy taken away the search has to go on to the parent. An empty
    // function left in place would stop it at the child.
    auto* found = ui_strategy::findStrategy<qn::ParamDashboardLinkStrategy>(child, true);
    ASSERT_NE(found, nullptr);
    (*found)(nullptr, nullptr);
    EXPECT_EQ(called, "parent");
    // The parent still holds a link strategy here, but the lookup goes by strategy type, so it
    // does not answer for OtherStrategy.
    EXPECT_EQ(ui_strategy::findStrategy<OtherStrategy>(child, true), nullptr);
}

// A root whose message tasks and asynchronous deliveries run on the JUCE loop, as in the
// application: animation updates reach the component as message tasks.
class EngineFixture : public ::testing::Test
{
protected:
    zk::ParamCollection& collection() { return *engine.get()->getParamCollection(); }

    // As a member of the base fixture the engine is built before the components of the derived
    // fixtures and destroyed after them.
    qntest::EngineRoot engine{ 0x04 | 0x20, true };
};

class ParamDropTest : public EngineFixture
{
protected:
    // Builds the details JUCE would hand to a drop target. The default description is the one the
    // target takes, and the position is left at the origin.
    Details dragOf(juce::Component* source, const juce::String& description = "ParamComponent")
    {
        return Details(description, source, {});
    }
};

TEST_F(ParamDropTest, WhichDropsAreTaken)
{
    // With one link parameter at /a/dashboard/link1; none elsewhere.
    auto link = makeRange("link1", "/a/dashboard/link1");
    collection().addParam(link, false);

    qn::ParamComponent source;
    qn::ParamBaseComponent target;
    juce::Component stranger;
    // The link at /a/dashboard/link1 makes /a the subtree that counts. A drop is taken when both
    // parameters lie under /a or neither does: /a/b/c onto /a/d is taken, /a/b/c onto /x/y is
    // refused, and so is the reverse.
    const struct
    {
        const char* name;
        const char* draggedPath; // nullptr: the source has no parameter
        const char* targetPath;  // nullptr: the target has no parameter
        bool accepts;
        juce::Component* from;
        const char* description;
        bool interested;
    } cases[] = {
        { "refused until accepting", "/p/q", "/r/s", false, &source, "ParamComponent", false },
        { "neither under a link", "/p/q", "/r/s", true, &source, "ParamComponent", true },
        { "target without parameter", "/p/q", nullptr, true, &source, "ParamComponent", false },
        { "source without parameter", nullptr, "/r/s", true, &source, "ParamComponent", false },
        { "another description", "/p/q", "/r/s", true, &source, "Param", false },
        { "not a parameter component", "/p/q", "/r/s", true, &stranger, "ParamComponent", false },
        { "both under /a", "/a/b/c", "/a/d", true, &source, "ParamComponent", true },
        { "one side under /a", "/a/b/c", "/x/y", true, &source, "ParamComponent", false },
        { "the other side under /a", "/x/y", "/a/b/c", true, &source, "ParamComponent", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Source and target are shared by all cases, so both parameters and the accept switch are
        // set anew each time. Without that a case would inherit the state of the one before it.
        source.setParam(c.draggedPath ? makeRange("dragged", c.draggedPath) : nullptr);
        target.setParam(c.targetPath ? makeRange("own", c.targetPath) : nullptr);
        target.setAcceptsParamDrops(c.accepts);
        EXPECT_EQ(target.isInterestedInDragSource(dragOf(c.from, c.description)), c.interested);
    }
}

TEST_F(ParamDropTest, ADropCallsTheNearestLinkStrategy)
{
    juce::Component parent;
    qn::ParamComponent source;
    qn::ParamBaseComponent target;
    // The target is put under the parent while the source has none, so a strategy set on the
    // parent is found by searching from the target.
    parent.addChildComponent(target);
    target.setSize(100, 24);
    auto dragged = makeRange("dragged", "/p/q");
    auto own = makeRange("own", "/r/s");
    source.setParam(dragged);
    target.setParam(own);
    target.setAcceptsParamDrops(true);

    // Without a strategy the highlight goes off and nothing else happens.
    target.itemDragEnter(dragOf(&source));
    EXPECT_TRUE(target.getHighlightComponent().isHighlighted());
    EXPECT_EQ(target.getHighlightComponent().getBounds(), target.getLocalBounds());
    target.itemDropped(dragOf(&source));
    EXPECT_FALSE(target.getHighlightComponent().isHighlighted());
    EXPECT_EQ(target.getParam(), own);

    std::vector<std::pair<std::shared_ptr<zk::ParamBase>, std::shared_ptr<zk::ParamBase>>> calls;
    ui_strategy::setStrategy<qn::ParamDashboardLinkStrategy>(
        parent, [&](std::shared_ptr<zk::ParamBase> a, std::shared_ptr<zk::ParamBase> b) {
            // The strategy answers false, and the checks below still expect its one call and the
            // highlight's usual course.
            calls.emplace_back(a, b);
            return false;
        });
    target.itemDragEnter(dragOf(&source));
    target.itemDragExit(dragOf(&source));
    EXPECT_FALSE(target.getHighlightComponent().isHighlighted());
    EXPECT_TRUE(calls.empty()) << "leaving drops nothing";
    // Here the drop arrives without isInterestedInDragSource having been asked, so itemDropped has
    // to check the description itself.
    target.itemDropped(dragOf(&source, "Other"));
    EXPECT_TRUE(calls.empty());
    target.itemDropped(dragOf(&source));
    ASSERT_EQ(calls.size(), 1u);
    // The order of the arguments is part of the contract: the dragged parameter first, the
    // target's own second.
    EXPECT_EQ(calls[0].first, std::static_pointer_cast<zk::ParamBase>(dragged));
    EXPECT_EQ(calls[0].second, std::static_pointer_cast<zk::ParamBase>(own));
}

// The rows and modifier views the tests' factories make, and how often they were asked.
class ParamComponentTest : public EngineFixture
{
protected:
    // The strategies go onto the parent and the component finds them by the upward lookup. The
    // tests register their factories first and then call setParam, after which the rows and
    // modifier views are there.
    void SetUp() override
    {
        ASSERT_TRUE(engine.isSetUp());
        parent.setSize(400, 400);
        parent.addAndMakeVisible(component);
        component.setSize(300, 200);
    }

    // Takes a function and not finished rows, because a row owns its control through a unique_ptr
    // and each rebuild needs new ones. The counter goes up before make runs, so it counts requests
    // even if the result is empty.
    void registerRows(std::function<std::vector<qn::ParamControlRow>()> make)
    {
        ui_strategy::setStrategy<qn::ParamViewFactory>(parent, [this, make](std::shared_ptr<zk::ParamBase>, bool,
                                                                            zk::optional<zk::ParamView>) {
            ++rowBuilds;
            return make();
        });
    }

    void registerModifiers(std::function<std::vector<qn::ModifierViewPair>()> make)
    {
        ui_strategy::setStrategy<qn::ModifierViewFactory>(parent,
                                                          [this, make](std::shared_ptr<zk::ParamBase>, const zk::ParamView*) {
                                                              ++modifierBuilds;
                                                              return make();
                                                          });
    }

    // A header of 2 gives a name header, 1 an indent as wide as the name column, and any other
    // value leaves the header empty, so that the control takes the whole width.
    static qn::ParamControlRow row(int header, int height)
    {
        qn::ParamControlRow r;
        if (header == 1)
            r.header = qn::Indent{};
        else if (header == 2)
            r.header = std::make_unique<qn::PropertyHeader>("name", "Name");
        r.control = std::make_unique<Block>(120, height);
        return r;
    }

    // The height goes to the view alone. A label gets no size here, so in a pair without a view
    // its height is up to the component.
    static qn::ModifierViewPair pair(bool label, bool view, int height)
    {
        qn::ModifierViewPair p;
        if (label)
            p.left = std::make_unique<juce::Label>("modifier label", "label");
        if (view)
            p.right = std::make_unique<Block>(150, height, "modifier view");
        return p;
    }

    // The heights 24, 30 and 20 put the rows at y 0, 24 and 54, with whatever follows them at 74.
    // The rows are pushed one at a time because they can be moved but not copied, which rules out
    // an initializer list.
    static std::vector<qn::ParamControlRow> threeRows()
    {
        std::vector<qn::ParamControlRow> rows;
        rows.push_back(row(2, 24));
        rows.push_back(row(1, 30));
        rows.push_back(row(0, 20));
        return rows;
    }

    static std::vector<qn::ModifierViewPair> oneModifier()
    {
        std::vector<qn::ModifierViewPair> pairs;
        pairs.push_back(pair(true, true, 20));
        return pairs;
    }

    // A size of -1 by -1 stands for a missing property, so a comparison with a real size fails and
    // does not pass by accident.
    style::ViewSize desired() const { return component.style.get<style::desired_size>().value_or(style::ViewSize{ -1, -1 }); }

    // Declared before the component and so destroyed after it: the strategies stored here stay in
    // reach for as long as the component lives.
    juce::Component parent;
    qn::ParamComponent component;
    int rowBuilds = 0;
    int modifierBuilds = 0;
};

TEST_F(ParamComponentTest, RowsAndTheNameColumn)
{
    // No row factory anywhere: no rows, the modifier views' height.
    registerModifiers([] {
        std::vector<qn::ModifierViewPair> pairs;
        pairs.push_back(pair(true, true, 20));
        pairs.push_back(pair(true, true, 30));
        return pairs;
    });
    component.setParam(makeRange("Level", ""));
    EXPECT_TRUE(component.getRows().empty());
    // The width is the larger of the two views, both 150, and the height is their sum, 20 + 30.
    EXPECT_EQ(desired(), (style::ViewSize{ 150, 50 }));

    // The name column is the smaller of 87 and the component's width. At 300 an indented control
    // starts at 87 and keeps 213; at 88 it keeps 1; at 50 the column takes everything and the
    // control has width 0. The third row has no header and spans the full width throughout.
    const struct
    {
        int width;
        juce::Rectangle<int> header, indented, whole;
    } cases[] = {
        { 300, { 0, 0, 87, 24 }, { 87, 24, 213, 30 }, { 0, 54, 300, 20 } },
        { 88, { 0, 0, 87, 24 }, { 87, 24, 1, 30 }, { 0, 54, 88, 20 } },
        // Under 88 the name column is the whole width.
        { 87, { 0, 0, 87, 24 }, { 87, 24, 0, 30 }, { 0, 54, 87, 20 } },
        { 50, { 0, 0, 50, 24 }, { 50, 24, 0, 30 }, { 0, 54, 50, 20 } },
    };
    registerRows(threeRows);
    // A new parameter makes the component ask the factories again, now with one for rows on the
    // parent. The modifier factory is still registered, so its two views come back and add 50 to
    // the height.
    component.setParam(makeRange("Level", ""));
    ASSERT_EQ(component.getRows().size(), 3u);
    auto* header = component.getHeader();
    ASSERT_NE(header, nullptr);
    // The factory made this header with the text "Name"; the component replaces it with the
    // parameter's own name.
    EXPECT_EQ(header->getLabel().getText(), "Level");
    // The widest of the header (87), the rows (120) and the modifier views (150).
    EXPECT_EQ(desired(), (style::ViewSize{ 150, 24 + 30 + 20 + 50 }));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        component.setSize(c.width, 200);
        const auto& rows = component.getRows();
        EXPECT_EQ(header->getBounds(), c.header);
        // The first control begins where its header ends and takes the rest, so at width 300 it
        // spans 87 to 300 and at width 50 it is empty.
        EXPECT_EQ(rows[0].control->getBounds(), c.header.withX(c.header.getRight()).withWidth(c.width - c.header.getRight()));
        EXPECT_EQ(rows[1].control->getBounds(), c.indented);
        EXPECT_EQ(rows[2].control->getBounds(), c.whole);
        const auto& modifiers = component.getModifiers();
        ASSERT_EQ(modifiers.size(), 2u);
        // The modifier views follow the rows at 24 + 30 + 20 = 74, and the second one starts 20
        // lower, at 94. Its label is as wide as the name column and as high as its view.
        EXPECT_EQ(modifiers[0].right->getY(), 74);
        EXPECT_EQ(modifiers[1].left->getBounds(), juce::Rectangle<int>(0, 94, std::min(c.width, 87), 30));
    }

    // The line of the name column at x 86, while the name shows.
    component.setSize(300, 124);
    component.setBackgroundColour(juce::Colours::grey);
    const auto lineAt = [&](int x) {
        // At y 40 the sample lies in the second row, 24 to 54, whose indent puts no header view
        // into the name column. Against the grey background a black pixel there is the line. The
        // column covers x 0 to 86, so 86 is its last pixel.
        const auto image = component.createComponentSnapshot(component.getLocalBounds(), false);
        return image.getPixelAt(x, 40) == juce::Colours::black;
    };
    EXPECT_TRUE(lineAt(86));
    EXPECT_FALSE(lineAt(85));
    EXPECT_FALSE(lineAt(87));
    component.setNameVisible(false);
    EXPECT_FALSE(lineAt(86));
    EXPECT_FALSE(header->isVisible());
    // A hidden header gives its column to the control.
    EXPECT_EQ(component.getRows()[0].control->getBounds(), juce::Rectangle<int>(0, 0, 300, 24));
}

TEST_F(ParamComponentTest, HideFlagsAndNameVisibility)
{
    registerRows(threeRows);
    component.setParam(makeRange("Level", ""));
    auto* header = component.getHeader();
    ASSERT_NE(header, nullptr);
    // Writes into the live style sheet. The steps below check right after the change without
    // running the message loop, so the component has to react at once.
    const auto setFlags = [&](int flags) { component.style[style::hide_flags::id] = flags; };
    // The steps build on each other and must stay in this order. The name shows when the switch is
    // on and the name's flag is clear. After the switch goes off, setting and clearing the flag
    // must not bring the name back; the switch alone does that.
    const struct
    {
        const char* name;
        std::function<void()> change;
        bool shown;
    } steps[] = {
        { "start", [] {}, true },
        { "flag set", [&] { setFlags(zk::ParamView::HF_HIDE_NAME); }, false },
        { "flag cleared", [&] { setFlags(zk::ParamView::HF_HIDE_NONE); }, true },
        { "hidden by the switch", [&] { component.setNameVisible(false); }, false },
        { "flag set and cleared", [&] { setFlags(1); setFlags(0); }, false },
        { "shown by the switch", [&] { component.setNameVisible(true); }, true },
        { "other bits", [&] { setFlags(2); }, true },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        s.change();
        EXPECT_EQ(component.isNameVisible(), s.shown);
        EXPECT_EQ(header->isVisible(), s.shown);
    }
}

TEST_F(ParamComponentTest, OneSidedModifierPairsKeepTheirLabels)
{
    // A pair with one side missing still takes a row of its own. The tops are 0, 20 and 50, and
    // the last pair starts below the label of the third. If labels and views were stacked
    // separately, they would drift apart from the second pair on.
    registerModifiers([] {
        std::vector<qn::ModifierViewPair> pairs;
        pairs.push_back(pair(true, true, 20));
        pairs.push_back(pair(false, true, 30));
        pairs.push_back(pair(true, false, 16));
        pairs.push_back(pair(true, true, 25));
        return pairs;
    });
    component.setParam(makeRange("Level", ""));
    const auto& m = component.getModifiers();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].left->getY(), m[0].right->getY());
    // Without a label the view still starts at 87, so it stays in line with the views above and
    // below.
    EXPECT_EQ(m[1].right->getBounds(), juce::Rectangle<int>(87, 20, 213, 30));
    // No view gives this row a height, so the test reads the label's own and does not fix a number
    // for it.
    EXPECT_EQ(m[2].left->getBounds(), juce::Rectangle<int>(0, 50, 87, m[2].left->getHeight()));
    EXPECT_EQ(m[3].left->getY(), m[3].right->getY());
    EXPECT_EQ(m[3].right->getY(), 50 + m[2].left->getHeight());
}

TEST_F(ParamComponentTest, ModifierViewsByKindAndStyle)
{
    registerRows(threeRows);
    registerModifiers(oneModifier);
    const auto colour = [] { return std::make_shared<zk::ParamColor>("Tint", zk::Color()); };
    // In these cases the range shows modifiers unless its animation visibility is 2, while the
    // colour shows them with control type 3 but not with 0 or with the property missing. The
    // optionals keep "unset" apart from 0.
    const struct
    {
        const char* name;
        std::function<std::shared_ptr<zk::ParamBase>()> make;
        zk::optional<int> controlType;
        zk::optional<int> animationVisibility;
        bool modifiers;
    } cases[] = {
        { "range", [] { return makeRange("Level", ""); }, {}, {}, true },
        { "colour, control type unset", colour, {}, {}, false },
        { "colour, control type 0", colour, 0, {}, false },
        { "colour, control type 3", colour, 3, {}, true },
        { "range, animation visibility 0", [] { return makeRange("Level", ""); }, {}, 0, true },
        { "range, animation visibility 2", [] { return makeRange("Level", ""); }, {}, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh component, placed under the parent so that it finds the
        // factories. The style is written before setParam, so the first build already sees it.
        qn::ParamComponent tested;
        parent.addChildComponent(tested);
        if (c.controlType)
            tested.style[style::control_type::id] = *c.controlType;
        if (c.animationVisibility)
            tested.style[zk::ParamView::animation_visibility::id] = *c.animationVisibility;
        auto param = c.make();
        tested.setParam(param);
        EXPECT_EQ(tested.showsModifiers(), c.modifiers);
        EXPECT_EQ(tested.getModifiers().size(), c.modifiers ? 1u : 0u);

        // An animation chain change rebuilds everything (so does the parameter's appearance change
        // that follows it, a little later), a new phase source the rows, only where modifiers
        // show. A delegate attached after the component's hears each update after it.
        int heard = 0;
        zk::Delegate<zk::AnimationUpdate> after([&](zk::AnimationUpdate) { ++heard; }, zk::TTM_MESSAGE);
        param->getAnimator().updateSignal.attachDelegate(&after);
        // The counters run on through all cases, so each check compares with the value just before
        // the signal.
        int rowsBefore = rowBuilds, modifiersBefore = modifierBuilds;
        param->getAnimator().updateSignal(zk::AnimationUpdate::AnimationChainChanged);
        // The delegate hears the update after the component does, so a count of 1 means that the
        // component has had it. The flush then lets follow-up messages finish before the builds
        // are compared.
        ASSERT_TRUE(runLoopUntil([&] { return heard == 1; }));
        ASSERT_TRUE(qntest::flushMessages());
        // Where modifiers show, one rebuild or more passes, since a single chain change may cause
        // two. Where they do not, the count must not move at all.
        EXPECT_EQ(rowBuilds > rowsBefore, c.modifiers);
        EXPECT_EQ(modifierBuilds > modifiersBefore, c.modifiers);
        EXPECT_EQ(tested.getModifiers().size(), c.modifiers ? 1u : 0u);

        rowsBefore = rowBuilds;
        modifiersBefore = modifierBuilds;
        param->getAnimator().updateSignal(zk::AnimationUpdate::PhaseSourceChanged);
        ASSERT_TRUE(runLoopUntil([&] { return heard == 2; }));
        ASSERT_TRUE(qntest::flushMessages());
        EXPECT_EQ(rowBuilds > rowsBefore, c.modifiers);
        // For a new phase source the modifier builds are checked just where no modifiers show;
        // elsewhere the test leaves open whether they are rebuilt.
        if (!c.modifiers)
        {
            EXPECT_EQ(modifierBuilds, modifiersBefore);
        }
        parent.removeChildComponent(&tested);
    }
}

TEST_F(ParamComponentTest, JustificationAndGridSteps)
{
    registerRows(threeRows);
    registerModifiers(oneModifier);
    auto param = makeRange("Level", "");
    component.setParam(param);
    auto* header = component.getHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->getLabel().getJustificationType(), juce::Justification::centredRight);
    // With the property unset the text is right-aligned, the same as for 1. Going to 0 first makes
    // the later change to 1 visible. The checks run without the message loop, so the header has to
    // follow at once.
    component.style["textjustification"] = 0;
    EXPECT_EQ(header->getLabel().getJustificationType(), juce::Justification::centredLeft);
    component.style["textjustification"] = 1;
    EXPECT_EQ(header->getLabel().getJustificationType(), juce::Justification::centredRight);

    // The duration of a timeline: its value in beats only.
    const auto steps = [&] {
        // The view is fetched anew on each call, because a chain change rebuilds the modifier
        // views and a kept pointer would dangle. A missing property reads as -1, which matches
        // none of the expected values, as these are 0 or more.
        const auto* view = dynamic_cast<qn::StyleTarget*>(component.getModifiers().at(0).right.get());
        return qn::readStyle<double>(*view, "gridstepcount").value_or(-1.0);
    };
    param->getAnimator().updatePhaseSource("PhaseSourceTimeline", nullptr, 0.0, false, false);
    auto duration = param->getAnimator().getDurationParam();
    ASSERT_NE(duration, nullptr) << "no timeline";
    // The timeline sets a value of its own for each unit.
    for (int unit : { 2, 0, 1, 2 })
    {
        SCOPED_TRACE(unit);
        duration->getDurationType()->setValue(unit, zk::ValueChangeInfo());
        // The update reaches the component through the message loop, which is why the result is
        // awaited below and not read at once.
        param->getAnimator().updateSignal(zk::AnimationUpdate::AnimationChainChanged);
        const double expected = unit == 2 ? duration->getValue() : 0.0;
        // For unit 2 the duration must be above 0, or it could not be told from the 0 expected for
        // the other units.
        EXPECT_TRUE(unit != 2 || expected > 0.0);
        EXPECT_TRUE(runLoopUntil([&] { return steps() == expected; })) << steps() << " " << duration->getValue();
    }
}

} // namespace

namespace {

// Rows take over the component's sheet: what it holds when they come, what changes later and
// what it gains later through a parameter view; never the properties each view keeps itself.
TEST_F(ParamComponentTest, RowsFollowTheComponentsStyleSheet)
{
    const std::string text = style::text_color::id;
    const std::string primary = style::primary_color::id;
    const std::string desiredKey = style::desired_size::id;
    const zk::Color red{ 1.0f, 0.0f, 0.0f, 1.0f }, green{ 0.0f, 1.0f, 0.0f, 1.0f }, blue{ 0.0f, 0.0f, 1.0f, 1.0f };
    // Uses find and not the index operator, which could add the property to the row's sheet just
    // by asking. An empty result equals no colour, so a missing property fails the comparison.
    const auto colourOf = [](const qn::View& v, const std::string& key) -> zk::optional<zk::Color> {
        const auto it = v.style.find(key);
        if (it == v.style.end())
            return {};
        return zk::fromStyleValue<zk::Color>(it->second.getValue());
    };
    registerRows(threeRows);
    // Set before setParam, so the sheet already holds the colour when the rows are made.
    component.style[text] = red;
    component.setParam(makeRange("Level", ""));
    ASSERT_EQ(component.getRows().size(), 3u);
    auto* header = component.getHeader();
    ASSERT_NE(header, nullptr);
    auto* control = dynamic_cast<qn::View*>(component.getRows()[2].control.get());
    ASSERT_NE(control, nullptr);
    // These are plain pointers to views that the component's rows own, so the test relies on the
    // changes below leaving those rows in place.
    std::vector<qn::View*> rowViews{ header, control };

    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::string key;
        zk::Color expected;
    };
    // The cases run in order on the same rows. The first two cover a property present from the
    // start, the last two one that the rows could not have taken over when they were made.
    // Changing each a second time tells a lasting link from a single copy.
    const Case cases[] = {
        { "a property held before the rows came", [] {}, text, red },
        { "the same property changed afterwards", [&] { component.style[text] = green; }, text, green },
        { "a property the sheet gains through a parameter view",
          [&] {
              zk::ParamView view;
              view[primary] = blue;
              component.setParamView(view);
          },
          primary, blue },
        { "that one changed again", [&] { component.style[primary] = red; }, primary, red },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change();
        for (qn::View* row : rowViews)
            EXPECT_TRUE(runLoopUntil([&] { return colourOf(*row, c.key) == c.expected; })) << row->getName();
    }

    // A row's own value stays; the component's size is not the rows'.
    const style::ViewSize controlSize = control->style.get<style::desired_size>().value_or(style::ViewSize{ -1, -1 });
    // This is the size threeRows gave the third control, while the component's own desired size
    // has to cover all three rows.
    EXPECT_EQ(controlSize, (style::ViewSize{ 120, 20 }));
    control->style[text] = blue;
    component.style[text] = red;
    // The header was green until now, so its turning red proves that the new value has been passed
    // on. After the flush, a late overwrite of the control's blue would show as well.
    ASSERT_TRUE(runLoopUntil([&] { return colourOf(*header, text) == red; }));
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(colourOf(*control, text), blue) << "the row set its own";
    component.passStyleOnToChildren();
    EXPECT_EQ(colourOf(*control, text), blue) << "passing on again keeps it";
    // Equal sizes alone could be chance; this checks that the row's desired size is not linked to
    // the component's at all.
    EXPECT_FALSE(control->style[desiredKey].isFollowing());
    EXPECT_EQ(control->style.get<style::desired_size>(), controlSize);
}

} // namespace
