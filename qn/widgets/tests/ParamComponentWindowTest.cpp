// The generic parameter component's actions on the screen, through XTest: right clicks reset
// its parameter, a drag onto a parameter widget base lights the target's overlay and links the
// two through the link strategy, and the header's menu button opens the popup factory's menu in
// a user-state bracket. The screenshot taken while the target shows its highlight is kept as
// test-output/widgets/param-drop.png.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/InputRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamBaseComponent.h"
#include "qn/widgets/QNParamComponent.h"
#include "qn/widgets/QNParamHighLightComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::InputRecorder;
using qntest::runLoopUntil;

const juce::Colour backdropColour(0xff202020);
// The screenshot test compares whole ARGB values exactly against this, so it must stay opaque and
// differ from the backdrop's grey.
const juce::Colour overlayColour(0xff5ad9ec);
// X11 button numbers, as the XTest input takes them; 2 would be the middle button.
constexpr int leftButton = 1, rightButton = 3;

// JUCE looks for the drag container among the parents of the component being dragged, so the
// source must sit inside this one for a drag to start.
struct DragBackdrop : juce::Component, juce::DragAndDropContainer
{
    void paint(juce::Graphics& g) override { g.fillAll(backdropColour); }
};

struct Block : qn::View
{
    Block() : qn::View("block")
    {
        desiredSize = style::ViewSize{ 120, 24 };
        setSize(120, 24);
    }
};

class ParamComponentWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a usable XTest connection the test is skipped, not failed. GoogleTest still runs
        // TearDown after a skip or a failed ASSERT here, so TearDown has to cope with members that
        // were not yet made.
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        ASSERT_TRUE(engine.isSetUp());
        ASSERT_TRUE(inputs.isReady());
        // Parks the pointer outside the window, which spans 100 to 600 across and 100 to 400 down,
        // so no test starts with the mouse over a component.
        input->moveTo({ 1400, 880 });
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 500, 300));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        backdrop.setBounds(window->content().getLocalBounds());
        window->content().addAndMakeVisible(backdrop);

        // Set before the source gets its parameter, so that the row factory is in place when
        // setParam runs. It ignores its arguments: whatever the parameter, the result is one row
        // with a real header and a plain block as control.
        ui_strategy::setStrategy<qn::ParamViewFactory>(backdrop, [](std::shared_ptr<zk::ParamBase>, bool,
                                                                    zk::optional<zk::ParamView>) {
            std::vector<qn::ParamControlRow> rows(1);
            rows[0].header = std::make_unique<qn::PropertyHeader>("name", "Name");
            rows[0].control = std::make_unique<Block>();
            return rows;
        });
        source = std::make_unique<qn::ParamComponent>();
        backdrop.addAndMakeVisible(*source);
        source->setParam(dragged);
        // Below its row, a strip of its own that takes the clicks.
        source->setBounds(10, 10, 300, 40);
        // The true also passes on events of nested children, so a click on the header raises the
        // same counters as one on the strip. click and dragToTarget wait on these counters.
        source->addMouseListener(&sourceEvents, true);
        target.setBounds(10, 150, 256, 24);
        target.setParam(own);
        backdrop.addAndMakeVisible(target);
        ASSERT_TRUE(qntest::repaintAndWait(backdrop));
        ASSERT_NE(source->getHeader(), nullptr);
    }

    void TearDown() override
    {
        // Menus are closed and their pending messages delivered while the source still exists;
        // after that it can be deleted without callbacks outstanding.
        juce::PopupMenu::dismissAllActiveMenus();
        qntest::flushMessages();
        // The menu test deletes the source itself, and a skipped SetUp never makes it. The
        // listener must come off first because sourceEvents, declared last, is destroyed before
        // the other members.
        if (source)
            source->removeMouseListener(&sourceEvents);
        source.reset();
        window.reset();
        input.reset();
    }

    // The point is local to c, but the release is counted on the source, so c must be the source
    // or one of its children.
    void click(juce::Component& c, juce::Point<int> local, int button)
    {
        // Read before any input is sent: the counter keeps growing over the whole test, and a
        // release from an earlier click must not satisfy the wait.
        const int ups = sourceEvents.ups;
        input->moveTo(c.localPointToGlobal(local));
        input->button(button, true);
        input->button(button, false);
        ASSERT_TRUE(runLoopUntil([&] { return sourceEvents.ups > ups; })) << "the click never arrived";
    }

    // Presses on the source's own strip, moves in steps of 8 px to the target's centre (each
    // step heard as a drag), then, once checked, releases.
    void dragToTarget(const std::function<void()>& whileOver)
    {
        const auto from = source->localPointToGlobal(juce::Point<int>(150, 32));
        const auto to = target.getScreenBounds().getCentre();
        input->moveTo(from);
        const int downs = sourceEvents.downs;
        input->button(leftButton, true);
        ASSERT_TRUE(runLoopUntil([&] { return sourceEvents.downs > downs; }));
        // The longer axis sets the count. From the strip to the target's centre is 22 px left and
        // 120 px down, giving 120 / 8 + 1 = 16 steps of about 7.5 px. A step must move the pointer
        // by at least one pixel, or no drag event would come and the wait below would fail.
        const int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)) / 8 + 1;
        for (int i = 1; i <= steps; ++i)
        {
            const int drags = sourceEvents.drags;
            input->moveTo(from + (to - from) * i / steps);
            ASSERT_TRUE(runLoopUntil([&] { return sourceEvents.drags > drags; })) << "step " << i;
        }
        // Runs with the button still held over the target. A failed ASSERT inside the callback
        // leaves just the callback, so the button is released all the same.
        whileOver();
        input->button(leftButton, false);
        ASSERT_TRUE(runLoopUntil([&] { return !backdrop.isDragAndDropActive(); }));
        ASSERT_TRUE(qntest::flushMessages());
    }

    // Declared before the recorder, which is built on the engine's root; the reverse order of
    // destruction then removes the recorder first.
    qntest::EngineRoot engine{ 0x04 | 0x20, true };
    InputRecorder inputs{ *engine.get() };
    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    DragBackdrop backdrop;
    std::shared_ptr<zk::ParamRange> dragged = std::make_shared<zk::ParamRange>("Dragged", 0.5, zk::ValueRange<double>(0, 1));
    std::shared_ptr<zk::ParamRange> own = std::make_shared<zk::ParamRange>("Own", 0.5, zk::ValueRange<double>(0, 1));
    std::unique_ptr<qn::ParamComponent> source;
    qn::ParamBaseComponent target;
    qntest::MouseEventCounter sourceEvents;
};

TEST_F(ParamComponentWindowTest, RightClicksReset)
{
    const struct
    {
        const char* name;
        juce::Point<int> at;
        int button;
        std::vector<std::string> sent;
    } clicks[] = {
        { "right on its own strip", { 150, 32 }, rightButton, { "reset 1" } },
        { "right on the header", { 60, 10 }, rightButton, { "reset 1" } },
        { "left on its own strip", { 150, 32 }, leftButton, {} },
        { "left on the header", { 60, 10 }, leftButton, {} },
    };
    for (const auto& c : clicks)
    {
        SCOPED_TRACE(c.name);
        click(*source, c.at, c.button);
        // Draining after each click leaves the recorder empty, so a row sees its own inputs and
        // nothing from the row before.
        const auto heard = inputs.drain();
        EXPECT_EQ(InputRecorder::kinds(heard), c.sent);
        for (const auto& h : heard)
            EXPECT_EQ(h.source, zk::ChangeSource::GUIRightMouse);
    }
}

TEST_F(ParamComponentWindowTest, DragOntoAParameterWidget)
{
    std::vector<std::pair<std::shared_ptr<zk::ParamBase>, std::shared_ptr<zk::ParamBase>>> links;
    ui_strategy::setStrategy<qn::ParamDashboardLinkStrategy>(
        backdrop, [&](std::shared_ptr<zk::ParamBase> a, std::shared_ptr<zk::ParamBase> b) {
            links.emplace_back(a, b);
            return true;
        });

    // Refused until the target accepts: no highlight, no link.
    bool started = false;
    dragToTarget([&] {
        // Noted here and checked afterwards: without a running drag, the missing highlight and
        // link would say nothing about the target's refusal.
        started = backdrop.isDragAndDropActive();
        EXPECT_FALSE(target.getHighlightComponent().isHighlighted());
    });
    EXPECT_TRUE(started) << "no drag started";
    EXPECT_TRUE(links.empty());

    // Accepted: the overlay's frame shows on the screen, the drop links dragged to own.
    target.setAcceptsParamDrops(true);
    dragToTarget([&] {
        ASSERT_TRUE(runLoopUntil([&] { return target.getHighlightComponent().isHighlighted(); }));
        const auto area = target.getScreenBounds();
        // Samples the top and bottom edges every 10 px, 24 columns for a width of 256, and the
        // middle of the left and right edges. Corners are left out. getRight and getBottom lie one
        // past the last pixel, hence the - 1.
        const auto framed = [&](const juce::Image& shot) {
            for (int x = area.getX() + 10; x < area.getRight() - 10; x += 10)
                if (shot.getPixelAt(x, area.getY()) != overlayColour || shot.getPixelAt(x, area.getBottom() - 1) != overlayColour)
                    return false;
            return shot.getPixelAt(area.getX(), area.getCentreY()) == overlayColour &&
                   shot.getPixelAt(area.getRight() - 1, area.getCentreY()) == overlayColour;
        };
        const auto shot = qntest::takeScreenshotWhen("widgets", "param-drop", framed);
        ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
        EXPECT_TRUE(framed(shot)) << "no 0xff5ad9ec frame around the target";
    });
    EXPECT_FALSE(target.getHighlightComponent().isHighlighted());
    ASSERT_EQ(links.size(), 1u);
    // Pointer identity is compared, and the order matters: the dragged parameter comes first, the
    // target's own second.
    EXPECT_EQ(links[0].first, std::static_pointer_cast<zk::ParamBase>(dragged));
    EXPECT_EQ(links[0].second, std::static_pointer_cast<zk::ParamBase>(own));

    // "draggable" false, or a parameter whose animation is disabled, starts no drag.
    const struct
    {
        const char* name;
        // Each row undoes its change, so the next one is blocked by its own cause alone.
        std::function<void()> set, undo;
    } blocked[] = {
        { "not draggable", [&] { source->style[style::draggable::id] = false; },
          [&] { source->style[style::draggable::id] = true; } },
        { "animation disabled", [&] { dragged->enableAnimation(false); }, [&] { dragged->enableAnimation(true); } },
    };
    for (const auto& b : blocked)
    {
        SCOPED_TRACE(b.name);
        b.set();
        // The target still accepts drops here, so a missing drag is down to the source. The mouse
        // drag events that dragToTarget waits for arrive even when no drag and drop begins.
        dragToTarget([&] { EXPECT_FALSE(backdrop.isDragAndDropActive()); });
        b.undo();
    }
    EXPECT_EQ(links.size(), 1u);
}

TEST_F(ParamComponentWindowTest, TheMenuInAUserStateBracket)
{
    auto* header = source->getHeader();
    const juce::Point<int> button(5, 5);
    // An open JUCE popup menu is a modal component, so a count above zero means that it shows.
    const auto menuShowing = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };

    // Without a popup factory the button does nothing.
    click(*header, button, leftButton);
    // The menu opens asynchronously; pending messages must run before its absence proves anything.
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_FALSE(menuShowing());
    EXPECT_TRUE(inputs.drain().empty());

    int made = 0;
    ui_strategy::setStrategy<qn::ParamPopupFactory>(backdrop, [&](std::shared_ptr<zk::ParamBase> p) {
        ++made;
        EXPECT_EQ(p, std::static_pointer_cast<zk::ParamBase>(dragged));
        juce::PopupMenu menu;
        // JUCE shows no window for a menu without items, so one is needed even though nothing is
        // chosen.
        menu.addItem(1, "Item");
        return menu;
    });
    click(*header, button, leftButton);
    ASSERT_TRUE(runLoopUntil(menuShowing)) << "no menu";
    EXPECT_EQ(made, 1);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(runLoopUntil([&] { return !menuShowing(); }));
    // The completion callback comes as a message of its own.
    ASSERT_TRUE(qntest::flushMessages());
    auto heard = inputs.drain();
    // Dismissing the menu without a choice must still close the bracket, after the opening entry.
    EXPECT_EQ(InputRecorder::kinds(heard), (std::vector<std::string>{ "user state 7", "end" }));
    for (const auto& h : heard)
    {
        EXPECT_EQ(h.source, zk::ChangeSource::GUI);
        EXPECT_EQ(h.group, zk::MessageGroup::Single);
    }

    // A component deleted while its menu is open sends no end.
    click(*header, button, leftButton);
    ASSERT_TRUE(runLoopUntil(menuShowing)) << "no menu";
    // The listener had to stay until here because click waits on it. TearDown skips the removal
    // once source is null, and header dangles after the reset.
    source->removeMouseListener(&sourceEvents);
    source.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(runLoopUntil([&] { return !menuShowing(); }));
    ASSERT_TRUE(qntest::flushMessages());
    // The earlier drain took the first bracket, so this list holds just the second opening.
    EXPECT_EQ(InputRecorder::kinds(inputs.drain()), std::vector<std::string>{ "user state 7" });
}

} // namespace
