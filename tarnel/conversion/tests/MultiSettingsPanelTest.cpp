// The settings panel of several targets over real destinations of the planner: what its rows show
// when the targets agree or differ, what each edit writes into which target and which updates it
// emits, the file names typed for many targets, the refresh after the last target's update, and a
// panel that outlives some or all of its targets. Menus are built by the boxes' strategies and run
// through their entries' callbacks.
#include "tarnel/conversion/tests/MultiTargetSupport.h"

#include "qn/widgets/QNField.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/QNSizeEditorView.h"
#include "qn/widgets/QNSlider.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace multitest;
using Strings = std::vector<std::string>;
using Form = qn::ConversionSettingsForm;

// Texts come back in menu order, unsorted and with repeats kept, so an expected list must name its
// entries in the order in which the menu shows them.
std::vector<std::string> tickedOf(const std::vector<MenuEntry>& entries)
{
    std::vector<std::string> texts;
    for (const MenuEntry& e : entries)
        if (e.ticked)
            texts.push_back(e.text);
    return texts;
}

// A lost header or a header without an icon button also reads as false. An EXPECT_FALSE on this
// therefore proves less than an EXPECT_TRUE, which needs the button to exist and to be on.
bool audioFoldState(const Form& form)
{
    const auto header = form.audioHeader.lock();
    return header && header->getIconButton() && header->getIconButton()->getToggleState();
}

// An expired handle gives a text that no test expects, so a vanished field shows up as a readable
// mismatch and not as a null dereference.
std::string fieldText(const std::weak_ptr<qn::Field>& handle)
{
    const auto field = handle.lock();
    return field ? field->editor.getText().toStdString() : "(no field)";
}

// The helpers are public because the case tables call them through a MultiSettingsPanelTest
// reference. The body of a TEST_F belongs to a derived class, and C++ would refuse it protected
// members reached through a reference to the base.
class MultiSettingsPanelTest : public MultiTargetTest
{
public:
    // Follows the order of destinations, not of targets. A test that removes one target must erase
    // it from destinations too, after which the indices of the later ones move down by one.
    Strings names()
    {
        Strings all;
        for (size_t i = 0; i < destinations.size(); ++i)
            all.push_back(at(i).name);
        return all;
    }

    // Same order as names(). A copy taken before an edit serves as the expected value where the
    // edit must change nothing.
    Strings fileNames()
    {
        Strings all;
        for (size_t i = 0; i < destinations.size(); ++i)
            all.push_back(at(i).outputFileName);
        return all;
    }

    // Types into the Filename field as a user does: JUCE reports the change from a posted message.
    void type(const std::string& text)
    {
        // The ASSERT lines in here leave this helper alone; the calling test goes on and has to
        // notice the missing effect through its own checks.
        const auto field = panel->filenameField.lock();
        ASSERT_NE(field, nullptr);
        // The second argument asks the editor to report the change. fromUTF8 is needed because a
        // juce::String built straight from a char pointer expects plain ASCII.
        field->editor.setText(juce::String::fromUTF8(text.c_str()), true);
        // Flushing delivers the posted change, so it has to come before anything reads the targets
        // or the field again.
        ASSERT_TRUE(qntest::flushMessages());
        pump();
    }
};

// Two ways of having nothing to show: an empty list, and a list that still has two entries whose
// targets have both been destroyed.
TEST_F(MultiSettingsPanelTest, NoPanelWithoutLiveTargets)
{
    EXPECT_EQ(handler->createMultiSettingsView({}, true), nullptr);
    makeTargets(2);
    // Copied while the targets are alive, so that the second call receives a list that is not
    // empty but holds dead handles.
    const Handler::Targets kept = targets;
    planner->removeDestinations(destinations);
    pump();
    EXPECT_EQ(handler->createMultiSettingsView(kept, true), nullptr) << "every target is gone";
    // A refused build must not leave a current panel behind in the handler either.
    EXPECT_EQ(handler->getCurrentPanel(), nullptr);
}

// How the rows read targets that agree or differ, before anything is edited.
TEST_F(MultiSettingsPanelTest, RowsShowTheSharedValueOrMultipleValues)
{
    const zk::XmlState& a = addPreset("A", [](Settings& s) { s.size = Settings::Size{ 1280, 720 }; });
    const zk::XmlState& b = addPreset("B");
    // The loop runs make, then prepare, then builds the panel, then check. Whatever prepare writes
    // is therefore what the panel reads when it is first built, with no refresh involved.
    struct Case
    {
        const char* name;
        std::function<void()> make;
        std::function<void()> prepare;
        std::function<void(MultiSettingsPanelTest&)> check;
    };
    const std::vector<Case> cases = {
        { "presets A and B", [&] { makeTargets({ &a, &b }); }, [] {},
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(shown(t.panel->presetsBox), "Multiple Presets");
              const auto menu = t.menuOf(t.panel->presetsBox);
              // The box has one text for both targets, but the menu ticks each preset that is in
              // use, here A for the first target and B for the second.
              EXPECT_EQ(tickedOf(menu), (Strings{ "A", "B" }));
              // Save is looked up by its text. The ASSERT after it protects the dereference,
              // because find_if returns end() when no entry matches.
              const auto save = std::find_if(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.text == "Save"; });
              ASSERT_NE(save, menu.end());
              EXPECT_FALSE(save->enabled) << "the settings differ";
          } },
        { "one preset twice", [&] { makeTargets({ &a, &a }); }, [] {},
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(shown(t.panel->presetsBox), "A");
              const auto menu = t.menuOf(t.panel->presetsBox);
              EXPECT_EQ(tickedOf(menu), (Strings{ "A" }));
              const auto save = std::find_if(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.text == "Save"; });
              ASSERT_NE(save, menu.end());
              EXPECT_TRUE(save->enabled) << "equal settings, whatever their file names";
          } },
        { "equal codec names, other formats",
          [&] {
              // Done here and not before the loop, because the loop switches the extra options off
              // ahead of each case's make.
              handler->setExtraOptionsVisible(true);
              makeTargets(2);
          },
          [this] {
              // Takes another format from the target's own codec, so the codec names stay equal
              // while the formats differ. The check below fails the case if the new targets
              // already started on that last format.
              at(1).format = at(1).getCodec()->getFormats().back();
              ASSERT_NE(at(0).format, at(1).format);
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_TRUE(visible(t.panel->codecItem));
              // Codec and format are compared separately: the shared codec name is shown even
              // though the format box has to say that the values differ.
              EXPECT_EQ(shown(t.panel->codecBox), t.at(0).getCodec()->getName());
              EXPECT_EQ(shown(t.panel->formatBox), "Multiple Values");
              EXPECT_EQ(tickedOf(t.menuOf(t.panel->codecBox)), (Strings{ t.at(0).getCodec()->getName() }));
          } },
        { "25 and 30 fps", [&] { makeTargets(2); },
          [this] {
              at(0).frameRate = zk::FrameRate(25, 1);
              at(1).frameRate = zk::FrameRate(30, 1);
          },
          [](MultiSettingsPanelTest& t) {
              // The row is hidden, yet its box is still filled and its menu can still be built, so
              // text and ticks are checked independently of visibility.
              EXPECT_EQ(shown(t.panel->frameRateBox), "Multiple Values");
              EXPECT_FALSE(visible(t.panel->frameRateItem)) << "no codec takes a frame rate";
              EXPECT_EQ(tickedOf(t.menuOf(t.panel->frameRateBox)), (Strings{ "25", "30" }));
              EXPECT_FALSE(visible(t.panel->codecItem)) << "extra options off";
          } },
        { "a custom size and none", [&] { makeTargets(2); },
          [this] {
              at(0).size = Settings::Size{ 640, 360 };
              at(0).customSize = true;
              at(1).size.reset();
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(shown(t.panel->sizeBox), "Multiple Values");
              EXPECT_FALSE(visible(t.panel->sizeEditor));
              // One target with a size is enough to show the Scaling row; the size editor stays
              // hidden because there is no size common to both.
              EXPECT_TRUE(visible(t.panel->scalingItem));
          } },
        { "both custom, one size", [&] { makeTargets(2); },
          [this] {
              for (size_t i : { 0u, 1u })
              {
                  // A size that the menu also lists, combined with the custom flag. That is why
                  // two entries are ticked below: the listed size matches and so does Custom.
                  at(i).size = Settings::Size{ 1280, 720 };
                  at(i).customSize = true;
              }
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(shown(t.panel->sizeBox), "Custom");
              EXPECT_TRUE(visible(t.panel->sizeEditor));
              const auto menu = t.menuOf(t.panel->sizeBox);
              EXPECT_EQ(tickedOf(menu), (Strings{ "1280 x 720", "Custom" }));
          } },
        { "two of three with audio", [&] { makeTargets(3); },
          [this] {
              at(0).audioEnabled = true;
              at(1).audioEnabled = false;
              at(2).audioEnabled = true;
          },
          [](MultiSettingsPanelTest& t) {
              // The header reads as on when every target has audio, so one silent target out of
              // three turns it off. The sample rate box stays visible all the same.
              EXPECT_FALSE(audioFoldState(*t.panel));
              EXPECT_TRUE(visible(t.panel->sampleRateBox));
              // Showing the folded state is no edit.
              EXPECT_TRUE(t.at(0).audioEnabled);
              EXPECT_FALSE(t.at(1).audioEnabled);
              EXPECT_TRUE(t.at(2).audioEnabled);
              // Following starts before the panel is built, so an update sent by the build itself
              // would be found here.
              EXPECT_TRUE(t.updates.empty());
          } },
        { "differing destinations and file names", [&] { makeTargets(2); },
          [this] { at(1).outputPath = Settings::PresetSubDirectory{}; },
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(shown(t.panel->outputFolderBox), "Multiple Values");
              EXPECT_EQ(fieldText(t.panel->filenameField), "Multiple Values");
              EXPECT_FALSE(visible(t.panel->trimHeader));
              // Differing folders tick nothing, unlike differing frame rates, where the menu ticks
              // both values.
              EXPECT_TRUE(tickedOf(t.menuOf(t.panel->outputFolderBox)).empty());
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The handler is shared by the cases, and one of them switches the options on; without
        // this line the later cases would inherit that.
        handler->setExtraOptionsVisible(false);
        c.make();
        c.prepare();
        // Cleared after the setup and followed before the build, so the list holds what building
        // the panel emits and nothing from making or preparing the targets.
        updates.clear();
        followUpdates();
        ASSERT_TRUE(build());
        EXPECT_EQ(handler->getCurrentPanel(), panel);
        c.check(*this);
        // Panel and targets are both taken down here, so the next case starts with its own and its
        // build is not mixed with updates from these.
        panel.reset();
        planner->removeDestinations(destinations);
        pump();
    }
}

// What one edit writes into which target, which updates it emits and when the panel refreshes.
TEST_F(MultiSettingsPanelTest, EditsReachEveryTargetAndRefreshAfterTheLast)
{
    // The loop makes the targets, runs prepare, builds the panel, runs edit through a control and
    // then check. prepare writes fields directly, so the panel sees its values at the build.
    struct Case
    {
        const char* name;
        size_t targets;
        std::function<void(MultiSettingsPanelTest&)> prepare;
        std::function<void(MultiSettingsPanelTest&)> edit;
        std::function<void(MultiSettingsPanelTest&)> check;
        // Each entry is the target's index, a space and the number of the Settings::Update value,
        // in order of arrival and with equal neighbours folded: "1 0" is update 0 from the second
        // target.
        Strings updates;
    };
    const std::vector<Case> cases = {
        { "50 fps over 25 and 30", 2,
          [](MultiSettingsPanelTest& t) {
              t.at(0).frameRate = zk::FrameRate(25, 1);
              t.at(1).frameRate = zk::FrameRate(30, 1);
          },
          [](MultiSettingsPanelTest& t) { ASSERT_TRUE(t.choose(t.panel->frameRateBox, "50")); },
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(t.at(0).frameRate, zk::FrameRate(50, 1));
              EXPECT_EQ(t.at(1).frameRate, zk::FrameRate(50, 1));
              // Editing a value turns the preset name of each target into "Custom", since the
              // settings no longer match the preset they came from.
              EXPECT_EQ(t.names(), (Strings{ "Custom", "Custom" }));
              EXPECT_EQ(shown(t.panel->frameRateBox), "50");
          },
          { "0 0", "1 0" } },
        { "Custom over a custom size and none", 2,
          [](MultiSettingsPanelTest& t) {
              t.at(0).size.reset();
              t.at(1).size = Settings::Size{ 800, 600 };
              t.at(1).customSize = true;
          },
          [](MultiSettingsPanelTest& t) { ASSERT_TRUE(t.choose(t.panel->sizeBox, "Custom")); },
          [](MultiSettingsPanelTest& t) {
              // The first target had no size and the second had 800 x 600 custom. Both end with
              // 800 x 600, so the size already in use among the targets is handed to the one
              // without.
              for (size_t i : { 0u, 1u })
              {
                  EXPECT_EQ(t.at(i).size, (Settings::Size{ 800, 600 })) << i;
                  EXPECT_TRUE(t.at(i).customSize) << i;
              }
              EXPECT_NE(t.names(), (Strings{ "Custom", "Custom" })) << "\"Custom\" keeps the names";
              EXPECT_EQ(shown(t.panel->sizeBox), "Custom");
              EXPECT_TRUE(visible(t.panel->sizeEditor)) << "the refresh shows the editor";
          },
          { "0 0", "1 0" } },
        { "a listed size over custom ones", 2,
          [](MultiSettingsPanelTest& t) {
              for (size_t i : { 0u, 1u })
              {
                  t.at(i).size = Settings::Size{ 800, 600 };
                  t.at(i).customSize = true;
              }
          },
          [](MultiSettingsPanelTest& t) { ASSERT_TRUE(t.choose(t.panel->sizeBox, "1280 x 720")); },
          [](MultiSettingsPanelTest& t) {
              for (size_t i : { 0u, 1u })
              {
                  // The listed size replaces 800 x 600 and also clears the custom flag, which is
                  // what hides the size editor again.
                  EXPECT_EQ(t.at(i).size, (Settings::Size{ 1280, 720 })) << i;
                  EXPECT_FALSE(t.at(i).customSize) << i;
              }
              EXPECT_EQ(t.names(), (Strings{ "Custom", "Custom" }));
              EXPECT_FALSE(visible(t.panel->sizeEditor));
          },
          { "0 0", "1 0" } },
        { "Stretch when only the second has a size", 2,
          [](MultiSettingsPanelTest& t) {
              t.at(0).size.reset();
              t.at(1).size = Settings::Size{ 800, 600 };
              t.at(1).autoSize = zk::AutoSize_Fill;
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_TRUE(visible(t.panel->scalingItem));
              // The box shows Fill although the first target holds Fit, because a target without a
              // size does not count for the Scaling row.
              EXPECT_EQ(shown(t.panel->scalingBox), Settings::autoSizeToString(zk::AutoSize_Fill));
              ASSERT_TRUE(t.choose(t.panel->scalingBox, "Stretch"));
          },
          [](MultiSettingsPanelTest& t) {
              // The first target keeps its Fit: the edit writes scaling only where there is a
              // size, yet it renames and updates both targets.
              EXPECT_EQ(t.at(0).autoSize, zk::AutoSize_Fit);
              EXPECT_EQ(Settings::autoSizeToString(t.at(1).autoSize), "Stretch");
              EXPECT_EQ(t.names(), (Strings{ "Custom", "Custom" })) << "also the target without a size";
          },
          { "0 0", "1 0" } },
        { "the Audio toggle over two of three", 3,
          [](MultiSettingsPanelTest& t) {
              t.at(0).audioEnabled = true;
              t.at(1).audioEnabled = false;
              t.at(2).audioEnabled = true;
          },
          [](MultiSettingsPanelTest& t) {
              const auto header = t.panel->audioHeader.lock();
              ASSERT_NE(header, nullptr);
              ASSERT_NE(header->getIconButton(), nullptr);
              // The notification type matters: with juce::dontSendNotification the button would
              // change its look without telling its listeners, and no target would be edited.
              header->getIconButton()->setToggleState(true, juce::sendNotification);
          },
          [](MultiSettingsPanelTest& t) {
              // All three targets are written, but the expected list holds only "2 0". The toggle
              // lets just the last target announce the change, which is enough to refresh the
              // panel.
              for (size_t i : { 0u, 1u, 2u })
                  EXPECT_TRUE(t.at(i).audioEnabled) << i;
              EXPECT_TRUE(audioFoldState(*t.panel));
          },
          { "2 0" } },
        { "a preset over three", 3, [](MultiSettingsPanelTest& t) { t.at(1).name = "Other"; },
          [](MultiSettingsPanelTest& t) {
              // The preset is added after the panel was built, so choosing it works only if the
              // menu lists the presets as they are when it opens.
              t.addPreset("Wide", [](Settings& s) { s.size = Settings::Size{ 1280, 720 }; });
              ASSERT_TRUE(t.choose(t.panel->presetsBox, "Wide"));
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(t.names(), (Strings{ "Wide", "Wide", "Wide" }));
              for (size_t i : { 0u, 1u, 2u })
                  EXPECT_EQ(t.at(i).size, (Settings::Size{ 1280, 720 })) << i;
          },
          // Reading the preset renames the target, so the planner's echo comes first.
          { "0 0", "0 1", "0 0", "1 0", "1 1", "1 0", "2 0", "2 1", "2 0" } },
        { "a codec over two", 2, [](MultiSettingsPanelTest& t) { t.handler->setExtraOptionsVisible(true); },
          [](MultiSettingsPanelTest& t) { ASSERT_TRUE(t.choose(t.panel->codecBox, "Motion JPEG")); },
          [](MultiSettingsPanelTest& t) {
              // The codec row needs the extra options, which prepare turned on before the build.
              for (size_t i : { 0u, 1u })
                  EXPECT_EQ(t.at(i).getCodec()->getName(), "Motion JPEG") << i;
              EXPECT_EQ(t.names(), (Strings{ "Custom", "Custom" }));
              EXPECT_EQ(shown(t.panel->codecBox), "Motion JPEG");
          },
          { "0 0", "1 0" } },
        { "a format the second codec lacks", 2, [](MultiSettingsPanelTest& t) { t.at(0).setCodec("TLX 4"); },
          [](MultiSettingsPanelTest& t) {
              // Keeps the case meaningful: if the second codec offered this format, nothing would
              // force that target to change its codec.
              ASSERT_FALSE(t.at(1).getCodec()->hasFormat(t.at(0).getCodec()->getFormats().back()));
              ASSERT_TRUE(t.choose(t.panel->formatBox, t.at(0).getCodec()->getFormats().back().name));
          },
          [](MultiSettingsPanelTest& t) {
              // The second target receives the format from the first one's codec and has to switch
              // codec to hold it, so format and codec stay consistent.
              EXPECT_EQ(t.at(1).format, t.at(0).getCodec()->getFormats().back());
              EXPECT_EQ(t.at(1).getCodec()->getName(), "TLX 4") << "the first codec offering the format";
              EXPECT_EQ(t.names(), (Strings{ "Custom", "Custom" }));
          },
          { "0 0", "1 0" } },
        { "Same as Source / Preset Name", 2,
          [](MultiSettingsPanelTest& t) { t.at(0).outputPath = std::string("/tmp"); },
          [](MultiSettingsPanelTest& t) { ASSERT_TRUE(t.choose(t.panel->outputFolderBox, "Same as Source / Preset Name")); },
          [](MultiSettingsPanelTest& t) {
              // The first target started with a plain folder string, the second with its default.
              // The edit replaces the variant's alternative in both.
              for (size_t i : { 0u, 1u })
                  EXPECT_TRUE(std::holds_alternative<Settings::PresetSubDirectory>(t.at(i).outputPath)) << i;
              EXPECT_EQ(shown(t.panel->outputFolderBox), "Same as Source / Preset Name");
          },
          { "0 0", "1 0" } },
        { "the size editor's width", 2,
          [](MultiSettingsPanelTest& t) {
              for (size_t i : { 0u, 1u })
              {
                  t.at(i).size = Settings::Size{ 800, 600 };
                  t.at(i).customSize = true;
              }
          },
          [](MultiSettingsPanelTest& t) {
              const auto editor = t.panel->sizeEditor.lock();
              ASSERT_NE(editor, nullptr);
              // Calls the editor's callback directly, without typing into its width field.
              editor->widthChanged(1024);
          },
          [](MultiSettingsPanelTest& t) {
              // Width and height are edited apart: 800 x 600 with a new width of 1024 becomes 1024
              // x 600.
              for (size_t i : { 0u, 1u })
                  EXPECT_EQ(t.at(i).size, (Settings::Size{ 1024, 600 })) << i;
          },
          { "0 0", "1 0" } },
        { "the quality slider", 2,
          [](MultiSettingsPanelTest& t) {
              t.at(0).bitrate.reset();
              t.at(1).bitrate = 0.5;
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_TRUE(visible(t.panel->qualityItem));
              const auto slider = t.panel->qualitySlider.lock();
              ASSERT_NE(slider, nullptr);
              // What a drag of the thumb hands the handler.
              slider->getSlider().setValue(0.75, juce::dontSendNotification);
              ASSERT_NE(slider->getSlider().getHandler(), nullptr);
              // The call names only the thumb, so the value has to be read from the slider, which
              // is why 0.75 is put there first, without a notification.
              slider->getSlider().getHandler()->valueChanged(qn::QNSlider::Thumb::Value);
          },
          [](MultiSettingsPanelTest& t) {
              // No update is expected for this case: the slider writes 0.75 into the second target
              // without announcing it. A target with no bitrate must not gain one.
              EXPECT_FALSE(t.at(0).bitrate) << "only targets with a quality take one";
              EXPECT_EQ(t.at(1).bitrate, 0.75);
          },
          {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        handler->setExtraOptionsVisible(false);
        makeTargets(c.targets);
        c.prepare(*this);
        ASSERT_TRUE(build());
        // Making the targets and building the panel may emit updates of their own; the list must
        // hold only what the edit causes.
        updates.clear();
        const size_t last = c.targets - 1;
        // Subscribed before the panel's refresh only for the first target; the last target's
        // follower runs after the refresh, which is subscribed first.
        std::vector<std::string> presetsAtUpdate;
        // A refresh rewrites this text from the targets' names, so a marker that is still there
        // shows that no refresh has happened since the build.
        if (const auto box = panel->presetsBox.lock())
            box->setText("stale");
        for (size_t i = 0; i < c.targets; ++i)
            at(i).subscriptions.when(at(i).update).call([this, i, last, &presetsAtUpdate](Settings::Update u) {
                // Each call adds one entry here and one to presetsAtUpdate, so the two lists stay
                // parallel and index k means the same update in both.
                updates.push_back(std::to_string(i) + " " + std::to_string(static_cast<int>(u)));
                presetsAtUpdate.push_back(shown(panel->presetsBox));
                if (i == last)
                    if (const auto box = panel->presetsBox.lock())
                        box->setText("after");
            });
        c.edit(*this);
        // An ASSERT inside the edit lambda only returns from that lambda. Without this test the
        // loop would go on to judge an edit that never took place.
        if (HasFatalFailure())
            return;
        pump();
        // A target whose name or file changes is reserved anew by the planner, which announces
        // that from inside the panel's own update: the echo shows just before it and is folded.
        Strings emitted;
        // Folds equal neighbours only: "0 0", "0 0", "1 0" becomes "0 0", "1 0", while "0 0", "0
        // 1", "0 0" stays as it is. The empty test comes first, so updates[k - 1] is never read
        // for k = 0.
        for (size_t k = 0; k < updates.size(); ++k)
            if (emitted.empty() || updates[k] != updates[k - 1])
                emitted.push_back(updates[k]);
        EXPECT_EQ(emitted, c.updates);
        // Before the last target's update the panel still showed the marker; each update of the
        // last target refreshed it (the follower's marker then stays: no later refresh).
        for (size_t k = 0; k < presetsAtUpdate.size(); ++k)
        {
            // A starts-with test on the unfolded list, because folding would shift the indices
            // against presetsAtUpdate. The space ends the index, so target 1 could not be confused
            // with target 10.
            const bool ofLast = updates[k].rfind(std::to_string(last) + " ", 0) == 0;
            if (!ofLast)
            {
                // The text becomes "after" once the last target has sent an update, so this fails
                // if an earlier target still sends one later.
                EXPECT_NE(presetsAtUpdate[k], "after") << k;
            }
            if (!ofLast && k == 0)
            {
                EXPECT_EQ(presetsAtUpdate[k], "stale") << "refreshed before the last target changed";
            }
            if (ofLast)
            {
                // The refresh must already have replaced the text by the time the last target's
                // own follower reads it.
                EXPECT_NE(presetsAtUpdate[k], "stale") << "not refreshed by the last target's update";
            }
        }
        // The quality slider sends no update, so no follower runs and the marker would still read
        // "stale".
        if (!c.updates.empty())
        {
            EXPECT_EQ(shown(panel->presetsBox), "after") << "refreshed after the last update";
        }
        // By now the Presets box may show a marker and not a preset name, so a check has to use
        // names() and leave that box alone.
        c.check(*this);
        panel.reset();
        // The followers hold a reference to presetsAtUpdate, which ends with this pass of the
        // loop, so their targets are removed before that.
        planner->removeDestinations(destinations);
        pump();
    }
}

// The typed text becomes the stem, followed by an underscore, a number counted from 1 and the
// extension of the target's own format. Numbers are padded with zeros to the width of the highest
// one: 3 targets give _1 to _3, 10 give _01 to _10.
TEST_F(MultiSettingsPanelTest, FileNamesNumberTheTargets)
{
    const struct
    {
        const char* name;
        size_t targets;
        std::string typed;
        // Receives the names from before the typing, so a rejected input can be expressed as
        // "nothing changed" without knowing the planner's names.
        std::function<Strings(const Strings& before)> expected;
        // What the field shows afterwards. Cleaned text replaces the typed one, as "  a?b  "
        // becomes "ab"; text with nothing usable in it falls back to "Multiple Values". "take.mp4"
        // stays whole in the field although the files drop its extension.
        std::string fieldAfter;
    } cases[] = {
        { "three", 3, "shot", [](const Strings&) { return Strings{ "shot_1.mov", "shot_2.mov", "shot_3.mov" }; },
          "shot" },
        { "ten", 10, "shot",
          [](const Strings&) {
              Strings all;
              // Ten is the smallest count that needs two digits, so 1 to 9 already carry a leading
              // zero here.
              for (int i = 1; i <= 10; ++i)
                  all.push_back("shot_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mov");
              return all;
          },
          "shot" },
        { "twelve", 12, "shot",
          [](const Strings&) {
              Strings all;
              // The width depends on the count and not on the single number: 9 becomes 09 because
              // 12 has two digits.
              for (int i = 1; i <= 12; ++i)
                  all.push_back("shot_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mov");
              return all;
          },
          "shot" },
        { "illegal characters and spaces go", 2, "  a?b  ", [](const Strings&) { return Strings{ "ab_1.mov", "ab_2.mov" }; },
          "ab" },
        { "a typed extension keeps the names apart", 2, "take.mp4",
          [](const Strings&) { return Strings{ "take_1.mov", "take_2.mov" }; }, "take.mp4" },
        { "no folder part survives", 2, "../up", [](const Strings&) { return Strings{ "..up_1.mov", "..up_2.mov" }; },
          "..up" },
        { "the initial text typed back", 2, "Multiple Values", [](const Strings& before) { return before; },
          "Multiple Values" },
        { "only illegal characters", 2, "?:*", [](const Strings& before) { return before; }, "Multiple Values" },
        { "only spaces", 2, "   ", [](const Strings& before) { return before; }, "Multiple Values" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeTargets(c.targets);
        ASSERT_TRUE(build());
        // The field must start from this text, since one case types exactly the same words and
        // expects them not to be taken as a name.
        ASSERT_EQ(fieldText(panel->filenameField), "Multiple Values") << "the planner's names differ";
        // Has to be read before typing, because typing overwrites the names in the targets.
        const Strings before = fileNames();
        type(c.typed);
        EXPECT_EQ(fileNames(), c.expected(before));
        EXPECT_EQ(fieldText(panel->filenameField), c.fieldAfter);
        // Every target keeps holding its reservation: the planner follows the new name.
        for (size_t i = 0; i < c.targets; ++i)
            EXPECT_TRUE(planner->isFileReserved(juce::File((dir / at(i).outputFileName).string()))) << i;
        panel.reset();
        planner->removeDestinations(destinations);
        pump();
    }
}

// The refresh after an update of the last target, from the settings as they are then.
TEST_F(MultiSettingsPanelTest, RefreshRereadsEveryRow)
{
    // The panel is built first; change then writes the fields directly, one update of the last
    // target follows, and check looks at what that refresh made of them.
    struct Case
    {
        const char* name;
        bool extraOptions;
        std::function<void(MultiSettingsPanelTest&)> change;
        std::function<void(MultiSettingsPanelTest&)> check;
    };
    const std::vector<Case> cases = {
        { "1920 x 1080 custom beside no size", false,
          [](MultiSettingsPanelTest& t) {
              // Reverses the state at the build, where the second target had the size. Now the
              // Scaling box has to work for the first target.
              t.at(0).size = Settings::Size{ 1920, 1080 };
              t.at(0).customSize = true;
              t.at(0).autoSize = zk::AutoSize_Fill;
              t.at(1).size.reset();
              t.at(1).customSize = false;
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(shown(t.panel->sizeBox), "Multiple Values");
              EXPECT_FALSE(visible(t.panel->sizeEditor));
              EXPECT_TRUE(visible(t.panel->scalingItem));
              EXPECT_EQ(shown(t.panel->scalingBox), Settings::autoSizeToString(zk::AutoSize_Fill));
              // The names are set after the refresh and just before the edit, so "Custom" below
              // can only come from choosing "Stretch".
              t.at(0).name = "A";
              t.at(1).name = "B";
              ASSERT_TRUE(t.choose(t.panel->scalingBox, "Stretch"));
              // The edit reaches the first target and spares the second, which shows that the
              // refresh bound the box to the targets that have a size now.
              EXPECT_EQ(Settings::autoSizeToString(t.at(0).autoSize), "Stretch");
              EXPECT_EQ(t.at(1).autoSize, zk::AutoSize_Fit);
              EXPECT_EQ(t.names(), (Strings{ "Custom", "Custom" }));
          } },
        { "all custom, different sizes", false,
          [](MultiSettingsPanelTest& t) {
              t.at(0).size = Settings::Size{ 1280, 720 };
              t.at(1).size = Settings::Size{ 640, 480 };
              t.at(0).customSize = t.at(1).customSize = true;
          },
          [](MultiSettingsPanelTest& t) {
              // Being custom is shared even though the sizes are not, so the box says "Custom"
              // while the editor, which needs one common size, stays hidden.
              EXPECT_EQ(shown(t.panel->sizeBox), "Custom");
              EXPECT_FALSE(visible(t.panel->sizeEditor));
          } },
        { "all custom 1280 x 720", false,
          [](MultiSettingsPanelTest& t) {
              t.at(0).size = t.at(1).size = Settings::Size{ 1280, 720 };
              t.at(0).customSize = t.at(1).customSize = true;
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(shown(t.panel->sizeBox), "Custom");
              const auto editor = t.panel->sizeEditor.lock();
              ASSERT_NE(editor, nullptr);
              EXPECT_TRUE(editor->isVisible());
              // The editor becomes visible and is also filled: its fields have to show the sizes
              // written after the build, not the 800 x 600 from the start.
              EXPECT_EQ(editor->widthField->editor.getText(), "1280");
              EXPECT_EQ(editor->heightField->editor.getText(), "720");
          } },
        { "no size anywhere", false,
          [](MultiSettingsPanelTest& t) {
              t.at(0).size.reset();
              t.at(1).size.reset();
              t.at(0).autoSize = t.at(1).autoSize = zk::AutoSize_Fill;
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_FALSE(visible(t.panel->scalingItem));
              // The row is hidden when no target has a size, but the box still takes over the
              // shared scaling value.
              EXPECT_EQ(shown(t.panel->scalingBox), Settings::autoSizeToString(zk::AutoSize_Fill));
              // The binding made when the second target had a size still edits only that one.
              ASSERT_TRUE(t.choose(t.panel->scalingBox, "Stretch"));
              EXPECT_EQ(t.at(0).autoSize, zk::AutoSize_Fill);
              EXPECT_EQ(Settings::autoSizeToString(t.at(1).autoSize), "Stretch");
          } },
        { "audio on and off", false,
          [](MultiSettingsPanelTest& t) {
              t.at(0).audioEnabled = true;
              t.at(1).audioEnabled = false;
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_FALSE(audioFoldState(*t.panel));
              EXPECT_TRUE(t.at(0).audioEnabled) << "showing the state edits nothing";
              EXPECT_FALSE(t.at(1).audioEnabled);
          } },
        { "quality 0.8 and 0.5", false,
          [](MultiSettingsPanelTest& t) {
              t.at(0).bitrate = 0.8;
              t.at(1).bitrate = 0.5;
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_TRUE(visible(t.panel->qualityItem));
              // Differing qualities put the slider at 0, neither at the first value nor at a mean.
              // The row stays visible, which tells this apart from having no quality at all.
              EXPECT_EQ(t.panel->qualitySlider.lock()->getSlider().getValue(), 0.0);
          } },
        { "quality 0.8 and 0.8", false, [](MultiSettingsPanelTest& t) { t.at(0).bitrate = t.at(1).bitrate = 0.8; },
          [](MultiSettingsPanelTest& t) {
              EXPECT_TRUE(visible(t.panel->qualityItem));
              EXPECT_DOUBLE_EQ(t.panel->qualitySlider.lock()->getSlider().getValue(), 0.8);
          } },
        { "no quality", false,
          [](MultiSettingsPanelTest& t) {
              t.at(0).bitrate.reset();
              t.at(1).bitrate.reset();
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_FALSE(visible(t.panel->qualityItem));
              // Also 0, as for differing values, but here the row is hidden because no target has
              // a bitrate.
              EXPECT_EQ(t.panel->qualitySlider.lock()->getSlider().getValue(), 0.0);
          } },
        { "extra options off", false, [](MultiSettingsPanelTest& t) { t.panel->codecBox.lock()->setText("untouched"); },
          [](MultiSettingsPanelTest& t) {
              EXPECT_FALSE(visible(t.panel->codecItem));
              // With the options off the refresh skips the codec row altogether, so the marker
              // written into the box survives.
              EXPECT_EQ(shown(t.panel->codecBox), "untouched");
          } },
        { "extra options turned on", false,
          [](MultiSettingsPanelTest& t) {
              t.handler->setExtraOptionsVisible(true);
              // Written after the options were switched on, so the codec name found in the box
              // below has to come from the refresh and not from the switch.
              t.panel->codecBox.lock()->setText("untouched");
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_TRUE(visible(t.panel->codecItem));
              EXPECT_EQ(shown(t.panel->codecBox), t.at(0).getCodec()->getName());
          } },
        { "different names", false,
          [](MultiSettingsPanelTest& t) {
              t.at(0).name = "A";
              t.at(1).name = "B";
          },
          [](MultiSettingsPanelTest& t) { EXPECT_EQ(shown(t.panel->presetsBox), "Multiple Presets"); } },
        { "formats, rates and folders", false,
          [](MultiSettingsPanelTest& t) {
              // Mixes shared and differing values in one refresh, to show that each row is judged
              // alone: rate, bit depth and folder agree, format and sample rate do not.
              t.at(1).format = t.at(1).getCodec()->getFormats().back();
              t.at(0).frameRate = t.at(1).frameRate = zk::FrameRate(25, 1);
              t.at(0).sampleRate = 48000.0;
              t.at(1).sampleRate = 44100.0;
              t.at(0).bitDepth = t.at(1).bitDepth = 24ul;
              t.at(0).outputPath = t.at(1).outputPath = std::string("/tmp/out");
          },
          [](MultiSettingsPanelTest& t) {
              EXPECT_EQ(shown(t.panel->formatBox), "Multiple Values");
              EXPECT_EQ(shown(t.panel->frameRateBox), "25");
              EXPECT_EQ(shown(t.panel->sampleRateBox), "Multiple Values");
              EXPECT_EQ(shown(t.panel->bitDepthBox), "24");
              EXPECT_EQ(shown(t.panel->outputFolderBox), "/tmp/out");
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        handler->setExtraOptionsVisible(c.extraOptions);
        makeTargets(2);
        // Built with a size on the second target only: the Scaling box's first binding.
        at(0).size.reset();
        // Set before the build because the first binding of the Scaling box goes to the targets
        // that have a size at that moment.
        at(1).size = Settings::Size{ 800, 600 };
        ASSERT_TRUE(build());
        c.change(*this);
        // One update of the last target is enough for changes in both, because the refresh reads
        // the targets again and does not rely on which of them sent it.
        at(1).update(Settings::Changed);
        c.check(*this);
        if (HasFatalFailure())
            return;
        panel.reset();
        planner->removeDestinations(destinations);
        pump();
    }
}

// Two rules for repeated work: a refresh replaces its earlier binding and does not add to it, and
// a newly built panel takes over the refresh from the one before.
TEST_F(MultiSettingsPanelTest, OnlyTheLastPanelBuiltIsRefreshedAndBindingsDoNotPileUp)
{
    makeTargets(2);
    at(1).size = Settings::Size{ 800, 600 };
    ASSERT_TRUE(build());
    // Every refresh binds the Scaling box anew with the handler's responder.
    for (int i = 0; i < 20; ++i)
        at(1).update(Settings::Changed);
    // One connection after twenty refreshes means that each new binding ended the former.
    // Otherwise a single choice would run the edit many times over.
    EXPECT_EQ(handler->responder.getNumConnections(), 1u);
    ASSERT_TRUE(choose(panel->scalingBox, "Stretch"));
    EXPECT_EQ(Settings::autoSizeToString(at(1).autoSize), "Stretch");
    EXPECT_EQ(at(0).autoSize, zk::AutoSize_Fit);
    // A second owner, needed because build() replaces panel and the first one has to stay alive to
    // show that it is left alone.
    const auto first = panel;
    ASSERT_TRUE(build());
    ASSERT_NE(first, panel);
    // Both panels get a marker, so the one update below shows which of them is rewritten.
    first->presetsBox.lock()->setText("old");
    panel->presetsBox.lock()->setText("new");
    at(1).update(Settings::Changed);
    EXPECT_EQ(shown(first->presetsBox), "old");
    EXPECT_NE(shown(panel->presetsBox), "new");
}

// A target destroyed while its panel shows: every row skips it; with all gone, nothing is edited.
TEST_F(MultiSettingsPanelTest, TargetsGoneWhileThePanelShows)
{
    makeTargets(3);
    at(0).frameRate = zk::FrameRate(25, 1);
    ASSERT_TRUE(build());
    // The last target's responder ends the boxes, so the first one goes.
    planner->removeDestination(destinations[0]);
    pump();
    // The dead handle keeps its place in targets, so the panel has to skip it; only the handle has
    // become empty.
    ASSERT_FALSE(targets[0]);
    // From here on at(0) is the former second target and at(1) the former third, while targets
    // still starts with the dead entry.
    destinations.erase(destinations.begin());

    ASSERT_TRUE(choose(panel->frameRateBox, "50"));
    EXPECT_EQ(at(0).frameRate, zk::FrameRate(50, 1));
    EXPECT_EQ(at(1).frameRate, zk::FrameRate(50, 1));
    EXPECT_EQ(names(), (Strings{ "Custom", "Custom" }));
    ASSERT_TRUE(choose(panel->sizeBox, "Custom"));
    EXPECT_TRUE(at(0).customSize && at(1).customSize);
    ASSERT_TRUE(choose(panel->outputFolderBox, "Same as Source / Preset Name"));
    EXPECT_TRUE(std::holds_alternative<Settings::PresetSubDirectory>(at(1).outputPath));
    panel->audioHeader.lock()->getIconButton()->setToggleState(false, juce::sendNotification);
    // The disjunction inside EXPECT_FALSE demands that both remaining targets are off.
    EXPECT_FALSE(at(0).audioEnabled || at(1).audioEnabled);
    type("kept");
    // The survivors were second and third when the panel was built, yet they get 1 and 2, so the
    // numbers are counted over the live targets at the time of typing.
    EXPECT_EQ(fileNames(), (Strings{ "kept_1.mov", "kept_2.mov" })) << "numbered among the live targets";
    panel->sizeEditor.lock()->heightChanged(300);
    // size is an optional, and this dereference relies on the edits above having given the target
    // one.
    EXPECT_EQ(at(0).size->height, 300);
    // The common name is taken from the live targets: the dead first entry neither changes the
    // result nor makes it "Multiple Presets".
    EXPECT_EQ(Handler::getCommonPresetName(targets), "Custom");

    // All gone: the boxes have stopped with the last target; the other controls edit nothing.
    planner->removeDestinations(destinations);
    pump();
    destinations.clear();
    // The menu of the box is gone together with the last target's responder, so there is nothing
    // left to choose from.
    EXPECT_FALSE(panel->frameRateBox.lock()->popupMenu);
    EXPECT_EQ(Handler::getCommonPresetName(targets), "");
    // These controls still exist and still call their handlers. The point of the calls is that
    // they run through without a live target to write to.
    panel->audioHeader.lock()->getIconButton()->setToggleState(true, juce::sendNotification);
    panel->sizeEditor.lock()->widthChanged(10);
    panel->qualitySlider.lock()->getSlider().setValue(0.3, juce::dontSendNotification);
    panel->qualitySlider.lock()->getSlider().getHandler()->valueChanged(qn::QNSlider::Thumb::Value);
    type("nobody");
    EXPECT_EQ(fieldText(panel->filenameField), "nobody") << "no target to name";
}

// The rows differ in what they depend on. Presets, folder, Scaling after a refresh and the audio
// toggle need the handler; the frame rate box keeps working as long as its targets live.
TEST_F(MultiSettingsPanelTest, APanelOutlivingItsHandler)
{
    makeTargets(2);
    at(1).size = Settings::Size{ 800, 600 };
    ASSERT_TRUE(build());
    // This refresh is what ties the Scaling box to the handler's responder; without it the
    // popupMenu check below would look at the binding from the build.
    at(1).update(Settings::Changed);
    handler.reset();
    // The box itself is still there, but its menu is filled with the handler's help and therefore
    // comes out empty.
    EXPECT_TRUE(menuOf(panel->presetsBox).empty());
    EXPECT_TRUE(menuOf(panel->outputFolderBox).empty());
    // The bindings of the rows need the targets only.
    ASSERT_TRUE(choose(panel->frameRateBox, "50"));
    EXPECT_EQ(at(0).frameRate, zk::FrameRate(50, 1));
    EXPECT_FALSE(panel->scalingBox.lock()->popupMenu) << "bound anew with the handler's responder";
    panel->audioHeader.lock()->getIconButton()->setToggleState(false, juce::sendNotification);
    // The toggle was switched off while the target keeps its audio on, so the click no longer
    // reaches any target.
    EXPECT_TRUE(at(0).audioEnabled) << "the toggle's subscription went with the handler";
}

} // namespace
