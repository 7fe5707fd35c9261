// The keys, the menus of the bar and the browser items' context menu, over commands that count
// their runs and carry the keys their owners give them.
#include "tarnel/shell/TNHotkeyHandler.h"
#include "tarnel/shell/TNMainControllerMenus.h"
#include "tarnel/shell/TNTarnelMenu.h"

#include "qn/app/QNProcessLauncher.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

using juce::KeyPress;
using juce::ModifierKeys;

// JUCE's command modifier is the Ctrl key on Linux. The flags are kept as plain integers so that
// they can be combined with | before key() wraps them.
constexpr int ctrl = ModifierKeys::commandModifier;
constexpr int shift = ModifierKeys::shiftModifier;
constexpr int alt = ModifierKeys::altModifier;

KeyPress key(int code, int mods = 0)
{
    // The text character stays 0, so a key in these tests stands for its code and modifiers alone.
    return KeyPress(code, ModifierKeys(mods), 0);
}

// One row of the key table: the command, its keys as its owner adds them.
struct KeyRow
{
    // Also the key under which Commands files the command and counts its runs.
    const char* name;
    std::vector<KeyPress> keys;
    // Which member of the menu sources receives the command, so one loop can fill them all from
    // the table.
    const qn::Cmd* tarnel::MainMenuSources::*slot;
};

const std::vector<KeyRow>& keyTable()
{
    using S = tarnel::MainMenuSources;
    // The order of keys in a row matters: the first is the one a menu shows. "forward" therefore
    // shows Ctrl+Right and not the full stop, and "nudge left" the plain arrow. Rows may not share
    // a key, as a later command would take it from the earlier one.
    static const std::vector<KeyRow> rows = {
        { "open", { key('O', ctrl) }, &S::open },
        { "extra options", { key('U', ctrl | shift) }, &S::extraOptions },
        { "exit fullscreen", { key(KeyPress::escapeKey) }, &S::exitFullscreen },
        { "toggle playlist", { key('P', ctrl) }, &S::togglePlaylist },
        { "show transparency", { key('T', ctrl) }, &S::showTransparency },
        { "show UV test card", { key('U', ctrl) }, &S::showUVTestCard },
        { "actual size", { key('1', ctrl) }, &S::actualSize },
        { "fit to screen", { key('2', ctrl) }, &S::fitToScreen },
        { "toggle fullscreen", { key('F', ctrl) }, &S::toggleFullscreen },
        { "play/pause", { key(KeyPress::spaceKey) }, &S::playPause },
        { "range start", { key('I'), key('I', shift) }, &S::setRangeStart },
        { "range stop", { key('O'), key('O', shift) }, &S::setRangeStop },
        { "reverse", { key(KeyPress::leftKey, ctrl), key(',') }, &S::reverse },
        { "forward", { key(KeyPress::rightKey, ctrl), key('.') }, &S::forward },
        { "nudge left",
          { key(KeyPress::leftKey), key(KeyPress::leftKey, shift), key(KeyPress::leftKey, alt),
            key(KeyPress::leftKey, shift | alt) },
          &S::nudgeLeft },
        { "nudge right",
          { key(KeyPress::rightKey), key(KeyPress::rightKey, shift), key(KeyPress::rightKey, alt),
            key(KeyPress::rightKey, shift | alt) },
          &S::nudgeRight },
        { "previous", { key(KeyPress::upKey), key(KeyPress::pageUpKey) }, &S::previous },
        { "next", { key(KeyPress::downKey), key(KeyPress::pageDownKey) }, &S::next },
        { "add previous", { key(KeyPress::upKey, shift) }, &S::addPrevious },
        { "add next", { key(KeyPress::downKey, shift) }, &S::addNext },
        { "select all", { key('A', ctrl) }, &S::selectAll },
        { "remove", { key(KeyPress::deleteKey), key(KeyPress::backspaceKey), key('W', ctrl) }, &S::remove },
    };
    return rows;
}

// Every command of the table with a counting action, the menu states as plain flags, and the
// item-menu parts recording what they were asked to do.
struct Commands
{
    // The callbacks capture this and the sources point into the object's own map, so a Commands
    // must stay where it was built and outlive the handlers and menus made from it.
    Commands()
    {
        for (const auto& row : keyTable())
        {
            qn::Cmd& command = commands[row.name];
            for (const auto& k : row.keys)
                command.addKeyPress(k);
            command.setAction([this, name = std::string(row.name)] { ++runs[name]; });
            sources.*(row.slot) = &command;
        }
        // The extra options switch on the UV test card's entry, as the controller's command does.
        commands["extra options"].setAction([this] {
            // This action replaces the counting one set in the loop, so it has to count its own
            // run.
            ++runs["extra options"];
            extraOptions = true;
        });
        commands["toggle conversion controls"].setAction([this] { ++runs["toggle conversion controls"]; });
        // Set up outside the table because it has no key: its menu entry shows no shortcut, and
        // the key counts taken from the table leave it out.
        sources.toggleConversionControls = &commands["toggle conversion controls"];

        // The states are read through callbacks, so a flag a test changes later is seen the next
        // time a menu is built.
        sources.hasMedia = [this] { return hasMedia; };
        sources.extraOptionsEnabled = [this] { return extraOptions; };
        sources.showPlaylist = [this] { return showPlaylist; };
        sources.showConversionControls = [this] { return showConversionControls; };
        sources.fullscreen = [this] { return fullscreen; };
        sources.showTransparencyTicked = [this] { return showTransparency; };
        sources.showUVTestcardTicked = [this] { return showUVTestcard; };
        // These two are plain callbacks and not commands, but they count in the same map, so
        // total() sees them like any command.
        sources.checkForUpdates = [this] { ++runs["check for updates"]; };
        sources.showAbout = [this] { ++runs["about"]; };

        sources.getItemFile = [this](tarnel::CollectionID, long long id) -> zk::optional<juce::File> {
            // No value means the item is not known. That differs from a known item with an empty
            // file, which the item menu tests set up separately.
            const auto found = files.find(id);
            if (found == files.end())
                return std::nullopt;
            return found->second;
        };
        sources.createConversionTargetMenu = [this](std::vector<long long> ids) -> zk::optional<juce::PopupMenu> {
            // Recorded before the check below, so a test can see which items were asked about even
            // when there is nothing to convert to.
            askedTargetsFor = ids;
            if (!convertible)
                return std::nullopt;
            juce::PopupMenu targets;
            targets.addItem(1, "Preset A");
            return targets;
        };
        sources.createSortMenu = [](tarnel::CollectionID) {
            juce::PopupMenu sort;
            sort.addItem(1, "Name");
            return sort;
        };
        sources.removeSelection = [this] { calls.push_back("remove selection"); };
        sources.hasDownload = [this](long long id) { return downloading.count(id) != 0; };
        sources.cancelDownload = [this](long long id) { calls.push_back("cancel " + std::to_string(id)); };
        sources.queueSelection = [this] { calls.push_back("queue"); };
    }

    // Sums all counts, which lets a test prove that nothing else ran. Looking up a name with
    // runs[name] may add an entry, but with a count of 0, so the sum is unchanged.
    int total() const
    {
        int n = 0;
        for (const auto& entry : runs)
            n += entry.second;
        return n;
    }

    // The sources hold addresses of these values. A map keeps its elements in place when more are
    // added, so the command added after the table's does not invalidate the earlier pointers.
    std::map<std::string, qn::Cmd> commands;
    std::map<std::string, int> runs;
    tarnel::MainMenuSources sources;
    bool hasMedia = false, extraOptions = false, showPlaylist = false, showConversionControls = false;
    bool fullscreen = false, showTransparency = false, showUVTestcard = false;
    bool convertible = false;
    std::map<long long, juce::File> files;
    std::set<long long> downloading;
    std::vector<long long> askedTargetsFor;
    // A list and not a count, because the order matters: a cancelled download has to come before
    // the removal.
    std::vector<std::string> calls;
};

// One entry as the menu holds it: text (or "-" for a separator), shortcut, flags.
struct Entry
{
    std::string text;
    std::string shortcut;
    bool enabled = true;
    bool ticked = false;
    bool submenu = false;

    // Compares every field, so a lost shortcut, tick or enabled state fails a menu test just as a
    // wrong text does.
    bool operator==(const Entry&) const = default;
};

// Lets googletest print entries readably when two lists differ.
std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << "{" << e.text << ", '" << e.shortcut << "', " << (e.enabled ? "on" : "off")
               << (e.ticked ? ", ticked" : "") << (e.submenu ? ", submenu" : "") << "}";
}

// The menu's own entries, submenus not entered (JUCE's recursive walk stops at an empty one).
std::vector<Entry> entries(const juce::PopupMenu& menu)
{
    std::vector<Entry> out;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.push_back({ "-", "", true, false, false });
        else
            out.push_back({ item.text.toStdString(), item.shortcutKeyDescription.toStdString(), item.isEnabled,
                            item.isTicked, item.subMenu != nullptr });
    }
    return out;
}

const juce::PopupMenu::Item* find(const juce::PopupMenu& menu, const std::string& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        if (it.getItem().text == juce::String(text))
            return &it.getItem();
    return nullptr;
}

// Runs the entry as choosing it does.
bool choose(const juce::PopupMenu& menu, const std::string& text)
{
    const auto* item = find(menu, text);
    // An entry that is missing and one that has no callback both give false, so callers need just
    // one check.
    if (item == nullptr || item->customCallback == nullptr)
        return false;
    // The enabled flag is not looked at: a disabled entry runs too, and the bar menu test relies
    // on that.
    item->customCallback->menuItemTriggered();
    return true;
}

std::string desc(const KeyPress& k)
{
    return k.getTextDescription().toStdString();
}

// Presses each key of each row on one handler and compares the counts with those taken just
// before. A key passes when its own command's count and the total both went up by one, so a second
// command running on the same key is caught.
TEST(HotkeyTest, EveryKeyOfTheTableRunsItsCommandAndOnlyThat)
{
    Commands c;
    HotkeyHandler handler;
    tarnel::registerMenuCommands(handler, c.sources);

    size_t keys = 0;
    for (const auto& row : keyTable())
        for (const auto& k : row.keys)
        {
            // The 22 rows hold 36 keys in all. A key listed in two rows would be counted twice
            // here but held once by the handler, and the comparison after the loop would fail.
            ++keys;
            const auto before = c.runs;
            EXPECT_TRUE(handler.keyPressed(k, nullptr)) << row.name << ": " << desc(k) << " not consumed";
            // On the first press of a row there is no count yet and 1 is expected; the second key
            // of "range start", for example, must then bring 2.
            EXPECT_EQ(c.runs[row.name], before.count(row.name) ? before.at(row.name) + 1 : 1)
                << row.name << ": " << desc(k);
            EXPECT_EQ(c.total(), [&] {
                int n = 0;
                for (const auto& e : before)
                    n += e.second;
                return n + 1;
            }()) << desc(k) << " ran more than its command";
        }
    // No two commands share a key: every key is an entry of its own.
    EXPECT_EQ(handler.getNumKeys(), keys);
    EXPECT_EQ(keyTable().size(), 22u);
}

// Presses keys that differ in just one respect, such as a modifier, the letter's case or the text
// character, and checks which of them still find their command.
TEST(HotkeyTest, KeysAreToldApartByTheirDescriptions)
{
    Commands c;
    HotkeyHandler handler;
    tarnel::registerMenuCommands(handler, c.sources);

    const struct
    {
        const char* name;
        KeyPress pressed;
        // False tells JUCE that the handler did not use the key, so it may be offered elsewhere.
        bool consumed;
        const char* runs;
    } cases[] = {
        { "ctrl+shift+U is not ctrl+U", key('U', ctrl | shift), true, "extra options" },
        { "ctrl+U is not ctrl+shift+U", key('U', ctrl), true, "show UV test card" },
        { "a lower-case letter is its key", KeyPress('i', ModifierKeys(), 'i'), true, "range start" },
        { "the text character does not count", KeyPress('O', ModifierKeys(shift), 'O'), true, "range stop" },
        { "plain U is no command", key('U'), false, nullptr },
        { "ctrl+Q is no command", key('Q', ctrl), false, nullptr },
        { "alt+up is no command", key(KeyPress::upKey, alt), false, nullptr },
        { "F5 is no command", key(KeyPress::F5Key), false, nullptr },
    };
    for (const auto& t : cases)
    {
        // Clears the counts of the case before, so a total of 1 or 0 speaks for this key press
        // alone.
        c.runs.clear();
        EXPECT_EQ(handler.keyPressed(t.pressed, nullptr), t.consumed) << t.name;
        if (t.runs != nullptr)
        {
            EXPECT_EQ(c.runs[t.runs], 1) << t.name;
            EXPECT_EQ(c.total(), 1) << t.name;
        }
        else
            EXPECT_EQ(c.total(), 0) << t.name;
    }
}

TEST(HotkeyTest, LaterCommandOfAKeyReplacesTheEarlierAndFirstKeyGivesTheText)
{
    int first = 0, second = 0;
    qn::Cmd a;
    a.addKeyPress('K', ModifierKeys(ctrl), 0);
    a.addKeyPress(key('L', ctrl));
    a.setAction([&] { ++first; });
    // Registered with a lower-case k, while the first command uses an upper-case K: both count as
    // the same key.
    qn::Cmd b({ key('k', ctrl) }, [&] { ++second; });
    EXPECT_EQ(a.getShortcutText(), desc(key('K', ctrl)));
    EXPECT_EQ(a.getKeyPresses().size(), 2u);

    HotkeyHandler handler;
    // The order of the arguments decides: b comes later and takes Ctrl+K, while a keeps Ctrl+L.
    // Each of the two presses below therefore raises one counter to 1.
    handler.addCommands(a, b);
    EXPECT_TRUE(handler.keyPressed(key('K', ctrl), nullptr));
    EXPECT_TRUE(handler.keyPressed(key('L', ctrl), nullptr));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    // A command made from an object and its member calls that member.
    struct Counter
    {
        void bump() { ++n; }
        int n = 0;
    } counter;
    qn::Cmd member(&counter, &Counter::bump);
    // A command without keys has an empty shortcut text, which is what a menu entry without a
    // shortcut shows. Its action can still be called directly, with no handler involved.
    EXPECT_TRUE(member.getKeyPresses().empty());
    EXPECT_TRUE(member.getShortcutText().empty());
    member.getAction()();
    EXPECT_EQ(counter.n, 1);
}

Entry item(const std::string& text, const std::string& shortcut, bool enabled = true, bool ticked = false)
{
    return { text, shortcut, enabled, ticked, false };
}

// Must stay equal to what entries() writes for a separator.
const Entry separator{ "-", "", true, false, false };

// Each row sets the flags, builds one menu and compares it entry by entry. Without media the
// playback entries and the three size entries are disabled, while the playlist, conversion and
// transparency entries stay enabled. The test card entry appears with the extra options alone, and
// is enabled even without media.
TEST(MenusTest, BarMenusHoldTheirEntriesWithTheirStates)
{
    const auto d = [](int code, int mods) { return desc(key(code, mods)); };
    const struct
    {
        const char* name;
        // Applied to a new Commands before the menu is built.
        std::function<void(Commands&)> set;
        juce::PopupMenu (*build)(const tarnel::MainMenuSources&);
        std::vector<Entry> expected;
    } cases[] = {
        { "application menu", [](Commands&) {}, tarnel::buildTarnelMenu,
          { item("Check for updates...", ""), item("About", "") } },
        { "file menu", [](Commands&) {}, tarnel::buildFileMenu, { item("Open...", d('O', ctrl)) } },
        { "controls without media", [](Commands&) {}, tarnel::buildControlsMenu,
          { item("Play/Pause", desc(key(KeyPress::spaceKey)), false),
            item("Forward", d(KeyPress::rightKey, ctrl), false), item("Reverse", d(KeyPress::leftKey, ctrl), false),
            separator, item("Nudge Left", d(KeyPress::leftKey, 0), false),
            item("Nudge Right", d(KeyPress::rightKey, 0), false) } },
        { "controls with media", [](Commands& c) { c.hasMedia = true; }, tarnel::buildControlsMenu,
          { item("Play/Pause", desc(key(KeyPress::spaceKey))), item("Forward", d(KeyPress::rightKey, ctrl)),
            item("Reverse", d(KeyPress::leftKey, ctrl)), separator, item("Nudge Left", d(KeyPress::leftKey, 0)),
            item("Nudge Right", d(KeyPress::rightKey, 0)) } },
        { "view without media", [](Commands&) {}, tarnel::buildViewMenu,
          { item("Show Playlist", d('P', ctrl)), item("Show Conversion Controls", ""), separator,
            item("Actual Size", d('1', ctrl), false), item("Fit to Screen", d('2', ctrl), false),
            item("Fullscreen", d('F', ctrl), false), separator, item("Show Transparency", d('T', ctrl)) } },
        { "view with media, every switch on",
          [](Commands& c) {
              // Media enables the three size entries; the other four flags each set one tick.
              c.hasMedia = c.showPlaylist = c.showConversionControls = c.fullscreen = c.showTransparency = true;
          },
          tarnel::buildViewMenu,
          { item("Show Playlist", d('P', ctrl), true, true), item("Show Conversion Controls", "", true, true),
            separator, item("Actual Size", d('1', ctrl)), item("Fit to Screen", d('2', ctrl)),
            item("Fullscreen", d('F', ctrl), true, true), separator,
            item("Show Transparency", d('T', ctrl), true, true) } },
        { "view with the extra options",
          [](Commands& c) {
              c.extraOptions = true;
              c.showUVTestcard = true;
          },
          tarnel::buildViewMenu,
          { item("Show Playlist", d('P', ctrl)), item("Show Conversion Controls", ""), separator,
            item("Actual Size", d('1', ctrl), false), item("Fit to Screen", d('2', ctrl), false),
            item("Fullscreen", d('F', ctrl), false), separator, item("Show Transparency", d('T', ctrl)),
            item("Show UV TestCard", d('U', ctrl), true, true) } },
    };
    for (const auto& t : cases)
    {
        // Built anew for every row, so flags and counts do not leak from one case into the next.
        Commands c;
        t.set(c);
        // Comes after set(): enabled states and ticks are fixed in the menu when it is built, and
        // a later change of a flag would not show in it.
        const auto menu = t.build(c.sources);
        EXPECT_EQ(entries(menu), t.expected) << t.name;
        // Every entry runs: a disabled one is only shown so.
        for (const auto& e : t.expected)
            if (e.text != "-")
            {
                c.runs.clear();
                EXPECT_TRUE(choose(menu, e.text)) << t.name << ": " << e.text;
                // One choice must run one action. The update and about entries are covered as
                // well, since their callbacks count in the same map.
                EXPECT_EQ(c.total(), 1) << t.name << ": " << e.text;
            }
    }
}

TEST(MenusTest, ExtraOptionsKeyAddsTheTestCardEntryAndDisabledEntriesKeysStillRun)
{
    Commands c;
    HotkeyHandler handler;
    tarnel::registerMenuCommands(handler, c.sources);

    const auto count = [](const std::vector<Entry>& list, bool separators) {
        // With separators true it counts the dividing lines, with false the real entries: the
        // plain view menu has 2 and 6.
        return std::count_if(list.begin(), list.end(), [&](const Entry& e) { return (e.text == "-") == separators; });
    };
    auto before = entries(tarnel::buildViewMenu(c.sources));
    EXPECT_EQ(count(before, false), 6);
    EXPECT_EQ(count(before, true), 2);
    // The key's action sets the extra options flag, so the view menu has to be built again to show
    // the seventh entry.
    ASSERT_TRUE(handler.keyPressed(key('U', ctrl | shift), nullptr));
    const auto after = entries(tarnel::buildViewMenu(c.sources));
    EXPECT_EQ(count(after, false), 7);
    EXPECT_EQ(after.back().text, "Show UV TestCard");

    // No media: the entries are disabled, their keys are not.
    for (const char* name : { "play/pause", "forward", "reverse", "nudge left", "nudge right", "actual size",
                              "fit to screen", "toggle fullscreen" })
    {
        // The names in this list all have at least one key, which front() below needs.
        c.runs.clear();
        EXPECT_TRUE(handler.keyPressed(c.commands[name].getKeyPresses().front(), nullptr)) << name;
        EXPECT_EQ(c.runs[name], 1) << name;
    }
}

TEST(MenusTest, TarnelMenuBarNamesItsSlotsAndBuildsThemWhenAsked)
{
    juce::DocumentWindow window("menu test", juce::Colours::black, 0, false);
    TarnelMenu menu;
    // Counts the runs of the View factory. Its number goes into the entry's text, so each opening
    // can be told from the one before.
    int built = 0;
    menu.setMenuFactory(0, [] {
        juce::PopupMenu m;
        m.addItem(1, "About");
        return m;
    });
    // Slot and place in the bar are different numbers: View is the fourth name, index 3, but takes
    // its menu from slot 4.
    menu.setMenuFactory(4, [&] {
        ++built;
        juce::PopupMenu m;
        m.addItem(1, "Entry " + juce::String(built));
        return m;
    });
    menu.setMenuFactory(9, [] { return juce::PopupMenu(); }); // refused: no such slot

    EXPECT_EQ(menu.getMenuBarNames(), juce::StringArray({ "Tarnel", "File", "Controls", "View" }));
    // Detached, every menu is empty.
    EXPECT_TRUE(entries(menu.getMenuForIndex(3, "View")).empty());
    // The factory was not even called: a detached menu is empty without asking for its contents.
    EXPECT_EQ(built, 0);

    menu.attach(&window, 24);
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    // Must stop the test, as the pointer is used on the next lines.
    ASSERT_NE(bar, nullptr);
    // The bar asks the menu object itself for names and contents, so the calls to getMenuForIndex
    // below stand in for the bar's openings.
    EXPECT_EQ(bar->getModel(), &menu);
    EXPECT_EQ(&bar->getLookAndFeel(), &menu.getMenuLookAndFeel());
    EXPECT_EQ(menu.getMenuBarHeight(), 24);
    EXPECT_EQ(entries(menu.getMenuForIndex(0, "Tarnel")), std::vector<Entry>{ item("About", "") });
    // Rebuilt on every opening, so its states are those of the moment.
    EXPECT_EQ(entries(menu.getMenuForIndex(3, "View")), std::vector<Entry>{ item("Entry 1", "") });
    EXPECT_EQ(entries(menu.getMenuForIndex(3, "View")), std::vector<Entry>{ item("Entry 2", "") });
    // A slot without a factory and an unknown name give empty menus.
    EXPECT_TRUE(entries(menu.getMenuForIndex(1, "File")).empty());
    EXPECT_TRUE(entries(menu.getMenuForIndex(5, "Help")).empty());
    // A name added again is listed again and keeps its first slot.
    menu.addMenu("View", 2);
    // The four names become five. Had the new "View" used slot 2, which has no factory, its menu
    // would be empty; "Entry 3" shows that the name still leads to slot 4.
    EXPECT_EQ(menu.getMenuBarNames().size(), 5);
    EXPECT_EQ(entries(menu.getMenuForIndex(4, "View")), std::vector<Entry>{ item("Entry 3", "") });

    // Attached to another window, the bar leaves the first.
    juce::DocumentWindow other("other window", juce::Colours::black, 0, false);
    menu.attach(&other, 0);
    EXPECT_EQ(window.getMenuBarComponent(), nullptr);
    ASSERT_NE(other.getMenuBarComponent(), nullptr);
    // A height of 0 on attaching means the look and feel's default height, while the first
    // window's 24 was taken as given.
    EXPECT_EQ(menu.getMenuBarHeight(), other.getLookAndFeel().getDefaultMenuBarHeight());

    // Detaches while both windows still exist. The second window is declared after the menu and so
    // is destroyed before it.
    menu.attach(nullptr, 0);
    EXPECT_EQ(other.getMenuBarComponent(), nullptr);
    EXPECT_EQ(menu.getMenuBarHeight(), 0);
    EXPECT_TRUE(entries(menu.getMenuForIndex(0, "Tarnel")).empty());
}

// Collections 0, 1 and 2 are the view, convert and queue lists. Convert and Sort are offered in
// the view list, Queue in the convert list, and revealing the file and removing in all three. An
// item whose file is unknown or empty keeps the reveal entry, but disabled.
TEST(ItemMenuTest, EachCollectionOffersItsEntries)
{
    // A template for entries that open a submenu; the helper below fills in the text.
    const Entry sub{ "", "", true, false, true };
    const auto submenu = [&](const std::string& text) {
        Entry e = sub;
        e.text = text;
        return e;
    };
    const struct
    {
        const char* name;
        int collection;
        bool convertible;
        bool fileKnown;
        // No value means that no menu at all is expected, as for a collection number outside 0 to
        // 2.
        zk::optional<std::vector<Entry>> expected;
    } cases[] = {
        { "view, convertible", 0, true, true,
          std::vector<Entry>{ submenu("Convert"), submenu("Sort"), item("Show in Finder", ""), separator,
                              item("Remove", "") } },
        { "view, nothing to convert to", 0, false, true,
          std::vector<Entry>{ submenu("Sort"), item("Show in Finder", ""), separator, item("Remove", "") } },
        { "view, file not known", 0, false, false,
          std::vector<Entry>{ submenu("Sort"), item("Show in Finder", "", false), separator, item("Remove", "") } },
        { "convert", 1, true, true,
          std::vector<Entry>{ item("Queue", ""), item("Show in Finder", ""), separator, item("Remove", "") } },
        { "convert, file not known", 1, true, false,
          std::vector<Entry>{ item("Queue", ""), item("Show in Finder", "", false), separator, item("Remove", "") } },
        { "queue", 2, true, true, std::vector<Entry>{ item("Show in Finder", ""), separator, item("Remove", "") } },
        { "queue, file not known", 2, true, false,
          std::vector<Entry>{ item("Show in Finder", "", false), separator, item("Remove", "") } },
        { "queue, an item without a path", 2, true, true,
          std::vector<Entry>{ item("Show in Finder", "", false), separator, item("Remove", "") } },
        { "no such collection", 3, true, true, std::nullopt },
        { "negative collection", -1, true, true, std::nullopt },
    };
    for (const auto& t : cases)
    {
        Commands c;
        c.convertible = t.convertible;
        // The row's name chooses the file: one containing "without a path" gets an empty file, so
        // renaming that row changes what it tests. The other rows with a known file get a path,
        // and the remaining ones leave item 7 out of the map.
        if (t.fileKnown)
            c.files[7] = std::string(t.name).find("without a path") != std::string::npos
                             ? juce::File()
                             : juce::File("/tmp/footage/clip.mov");
        // Items 7 and 8 are the selection and 7 is the item the menu was opened on. Just 7 is ever
        // given a file, so the reveal entry depends on that item and not on the whole selection.
        const auto menu = tarnel::buildItemMenu(c.sources, t.collection, { 7, 8 }, 7);
        ASSERT_EQ(menu.has_value(), t.expected.has_value()) << t.name;
        // The check above has already confirmed that no menu was expected, so there are no entries
        // to compare.
        if (!menu)
            continue;
        EXPECT_EQ(entries(*menu), *t.expected) << t.name;
        // The view list offers the conversion targets, and asks for them with the whole selection,
        // not just the clicked item.
        if (t.collection == 0)
        {
            EXPECT_EQ(c.askedTargetsFor, (std::vector<long long>{ 7, 8 })) << t.name;
        }
    }
}

// Removing cancels a download in the queue list alone, and just for the clicked item 7. A download
// of item 8 goes on although 8 is in the selection, and in the convert list a download of 7 is
// left alone.
TEST(ItemMenuTest, EntriesRunTheirActions)
{
    const struct
    {
        const char* name;
        int collection;
        std::set<long long> downloading;
        const char* entry;
        std::vector<std::string> calls;
    } cases[] = {
        { "remove in view", 0, {}, "Remove", { "remove selection" } },
        { "remove in convert", 1, { 7 }, "Remove", { "remove selection" } },
        { "queue in convert", 1, {}, "Queue", { "queue" } },
        { "remove in queue, downloading", 2, { 7 }, "Remove", { "cancel 7", "remove selection" } },
        { "remove in queue, another downloading", 2, { 8 }, "Remove", { "remove selection" } },
        { "remove in queue, nothing downloading", 2, {}, "Remove", { "remove selection" } },
    };
    for (const auto& t : cases)
    {
        Commands c;
        c.downloading = t.downloading;
        const auto menu = tarnel::buildItemMenu(c.sources, t.collection, { 7, 8 }, 7);
        ASSERT_TRUE(menu) << t.name;
        ASSERT_TRUE(choose(*menu, t.entry)) << t.name;
        // Compares the order as well: "cancel 7" must stand before "remove selection".
        EXPECT_EQ(c.calls, t.calls) << t.name;
    }
}

// "Show in Finder" with folders named to run commands in a shell: the launcher gets the folder as
// one argument and nothing runs.
TEST(ItemMenuTest, ShowInFinderHandsHostileFoldersOverAsOneArgument)
{
    const juce::File root = qntest::makeTemporaryFolder("item-menu");
    ASSERT_TRUE(root.isDirectory());
    std::vector<std::vector<std::string>> launched;
    // Replaces the process launcher with one that records the arguments and reports success, so no
    // file manager opens during the test. The token identifies this replacement when it is taken
    // out again.
    const auto token = qn::processLauncher().set([&](const std::vector<std::string>& args) {
        launched.push_back(args);
        return qn::LaunchResult{ true, {} };
    });
    const juce::File here = juce::File::getCurrentWorkingDirectory();
    // Makes the temporary folder the current one, so a "touch pwned" carried out by a shell would
    // leave its file where the checks at the end look for it.
    ASSERT_TRUE(root.setAsCurrentWorkingDirectory());

    for (const char* folderName : { "$(touch pwned)", "clip `touch pwned` \"quoted\"" })
    {
        const juce::File folder = root.getChildFile(folderName);
        ASSERT_TRUE(folder.createDirectory()) << folderName;
        const juce::File clip = folder.getChildFile("clip.mov");
        ASSERT_TRUE(clip.replaceWithText("x")) << folderName;

        Commands c;
        // The real function, which the other tests leave unset, so the path from the menu entry to
        // the launcher is the one exercised.
        c.sources.reveal = tarnel::revealItemFile;
        c.files[7] = clip;
        for (int collection : { 0, 1, 2 })
        {
            // Cleared for each collection, so exactly one launch must come from each choice.
            launched.clear();
            const auto menu = tarnel::buildItemMenu(c.sources, collection, { 7 }, 7);
            ASSERT_TRUE(menu);
            ASSERT_TRUE(choose(*menu, "Show in Finder")) << folderName;
            ASSERT_EQ(launched.size(), 1u) << folderName << " in collection " << collection;
            // The folder that holds the clip is opened, not the clip, and its name arrives
            // unchanged: spaces, quotes and all, with no quoting added.
            EXPECT_EQ(launched[0], (std::vector<std::string>{ "xdg-open", folder.getFullPathName().toStdString() }))
                << folderName;
        }
    }
    // Give a shell that might have been started the time to run.
    qntest::flushMessages();
    // Goes back before the temporary folder is deleted, so the process is not left in a folder
    // that no longer exists.
    here.setAsCurrentWorkingDirectory();
    // Takes out the recorder, which refers to the local list above and must not outlive it.
    qn::processLauncher().resetIf(token);
    EXPECT_FALSE(root.getChildFile("pwned").exists());
    EXPECT_FALSE(here.getChildFile("pwned").exists());
    // Searches the subfolders too, as a command started inside one of the oddly named folders
    // would leave its file there.
    for (const auto& entry : juce::RangedDirectoryIterator(root, true, "pwned"))
        ADD_FAILURE() << "a shell ran: " << entry.getFile().getFullPathName();
    root.deleteRecursively();
}

} // namespace
