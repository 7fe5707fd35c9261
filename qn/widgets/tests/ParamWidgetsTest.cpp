// Parameters made for widgets bound by path, the look-up of a widget's parameter, the icon
// glyphs, the click record and the parameter highlight; no display needed.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "animation/ZKTime.h"
#include "tarnel/coreext/ZKParamState.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamPixels.h"
#include "qn/widgets/QNFontButton.h"
#include "qn/widgets/QNParamButton.h"
#include "qn/widgets/QNParamChoiceComboboxComponent.h"
#include "qn/widgets/QNParamColorSliderComponent.h"
#include "qn/widgets/QNParamHighLightComponent.h"
#include "qn/widgets/QNParamPixelsComponent.h"
#include "qn/widgets/QNParamRotaryComponent.h"
#include "qn/widgets/QNParamValueEditorComponent.h"
#include "qn/widgets/QNMouseClickInfo.h"
#include "qn/widgets/QNParamWidgets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using qntest::runLoopUntil;

// A holder for a widget that is not one itself.
struct Holder : qn::ParamContainer
{
    // The base gets only the widget's address, so declare the widget before its holder; locals die
    // in reverse order and the holder then goes first.
    explicit Holder(juce::Component& widget) { setComponent(&widget); }
    // Lets go of whatever is still bound when a failed ASSERT leaves the test body early.
    ~Holder() override { releaseParam(false); }
};

class ParamWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<qntest::EngineRoot>(0x04, true);
        // A fatal failure here keeps the test body from running, but TearDown still runs, possibly
        // with collection still null.
        ASSERT_TRUE(engine->isSetUp());
        collection = engine->get()->getParamCollection();
        ASSERT_NE(collection, nullptr);
    }
    void TearDown() override
    {
        // The editor is a single shared instance that would otherwise live on into the next test,
        // so it is deleted here, while the engine still exists.
        qn::ParamValueEditorComponent::deleteInstance();
        engine.reset();
    }

    std::unique_ptr<qntest::EngineRoot> engine;
    // Borrowed from the engine and fetched anew for each test; use it only between SetUp and
    // TearDown.
    zk::ParamCollection* collection = nullptr;
};

TEST_F(ParamWidgetsTest, ParametersMadeForWidgets)
{
    qn::ParamRotaryComponent rotary;
    qn::ParamColorSliderComponent colourSlider("colour", 0);
    qn::ParamHighLightComponent highlight;
    qn::ParamStringLabelComponent label("label", "x");
    qn::ParamChoiceComboboxComponent choiceBox("choices");
    qn::ParamButton<qn::FontButton> eventButton("event");
    qn::ParamStateButtonComponent_t<juce::TextButton> stateButton("state");
    qn::ParamPixelsComponent imageView;
    juce::Slider rangeSlider; // no listed kind
    // The rotary and the plain slider are bound from outside through a Holder; the other widgets
    // are param containers themselves and go into the table directly.
    Holder forRotary(rotary), forRange(rangeSlider);

    const struct
    {
        const char* name;
        qn::ParamContainer* holder;
        const char* path;
        // The expected name is the path with its slashes taken out: "/layer/clip/opacity" gives
        // "layerclipopacity", and "opacity" stays as it is.
        const char* paramName;
        // Each check casts the pointer rather than the reference, so a parameter of the wrong kind
        // gives null and fails the expectation instead of throwing.
        std::function<bool(zk::ParamBase&)> isKind;
    } cases[] = {
        { "rotary", &forRotary, "/layer/clip/opacity", "layerclipopacity",
          [](zk::ParamBase& p) {
              auto* r = dynamic_cast<zk::ParamRange*>(&p);
              // Comparing doubles exactly is fine here, since 0.0 and 1.0 are exact values, not
              // computed ones.
              return r && r->getValue() == 0.0 && r->getMinMaxRange().min == 0.0 && r->getMinMaxRange().max == 1.0;
          } },
        { "no slash", &forRotary, "opacity", "opacity", [](zk::ParamBase& p) { return dynamic_cast<zk::ParamRange*>(&p) != nullptr; } },
        { "colour slider", &colourSlider, "/c/red", "cred", [](zk::ParamBase& p) { return dynamic_cast<zk::ParamRange*>(&p) != nullptr; } },
        { "highlight", &highlight, "/h/on", "hon",
          [](zk::ParamBase& p) {
              auto* b = dynamic_cast<zk::Param<bool>*>(&p);
              return b && !b->getValue();
          } },
        { "string label", &label, "/l/text", "ltext",
          [](zk::ParamBase& p) {
              auto* t = dynamic_cast<zk::Param<std::string>*>(&p);
              return t && t->getValue().empty();
          } },
        { "event button", &eventButton, "/b/go", "bgo",
          [](zk::ParamBase& p) { return dynamic_cast<zk::ParamEvent*>(&p) != nullptr; } },
        { "state button", &stateButton, "/b/on", "bon",
          [](zk::ParamBase& p) {
              auto* b = dynamic_cast<zk::Param<bool>*>(&p);
              // The second cast keeps an event parameter from passing as the state button's plain
              // flag.
              return b && dynamic_cast<zk::ParamEvent*>(&p) == nullptr && !b->getValue();
          } },
        { "image view", &imageView, "/i/picture", "ipicture",
          [](zk::ParamBase& p) {
              auto* pixels = dynamic_cast<zk::ParamPixels*>(&p);
              return pixels && pixels->getValue() == nullptr;
          } },
        { "choice box", &choiceBox, "/c/mode", "cmode",
          [](zk::ParamBase& p) {
              auto* choice = dynamic_cast<zk::ParamChoice<int>*>(&p);
              // A freshly made choice has no entries yet and still reports index 0, so the value
              // alone doesn't prove that an entry exists.
              return choice && choice->getNumChoices() == 0 && choice->getValue() == 0;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Counted again in each round, so the check below is about one added parameter, whatever
        // earlier rounds left behind.
        const size_t before = collection->getNumParams();
        ASSERT_TRUE(c.holder->setParamByPath(c.path, true));
        // This copy shares ownership, so the parameter is still there to be looked up in the
        // collection after the holder has released it.
        const auto param = c.holder->getParam();
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->getName(), c.paramName);
        EXPECT_EQ(param->getPath(), c.path);
        EXPECT_TRUE(c.isKind(*param));
        EXPECT_TRUE(collection->containsParam(param));
        EXPECT_EQ(collection->getNumParams(), before + 1);
        // Released, the made parameter leaves the collection.
        c.holder->releaseParam(true);
        EXPECT_FALSE(collection->containsParam(param));
    }

    // An unlisted widget gets none, and the collection stays as it was.
    const size_t before = collection->getNumParams();
    // The creation flag is on, so the refusal comes from the kind of widget and not from a missing
    // permission to create.
    EXPECT_FALSE(forRange.setParamByPath("/r/range", true));
    EXPECT_EQ(forRange.getParam(), nullptr);
    EXPECT_EQ(collection->getNumParams(), before);
    // Asked directly as well, without the binding step, to show that it is the making of the
    // parameter that yields nothing.
    EXPECT_EQ(forRange.createParamForComponent("/r/range"), nullptr);
    // Without creation a missing path binds nothing; an existing one is bound, and like every
    // parameter bound by path it leaves the collection when the holder lets it go.
    EXPECT_FALSE(forRotary.setParamByPath("/missing", false));
    auto existing = std::make_shared<zk::ParamRange>("existing", 0.5, zk::ValueRange<double>(0.0, 1.0));
    existing->setPath("/existing", false);
    collection->addParam(existing, true);
    // Creation is allowed here too, yet the next line expects the very same object: an existing
    // path wins over making a new parameter.
    ASSERT_TRUE(forRotary.setParamByPath("/existing", true));
    EXPECT_EQ(forRotary.getParam(), existing);
    forRotary.releaseParam(true);
    EXPECT_FALSE(collection->containsParam(existing));
}

// The value editor it looks into shows as a window of its own.
TEST(ParamWidgetsWindowTest, ParamOfComponent)
{
    const auto input = qntest::XTestInput::open();
    if (!input)
        GTEST_SKIP() << qntest::XTestInput::error();
    qntest::ignoreXErrors();
    // Both parameters have the same value and range; the expectations compare pointers, so only
    // identity tells outer from inner.
    auto outer = std::make_shared<zk::ParamRange>("outer", 0.5, zk::ValueRange<double>(0.0, 1.0));
    auto inner = std::make_shared<zk::ParamRange>("inner", 0.5, zk::ValueRange<double>(0.0, 1.0));
    qn::ParamRotaryComponent rotary; // a base component holding its slider, a holder
    rotary.setParam(outer);
    // Three components that hold no parameter of their own. Two are put at different depths of the
    // rotary, while lone never gets a parent and so has nowhere to walk up to.
    juce::Component plainInBase, plainInSlider, lone;
    rotary.addChildComponent(plainInBase);
    rotary.getSlider().addChildComponent(plainInSlider);

    EXPECT_EQ(qn::getParamOfComponent(&plainInSlider), outer) << "the holder, walking up";
    EXPECT_EQ(qn::getParamOfComponent(&plainInBase), outer) << "the base component";
    EXPECT_EQ(qn::getParamOfComponent(&lone), nullptr);
    EXPECT_EQ(qn::getParamOfComponent(nullptr), nullptr);
    // A holder comes before a base component further up.
    rotary.getSlider().setParam(inner);
    EXPECT_EQ(qn::getParamOfComponent(&plainInSlider), inner);
    EXPECT_EQ(qn::getParamOfComponent(&plainInBase), outer);

    // Inside an editing value editor: its handler's parameter.
    auto* editor = qn::ParamValueEditorComponent::getInstance();
    juce::Component inEditor;
    editor->addChildComponent(inEditor);
    EXPECT_EQ(qn::getParamOfComponent(&inEditor), nullptr) << "not editing";
    // The slider has held inner since the step above, so the look-up through the editor must give
    // inner and not the rotary's outer.
    editor->showFor(&rotary.getSlider(), 2); // the slider is the handler
    EXPECT_EQ(qn::getParamOfComponent(&inEditor), inner);
    editor->close();
    // The parent doesn't own these stack components. They are taken out of the tree while both
    // sides exist, and the editor is deleted only after its child has left it.
    editor->removeChildComponent(&inEditor);
    rotary.removeChildComponent(&plainInBase);
    rotary.getSlider().removeChildComponent(&plainInSlider);
    qn::ParamValueEditorComponent::deleteInstance();
}

TEST_F(ParamWidgetsTest, IconGlyphs)
{
    // Letter case matters: "i" and "I" are two different glyphs at indices 1 and 2.
    const char* const large[] = { "h", "i", "I", "j", "k" };
    const char* const small[] = { "l", "m", "n" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(qn::iconGlyphForIndex(i), large[i]) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(qn::iconGlyphForSmallIndex(i), small[i]) << i;
    // One below the first index, one past the last of the five, and one far outside; each must
    // give an empty string rather than read past the table. The small set ends earlier, so 3 is
    // already outside there.
    for (int i : { -1, 5, 100 })
        EXPECT_TRUE(qn::iconGlyphForIndex(i).isEmpty()) << i;
    for (int i : { -1, 3 })
        EXPECT_TRUE(qn::iconGlyphForSmallIndex(i).isEmpty()) << i;
}

TEST_F(ParamWidgetsTest, MouseClickInfo)
{
    qn::MouseClickInfo info;
    const double a = zk::getTickCount();
    // Taken between two clock readings, so the result must lie between them: without a record
    // getTime reads the clock at the moment of the call.
    const double unrecorded = info.getTime();
    EXPECT_GE(unrecorded, a) << "now, when nothing was recorded";
    EXPECT_LE(unrecorded, zk::getTickCount());

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    juce::Component target;
    // Event time and mouse-down time are the same moment; it is a single click without a drag, and
    // only the modifiers and the time differ between cases.
    const auto eventWith = [&](juce::ModifierKeys mods, juce::Time at) {
        return juce::MouseEvent(source, {}, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, at, {}, at, 1, false);
    };
    using M = juce::ModifierKeys;
    const struct
    {
        const char* name;
        M mods;
        // Ctrl with the left button counts as a menu click just like the right button, whereas
        // shift leaves it an ordinary click.
        bool popup, shift;
    } cases[] = {
        { "left", M(M::leftButtonModifier), false, false },
        { "ctrl and left", M(M::leftButtonModifier | M::ctrlModifier), true, false },
        { "right", M(M::rightButtonModifier), true, false },
        { "shift and left", M(M::leftButtonModifier | M::shiftModifier), false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An event handled half a second after it happened keeps its own time.
        const auto at = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds(500);
        // The event carries wall-clock time while getTime answers in tick counts, so update has to
        // carry the event's age over: at tick 10000 an event 500 ms old must read about 9500. The
        // 50 ms tolerance covers the delay between the two clock readings.
        const double now = zk::getTickCount();
        info.update(eventWith(c.mods, at));
        EXPECT_NEAR(info.getTime(), now - 500.0, 50.0);
        EXPECT_EQ(info.isPopupMenu(), c.popup);
        EXPECT_EQ(info.isShiftDown(), c.shift);
        EXPECT_EQ(info.getModifiers().getRawFlags(), c.mods.getRawFlags());
    }
    info.resetTime();
    // The last record lies half a second back, normally before a: with a at 1000 and the event
    // handled at 1010 it reads 510. Reaching a again shows that the record is gone and the clock
    // is read once more.
    EXPECT_GE(info.getTime(), a + 0.0);
}

TEST_F(ParamWidgetsTest, ParamHighlight)
{
    qn::ParamHighLightComponent highlight;
    auto flag = std::make_shared<zk::Param<bool>>("flag", true);
    auto event = std::make_shared<zk::ParamEvent>("event");
    auto state = std::make_shared<zk::ParamState>("state", std::vector<std::string>{ "a", "b", "c" }, 2u);
    auto range = std::make_shared<zk::ParamRange>("range", 1.0, zk::ValueRange<double>(0.0, 1.0));

    // Binding takes over the current value at once, so no loop has to run before the check. Later
    // value changes arrive through the message loop and are waited for.
    highlight.setParam(flag);
    EXPECT_TRUE(highlight.isHighlighted());
    flag->setValue(false, zk::ValueChangeInfo());
    EXPECT_TRUE(runLoopUntil([&] { return !highlight.isHighlighted(); }));

    highlight.setParam(event);
    // The highlight is dark at this point, so seeing it lit proves that the event did it.
    event->setValue(true, zk::ValueChangeInfo());
    EXPECT_TRUE(runLoopUntil([&] { return highlight.isHighlighted(); }));

    // A state lights it only at the state index.
    highlight.setParam(state);
    EXPECT_FALSE(highlight.isHighlighted()) << "index 0, state 2";
    // Changing the index compares again at once: 2 now matches the state's value 2. The value 1
    // set next no longer matches, and the light goes out.
    highlight.setStateIndex(2);
    EXPECT_TRUE(highlight.isHighlighted());
    state->setValue(1u, zk::ValueChangeInfo());
    EXPECT_TRUE(runLoopUntil([&] { return !highlight.isHighlighted(); }));

    // Other kinds leave it as it is.
    highlight.setHighlighted(true);
    // Tried from both sides: lit by hand it survives the binding, and dark it survives a value
    // change.
    highlight.setParam(range);
    EXPECT_TRUE(highlight.isHighlighted());
    highlight.setHighlighted(false);
    range->setValue(0.0, zk::ValueChangeInfo());
    // A change that must not happen can't be waited for, so the pending messages are delivered
    // first and the result is checked afterwards.
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_FALSE(highlight.isHighlighted());
    // The parameters were declared after highlight and leave scope before it, so the binding is
    // ended first.
    highlight.releaseParam(false);
}

} // namespace
