#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <vector>

namespace qn {

// The numbering and key equivalents of a native main menu's entries, kept apart from any native
// menu so that they hold on every platform (on X11 the menu bar is JUCE's own component, which
// numbers nothing). Message thread only.

// A native entry's key: the character and the Cocoa modifier mask (shift, control, option and
// command at bits 17 to 20).
struct MenuKeyEquivalent
{
    juce::juce_wchar key = 0;
    juce::uint32 modifierMask = 0;

    bool operator==(const MenuKeyEquivalent&) const = default;
};

// The key equivalent of a key press: shifted digits "!@#$%^&*" read as "12345678", letters
// lower-cased, the text character before the key code; JUCE's four lowest modifier bits make the
// mask. Delete and backspace give none without a modifier, so they keep their editing meaning.
std::optional<MenuKeyEquivalent> menuKeyEquivalent(const juce::KeyPress& key);

// The same for an entry's shortcut text, read as a key description; none for an empty text.
std::optional<MenuKeyEquivalent> menuKeyEquivalent(const juce::String& shortcutText);

// The tags of the entries of a main menu, and the custom callback each tag stands for. Entries
// of top-level menu t count from t × 10000 in the order they are added, nested submenus
// included; the application menu's extra entries are t = -1. Opening a menu clears its records
// first, so a rebuilt menu gets the same tags again.
class MainMenuTags
{
public:
    static constexpr int tagsPerMenu = 10000;
    static constexpr int applicationMenu = -1;

    // Records an ordinary entry of top-level menu t and returns its tag; a tag recorded before
    // keeps its callback.
    int addEntry(int topLevelIndex, juce::PopupMenu::CustomCallback* callback);

    // Records every ordinary entry of the menu (not separators, section headers or submenu
    // entries, but the entries inside submenus) and returns their tags in order.
    std::vector<int> addMenu(int topLevelIndex, const juce::PopupMenu& menu);

    // Forgets the records of a top-level menu, as opening it does before adding its entries.
    void clearMenu(int topLevelIndex);
    void clear();

    // The callback of a tag, searching the menus in ascending order; null when none is recorded
    // or the entry has none.
    juce::PopupMenu::CustomCallback* find(int tag) const;

    // Calls the tag's callback on a highlight, as the native menu's delegate does.
    void highlight(int tag) const;

private:
    using Callback = juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomCallback>;

    void addEntries(int topLevelIndex, const juce::PopupMenu& menu, std::vector<int>& tags);

    std::map<int, std::map<int, Callback>> itemCallbacks;
};

} // namespace qn
