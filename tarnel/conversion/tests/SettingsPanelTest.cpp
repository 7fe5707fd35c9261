// The settings panel of one target, the conversion target menu and the destinations, over real
// items (clips made by the ffmpeg tool, imported into a media bin), the real planner, model and
// preset manager: which rows show for the codecs and the item, the Size row and its editor, the
// trim section of a range trimmed in the player, typed file names, the output folder and its
// chooser, presets, the Quality slider, outside updates, a panel left open after its target went,
// and a real run into the preset's sub-folder. The test's thread is the message thread.

#include "tarnel/conversion/TNConversionSettingsHandler.h"

#include "qn/conversion/QNPresetManager.h"
#include "qn/widgets/QNComment.h"
#include "qn/widgets/QNField.h"
#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/QNFontButton.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/QNSizeEditorView.h"
#include "qn/widgets/QNSlider.h"
#include "qn/widgets/QNTrimView.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"
#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/conversion/QNConversionModel.h"
#include "tarnel/conversion/QNConversionSettingsForm.h"
#include "tarnel/conversion/TNConversionPlanner.h"
#include "tarnel/conversion/TNConversionSourceSummary.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "tarnel/media/tests/MediaRootTestSupport.h"
#include "tarnel/player/TNTrimController.h"
#include "tarnel/shell/TNIconFont.h"

#include "gfx/ZKGfxInfo.h"
#include "params/parameters/ZKParamRange.h"
#include "params/xml/ZKXmlStates.h"
#include "video/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Settings = qn::ConversionSettings;
using Form = qn::ConversionSettingsForm;
using Ids = std::vector<long long>;

// A plain copy of one popup menu item, so that a test can compare its text and tick and fire it
// without a menu ever being open on screen.
struct MenuEntry
{
    std::string text;
    bool ticked;
    // Held: the entry outlives the menu it came from.
    juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomCallback> callback;
};

// Keeps the menu's order but leaves separators out, so an index or a size in the tests counts real
// entries only. The iterator stays on the top level, so the entries of a sub-menu would not appear
// here.
std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator)
            entries.push_back({ it.getItem().text.toStdString(), it.getItem().isTicked, it.getItem().customCallback });
    return entries;
}

// Asks the box to build its menu anew on each call, so ticks reflect the settings at that moment
// and a list fetched earlier does not follow later changes. A box that has gone and a box with no
// menu function both give an empty list, which is how the tests recognise a control that is not
// bound.
std::vector<MenuEntry> menuOf(const std::weak_ptr<qn::PopupComboBox>& handle)
{
    const auto box = handle.lock();
    if (!box || !box->popupMenu)
        return {};
    return entriesOf(box->popupMenu(*box));
}

// Chooses the entry of that text; false when there is none.
bool choose(const std::weak_ptr<qn::PopupComboBox>& box, const std::string& text)
{
    // The first entry with that text wins, and an entry without a callback counts as not found.
    // The callback runs inside this call, so the caller can check the settings right after it,
    // except for work that the callback itself puts off, as "Browse..." does.
    for (const MenuEntry& entry : menuOf(box))
        if (entry.text == text && entry.callback)
        {
            entry.callback->menuItemTriggered();
            return true;
        }
    return false;
}

// The text "(gone)" keeps a destroyed box apart from one that is merely blank, so a comparison
// with an expected text fails with a readable message.
std::string shown(const std::weak_ptr<qn::PopupComboBox>& handle)
{
    const auto box = handle.lock();
    return box ? box->getComboBox().getText().toStdString() : "(gone)";
}

template <typename V>
bool visible(const std::weak_ptr<V>& handle)
{
    // Reads the view's own visibility flag and not whether it is on screen, since most panels here
    // are never placed in a window. A hidden parent therefore makes no difference, and a view that
    // has gone counts as hidden.
    const auto view = handle.lock();
    return view && view->isVisible();
}

// True when the header's icon button is toggled on, which in these tests goes with a section in
// use: a trimmed target, or enabled audio. A missing header or button reads as false.
bool folded(const std::weak_ptr<qn::SectionHeader>& handle)
{
    const auto header = handle.lock();
    return header && header->getIconButton() && header->getIconButton()->getToggleState();
}

// Commits typed text as losing the focus does.
void type(qn::Field& field, const std::string& text)
{
    // The text is set without a change message, so the focus-lost call is the one thing that
    // commits it. That handler is called directly because the field has no real keyboard focus,
    // and its effect is there when this function returns.
    field.editor.setText(juce::String::fromUTF8(text.c_str()), false);
    field.textEditorFocusLost(field.editor);
}

// Builds a real model, bin, planner and handler for each test on top of the media root of the base
// class. A test normally goes from clip() to imported(), target() and panel(), and then works the
// form's controls and reads the settings object back.
class SettingsPanelTest : public mediatest::MediaRootTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base only leaves the base's own function, so it has to be asked
        // for here; the lines below use the root and the primary context that it prepares.
        mediatest::MediaRootTest::SetUp();
        if (HasFatalFailure())
            return;
        // The folder is named after the running test and emptied first, so files left by an
        // earlier run cannot affect imports, presets or output names.
        dir = fs::path(mediatest::scratch().path()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Making the pool's contexts leaves none current: the primary one is selected again.
        selector.reset();
        // The model keeps its presets below the folder emptied above. They are loaded before any
        // target is made, because defaultPreset() dereferences the model's default state without
        // checking it.
        model = std::make_unique<qn::ConversionModel>((dir / "Presets").string());
        selector.emplace(*primary);
        model->loadPresets();
        bin = std::make_unique<tarnel::MediaBin>(*root->getVideoSourceManager());
        planner = std::make_unique<tarnel::ConversionPlanner>(*model, *bin);
        presetManager = std::make_unique<qn::PresetManager>([] { return juce::Point<int>(); });
        // The last argument stands in for the folder dialog: it counts the call and returns
        // whatever the test put into chooserAnswer. It captures the fixture, which outlives the
        // handler.
        handler = std::make_unique<tarnel::ConversionSettingsHandler>(
            tarnel::getIconFont(), *planner, *model, *presetManager, [this]() -> std::optional<juce::File> {
                ++chooserCalls;
                return chooserAnswer;
            });
    }

    // Takes things down from the user to the used: panels, handler, preset manager, planner.
    // Queued work is then run while the model and the bin still exist, and the base goes last
    // because pump() needs its root. GoogleTest calls this even after SetUp ended early, so each
    // step has to cope with members that were never made.
    void TearDown() override
    {
        panels.clear();
        handler.reset();
        presetManager.reset();
        planner.reset();
        pump();
        qntest::flushMessages();
        model.reset();
        bin.reset();
        pump();
        mediatest::MediaRootTest::TearDown();
    }

    // The root is missing when SetUp failed or was skipped, and TearDown still pumps then.
    void pump()
    {
        if (root)
            root->executeMessageTask();
    }

    // The test's thread is also the message thread, so waiting has to run the root's tasks and
    // JUCE's messages itself; a plain sleep would hold up the very work being waited for. The
    // condition is tested before the deadline, so one that already holds returns at once and one
    // met in the last round still counts.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(180))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pump();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        }
        return true;
    }

    // A clip into the test's folder: "av" video with stereo sound, "video" without, "audio" a
    // WAV file; rate "25" or "30000/1001".
    fs::path clip(const std::string& name, const std::string& kind, const std::string& rate = "25",
                  const std::string& size = "96x64")
    {
        // The name may contain a sub-folder, as in "sources/clip.mov", which the caller has to
        // create beforehand. The generated picture and tone have no end of their own; "-t 1" cuts
        // both to one second. A kind other than "av" and "video" makes sound, and rate and size
        // are then ignored.
        const fs::path path = dir / name;
        const std::string video = "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate;
        const std::string sound = "-f lavfi -i sine=frequency=440:sample_rate=44100";
        std::string arguments;
        if (kind == "av")
            arguments = video + " " + sound + " -t 1 -ac 2 -c:v mpeg4 -q:v 5 -c:a pcm_s16le";
        else if (kind == "video")
            arguments = video + " -t 1 -c:v mpeg4 -q:v 5";
        else
            arguments = sound + " -t 1 -ac 2 -c:a pcm_s16le";
        EXPECT_TRUE(mediatest::ffmpegWrites(path.string(), mediatest::words(arguments))) << path;
        return path;
    }

    long long imported(const fs::path& file)
    {
        // One file must give exactly one item. The item is loaded before its id is returned, so a
        // panel built next finds it ready. On failure the id is -1, which stands for no item.
        const Ids ids = bin->importFiles(tarnel::CollectionID::View, { juce::File(file.string()) }, false);
        EXPECT_EQ(ids.size(), 1u) << file;
        if (ids.empty())
            return -1;
        bin->getViewCollection().get(ids[0])->ensureLoaded();
        return ids[0];
    }

    std::shared_ptr<media::Item> itemOf(long long id) { return bin->getViewCollection().get(id); }

    // The reference points into a state owned by the model, as the locked pointer ends with this
    // expression. It must not be kept beyond the model or a reload of its presets.
    const zk::XmlState& defaultPreset() { return *model->getPresets().getDefaultState().lock(); }

    // One destination of the item with the default preset; its settings.
    std::shared_ptr<Settings> target(long long itemId)
    {
        // Each call adds another destination, so a loop over cases starts with a new target even
        // for the same item. The id is kept in lastDestination for tests that remove or execute
        // it. The returned pointer is a further owner beside the planner, and it is null on
        // failure, so callers assert it first.
        const Ids ids = planner->addDestinationsWithPreset({ itemId }, defaultPreset(), 0);
        EXPECT_EQ(ids.size(), 1u);
        if (ids.empty())
            return nullptr;
        lastDestination = ids[0];
        auto settings = planner->getDestinationSettings(ids[0]);
        // The planner's reservation catches up with the first update it hears (and announces
        // that once more): settled here, so the tests count only the panel's own.
        settings->update(Settings::Changed);
        return settings;
    }

    // A panel of the target, kept until the test ends.
    std::shared_ptr<Form> panel(const std::shared_ptr<Settings>& settings, const std::shared_ptr<media::Item>& item)
    {
        // The use_ptr handed over does not keep the settings alive, so a panel can outlast its
        // target. The view is stored in panels because the form's controls are reached through
        // weak handles, which would all be empty once the view had gone. A null settings pointer
        // is allowed and gives an unbound form.
        auto view = handler->createSettingsView(zk::use_ptr<Settings>(settings), item);
        auto form = std::dynamic_pointer_cast<Form>(view);
        EXPECT_TRUE(form);
        panels.push_back(view);
        return form;
    }

    // Returns an index into counters and not a count; the caller reads *counters[index] whenever
    // it needs the current number. Only Changed updates are counted, starting from zero at the
    // subscription. The callback and the fixture share the counter, so neither depends on the
    // other's lifetime.
    int changesOf(Settings& settings)
    {
        auto counter = std::make_shared<int>(0);
        settings.subscriptions.when(settings.update).call([counter](Settings::Update u) {
            if (u == Settings::Changed)
                ++*counter;
        });
        counters.push_back(counter);
        return int(counters.size() - 1);
    }

    fs::path dir;
    std::unique_ptr<qn::ConversionModel> model;
    std::unique_ptr<tarnel::MediaBin> bin;
    std::unique_ptr<tarnel::ConversionPlanner> planner;
    std::unique_ptr<qn::PresetManager> presetManager;
    std::unique_ptr<tarnel::ConversionSettingsHandler> handler;
    // Owns the views until TearDown. Building a second panel does not destroy the first, so a test
    // can compare the two.
    std::vector<std::shared_ptr<qn::View>> panels;
    std::vector<std::shared_ptr<int>> counters;
    std::optional<juce::File> chooserAnswer;
    int chooserCalls = 0;
    // Set by target(), so it names the most recent destination only; -1 before the first one.
    long long lastDestination = -1;
};

// Runs codec, extra options flag and item sound in different combinations. The codec row follows
// the flag alone, while the audio section follows the item alone: "Motion JPEG without sound"
// expects a codec menu of three entries and no audio rows, and "TLX 3 with sound" expects just the
// reverse.
TEST_F(SettingsPanelTest, RowsFollowTheCodecTheExtraOptionsAndTheItem)
{
    const long long withSound = imported(clip("av.mov", "av"));
    const long long silent = imported(clip("silent.mov", "video"));
    const struct
    {
        const char* name;
        long long item;
        std::string codec;
        bool extraOptions;
        bool audioSection;
    } cases[] = {
        { "TLX 3 with sound", withSound, "TLX 3", false, true },
        { "TLX 4 with sound, extra options", withSound, "TLX 4", true, true },
        { "Motion JPEG without sound", silent, "Motion JPEG", true, false },
        { "TLX 3 without sound", silent, "TLX 3", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the panel is built, because the codec menu is bound at that time; the second
        // half of this test shows what happens when the flag changes later.
        handler->setExtraOptionsVisible(c.extraOptions);
        const auto settings = target(c.item);
        ASSERT_TRUE(settings);
        settings->setCodec(c.codec);
        const auto form = panel(settings, itemOf(c.item));
        ASSERT_TRUE(form);
        EXPECT_FALSE(visible(form->frameRateItem));
        // The Quality row stays hidden for all of these targets. It shows up in the test further
        // down that gives the target a bitrate before building the panel.
        EXPECT_FALSE(visible(form->qualityItem));
        EXPECT_FALSE(visible(form->keyFrameOffsetItem));
        EXPECT_EQ(visible(form->codecItem), c.extraOptions);
        EXPECT_EQ(menuOf(form->codecBox).size(), c.extraOptions ? 3u : 0u);
        EXPECT_EQ(visible(form->audioHeader), c.audioSection);
        // The section holds its three rows for silent items too; they are hidden, not left out.
        // Index 1 serves as the sample.
        ASSERT_EQ(form->audioSection.size(), 3u);
        EXPECT_EQ(visible(form->audioSection[1]), c.audioSection);
        // Without sound nothing of the section is bound.
        EXPECT_EQ(menuOf(form->sampleRateBox).empty(), !c.audioSection);
        EXPECT_EQ(menuOf(form->bitDepthBox).empty(), !c.audioSection);
        EXPECT_EQ(shown(form->formatBox), settings->format.name);
    }

    // The flag turned on: the next refresh shows the row, but its menu comes with the next panel.
    handler->setExtraOptionsVisible(false);
    // This panel is built with the flag off, so its codec box gets no menu. The update below then
    // makes the row visible with the right text, yet the menu stays empty until another panel is
    // built.
    const auto settings = target(withSound);
    const auto before = panel(settings, itemOf(withSound));
    handler->setExtraOptionsVisible(true);
    settings->update(Settings::Changed);
    EXPECT_TRUE(visible(before->codecItem));
    EXPECT_EQ(shown(before->codecBox), settings->getCodec()->getName());
    EXPECT_TRUE(menuOf(before->codecBox).empty());
    const auto after = panel(settings, itemOf(withSound));
    const auto codecs = menuOf(after->codecBox);
    ASSERT_EQ(codecs.size(), 3u);
    EXPECT_EQ(codecs[0].text + "," + codecs[1].text + "," + codecs[2].text, "TLX 3,TLX 4,Motion JPEG");
    // Choosing a codec counts as an edit of the preset, so the target loses the preset's name and
    // takes the custom one.
    ASSERT_TRUE(choose(after->codecBox, "Motion JPEG"));
    EXPECT_EQ(settings->getCodec()->getName(), "Motion JPEG");
    EXPECT_EQ(settings->name, Settings::customName);
    EXPECT_EQ(shown(after->codecBox), "Motion JPEG");
}

TEST_F(SettingsPanelTest, CustomSizeShowsTheEditorAndItsEntriesFallBackOrAreCut)
{
    const long long item = imported(clip("av.mov", "av"));
    const auto settings = target(item);
    ASSERT_TRUE(settings);
    // Clears the size that the default preset may have brought, so that the panel starts with the
    // editor hidden and "Custom" has nothing to take over.
    settings->size.reset();
    settings->customSize = false;
    const std::string presetName = settings->name;
    const int changes = changesOf(*settings);
    const auto form = panel(settings, itemOf(item));
    EXPECT_FALSE(visible(form->sizeEditor));
    EXPECT_FALSE(visible(form->scalingItem));

    ASSERT_TRUE(choose(form->sizeBox, "Custom"));
    ASSERT_TRUE(settings->size);
    // With no size stored, "Custom" starts from 1920 x 1080 and not from the item, whose picture
    // is 96 x 64 here.
    EXPECT_EQ(*settings->size, (Settings::Size{ 1920, 1080 }));
    EXPECT_TRUE(settings->customSize);
    EXPECT_EQ(shown(form->sizeBox), "Custom");
    EXPECT_TRUE(visible(form->sizeEditor));
    EXPECT_TRUE(visible(form->scalingItem));
    // Opening the editor is not yet an edit of the preset: the name stays. It does announce one
    // Changed, which is what the counter checks.
    EXPECT_EQ(settings->name, presetName);
    EXPECT_EQ(*counters[size_t(changes)], 1);
    // Fetched after the choice, since the ticks are worked out when the menu is built. "Custom" is
    // the last entry.
    const auto custom = menuOf(form->sizeBox);
    ASSERT_FALSE(custom.empty());
    EXPECT_TRUE(custom.back().ticked) << custom.back().text;

    // Entries of the editor: the stored value for what is no positive number, the largest
    // texture for too much.
    const auto editor = form->sizeEditor.lock();
    ASSERT_TRUE(editor);
    const int maximum = zk::GfxInfo::ZK_MAX_TEXTURE_SIZE;
    // Each row types into one field and names the whole size expected, so it also shows that the
    // other side stays as it was; width and height are not tied together. With 0 x 720 stored,
    // "abc" cannot fall back to the stored width either, and the result is 1920 x 720.
    const struct
    {
        const char* typed;
        bool width;
        Settings::Size stored;
        Settings::Size expected;
    } entries[] = {
        { "0", true, { 1280, 720 }, { 1280, 720 } },
        { "abc", true, { 1280, 720 }, { 1280, 720 } },
        { "abc", true, { 0, 720 }, { 1920, 720 } },
        { "99999", true, { 1280, 720 }, { maximum, 720 } },
        { "640", true, { 1280, 720 }, { 640, 720 } },
        { "-5", false, { 1280, 720 }, { 1280, 720 } },
        { "480", false, { 1280, 720 }, { 1280, 480 } },
    };
    for (const auto& e : entries)
    {
        SCOPED_TRACE(std::string(e.typed) + (e.width ? " as width" : " as height"));
        // Every row starts from its own stored size. The update lets the open panel take it in
        // before the text is typed, so no row depends on the one before.
        settings->size = e.stored;
        settings->update(Settings::Changed);
        type(*(e.width ? editor->widthField : editor->heightField), e.typed);
        ASSERT_TRUE(settings->size);
        EXPECT_EQ(*settings->size, e.expected);
    }

    // A listed size ends the custom one and renames the target.
    const auto sizes = menuOf(form->sizeBox);
    // With at least three entries, index 1 cannot be "Custom", which comes last. Unlike "Custom",
    // a listed size does rename the target.
    ASSERT_GE(sizes.size(), 3u);
    const std::string listed = sizes[1].text;
    ASSERT_TRUE(choose(form->sizeBox, listed));
    EXPECT_FALSE(settings->customSize);
    EXPECT_FALSE(visible(form->sizeEditor));
    EXPECT_EQ(shown(form->sizeBox), listed);
    EXPECT_EQ(settings->name, Settings::customName);
}

// Covers the path from the player's range to the target: building a panel reads the item's range,
// marks the target as trimmed if the range was narrowed, and stores the range in the settings.
TEST_F(SettingsPanelTest, ARangeTrimmedInThePlayerOpensTheTrimSection)
{
    const long long item = imported(clip("av.mov", "av"));
    const auto media = itemOf(item);
    const auto range = media->getRangeParam();
    ASSERT_TRUE(range);
    const struct
    {
        const char* name;
        bool trimInPlayer;
        bool expectedTrimmed;
    } cases[] = {
        { "untouched", false, false },
        { "trimmed in the player", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The range belongs to the item and is shared by its targets, so the trim of an earlier
        // case would otherwise carry over.
        range->setStartStopRange(range->getDefaultStartStopRange());
        const auto settings = target(item);
        ASSERT_TRUE(settings);
        // The target itself starts without any trim, so a trimmed result can have come from
        // nowhere but the player's range, which is set before the panel is built.
        settings->trimRange.reset();
        settings->trimmed = false;
        if (c.trimInPlayer)
            range->setStartStopRange({ 200.0, 600.0 });
        const auto form = panel(settings, media);
        EXPECT_EQ(settings->trimmed, c.expectedTrimmed);
        EXPECT_EQ(folded(form->trimHeader), c.expectedTrimmed);
        ASSERT_TRUE(form->trimView.lock());
        // The trim editors are drawn at full strength for a trimmed target and at half strength
        // otherwise.
        EXPECT_NEAR(form->trimView.lock()->getAlpha(), c.expectedTrimmed ? 1.0f : 0.5f, 0.01f);
        ASSERT_NE(handler->getTrimController(), nullptr);
        // The range is stored for the untouched case as well. A value in trimRange therefore does
        // not mean that the target is trimmed; the trimmed flag decides that.
        ASSERT_TRUE(settings->trimRange) << "the controller remembers the range";
        if (c.trimInPlayer)
        {
            EXPECT_EQ(*settings->trimRange, zk::ValueRange<double>(200.0, 600.0));
        }

        // The header's toggle writes back and switches the editors.
        form->trimHeader.lock()->setFoldState(!c.expectedTrimmed);
        EXPECT_EQ(settings->trimmed, !c.expectedTrimmed);
        EXPECT_NEAR(form->trimView.lock()->getAlpha(), c.expectedTrimmed ? 0.5f : 1.0f, 0.01f);
    }
}

// One field and one target serve all rows, so each row begins with the name the previous one left.
// After "a?b" has become "ab.mov", the spaces are refused and "ab.mov" stays.
TEST_F(SettingsPanelTest, TypedFileNamesAreLegalAndStayInTheDestinationFolder)
{
    const long long item = imported(clip("av.mov", "av"));
    const auto settings = target(item);
    ASSERT_TRUE(settings);
    const auto form = panel(settings, itemOf(item));
    const auto field = form->filenameField.lock();
    ASSERT_TRUE(field);
    // The output directory is worked out from the source's location, so the source file is needed
    // to ask for it.
    const zk::File source(bin->getViewCollection().get(item)->getFile().getFullPathName().toStdString());
    const struct
    {
        const char* name;
        std::string typed;
        std::string expected; // empty: the name before; "*": any name that passes the checks
    } cases[] = {
        { "a question mark", "a?b", "ab.mov" },
        { "only spaces", "   ", "" },
        { "a parent folder", "../x", "*" },
        { "a sub-folder", "a/b", "ab.mov" },
        { "two dots", "..", "" },
        { "a long name", std::string(300, 'n'), "*" },
        { "an extension of its own", "clip.mp4", "clip.mov" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Taken anew in each row, because a refused entry must leave exactly this name in place.
        const std::string before = settings->outputFileName;
        type(*field, c.typed);
        const std::string stored = settings->outputFileName;
        if (c.expected.empty())
        {
            EXPECT_EQ(stored, before);
        }
        else if (c.expected != "*")
        {
            EXPECT_EQ(stored, c.expected);
        }
        EXPECT_FALSE(stored.empty());
        // The field shows the name that was stored, so a cleaned, shortened or refused entry does
        // not linger as typed.
        EXPECT_EQ(field->editor.getText().toStdString(), stored);
        // For the row of 300 letters this is the limit that matters: 128 kept at most, plus the
        // four characters of ".mov".
        EXPECT_LE(stored.size(), 132u) << "128 characters and the extension";
        EXPECT_EQ(stored.find('/'), std::string::npos);
        const fs::path folder = settings->getOutputDirectory(source).getFullPath();
        // Normalising resolves ".." by text alone, so the file need not exist. If a separator or a
        // parent step survived in the name, the parent path would no longer equal the folder.
        const fs::path written = (folder / stored).lexically_normal();
        EXPECT_EQ(written.parent_path(), folder.lexically_normal()) << written;
        EXPECT_NE(stored, "..");
    }
}

// The rows share one target and build on each other: the cancelled dialog and the plain file are
// both expected to leave the sub-folder choice of the first row in force, in the settings and in
// the box.
TEST_F(SettingsPanelTest, OutputFolderChoicesAndTheChooser)
{
    const long long item = imported(clip("av.mov", "av"));
    const auto settings = target(item);
    ASSERT_TRUE(settings);
    const auto form = panel(settings, itemOf(item));
    const fs::path chosen = dir / "chosen";
    fs::create_directories(chosen);
    // A file that really exists, so that this row is about the answer not being a folder, and not
    // about a missing path.
    std::ofstream(dir / "plain-file") << "not a folder";
    const struct
    {
        const char* name;
        std::string entry;
        std::optional<juce::File> answer;
        Settings::OutputPath expected;
        std::string text;
    } cases[] = {
        { "preset sub-folder", "Same as Source / Preset Name", std::nullopt, Settings::PresetSubDirectory{},
          "Same as Source / Preset Name" },
        { "browse, then cancel", "Browse...", std::nullopt, Settings::PresetSubDirectory{},
          "Same as Source / Preset Name" },
        { "browse to a file", "Browse...", juce::File((dir / "plain-file").string()), Settings::PresetSubDirectory{},
          "Same as Source / Preset Name" },
        { "browse to a folder", "Browse...", juce::File(chosen.string()), chosen.string(), chosen.string() },
        { "same as source", "Same as Source", std::nullopt, Settings::SameAsSource{}, "Same as Source" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        chooserAnswer = c.answer;
        // Remembered before the choice, so that the checks can tell a dialog opened inside the
        // menu callback from one opened later by the message loop. The call must come later, which
        // is why the loop is run below.
        const int calls = chooserCalls;
        ASSERT_TRUE(choose(form->outputFolderBox, c.entry));
        if (c.entry == "Browse...")
        {
            EXPECT_EQ(chooserCalls, calls) << "the chooser waits for the menu to close";
            ASSERT_TRUE(qntest::runLoopUntil([&] { return chooserCalls == calls + 1; }));
        }
        EXPECT_TRUE(settings->outputPath == c.expected);
        EXPECT_EQ(shown(form->outputFolderBox), c.text);
        const auto entries = menuOf(form->outputFolderBox);
        // A chosen folder adds no entry of its own. For that row neither of the first two entries
        // is ticked, and only the box's text tells where the output goes.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].ticked, std::holds_alternative<Settings::SameAsSource>(c.expected));
        EXPECT_EQ(entries[1].ticked, std::holds_alternative<Settings::PresetSubDirectory>(c.expected));
    }
}

TEST_F(SettingsPanelTest, PresetsQualityAndOutsideUpdates)
{
    const long long item = imported(clip("av.mov", "av"));
    const auto settings = target(item);
    ASSERT_TRUE(settings);
    const std::string presetName = settings->name;
    // This is the index of the counter, not a number of changes.
    const auto changes = size_t(changesOf(*settings));

    // The current preset is ticked; choosing it reads it again.
    settings->bitrate = 5.0;
    const auto form = panel(settings, itemOf(item));
    const auto presets = menuOf(form->presetsBox);
    const auto current = std::find_if(presets.begin(), presets.end(), [&](const MenuEntry& e) { return e.ticked; });
    ASSERT_NE(current, presets.end());
    EXPECT_EQ(current->text, presetName);
    EXPECT_NE(std::find_if(presets.begin(), presets.end(), [](const MenuEntry& e) { return e.text == "Manage..."; }),
              presets.end());
    const Settings::Codec::Format presetFormat = settings->format;
    // Moves the target away from its preset by hand and without an update, so the counter stays at
    // zero. The assertion matters: if the last format were the preset's own, choosing the preset
    // again would prove nothing.
    settings->format = settings->getCodec()->getFormats().back();
    ASSERT_FALSE(settings->format == presetFormat);
    settings->name = "Edited";
    ASSERT_TRUE(choose(form->presetsBox, presetName));
    EXPECT_EQ(settings->name, presetName);
    EXPECT_TRUE(settings->format == presetFormat) << "the preset's format again";
    // Exactly one announcement for reading the preset again, however many settings it writes.
    EXPECT_EQ(*counters[changes], 1);
    EXPECT_EQ(shown(form->presetsBox), presetName);

    // The Quality slider writes the value and announces nothing.
    settings->bitrate = 5.0;
    // The bitrate is set once more before this panel is built, since reading the preset may have
    // replaced it and the Quality row depends on it.
    const auto again = panel(settings, itemOf(item));
    EXPECT_TRUE(visible(again->qualityItem));
    const auto slider = again->qualitySlider.lock();
    ASSERT_TRUE(slider);
    const int before = *counters[changes];
    // Moves the slider silently and then calls its handler, so the write is made once and by the
    // handler alone.
    slider->getSlider().setValue(7.0, juce::dontSendNotification);
    slider->getSlider().getHandler()->valueChanged(qn::QNSlider::Thumb::Value);
    ASSERT_TRUE(settings->bitrate);
    // Compared with the slider's own value and not with 7.0, because the slider may round or limit
    // what it is given.
    EXPECT_DOUBLE_EQ(*settings->bitrate, slider->getSlider().getValue());
    EXPECT_EQ(*counters[changes], before);
    // Unlike a change of codec, format or listed size, moving the slider leaves the preset's name
    // on the target.
    EXPECT_EQ(settings->name, presetName);

    // An update from outside: the texts follow.
    settings->name = "From Outside";
    // The fields are written directly and nothing follows until the single update below. The
    // changed folder makes the planner choose the file name again, so "outside.mov" gives way to
    // "av.mov" during that update.
    settings->outputPath = Settings::PresetSubDirectory{};
    settings->outputFileName = "outside.mov";
    settings->sampleRate = 48000.0;
    settings->audioEnabled = false;
    settings->update(Settings::Changed);
    EXPECT_EQ(shown(again->presetsBox), "From Outside");
    EXPECT_EQ(shown(again->outputFolderBox), "Same as Source / Preset Name");
    // A new destination folder restarts the planner's name from the source's.
    EXPECT_EQ(again->filenameField.lock()->editor.getText().toStdString(), settings->outputFileName);
    EXPECT_EQ(settings->outputFileName, "av.mov");
    EXPECT_EQ(shown(again->sampleRateBox), "48000");
    EXPECT_FALSE(again->sampleRateBox.lock()->isEnabled());
    EXPECT_FALSE(folded(again->audioHeader));
    // Refreshing the header must not write back through its toggle; the setting is still what the
    // outside update made it.
    EXPECT_FALSE(settings->audioEnabled);
    // The panel built before is no longer refreshed.
    EXPECT_NE(shown(form->presetsBox), "From Outside");
}

// Checks that each control looks for its settings at the time of use and does nothing when they
// have gone.
TEST_F(SettingsPanelTest, APanelLeftOpenAfterItsTargetWentEditsNothing)
{
    const long long item = imported(clip("av.mov", "av"));
    auto settings = target(item);
    ASSERT_TRUE(settings);
    // A bitrate and a custom size make the panel set up the Quality slider and the size editor
    // too, so that they can be tried below.
    settings->bitrate = 5.0;
    settings->size = Settings::Size{ 1280, 720 };
    settings->customSize = true;
    const auto form = panel(settings, itemOf(item));
    // Watches without owning. The test's pointer and the planner's destination are the two owners
    // to give up, and only when both have gone does the watch read null; the assertion stops the
    // test if some other owner remains.
    const zk::use_ptr<Settings> watch(settings);
    settings.reset();
    planner->removeDestination(lastDestination);
    pump();
    ASSERT_FALSE(watch.get()) << "the planner held the last owner";

    // Every control: nothing to write into, nothing happens.
    type(*form->filenameField.lock(), "late.mov");
    type(*form->sizeEditor.lock()->widthField, "640");
    form->audioHeader.lock()->setFoldState(false);
    form->trimHeader.lock()->setFoldState(true);
    form->qualitySlider.lock()->getSlider().getHandler()->valueChanged(qn::QNSlider::Thumb::Value);
    EXPECT_TRUE(menuOf(form->sizeBox).empty()) << "the boxes stopped with the settings";
    EXPECT_TRUE(menuOf(form->outputFolderBox).empty());
    // The stamp belongs to the trim view, whose item is still in the bin although the target has
    // gone. The trim controller is expected to stay in place as well.
    form->trimView.lock()->startStamp->increment();
    EXPECT_NE(handler->getTrimController(), nullptr);

    // Gone before the panel is built: an unbound form.
    const auto unbound = panel(nullptr, itemOf(item));
    EXPECT_TRUE(menuOf(unbound->presetsBox).empty());
}

// The boxes live as long as their settings: once the handler has gone, the menus that need it
// offer nothing, while the settings are still there.
TEST_F(SettingsPanelTest, APanelOutlivingItsHandlerOffersNoHandlerMenus)
{
    // The opposite case to the test before: here the settings stay, held by the planner and by
    // this test, and the handler goes first.
    const long long item = imported(clip("av.mov", "av"));
    auto settings = target(item);
    ASSERT_TRUE(settings);
    const auto form = panel(settings, itemOf(item));
    // The menus must have entries beforehand, or finding them empty after the reset would say
    // nothing.
    ASSERT_FALSE(menuOf(form->presetsBox).empty());
    ASSERT_FALSE(menuOf(form->outputFolderBox).empty());
    handler.reset();
    EXPECT_TRUE(menuOf(form->presetsBox).empty());
    EXPECT_TRUE(menuOf(form->outputFolderBox).empty());
}

// Follows the target menu from the item ids to the planner: items with sound alone yield no menu,
// and in a mixed selection they are passed over when an entry is chosen.
TEST_F(SettingsPanelTest, TheTargetMenuListsPresetsForConvertibleItemsOnly)
{
    const long long first = imported(clip("one.wav", "audio"));
    const long long second = imported(clip("two.wav", "audio"));
    const long long video = imported(clip("picture.mov", "video"));
    EXPECT_FALSE(handler->createConversionTargetMenu({ first, second })) << "nothing to convert";
    EXPECT_FALSE(handler->createConversionTargetMenu({}));
    // The video stands between the two sound files, so a choice that simply took the first or the
    // last id would be noticed.
    const auto menu = handler->createConversionTargetMenu({ first, video, second });
    ASSERT_TRUE(menu);
    const auto entries = entriesOf(*menu);
    ASSERT_FALSE(entries.empty());
    // The menu adds new targets and does not show the state of one, so no preset is ticked.
    for (const MenuEntry& entry : entries)
        EXPECT_FALSE(entry.ticked) << entry.text;
    const auto preset = std::find_if(entries.begin(), entries.end(),
                                     [&](const MenuEntry& e) { return e.text == defaultPreset().getName(); });
    ASSERT_NE(preset, entries.end());
    preset->callback->menuItemTriggered();
    // Three ids went in and one destination came out, that of the video.
    EXPECT_EQ(planner->getNumDestinations(), 1u);
    // An item without destinations gives a null pointer and not an empty list, so the pointer is
    // asserted before it is used.
    ASSERT_NE(planner->findDestinations(video), nullptr);
    EXPECT_EQ(planner->findDestinations(video)->size(), 1u);
    EXPECT_EQ(planner->findDestinations(first), nullptr);
    EXPECT_TRUE(bin->getConvertCollection().contains(video));

    const struct
    {
        Settings::OutputPath destination;
        std::string text;
    } texts[] = {
        { Settings::SameAsSource{}, "Same as Source" },
        { Settings::PresetSubDirectory{}, "Same as Source / Preset Name" },
        { std::string("/some/folder"), "/some/folder" },
        { std::string(), "" },
    };
    for (const auto& t : texts)
        EXPECT_EQ(tarnel::ConversionSettingsHandler::getDestinationText(t.destination), t.text);
}

// Goes the whole way from the form to a file on disk. The sub-folder takes the target's present
// name, so the edit that turns it into "Custom" also decides the folder. The test never creates
// that folder; the run has to.
TEST_F(SettingsPanelTest, APresetSubFolderOfACustomTargetReceivesTheConvertedFile)
{
    const fs::path sourceFolder = dir / "sources";
    fs::create_directories(sourceFolder);
    const long long item = imported(clip("sources/clip.mov", "av"));
    const auto settings = target(item);
    ASSERT_TRUE(settings);
    const auto form = panel(settings, itemOf(item));
    // Any edit makes the target "Custom".
    const auto formats = menuOf(form->formatBox);
    ASSERT_FALSE(formats.empty());
    // Taking the first entry is enough, because making the choice renames the target, as the next
    // line confirms.
    ASSERT_TRUE(choose(form->formatBox, formats.front().text));
    ASSERT_EQ(settings->name, "Custom");
    ASSERT_TRUE(choose(form->outputFolderBox, "Same as Source / Preset Name"));
    const fs::path expectedFolder = sourceFolder / "Custom";
    EXPECT_EQ(fs::path(settings->getOutputDirectory(zk::File((sourceFolder / "clip.mov").string())).getFullPath()),
              expectedFolder);

    const Ids jobs = planner->execute({ lastDestination });
    ASSERT_EQ(jobs.size(), 1u);
    const auto job = planner->findJob(jobs[0]);
    ASSERT_TRUE(job);
    const fs::path output = job->getOutputPath();
    EXPECT_EQ(output.parent_path(), expectedFolder);
    // Called before the job has been waited for: clearing finished conversions must not keep this
    // one from reaching its end, and the state is read through the job held above.
    model->clearFinishedConversions();
    // An aborted job ends the wait as well, so a failure shows up at once in the state check
    // instead of after the full time limit.
    ASSERT_TRUE(pumpUntil([&] {
        return job->getState() == qn::ConversionTracker::Done || job->getState() == qn::ConversionTracker::Aborted;
    }));
    ASSERT_EQ(job->getState(), qn::ConversionTracker::Done);
    // Read from the written file itself, so this also shows that a readable video is at the path
    // the job reported.
    EXPECT_EQ(mediatest::probe(output.string(), "codec_tag_string"), "TLD3");
}

// The summary must go on showing an item that has left the bin, and must announce its own end to
// whoever listens.
TEST_F(SettingsPanelTest, TheSummaryOfAnImportedItemHoldsItsRecord)
{
    const fs::path frames = dir / "frames";
    fs::create_directories(frames);
    ASSERT_TRUE(mediatest::ffmpegWrites((frames / "shot%04d.png").string(),
                                        mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 4")));
    // The folder is imported, not its files: four numbered pictures have to come back as one item.
    const Ids sequence = bin->importFiles(tarnel::CollectionID::View, { juce::File(frames.string()) }, false);
    ASSERT_EQ(sequence.size(), 1u) << "one item for the numbered sequence";
    itemOf(sequence[0])->ensureLoaded();
    // The rate 30000/1001 is about 29.97003, and the summary is expected to show it as 29.97.
    const long long withSound = imported(clip("av.mov", "av", "30000/1001", "320x180"));

    const struct
    {
        const char* name;
        long long item;
        std::string descriptionStart;
        std::string videoLine;
        bool audio;
    } cases[] = {
        { "a numbered sequence", sequence[0], "Image Sequence (", "", false },
        { "a clip with sound", withSound, "", "320 x 180 29.97 FPS", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<qn::View> view = handler->createSourceSummary(itemOf(c.item));
        ASSERT_NE(zk::getDeletionSignal(view), nullptr);
        // A borrowed pointer into the view; it must not be used after the reset at the end of the
        // loop body.
        auto* summary = dynamic_cast<tarnel::ConversionSourceSummary*>(view.get());
        ASSERT_NE(summary, nullptr);
        // The item leaves the bin: the summary's hold keeps its record.
        bin->getViewCollection().remove(std::vector<long long>{ c.item });
        pump();
        EXPECT_TRUE(bin->getViewCollection().get(c.item) == nullptr);
        summary->setBounds(0, 0, 300, 600);
        // Every child of the video section has to be a Comment: the cast to a reference throws for
        // anything else, which fails the test.
        std::vector<std::string> texts;
        for (juce::Component* child : summary->getVideoSection()->getChildren())
            texts.push_back(dynamic_cast<qn::Comment&>(*child).text);
        ASSERT_EQ(texts.size(), 3u);
        // Searching backwards from position 0 can match at the start only, so this is a test for a
        // prefix.
        EXPECT_EQ(texts[1].rfind(c.descriptionStart, 0), 0u) << texts[1];
        // A row that gives a full line is compared exactly; the others are checked for the width
        // and height at the start of the line.
        if (!c.videoLine.empty())
        {
            EXPECT_EQ(texts[2], c.videoLine);
        }
        else
        {
            EXPECT_EQ(texts[2].rfind("64 x 48 ", 0), 0u) << texts[2];
        }
        EXPECT_EQ(summary->getAudioSection() != nullptr, c.audio);
        int signalled = 0;
        // The immediate mode runs the delegate inside the signal, so the count can be checked
        // directly after the view is released, with no message loop in between. The delegate is
        // declared after the view's other uses but must still be alive at that release.
        zk::Delegate<> gone([&] { ++signalled; }, zk::TTM_IMMEDIATE);
        zk::getDeletionSignal(view)->attachDelegate(&gone);
        view.reset();
        EXPECT_EQ(signalled, 1);
    }
}

// The panel of a 1080p clip with sound in a 350-wide window over black, kept as
// test-output/conversion/settings-panel.png (and settings-panel-custom.png).
class SettingsPanelWindowTest : public SettingsPanelTest
{
protected:
    void SetUp() override
    {
        // Both checks come before the base's SetUp, so a skipped test makes no model or bin. A
        // skip returns from here, and TearDown then runs with all of those members still empty.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display to show the panel on";
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        // Out of the way of the panel.
        input->moveTo({ 1400, 880 });
        SettingsPanelTest::SetUp();
    }

    void TearDown() override
    {
        // The backdrop is a member of this fixture and the form is owned by panels, so they are
        // only detached from the window here, not deleted. The window goes before the base
        // destroys the form.
        if (window)
            window->content().removeAllChildren();
        window.reset();
        input.reset();
        qntest::flushMessages();
        SettingsPanelTest::TearDown();
    }

    // Pixels brighter than the backdrop in the screen area.
    static int inked(const juce::Image& shot, juce::Rectangle<int> area)
    {
        // The area is given in screen coordinates and used directly as image coordinates, so the
        // shot has to begin at the screen's origin. Cutting the area to the image keeps the reads
        // inside it; an empty area counts as zero.
        int count = 0;
        const auto inside = area.getIntersection(shot.getBounds());
        for (int y = inside.getY(); y < inside.getBottom(); ++y)
            for (int x = inside.getX(); x < inside.getRight(); ++x)
                count += shot.getPixelAt(x, y).getBrightness() > 0.15f ? 1 : 0;
        return count;
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    qntest::Backdrop backdrop{ juce::Colours::black };
};

// Checks by pixels what the other tests check by flags: a hidden size editor leaves no painted
// trace, and showing it pushes the rows below down.
TEST_F(SettingsPanelWindowTest, APanelOfA1080pClipWithSound)
{
    const long long item = imported(clip("hd.mov", "av", "25", "1920x1080"));
    const auto settings = target(item);
    ASSERT_TRUE(settings);
    settings->size.reset();
    settings->customSize = false;
    const auto form = panel(settings, itemOf(item));
    window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 20, 350, 1040));
    ASSERT_TRUE(window->shown()) << "the test window never showed";
    backdrop.setBounds(window->content().getLocalBounds());
    window->content().addAndMakeVisible(backdrop);
    const auto size = form->style.get<style::desired_size>();
    ASSERT_TRUE(size);
    // No layout gives the form its height here, so it takes the height it asks for, limited to the
    // 1040 of the window.
    form->setBounds(0, 0, 350, std::min(size->height, 1040));
    backdrop.addAndMakeVisible(*form);
    ASSERT_TRUE(qntest::repaintAndWait(backdrop));

    const auto audio = form->audioHeader.lock();
    const auto editor = form->sizeEditor.lock();
    // The box's parent is the whole row, whose lower edge bounds the gap that is measured below.
    const auto sizeRow = dynamic_cast<qn::View*>(form->sizeBox.lock()->getParentComponent());
    ASSERT_TRUE(audio && editor && sizeRow);
    ASSERT_FALSE(editor->isVisible());
    // Scaling is hidden too: the Audio header follows the Size row after one gap.
    const juce::Rectangle<int> between(sizeRow->getScreenX(), sizeRow->getScreenBounds().getBottom(),
                                       sizeRow->getWidth(), audio->getScreenY() - sizeRow->getScreenBounds().getBottom());
    // A copy of the header's place before the change. It is used again at the end as the old
    // position, when the header itself has moved.
    const juce::Rectangle<int> audioArea = audio->getScreenBounds();
    const juce::Image before = qntest::takeScreenshotWhen("conversion", "settings-panel", [&](const juce::Image& shot) {
        return inked(shot, audioArea) > 50;
    });
    ASSERT_TRUE(before.isValid());
    // The header is checked first to show that the panel was painted at all; without that, an
    // entirely black shot would pass the check of the gap.
    EXPECT_GT(inked(before, audioArea), 50) << "the Audio header's row is painted";
    EXPECT_EQ(inked(before, between), 0) << "nothing between the Size row and the Audio header";

    ASSERT_TRUE(choose(form->sizeBox, "Custom"));
    ASSERT_TRUE(editor->isVisible());
    // The visible editor makes the form ask for more height, so its size is set again before the
    // next shot; the bounds of the editor are read after that.
    form->setSize(350, std::min(form->style.get<style::desired_size>()->height, 1040));
    ASSERT_TRUE(qntest::repaintAndWait(backdrop));
    const juce::Rectangle<int> editorArea = editor->getScreenBounds();
    ASSERT_FALSE(editorArea.isEmpty());
    EXPECT_GT(audio->getScreenY(), audioArea.getY()) << "the rows below moved down";
    const juce::Image after = qntest::takeScreenshotWhen("conversion", "settings-panel-custom",
                                                         [&](const juce::Image& shot) { return inked(shot, editorArea) > 50; });
    EXPECT_GT(inked(after, editorArea), 50) << "the size editor is painted where the gap was";
}

} // namespace
