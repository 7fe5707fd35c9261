// The parameter buttons: presses go out as input messages to the root's input controller (bit
// 0x20), whose listener captures them as applied; the buttons follow the parameters' notifications
// on the message thread. Presses are JUCE mouse events handed to the button (no pointer needed,
// but JUCE's mouse sources live on the desktop, which needs the display). The player's controls are
// kept as a screenshot.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/app/QNJuceAsyncUpdaterBridge.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"
#include "tarnel/player/TNVolumeSlider.h"
#include "qn/widgets/QNAsyncUpdatableImpl.h"
#include "qn/widgets/QNParamButtons.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "params/messaging/ZKInputController.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamTrigger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using qntest::runLoopUntil;
using zk::ChangeSource;
using zk::ParamInputMessage;

// Every message the controller applied, in order.
class Applied : public zk::InputControllerListener
{
public:
    void inputMessageApplied(const ParamInputMessage& message) override
    {
        std::lock_guard<std::mutex> hold(lock);
        heard.push_back(message);
    }
    std::vector<ParamInputMessage> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(heard, {});
    }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return heard.size();
    }

private:
    std::mutex lock;
    std::vector<ParamInputMessage> heard;
};

// What a message says, for comparing with a table.
struct Seen
{
    enum Kind
    {
        UserState,
        ChoiceIndex,
        Normalized,
        Other
    } kind = Other;
    double value = 0.0;
    ChangeSource source = ChangeSource::Unknown;
    zk::MessageGroup group = zk::MessageGroup::Single;
    double time = 0.0;

    bool operator==(const Seen& o) const
    {
        return kind == o.kind && value == o.value && source == o.source && group == o.group;
    }
};

Seen describe(const ParamInputMessage& m)
{
    Seen s;
    s.source = m.source;
    s.group = m.group;
    s.time = m.time;
    if (const auto* u = std::get_if<zk::ParamUserStateChange>(&m.payload))
        s = { Seen::UserState, double(int(u->state)), m.source, m.group, m.time };
    else if (const auto* c = std::get_if<zk::ParamChoiceIndexInput>(&m.payload))
        s = { Seen::ChoiceIndex, double(c->index), m.source, m.group, m.time };
    else if (const auto* n = std::get_if<zk::ParamNormalizedValueInput>(&m.payload))
        s = { Seen::Normalized, n->value, m.source, m.group, m.time };
    return s;
}

std::vector<Seen> press(ChangeSource source, Seen::Kind kind, double value)
{
    return { { Seen::UserState, 1, source }, { kind, value, source }, { Seen::UserState, 0, source } };
}

std::string text(const std::vector<Seen>& seen)
{
    std::string out;
    for (const auto& s : seen)
        out += "(" + std::to_string(int(s.kind)) + " " + std::to_string(s.value) + " src " +
               std::to_string(int(s.source)) + " grp " + std::to_string(int(s.group)) + ")";
    return out;
}

class ParamButtonsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "no DISPLAY: JUCE's mouse sources belong to the desktop, which needs the display";
        // As in the application: asynchronous listeners are served on the message thread.
        zk::AsyncUpdatableImpl::creationFunc = &qn::createAsyncUpdatableImpl;
        scheduler = qn::JuceAsyncUpdaterBridge::install();
        root = zk::Zenkit::create(zk::Zenkit::INPUT_CONTROLLER_BIT);
        ASSERT_TRUE(root->setup());
        controller = root->getInputController();
        ASSERT_NE(controller, nullptr);
        controller->addListener(applied, false);
        params = std::make_unique<zk::ParamContainer>("Buttons", false);
        direction = params->addParamChoice("Direction", 1, { "Backwards", "Pause", "Forwards" }, false);
        flag = params->addParamBool("Playlist", false, false);
        range = params->addParamRange("Fullscreen", 0.0, false);
        marker = params->addParamTrigger("Marker", false);
    }

    void TearDown() override
    {
        params.reset();
        if (controller)
            controller->removeListener(applied);
        if (root)
            root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        zk::AsyncScheduler::asyncScheduler.store(nullptr);
        scheduler.reset();
        zk::AsyncUpdatableImpl::creationFunc = &zk::createDummy;
    }

    // A press of the left (or right) button on the component, made ageMs before now.
    static juce::MouseEvent pressEvent(juce::Component& c, bool right, int ageMs = 0)
    {
        const juce::ModifierKeys mods(right ? juce::ModifierKeys::rightButtonModifier
                                            : juce::ModifierKeys::leftButtonModifier);
        const juce::Time when = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds(ageMs);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, mods, 0.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, &c, &c, when, { 5.0f, 5.0f }, when, 1, false);
    }

    // Every message the press sent, in order: a marker pushed after them is applied after them
    // (one input thread, in push order), so once it has come nothing is left behind.
    std::vector<Seen> appliedMessages()
    {
        zk::sendParamInput<zk::ParamTriggerInput>(marker, ChangeSource::System);
        const auto isMarker = [this](const ParamInputMessage& m) {
            const auto* t = std::get_if<zk::ParamTriggerInput>(&m.payload);
            return t != nullptr && t->param == marker;
        };
        std::vector<ParamInputMessage> heard;
        runLoopUntil(
            [&] {
                for (auto& m : applied.take())
                    heard.push_back(std::move(m));
                return !heard.empty() && isMarker(heard.back());
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(!heard.empty() && isMarker(heard.back())) << "the marker never came";
        std::vector<Seen> seen;
        for (const auto& m : heard)
            if (!isMarker(m))
                seen.push_back(describe(m));
        return seen;
    }

    // The button has heard what the test changed: notifications come on the message thread.
    template <typename Done>
    void waitFor(Done done)
    {
        EXPECT_TRUE(runLoopUntil(done, std::chrono::seconds(30)));
    }

    std::shared_ptr<qn::JuceAsyncUpdaterBridge> scheduler;
    zk::Zenkit* root = nullptr;
    zk::InputController* controller = nullptr;
    Applied applied;
    std::unique_ptr<zk::ParamContainer> params;
    std::shared_ptr<zk::ParamChoice<int>> direction;
    std::shared_ptr<zk::Param<bool>> flag;
    std::shared_ptr<zk::ParamRange> range;
    std::shared_ptr<zk::ParamTrigger> marker;
};

TEST_F(ParamButtonsTest, ChoiceButtonPresses)
{
    const struct
    {
        const char* name;
        int option;
        bool cycle;
        int current; // the parameter's index before the press
        bool right, acceptPopup;
        std::vector<Seen> expected;
        bool pressed; // the button went down
    } cases[] = {
        { "option", 2, false, 1, false, false, press(ChangeSource::GUILeftMouse, Seen::ChoiceIndex, 2), true },
        { "cycle from 2", 0, true, 2, false, false, press(ChangeSource::GUILeftMouse, Seen::ChoiceIndex, 0), true },
        { "cycle from 0", 0, true, 0, false, false, press(ChangeSource::GUILeftMouse, Seen::ChoiceIndex, 1), true },
        { "right click refused", 2, false, 1, true, false, {}, false },
        { "right click accepted", 2, false, 1, true, true, press(ChangeSource::GUIRightMouse, Seen::ChoiceIndex, 2),
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        direction->setValueByIndex(size_t(c.current), zk::ValueChangeInfo());
        qn::ParamChoiceButtonComponent button("direction");
        button.setVisible(true);
        button.setSize(60, 20);
        button.setCycleChoices(c.cycle);
        button.setAcceptPopupClicks(c.acceptPopup);
        button.setParam(direction, zk::Subtarget::createOption(c.option));
        applied.take();
        button.mouseDown(pressEvent(button, c.right));
        EXPECT_EQ(button.isDown(), c.pressed);
        const auto seen = appliedMessages();
        EXPECT_EQ(seen, c.expected) << text(seen);
        static_cast<juce::Component&>(button).mouseUp(pressEvent(button, c.right));
    }
}

TEST_F(ParamButtonsTest, ChoiceButtonCycleEdgesAndStamp)
{
    // At -1 the next choice is 1; the index carries the press time, the user states the send time.
    // A value that no choice holds: index -1.
    auto unset = params->addParamChoice("Unset", 7, { "A", "B", "C" }, false);
    auto none = params->addParamChoice("None", 0, {}, false);
    ASSERT_EQ(none->getNumChoices(), 0u);
    if (unset->getCurrentChoiceIndex() != -1)
        GTEST_SKIP() << "the choice parameter cannot be put at index -1 here";

    qn::ParamChoiceButtonComponent button("cycle");
    button.setVisible(true);
    button.setSize(60, 20);
    button.setCycleChoices(true);
    button.setParam(unset, zk::Subtarget::createOption(0));
    applied.take();
    const double before = zk::getTickCount();
    button.mouseDown(pressEvent(button, false, 5000));
    auto seen = appliedMessages();
    ASSERT_EQ(seen, press(ChangeSource::GUILeftMouse, Seen::ChoiceIndex, 1)) << text(seen);
    EXPECT_NEAR(seen[1].time, before - 5000.0, 1000.0);
    EXPECT_GE(seen[0].time, before);
    EXPECT_GE(seen[2].time, before);
    static_cast<juce::Component&>(button).mouseUp(pressEvent(button, false));

    // Without choices there is no next one: nothing is sent.
    qn::ParamChoiceButtonComponent empty("empty");
    empty.setVisible(true);
    empty.setSize(60, 20);
    empty.setCycleChoices(true);
    empty.setParam(none, zk::Subtarget::createOption(0));
    empty.mouseDown(pressEvent(empty, false));
    EXPECT_TRUE(appliedMessages().empty());

    // Without a parameter a press does nothing, not even the button's own.
    qn::ParamChoiceButtonComponent detached("detached");
    detached.setVisible(true);
    detached.setSize(60, 20);
    detached.mouseDown(pressEvent(detached, false));
    EXPECT_FALSE(detached.isDown());
    EXPECT_FALSE(detached.getToggleState());
    EXPECT_TRUE(appliedMessages().empty());
}

TEST_F(ParamButtonsTest, ChoiceButtonFollowsTheParameter)
{
    qn::ParamChoiceButtonComponent named("named"), fixed("fixed"), texted("texted");
    named.setShowChoiceName(true);
    fixed.setShowChoiceName(true);
    fixed.setFixedText("Play");
    fixed.setButtonText("Play");
    named.setParam(direction, zk::Subtarget::createOption(2));
    fixed.setParam(direction, zk::Subtarget::createOption(2));
    EXPECT_EQ(named.getButtonText(), "Forwards");
    EXPECT_EQ(fixed.getButtonText(), "Play");
    EXPECT_FALSE(named.getToggleState()); // the parameter is at 1

    auto speed = params->addParamChoice("Speed", 0, { "Slow", "Fast" }, false);
    texted.setParam(direction, zk::Subtarget::createOption(1));
    texted.setChoiceTextParam(speed);
    EXPECT_EQ(texted.getButtonText(), "Slow");
    EXPECT_TRUE(texted.getToggleState());

    // Changes arrive on the message thread, from the parameter's notifications.
    direction->setValueByIndex(2, zk::ValueChangeInfo());
    waitFor([&] { return named.getToggleState() && !texted.getToggleState(); });
    speed->setValueByIndex(1, zk::ValueChangeInfo());
    waitFor([&] { return texted.getButtonText() == "Fast"; });
    direction->setEnabled(false);
    waitFor([&] { return !named.isEnabled() && !fixed.isEnabled(); });
    direction->setEnabled(true);
    waitFor([&] { return named.isEnabled(); });
}

TEST_F(ParamButtonsTest, StateButton)
{
    // On a false bool: 1.0 goes out; the button shows on only once the parameter reports true.
    qn::ParamStateButtonComponent playlist("playlist");
    playlist.setVisible(true);
    playlist.setSize(60, 20);
    playlist.setButtonText("E");
    playlist.setOnText("F");
    playlist.setParam(flag);
    EXPECT_EQ(playlist.getButtonText(), "E");
    // Until then the parameter is only asked: the button's flip is undone by the parameter's value.
    flag->setEnabled(true);
    applied.take();
    playlist.mouseDown(pressEvent(playlist, false));
    const auto seen = appliedMessages();
    EXPECT_EQ(seen, press(ChangeSource::GUILeftMouse, Seen::Normalized, 1.0)) << text(seen);
    waitFor([&] { return flag->getValue(); });
    waitFor([&] { return playlist.getToggleState() && playlist.getButtonText() == "F"; });
    static_cast<juce::Component&>(playlist).mouseUp(pressEvent(playlist, false));
    flag->setValue(false, zk::ValueChangeInfo());
    waitFor([&] { return !playlist.getToggleState() && playlist.getButtonText() == "E"; });

    // A range follows value != 0.
    qn::ParamStateButtonComponent fullscreen("fullscreen");
    fullscreen.setParam(range);
    EXPECT_FALSE(fullscreen.getToggleState());
    range->setValue(0.25, zk::ValueChangeInfo());
    waitFor([&] { return fullscreen.getToggleState(); });
    range->setEnabled(false);
    waitFor([&] { return !fullscreen.isEnabled(); });

    // textParam sets the text.
    auto label = std::make_shared<zk::Param<std::string>>("Label", "Loop");
    qn::ParamStateButtonComponent texted("texted");
    texted.setTextParam(label);
    EXPECT_EQ(texted.getButtonText(), "Loop");
    label->setValue("Once", zk::ValueChangeInfo());
    waitFor([&] { return texted.getButtonText() == "Once"; });
}

} // namespace

namespace {

// The player's controls on the screen: a radio row on a play-direction parameter at 1, a state
// toggle and the open volume popup at 0.5, kept as test-output/browser/player-buttons.png.
TEST_F(ParamButtonsTest, PlayerButtonsWindow)
{
    auto input = qntest::XTestInput::open();
    if (!input)
        GTEST_SKIP() << qntest::XTestInput::error();
    input->moveTo({ 1900, 1070 });
    qntest::TestWindow window({ 100, 100, 200, 160 });
    ASSERT_TRUE(window.shown()) << "the test window never showed";
    qn::KestrovaLookAndFeelInstance look;
    juce::Component& content = window.content();
    content.setLookAndFeel(&look);
    content.setColour(qn::buttonDownColourId, qn::colours::accent);

    std::vector<std::unique_ptr<qn::ParamChoiceButtonComponent>> row;
    const char* symbols[] = { "<", "||", ">" };
    for (int option = 0; option < 3; ++option)
    {
        auto button = std::make_unique<qn::ParamChoiceButtonComponent>("direction");
        button->setRadioGroupId(1);
        button->setConnectedEdges((option > 0 ? juce::Button::ConnectedOnLeft : 0) |
                                  (option < 2 ? juce::Button::ConnectedOnRight : 0));
        button->setButtonText(symbols[option]);
        content.addAndMakeVisible(*button);
        button->setBounds(10 + 40 * option, 10, 40, 24);
        button->setParam(direction, zk::Subtarget::createOption(option));
        row.push_back(std::move(button));
    }
    qn::ParamStateButtonComponent toggle("playlist");
    toggle.setButtonText("List");
    content.addAndMakeVisible(toggle);
    toggle.setBounds(10, 50, 60, 24);
    toggle.setParam(flag);

    tarnel::VolumeSlider volume;
    content.addChildComponent(volume);
    volume.setBounds(160, 10, 24, 140);
    volume.getSlider().setValue(0.5, juce::dontSendNotification);
    volume.show();
    ASSERT_TRUE(runLoopUntil([&] { return volume.isShowing(); }));
    EXPECT_FALSE(row[0]->getToggleState());
    EXPECT_TRUE(row[1]->getToggleState());
    EXPECT_FALSE(row[2]->getToggleState());

    // Screenshots until the popup shows on the screen (its pixels reach the server after the
    // paint), with a deadline.
    const int p = int(volume.getSlider().getPositionOfValue(0.5));
    const auto at = [](juce::Component& c, int x, int y) { return c.localPointToGlobal(juce::Point<int>(x, y)); };
    juce::Image shot;
    const auto pixel = [&](juce::Component& c, int x, int y) {
        const auto q = at(c, x, y);
        return shot.getPixelAt(q.x, q.y).getARGB();
    };
    runLoopUntil([&] {
        shot = qntest::takeScreenshot("browser", "player-buttons");
        return !shot.isValid() || pixel(volume, 12, 8) != pixel(volume, 12, 132);
    });
    ASSERT_TRUE(shot.isValid()) << "import -window root failed";
    // The popup's fill changes at the value's height: background above the thumb, value part below.
    EXPECT_EQ(pixel(volume, 12, p - 12), pixel(volume, 12, 8));
    EXPECT_EQ(pixel(volume, 12, p + 12), pixel(volume, 12, 132));
    EXPECT_NE(pixel(volume, 12, p - 12), pixel(volume, 12, p + 12));
    // The middle button is drawn on, its neighbours off.
    EXPECT_EQ(pixel(*row[1], 4, 3), qn::colours::accent.getARGB());
    EXPECT_EQ(pixel(*row[0], 4, 3), qn::colours::control.getARGB());
    EXPECT_EQ(pixel(*row[2], 4, 3), qn::colours::control.getARGB());

    volume.hide();
    content.removeAllChildren();
    content.setLookAndFeel(nullptr);
}

} // namespace
