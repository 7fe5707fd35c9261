// The settings combo-box binding on real boxes and settings: the text it shows, the entries its
// menu lists and ticks, what a choice writes and announces and in which order, and how long the
// binding lives. Menus are built by the box's strategy and run through their entries' callbacks.

#include "qn/widgets/tests/JuceLoop.h"

#include "tarnel/conversion/TNConversionSettingsHandler.h"

#include "qn/conversion/QNConversionSettings.h"
#include "qn/widgets/QNPopupComboBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Handler = tarnel::ConversionSettingsHandler;
using Settings = qn::ConversionSettings;

// The callback is a borrowed raw pointer into the menu's item, so an entry may be triggered only
// while a menu holding that item is alive. Text and tick are copies and stay valid afterwards.
struct MenuEntry
{
    std::string text;
    bool ticked;
    juce::PopupMenu::CustomCallback* callback;
};

// Separators are dropped, so an index into the result counts selectable entries. The tests rely on
// this when they match positions with those in the choice lists.
std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    // JUCE's iterator starts before the first item, so next() has to succeed before getItem() may
    // be called.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        if (item.isSeparator)
            continue;
        entries.push_back({ item.text.toStdString(), item.isTicked, item.customCallback.get() });
    }
    return entries;
}

// Keeps menu order. A text may stand for two different values, such as the two frame rates shown
// as "24", so tests that must tell those apart use tickedIndices instead.
std::vector<std::string> tickedTexts(const std::vector<MenuEntry>& entries)
{
    std::vector<std::string> texts;
    for (const MenuEntry& e : entries)
        if (e.ticked)
            texts.push_back(e.text);
    return texts;
}

std::vector<size_t> tickedIndices(const std::vector<MenuEntry>& entries)
{
    std::vector<size_t> indices;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].ticked)
            indices.push_back(i);
    return indices;
}

std::string shown(qn::PopupComboBox& box)
{
    return box.getComboBox().getText().toStdString();
}

// Records what a choice does, in order, across targets and the callback.
struct Journal
{
    std::vector<std::string> events;
    // The subscription keeps references to both the journal and the settings, so both must still
    // exist whenever an update fires. The label is copied and may be a temporary.
    void follow(Settings& settings, const std::string& label)
    {
        // The name is read when the update arrives, not when follow is called. An event ending in
        // "name Custom" therefore proves that the rename came before that target's announcement.
        settings.subscriptions.when(settings.update).call([this, &settings, label](Settings::Update u) {
            events.push_back(label + " update " + std::to_string(static_cast<int>(u)) + " name " + settings.name);
        });
    }
};

class ComboboxBindingTest : public ::testing::Test
{
protected:
    Handler handler;
    qn::PopupComboBox box{ "box" };

    // Runs the strategy that installComboboxHandler put on the box, so a binding must be installed
    // first. Ticks are worked out when the menu is built: after a choice, call this again to see
    // the new ones.
    juce::PopupMenu open() { return box.popupMenu(box); }
};

TEST_F(ComboboxBindingTest, SeveralTargetsFrameRatesShowTickAndWriteInOrder)
{
    Settings a;
    Settings b;
    a.name = "A";
    b.name = "B";
    // The two targets start with different listed rates, which is what makes the box show
    // "Multiple Values" and the menu tick two entries.
    a.frameRate = zk::FrameRate(25, 1);
    b.frameRate = zk::FrameRate(30, 1);
    Journal journal;
    journal.follow(a, "a");
    journal.follow(b, "b");

    // The targets go in as two parallel lists, the values to write and the settings that own them,
    // in the same order. The binding holds references, so a and b must outlive its use.
    handler.installComboboxHandler(box, a.responder, { std::ref(a.frameRate), std::ref(b.frameRate) },
                                   Settings::getFrameRateChoices(), Handler::getFrameRateText,
                                   { std::ref(a), std::ref(b) }, {},
                                   [&] { journal.events.push_back("callback names " + a.name + " " + b.name); });
    EXPECT_EQ(shown(box), "Multiple Values");

    // The entries' callbacks live as long as their menu.
    const juce::PopupMenu menu = open();
    std::vector<MenuEntry> entries = entriesOf(menu);
    ASSERT_EQ(entries.size(), Settings::getFrameRateChoices().size());
    // Both current values are ticked, in menu order. Of the two entries that read "30" only the
    // one equal to 30/1 is ticked, so the list holds two texts and not three.
    EXPECT_EQ(tickedTexts(entries), (std::vector<std::string>{ "25", "30" }));

    const auto fifty = std::find_if(entries.begin(), entries.end(), [](const MenuEntry& e) { return e.text == "50"; });
    ASSERT_NE(fifty, entries.end());
    // The pointer comes from the item's custom callback and is null for an item without one, so it
    // is checked before the call.
    ASSERT_NE(fifty->callback, nullptr);
    // Triggering the callback directly does the whole write at once: the checks below run without
    // a message loop in between.
    fifty->callback->menuItemTriggered();

    EXPECT_EQ(a.frameRate, zk::FrameRate(50, 1));
    EXPECT_EQ(b.frameRate, zk::FrameRate(50, 1));
    // Order is the point of this list: the callback still sees "A" and "B", then the targets
    // announce in the order they were passed, by then renamed to "Custom".
    EXPECT_EQ(shown(box), "50");
    // The several-targets callback runs before any target is renamed.
    EXPECT_EQ(journal.events, (std::vector<std::string>{ "callback names A B", "a update 0 name Custom",
                                                         "b update 0 name Custom" }));
}

TEST_F(ComboboxBindingTest, ShownTextAndTicksAcrossOptions)
{
    // The options have different value types, so each case wraps its own install call in a
    // std::function and the loop below can treat them alike. An empty ticked list means that the
    // current value matches no entry.
    struct Case
    {
        const char* name;
        std::function<void(Handler&, qn::PopupComboBox&, Settings&)> install;
        std::function<void(Settings&)> prepare;
        std::string text;
        std::vector<size_t> ticked;
    };
    const std::vector<Case> cases = {
        { "no frame rate",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              // An unset rate is itself a choice, the first one, so it has both a text and a tick
              // at index 0.
              h.installComboboxHandler(box, s.responder, s.frameRate, Settings::getFrameRateChoices(),
                                       Handler::getFrameRateText, s);
          },
          [](Settings& s) { s.frameRate.reset(); }, "Same as Source", { 0 } },
        { "a size typed by hand",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              // 1600 x 900 is not among the size choices. The text is made from the value itself,
              // not looked up in the list, so the box still shows it while no entry is ticked.
              h.installComboboxHandler(box, s.responder, s.size, Settings::getSizeChoices(), Handler::getSizeText, s);
          },
          [](Settings& s) { s.size = Settings::Size{ 1600, 900 }; }, "1600 x 900", {} },
        { "a listed size",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              h.installComboboxHandler(box, s.responder, s.size, Settings::getSizeChoices(), Handler::getSizeText, s);
          },
          [](Settings& s) { s.size = Settings::Size{ 1920, 1080 }; }, "1920 x 1080", { 4 } },
        { "no key frames",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              // Unlike the frame rates, the key frame choices for the box have no entry for an
              // unset value, so the text appears without any tick.
              h.installComboboxHandler(box, s.responder, s.keyFrameOffset, Handler::getKeyFrameOffsetBoxChoices(),
                                       Handler::getKeyFrameOffsetText, s);
          },
          [](Settings& s) { s.keyFrameOffset.reset(); }, "Not Available", {} },
        { "24 frames exactly",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              // Two entries read "24". Index 9 is the exact 24/1, and the tick must not fall on
              // 2997/125 (23.976), which comes earlier in the list.
              h.installComboboxHandler(box, s.responder, s.frameRate, Settings::getFrameRateChoices(),
                                       Handler::getFrameRateText, s);
          },
          [](Settings& s) { s.frameRate = zk::FrameRate(24, 1); }, "24", { 9 } },
        { "NTSC 30",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              // 2997/100 is 29.97, which rounds to "30" at three significant digits. The tick at
              // index 11 belongs to this rate and not to the later, exact 30/1.
              h.installComboboxHandler(box, s.responder, s.frameRate, Settings::getFrameRateChoices(),
                                       Handler::getFrameRateText, s);
          },
          [](Settings& s) { s.frameRate = zk::FrameRate(2997, 100); }, "30", { 11 } },
        { "scaling",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              h.installComboboxHandler(box, s.responder, s.autoSize, Settings::getAutoSizeChoices(),
                                       Settings::autoSizeToString, s);
          },
          [](Settings& s) { s.autoSize = zk::AutoSize_Stretch; }, "Stretch", { 2 } },
        { "sample rate",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              // The rate is a floating-point value, yet its text has no decimal point.
              h.installComboboxHandler(box, s.responder, s.sampleRate, Settings::getSampleRateChoices(),
                                       Handler::getSampleRateText, s);
          },
          [](Settings& s) { s.sampleRate = 48000.0; }, "48000", { 2 } },
        { "bit depth",
          [](Handler& h, qn::PopupComboBox& box, Settings& s) {
              h.installComboboxHandler(box, s.responder, s.bitDepth, Settings::getBitDepthChoices(),
                                       Handler::getBitDepthText, s);
          },
          [](Settings& s) { s.bitDepth = 24ul; }, "24", { 2 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Settings settings;
        // The value is set before the binding is installed, so the text checked below is the one
        // that installing puts on the box, with no update involved.
        c.prepare(settings);
        // A new box per case keeps the previous case's text and binding out of the result.
        qn::PopupComboBox caseBox("case");
        c.install(handler, caseBox, settings);
        EXPECT_EQ(shown(caseBox), c.text);
        EXPECT_EQ(tickedIndices(entriesOf(caseBox.popupMenu(caseBox))), c.ticked);
    }
}

TEST_F(ComboboxBindingTest, FrameRateEntriesKeepTheirOwnValues)
{
    Settings settings;
    // 2997/125 is 23.976 and shows as "24", the same text as 24/1. Only the stored fraction tells
    // the two entries apart.
    settings.frameRate = zk::FrameRate(2997, 125);
    handler.installComboboxHandler(box, settings.responder, settings.frameRate, Settings::getFrameRateChoices(),
                                   Handler::getFrameRateText, settings);
    const std::vector<MenuEntry> entries = entriesOf(open());
    // Indices are collected in menu order, so the first of each pair is the fractional rate and
    // the second the whole one.
    std::vector<size_t> twentyFour, thirty;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].text == "24")
            twentyFour.push_back(i);
        if (entries[i].text == "30")
            thirty.push_back(i);
    }
    ASSERT_EQ(twentyFour.size(), 2u);
    ASSERT_EQ(thirty.size(), 2u);
    EXPECT_EQ(tickedIndices(entries), (std::vector<size_t>{ twentyFour[0] }));

    // Each entry writes its own exact rate.
    const std::vector<std::pair<size_t, zk::FrameRate>> choices = {
        { twentyFour[1], zk::FrameRate(24, 1) },
        { thirty[0], zk::FrameRate(2997, 100) },
        { thirty[1], zk::FrameRate(30, 1) },
    };
    // The rounds share one settings object, so each starts from the rate the previous one wrote,
    // and the single tick has to move every time. The first entry of the "24" pair is left out
    // because it is the starting value.
    for (const auto& [index, rate] : choices)
    {
        // The temporary menu lives until the end of the full statement, which keeps the borrowed
        // callback valid for this call.
        entriesOf(open())[index].callback->menuItemTriggered();
        ASSERT_TRUE(settings.frameRate.has_value());
        EXPECT_EQ(*settings.frameRate, rate) << "entry " << index;
        EXPECT_EQ(tickedIndices(entriesOf(open())), (std::vector<size_t>{ index }));
    }
}

TEST_F(ComboboxBindingTest, OneTargetChoicesRenameBeforeTheCallbackAndAlwaysAnnounce)
{
    struct Case
    {
        const char* name;
        bool chooseTicked;
    };
    // Both cases expect the same journal: choosing the entry that is already ticked writes an
    // equal value, yet still renames, calls back and announces.
    for (const Case& c : { Case{ "key frame 1/2 from none", false }, Case{ "the ticked entry again", true } })
    {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.name = "Preset";
        if (c.chooseTicked)
            settings.keyFrameOffset = Settings::KeyFrameHalf;
        Journal journal;
        journal.follow(settings, "s");
        qn::PopupComboBox caseBox("case");
        // With a single target the rename comes before the callback, so the callback sees
        // "Custom". With a list of targets the callback runs first and sees the old names.
        handler.installComboboxHandler(caseBox, settings.responder, settings.keyFrameOffset,
                                       Handler::getKeyFrameOffsetBoxChoices(), Handler::getKeyFrameOffsetText,
                                       settings, {}, [&] { journal.events.push_back("callback name " + settings.name); });
        const juce::PopupMenu menu = caseBox.popupMenu(caseBox);
        std::vector<MenuEntry> entries = entriesOf(menu);
        const auto half = std::find_if(entries.begin(), entries.end(), [](const MenuEntry& e) { return e.text == "1/2"; });
        ASSERT_NE(half, entries.end());
        EXPECT_EQ(half->ticked, c.chooseTicked);
        half->callback->menuItemTriggered();
        ASSERT_TRUE(settings.keyFrameOffset.has_value());
        // Comparing the number as well as the text fixes the enum's value: the entry "1/2" stands
        // for KeyFrameHalf, which is 3.
        EXPECT_EQ(static_cast<int>(*settings.keyFrameOffset), 3);
        EXPECT_EQ(shown(caseBox), "1/2");
        EXPECT_EQ(journal.events, (std::vector<std::string>{ "callback name Custom", "s update 0 name Custom" }));
    }
}

TEST_F(ComboboxBindingTest, ExtraItemsFollowTheChoicesWithoutASeparator)
{
    Settings settings;
    bool extraRan = false;
    qn::popup::ItemList extras;
    extras.push_back(qn::popup::Button("Custom...", [&] { extraRan = true; }));
    handler.installComboboxHandler(box, settings.responder, settings.bitDepth, Settings::getBitDepthChoices(),
                                   Handler::getBitDepthText, settings, extras);
    const juce::PopupMenu menu = open();
    std::vector<std::string> texts;
    int separators = 0;
    // Walks the raw menu because entriesOf would hide a separator, the very thing being counted.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        separators += it.getItem().isSeparator ? 1 : 0;
        texts.push_back(it.getItem().text.toStdString());
    }
    EXPECT_EQ(separators, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{ "Same as Source", "16", "24", "32", "Custom..." }));
    entriesOf(menu).back().callback->menuItemTriggered();
    EXPECT_TRUE(extraRan);
}

TEST_F(ComboboxBindingTest, ABindingLivesUntilReplacedOrItsResponderGoes)
{
    Settings first;
    Settings second;
    first.bitDepth = 16ul;
    second.bitDepth = 32ul;
    handler.installComboboxHandler(box, first.responder, first.bitDepth, Settings::getBitDepthChoices(),
                                   Handler::getBitDepthText, first);
    // Kept open while the box is bound again, so that an entry of the replaced binding can be
    // triggered at the end.
    const juce::PopupMenu firstMenu = open();
    handler.installComboboxHandler(box, second.responder, second.bitDepth, Settings::getBitDepthChoices(),
                                   Handler::getBitDepthText, second);
    EXPECT_EQ(shown(box), "32");
    EXPECT_EQ(tickedTexts(entriesOf(open())), (std::vector<std::string>{ "32" })) << "only the second binding's menu";

    // Destroying the first settings' responder leaves the later binding alone.
    first.responder.clear();
    ASSERT_TRUE(box.popupMenu.isSet());

    // A menu built before the binding went does nothing once it has gone.
    const juce::PopupMenu secondMenu = open();
    second.responder.clear();
    EXPECT_FALSE(box.popupMenu.isSet()) << "no menu opens";
    // Entry 1 is "16". A live binding would write 16 over the 32 held by the second settings, so
    // the unchanged 32 shows that the stale entry did nothing.
    entriesOf(secondMenu)[1].callback->menuItemTriggered();
    entriesOf(firstMenu)[1].callback->menuItemTriggered();
    EXPECT_EQ(second.bitDepth, 32ul);
    EXPECT_EQ(first.bitDepth, 16ul);
}

TEST_F(ComboboxBindingTest, RebindingOnEveryRefreshKeepsTheResponderBounded)
{
    Settings a;
    Settings b;
    a.size = Settings::Size{ 640, 480 };
    b.size = Settings::Size{ 640, 480 };
    for (int i = 0; i < 1000; ++i)
    {
        // The bindings use the handler's own responder, which outlives each of them. A replaced
        // binding has to take its connections with it, or they would pile up over the 1000 rounds.
        handler.installComboboxHandler(box, handler.responder, { std::ref(a.autoSize), std::ref(b.autoSize) },
                                       Settings::getAutoSizeChoices(), Settings::autoSizeToString,
                                       { std::ref(a), std::ref(b) });
        ASSERT_LE(handler.responder.getNumConnections(), 2u) << "after binding " << i;
    }
    // The live binding still works.
    entriesOf(open())[1].callback->menuItemTriggered();
    EXPECT_EQ(a.autoSize, zk::AutoSize_Fill);
    EXPECT_EQ(b.autoSize, zk::AutoSize_Fill);
    EXPECT_EQ(a.name, Settings::customName);
}

TEST(ConversionSettingsTexts, FrameRateTextMatchesThreeSignificantDigits)
{
    // Uses printf's %.3g as the reference: 29.97 gives "30" and 23.976 gives "24", with trailing
    // zeros removed.
    for (const zk::optional<zk::FrameRate>& rate : Settings::getFrameRateChoices())
    {
        if (!rate)
        {
            EXPECT_EQ(Handler::getFrameRateText(rate), "Same as Source");
            continue;
        }
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%.3g", rate->getAsDouble());
        EXPECT_EQ(Settings::frameRateToString(*rate), expected) << rate->toNumDenom().first << "/" << rate->toNumDenom().second;
        EXPECT_EQ(Handler::getFrameRateText(rate), expected);
    }
    // The count includes the unset "Same as Source" entry, so there are 15 actual rates. The fixed
    // tick positions in the tests above depend on this list.
    EXPECT_EQ(Settings::getFrameRateChoices().size(), 16u);
}

} // namespace
