// The "Manage Presets" window on the screen, over a real conversion model in a folder of its
// own, driven by XTest: the save form's focused name field, its outline and the list in a
// screenshot, Return saving; the row menu's "Set as Default" rebuilding the rows at once; and
// the preset manager keeping one window at a time.

#include "tarnel/conversion/tests/PresetSupport.h"

#include "qn/widgets/tests/WindowKit.h"

#include "qn/conversion/QNPresetManager.h"
#include "qn/conversion/QNPresetsEditor.h"

#include <gtest/gtest.h>

#include <X11/X.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using presettest::PresetFolderTest;
using qntest::runLoopUntil;
namespace fs = std::filesystem;

// Far from where SetUp parks the pointer, so a new window does not open under it.
const juce::Point<int> windowCentre(640, 480);

class PresetsWindowTest : public PresetFolderTest
{
protected:
    void SetUp() override
    {
        // A failed assertion in the base SetUp returns from that function alone. Without the check
        // after it, this one would go on with no model.
        PresetFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        input = qntest::XTestInput::open();
        // Without a usable X server the test is skipped and not failed. TearDown still runs then,
        // with input null.
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        input->moveTo({ 1400, 880 });
    }

    void TearDown() override
    {
        input.reset();
        PresetFolderTest::TearDown();
    }

    // Accepts null, so it can be polled with a weak pointer's lock() even after the window has
    // gone.
    static bool showing(const std::shared_ptr<qn::Window>& window)
    {
        return window && window->isShowing() && window->getPeer() != nullptr;
    }

    // Without a window manager the keys go to the window under the pointer.
    void pointAt(juce::Component& component, juce::Point<int> local)
    {
        // The local point is relative to the component and is moved to screen coordinates for the
        // X server.
        input->moveTo(component.getScreenPosition() + local);
        // The motion reaches JUCE later through its event loop. Waiting until the component or one
        // of its children is under the mouse keeps a following click or key from going elsewhere.
        ASSERT_TRUE(runLoopUntil([&] { return component.isMouseOver(true); }))
            << "pointer " << qntest::pointerOnServer().toString() << " component "
            << component.getScreenBounds().toString() << " peer "
            << (component.getPeer() ? component.getPeer()->getBounds().toString() : juce::String("none"));
    }

    void click(juce::Component& component, juce::Point<int> local, int xButton)
    {
        pointAt(component, local);
        // The assertion in pointAt() leaves that function alone, so the failure is looked up here
        // before a button is pressed at the wrong place. Callers of click() check in the same way.
        if (::testing::Test::HasFatalFailure())
            return;
        input->button(xButton, true);
        input->button(xButton, false);
    }

    void press(const char* key)
    {
        input->key(key, true);
        input->key(key, false);
    }

    std::unique_ptr<qntest::XTestInput> input;
    // Belongs to the fixture, so it outlives the editors in the test bodies whose callbacks write
    // to it.
    std::vector<std::string> savedNames;
};

TEST_F(PresetsWindowTest, SaveFormWindowScreenshotShowsTheFocusedSelectedName)
{
    presets().pushDefault(settingsWithDepth(16), "Alpha", true, true);
    presets().pushState(settingsWithDepth(24), "beta", true, true);
    presets().pushState(settingsWithDepth(32), "gamma", true, true);
    qn::ConversionSettings target;
    // Different from the 16, 24 and 32 bits of the presets, so the depth read back at the end can
    // only come from the target.
    target.bitDepth = 8ul;
    qn::PresetsEditor editor(presets(), target, [this](const std::string& name) { savedNames.push_back(name); }, true,
                             std::nullopt, nullptr);
    // The second argument picks the form: true for saving under a name, false for managing.
    editor.showView(windowCentre, true);
    const std::shared_ptr<qn::Window> window = editor.getWindow();
    // Held for the whole test, because the name field and other parts used below are references
    // into this panel.
    const std::shared_ptr<qn::PresetManagerComponent> panel = editor.getComponent();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(runLoopUntil([&] { return showing(window); }));
    EXPECT_EQ(window->getName(), "Manage Presets");
    ASSERT_EQ(panel->getList().getItems().size(), 3u);
    juce::TextEditor& field = panel->getNameField();
    ASSERT_TRUE(runLoopUntil([&] { return field.hasKeyboardFocus(false); })) << "the shown window focuses the name";

    // Typed through the X server, then all of it selected; the selection drawn in a colour the
    // screenshot can find.
    const juce::Colour selection(0xff2070e0);
    // The colour is opaque, so a selected pixel has exactly this value in the screenshot and can
    // be compared for equality.
    field.setColour(juce::TextEditor::highlightColourId, selection);
    // A click on the panel's margin gives the window the X server's focus and leaves the field's.
    click(*panel, { 5, 5 }, Button1);
    ASSERT_FALSE(HasFatalFailure());
    input->typeText("night");
    ASSERT_TRUE(runLoopUntil([&] { return field.getText() == "night"; }));
    // The button follows the text of the field through the event loop, so its state is waited for
    // as well.
    EXPECT_TRUE(runLoopUntil([&] { return panel->getSaveButton().isEnabled(); }));
    // Shift is held while Home is pressed, which selects from the caret at the end back to the
    // start: the five letters of "night".
    input->key("Shift_L", true);
    press("Home");
    input->key("Shift_L", false);
    ASSERT_TRUE(runLoopUntil([&] { return field.getHighlightedRegion().getLength() == 5; }));

    // Pixels of the screenshot are looked up in screen coordinates, so all the probes are taken
    // from screen positions.
    const juce::Point<int> fieldOrigin = field.getScreenPosition();
    const juce::Rectangle<int> list = panel->getScrollView().getScreenBounds();
    const juce::Point<int> listProbe(list.getCentreX(), list.getBottom() - 20); // below the three rows
    // Counts selection pixels along the middle line of the field, leaving two pixels at either end
    // for the outline. The letters cover part of the highlight, so the checks ask for more than 10
    // pixels and not for the full width.
    const auto selected = [&](const juce::Image& image) {
        int pixels = 0;
        for (int x = fieldOrigin.x + 2; x < fieldOrigin.x + field.getWidth() - 2; ++x)
            pixels += image.getPixelAt(x, fieldOrigin.y + field.getHeight() / 2) == selection ? 1 : 0;
        return pixels;
    };
    // Painting can lag behind the component's state, so the picture is judged by its content. The
    // expectations below repeat the conditions one by one, so that a failure names the part that
    // looked wrong.
    const juce::Image shot = qntest::takeScreenshotWhen("conversion", "manage-presets-save", [&](const juce::Image& image) {
        return image.getPixelAt(fieldOrigin.x, fieldOrigin.y) == juce::Colour(0xff5b5b5b) &&
               image.getPixelAt(listProbe.x, listProbe.y) == juce::Colour(33, 33, 33) && selected(image) > 10;
    });
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_EQ(shot.getPixelAt(fieldOrigin.x, fieldOrigin.y), juce::Colour(0xff5b5b5b)) << "the name field's outline";
    // The corner opposite the first probe, so the outline must span the field's whole width and
    // height.
    EXPECT_EQ(shot.getPixelAt(fieldOrigin.x + field.getWidth() - 1, fieldOrigin.y + field.getHeight() - 1),
              juce::Colour(0xff5b5b5b));
    EXPECT_EQ(shot.getPixelAt(listProbe.x, listProbe.y), juce::Colour(33, 33, 33)) << "the list background";
    EXPECT_GT(selected(shot), 10) << "the typed name is selected";
    const juce::Point<int> panelOrigin = panel->getScreenPosition();
    EXPECT_EQ(shot.getPixelAt(panelOrigin.x + 5, panelOrigin.y + 5), juce::Colour(22, 22, 22)) << "the panel";

    // Return saves under the typed name and closes the window.
    press("Return");
    // The name is reported after the commit, which runs later on the message thread and writes
    // files, hence the longer limit.
    ASSERT_TRUE(runLoopUntil([&] { return !savedNames.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(savedNames, (std::vector<std::string>{ "night" }));
    EXPECT_FALSE(editor.isOpen());
    EXPECT_EQ(depthOf("night"), 8ul);
    EXPECT_TRUE(fs::exists(folder + "/night.xml"));
}

TEST_F(PresetsWindowTest, SetAsDefaultWindowRebuildsTheRowsAtOnce)
{
    addStandardPresets();
    qn::ConversionSettings target;
    qn::PresetsEditor editor(presets(), target, {}, true, std::nullopt, nullptr);
    editor.showView(windowCentre, false);
    const std::shared_ptr<qn::Window> window = editor.getWindow();
    const std::shared_ptr<qn::PresetManagerComponent> panel = editor.getComponent();
    ASSERT_TRUE(runLoopUntil([&] { return showing(window); }));
    // Reads the rows from the panel on each call, so that polling it sees rows that were replaced.
    // In the result, mode 1 goes with the default's row, which has no delete button, and mode 2
    // with a row that has one.
    const auto hoverModes = [&] {
        std::vector<std::string> modes;
        for (const auto& [key, row] : panel->getList().getItems())
            modes.push_back(row->getName() + " " + std::to_string(row->getHoverMode()));
        return modes;
    };
    ASSERT_EQ(hoverModes(), (std::vector<std::string>{ "Alpha 1", "beta 2" }));

    // A right click on beta's row opens its menu; its entries are run through the menu itself.
    std::shared_ptr<qn::PresetListItemComponent> beta = panel->getList().getItems().at(1);
    // An open menu is a desktop component of its own, so a higher count than before the click
    // shows that it appeared.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    click(*beta, { 30, 12 }, Button3);
    ASSERT_TRUE(runLoopUntil([&] { return juce::Desktop::getInstance().getNumComponents() > windowsBefore; }))
        << "the row menu opened";
    // The click was only to prove that the row opens its menu. The entry is then run from a second
    // menu built by createRowMenu(), which spares the test from finding it on the screen.
    juce::PopupMenu::dismissAllActiveMenus();
    const juce::PopupMenu menu = editor.createRowMenu(*presets().getStateByName("beta").lock());
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Set as Default")
            it.getItem().customCallback->menuItemTriggered();
    // The rows are rebuilt by a queued task, so the new modes are waited for. The list checked
    // next still has Alpha as its default, because the edit is so far in the editor alone.
    ASSERT_TRUE(runLoopUntil([&] { return hoverModes() == std::vector<std::string>{ "Alpha 2", "beta 1" }; }))
        << "Alpha gains its delete button, beta loses it";
    EXPECT_EQ(listed(), (std::vector<std::string>{ "Alpha (default)", "Default", "beta" })) << "not before the save";

    // "Save" in the manage form commits the edits.
    ASSERT_TRUE(runLoopUntil([&] { return !juce::PopupMenu::dismissAllActiveMenus(); }));
    click(panel->getSaveButton(), { 50, 10 }, Button1);
    // The commit runs after the click has been handled, so the list itself is polled for the new
    // default.
    ASSERT_TRUE(runLoopUntil([&] { return presets().isDefaultName("beta"); }, std::chrono::seconds(20)));
    EXPECT_FALSE(editor.isOpen());
    EXPECT_EQ(filesOnDisk(), (std::map<std::string, bool>{ { "Alpha.xml", false }, { "beta.xml", true } }));
}

TEST_F(PresetsWindowTest, ThePresetManagerKeepsOneWindowWhichTheCloseSignalEnds)
{
    addStandardPresets();
    qn::PresetManager manager([] { return windowCentre; });
    qn::ConversionSettings object;
    // Immediate delivery means that the manager has reacted by the time closeSignal() returns, so
    // the checks at the end need no waiting.
    zk::Signal<> closeSignal{ zk::TTM_IMMEDIATE };
    // This one menu serves the whole test, and "Manage..." is run from it twice.
    const juce::PopupMenu menu = manager.produce(object, presets(), closeSignal, std::nullopt, std::nullopt, nullptr);
    // A text that matches no entry does nothing here. The checks after each call would notice it,
    // as no editor or window would appear.
    const auto run = [&](const std::string& text) {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text.toStdString() == text)
                it.getItem().customCallback->menuItemTriggered();
    };

    run("Manage...");
    qn::PresetsEditor* manage = manager.getEditor(object);
    ASSERT_NE(manage, nullptr);
    // Held weakly, so the test does not keep the window alive itself and expired() proves that it
    // was really destroyed.
    std::weak_ptr<qn::Window> manageWindow = manage->getWindow();
    ASSERT_TRUE(runLoopUntil([&] { return showing(manageWindow.lock()); }));
    EXPECT_EQ(manage->getComponent()->getMode(), qn::PresetManagerComponent::Manage);
    // Alpha is the default and "Default" gets no row, which leaves beta.
    EXPECT_EQ(manage->getEntries().size(), 1u) << "the manager's windows leave the default out";

    // Asking for the other form on the same object replaces its editor. The manage pointer is not
    // used after this, and the current editor is fetched again.
    run("Save");
    EXPECT_TRUE(manageWindow.expired()) << "the manage window is closed";
    ASSERT_EQ(manager.getNumEditors(), 1u);
    qn::PresetsEditor* save = manager.getEditor(object);
    ASSERT_NE(save, nullptr);
    std::weak_ptr<qn::Window> saveWindow = save->getWindow();
    ASSERT_TRUE(runLoopUntil([&] { return showing(saveWindow.lock()); }));
    EXPECT_EQ(save->getComponent()->getMode(), qn::PresetManagerComponent::Save);

    // A click on the panel's margin gives the window the X server's focus.
    click(*save->getComponent(), { 5, 5 }, Button1);
    ASSERT_FALSE(HasFatalFailure());
    // Escape cancels: the window closes, the list is untouched, the editor stays until the signal.
    press("Escape");
    // The save pointer can still be used after Escape, because cancelling closes the window and
    // leaves the editor with the manager.
    ASSERT_TRUE(runLoopUntil([&] { return !save->isOpen(); }));
    EXPECT_TRUE(saveWindow.expired());
    EXPECT_EQ(listed(), (std::vector<std::string>{ "Alpha (default)", "Default", "beta" }));
    EXPECT_EQ(manager.getNumEditors(), 1u);

    // Opens a window again after the cancelled one, so that the signal finds one on the screen and
    // has to remove both the window and its editor.
    run("Manage...");
    manageWindow = manager.getEditor(object)->getWindow();
    ASSERT_TRUE(runLoopUntil([&] { return showing(manageWindow.lock()); }));
    closeSignal();
    EXPECT_EQ(manager.getEditor(object), nullptr);
    EXPECT_TRUE(manageWindow.expired()) << "the close signal destroyed the open window";
}

} // namespace
