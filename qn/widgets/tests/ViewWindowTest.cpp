// The base view's mouse state and published actions from events entering through the window's
// peer, as the platform hands them to JUCE; and the flexible list on the screen.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::runLoopUntil;
using Source = juce::MouseInputSource::InputSourceType;

const juce::ModifierKeys noButtons;
const juce::ModifierKeys leftButton(juce::ModifierKeys::leftButtonModifier);

// Positions within the peer (the window's content is the peer's component).
const juce::Point<float> inside(100.0f, 100.0f);
const juce::Point<float> insideToo(120.0f, 110.0f);
const juce::Point<float> outside(350.0f, 250.0f);

class ViewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        // The real pointer stays away from the window: only the test's events reach it.
        input->moveTo({ 1900, 1070 });
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 400, 300));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        peer = window->content().getPeer();
        ASSERT_NE(peer, nullptr);
        time = juce::Time::currentTimeMillis();
        // JUCE makes a mouse or pen source on its first event and drops that event: both exist from here.
        send(Source::mouse, outside, noButtons);
        send(Source::pen, outside, noButtons);
    }

    void TearDown() override
    {
        if (peer != nullptr)
        {
            // No source stays pressed or over a view for the next test.
            send(Source::mouse, outside, noButtons);
            send(Source::pen, outside, noButtons);
        }
        views.clear();
        window.reset();
        input.reset();
    }

    qn::View& addView()
    {
        views.push_back(std::make_unique<qn::View>());
        auto& view = *views.back();
        view.setBounds(50, 50, 200, 100);
        window->content().addAndMakeVisible(view);
        return view;
    }

    // JUCE handles a peer event synchronously; each event is 300 ms after the last unless asked.
    void send(Source source, juce::Point<float> position, juce::ModifierKeys mods, int gapMs = 300)
    {
        time += gapMs;
        peer->handleMouseEvent(source, position, mods, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    std::vector<std::unique_ptr<qn::View>> views;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = 0;
};

long long stateOf(const qn::View& view)
{
    const auto it = view.style.find(style::mouse_state::id);
    if (it == view.style.end())
        return -1;
    return zk::fromStyleValue<long long>(it->second.getValue()).value_or(-2);
}

// Every value assigned to "Mouse State", and every published action with the state its
// subscriber read.
struct Recorder
{
    explicit Recorder(qn::View& v) : view(v)
    {
        observer.when(view.style[style::mouse_state::id].getSubject().valueChanged)
            .call([this](zk::StyleValue value) {
                states.push_back(zk::fromStyleValue<long long>(value).value_or(-2));
            });
        observer.when(view.mouseActions).call([this](const qn::MouseAction& action) {
            actions.push_back(action.type);
            statesSeen.push_back(stateOf(view));
        });
    }

    qn::View& view;
    std::vector<long long> states;
    std::vector<qn::MouseAction::Type> actions;
    std::vector<long long> statesSeen;
    zk::Observer<Recorder> observer{ this };
};

TEST_F(ViewWindowTest, MouseStateFromPeerEvents)
{
    using A = qn::MouseAction;
    struct Case
    {
        const char* name;
        bool suppressed;
        std::vector<long long> states;
    } cases[] = {
        // enter 1, down 0, a second pointer enters 0 and leaves 0 while the button is held, up
        // outside 2, leaving 2.
        { "pressed", false, { 1, 0, 0, 0, 2, 2 } },
        // down leaves the state; the second pointer's exit with the button held gives 2.
        { "pressed state suppressed", true, { 1, 1, 2, 2, 2 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& view = addView();
        view.setPressedStateSuppressed(c.suppressed);
        EXPECT_EQ(stateOf(view), -1); // none before the first event
        Recorder record(view);
        send(Source::mouse, inside, noButtons);
        send(Source::mouse, inside, leftButton);
        // A pen passes over the view while the mouse holds its button there.
        send(Source::pen, insideToo, noButtons);
        send(Source::pen, outside, noButtons);
        send(Source::mouse, outside, leftButton);
        send(Source::mouse, outside, noButtons);
        EXPECT_EQ(record.states, c.states);
        EXPECT_EQ(record.actions, (std::vector<A::Type>{ A::Enter, A::Down, A::Enter, A::Exit, A::Drag, A::Up, A::Exit }));
        // The state is set before the action is published.
        const std::vector<long long> seen = c.suppressed ? std::vector<long long>{ 1, 1, 1, 2, 2, 2, 2 }
                                                         : std::vector<long long>{ 1, 0, 0, 0, 0, 2, 2 };
        EXPECT_EQ(record.statesSeen, seen);
        views.clear();
    }
}

TEST_F(ViewWindowTest, PublishedActions)
{
    using A = qn::MouseAction;
    auto& view = addView();
    Recorder record(view);
    send(Source::mouse, inside, noButtons);
    send(Source::mouse, insideToo, noButtons); // a move
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f;
    peer->handleMouseWheel(Source::mouse, insideToo, time += 300, wheel);
    peer->handleMagnifyGesture(Source::mouse, insideToo, time += 300, 1.5f);
    // A double click: two quick presses in one place.
    send(Source::mouse, insideToo, leftButton);
    send(Source::mouse, insideToo, noButtons, 20);
    send(Source::mouse, insideToo, leftButton, 20);
    send(Source::mouse, insideToo, noButtons, 20);
    send(Source::mouse, outside, noButtons);
    EXPECT_EQ(record.actions, (std::vector<A::Type>{ A::Enter, A::Down, A::Up, A::Down, A::Up, A::DoubleClick, A::Exit }));
}

TEST_F(ViewWindowTest, SuppressingAPressedStateEndsItAtOnce)
{
    // JUCE asks the display where the mouse is when it decides whether it is over a component:
    // for "over" the real pointer goes there too, while no loop runs to deliver its motion.
    struct Case
    {
        const char* name;
        juce::Point<float> pointer; // where the held mouse is when the press is suppressed
        bool realPointerThere;
        long long expected;
    } cases[] = {
        { "pointer dragged away", outside, false, 2 },
        { "pointer over the view", insideToo, true, 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& view = addView();
        send(Source::mouse, inside, noButtons);
        send(Source::mouse, inside, leftButton);
        send(Source::mouse, c.pointer, leftButton);
        ASSERT_EQ(stateOf(view), 0);
        if (c.realPointerThere)
            input->moveTo(window->content().localPointToGlobal(c.pointer.toInt()));
        view.setPressedStateSuppressed(true);
        EXPECT_EQ(stateOf(view), c.expected);
        // Only a pressed state moves.
        view.setPressedStateSuppressed(false);
        EXPECT_EQ(stateOf(view), c.expected);
        input->moveTo({ 1900, 1070 });
        send(Source::mouse, c.pointer, noButtons);
        send(Source::mouse, outside, noButtons);
        views.clear();
    }
}

// A view filled with one colour that counts its paints.
struct SolidView : qn::View
{
    explicit SolidView(juce::Colour c) : colour(c) { setOpaque(true); }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(colour);
        ++paints;
    }
    juce::Colour colour;
    int paints = 0;
};

struct Background : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff808080)); }
};

TEST_F(ViewWindowTest, FlexListScreenshot)
{
    Background background;
    background.setBounds(window->content().getLocalBounds());
    window->content().addAndMakeVisible(background);
    qn::FlexList list;
    list.spacingY = 20;
    const juce::Colour colours[] = { juce::Colour(0xffff0000), juce::Colour(0xff00ff00), juce::Colour(0xff0000ff) };
    const style::ViewSize sizes[] = { { 100, 30 }, { 200, 40 }, { 150, 50 } };
    std::vector<std::shared_ptr<SolidView>> children;
    for (int i = 0; i < 3; ++i)
    {
        children.push_back(std::make_shared<SolidView>(colours[i]));
        children.back()->desiredSize = sizes[i];
        list.add(children.back(), i == 2);
    }
    const auto size = list.desiredSize.get().value();
    ASSERT_EQ(size, (style::ViewSize{ 200, 160 }));
    list.setBounds(40, 30, size.width, size.height);
    background.addAndMakeVisible(list);
    ASSERT_TRUE(runLoopUntil([&] {
        for (const auto& child : children)
            if (child->paints == 0)
                return false;
        return true;
    })) << "the children never painted";

    // The frame reaches the server after the paint; a shot taken too early is taken again.
    const auto origin = list.getScreenPosition();
    const struct
    {
        int row;
        juce::Colour expected;
    } rows[] = {
        { 0, colours[0] },   { 29, colours[0] },   { 30, juce::Colour(0xff808080) },
        { 49, juce::Colour(0xff808080) }, { 50, colours[1] }, { 89, colours[1] },
        { 90, juce::Colour(0xff808080) }, { 109, juce::Colour(0xff808080) }, { 110, colours[2] },
        { 159, colours[2] }, { 160, juce::Colour(0xff808080) },
    };
    const auto matches = [&](const juce::Image& shot) {
        for (const auto& r : rows)
            for (int x : { 0, 199 })
                if (shot.getPixelAt(origin.x + x, origin.y + r.row).getARGB() != r.expected.getARGB())
                    return false;
        return true;
    };
    juce::Image shot;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        ASSERT_TRUE(qntest::flushMessages());
        shot = qntest::takeScreenshot("widgets", "flexlist");
        ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
        if (matches(shot))
            break;
    }
    for (const auto& r : rows)
        for (int x : { 0, 199 })
            EXPECT_EQ(shot.getPixelAt(origin.x + x, origin.y + r.row).toString(), r.expected.toString())
                << "row " << r.row << ", x " << x;
    background.removeChildComponent(&list);
}

} // namespace
