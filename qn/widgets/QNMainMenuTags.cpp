/*
 * Translates key presses into native key equivalents and, separately, numbers menu entries so that
 * a tag leads back to its callback. Records are grouped by top-level menu and hold counted
 * references, which keep the callbacks alive until the menu is cleared. The next tag comes from
 * the number of records, so clearing a menu is what restarts its numbering.
 */
#include "qn/widgets/QNMainMenuTags.h"

namespace qn {

namespace {

juce::juce_wchar unshiftedDigit(juce::juce_wchar c)
{
    static constexpr const char* shifted = "!@#$%^&*";
    // The position in the string gives the digit: '#' is at index 2 and becomes '3'.
    for (int i = 0; shifted[i] != 0; ++i)
        if (c == juce::juce_wchar(shifted[i]))
            return juce::juce_wchar('1' + i);
    return c;
}

} // namespace

std::optional<MenuKeyEquivalent> menuKeyEquivalent(const juce::KeyPress& key)
{
    if (!key.isValid())
        return std::nullopt;
    auto code = juce::juce_wchar(key.getKeyCode());
    if (code <= 255)
        code = juce::CharacterFunctions::toLowerCase(unshiftedDigit(code));
    const auto text = juce::CharacterFunctions::toLowerCase(key.getTextCharacter());

    // Shift, ctrl, alt and the command bit; outside macOS JUCE's command is ctrl, so the raw
    // bits are read rather than the named tests.
    const auto modifiers = juce::uint32(key.getModifiers().getRawFlags() & 15);
    const bool erases = key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey;
    if (erases && modifiers == 0)
        return std::nullopt;

    MenuKeyEquivalent result;
    // A key press built without a text character has 0 there, so the key code stands in.
    result.key = text != 0 ? text : code;
    // Shift is JUCE's bit 0 and lands on bit 17; shift with ctrl is 3 and gives 0x60000.
    result.modifierMask = modifiers << 17;
    return result;
}

std::optional<MenuKeyEquivalent> menuKeyEquivalent(const juce::String& shortcutText)
{
    if (shortcutText.isEmpty())
        return std::nullopt;
    return menuKeyEquivalent(juce::KeyPress::createFromDescription(shortcutText));
}

int MainMenuTags::addEntry(int topLevelIndex, juce::PopupMenu::CustomCallback* callback)
{
    auto& records = itemCallbacks[topLevelIndex];
    // The third entry of menu 1 gets 10002, the first of menu -1 gets -10000. Entries without a
    // callback are recorded too, as a null, so they still use up a number.
    const int tag = int(records.size()) + topLevelIndex * tagsPerMenu;
    records.emplace(tag, Callback(callback));
    return tag;
}

// JUCE's recursive item iterator stops at an empty submenu, so the walk is our own.
void MainMenuTags::addEntries(int topLevelIndex, const juce::PopupMenu& menu, std::vector<int>& tags)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            addEntries(topLevelIndex, *item.subMenu, tags);
        else if (!item.isSeparator && !item.isSectionHeader)
            tags.push_back(addEntry(topLevelIndex, item.customCallback.get()));
    }
}

std::vector<int> MainMenuTags::addMenu(int topLevelIndex, const juce::PopupMenu& menu)
{
    std::vector<int> tags;
    addEntries(topLevelIndex, menu, tags);
    return tags;
}

void MainMenuTags::clearMenu(int topLevelIndex)
{
    itemCallbacks.erase(topLevelIndex);
}

void MainMenuTags::clear()
{
    itemCallbacks.clear();
}

juce::PopupMenu::CustomCallback* MainMenuTags::find(int tag) const
{
    // A tag recorded with a null callback ends the search here and returns null.
    for (const auto& [index, records] : itemCallbacks)
        if (const auto found = records.find(tag); found != records.end())
            return found->second.get();
    return nullptr;
}

void MainMenuTags::highlight(int tag) const
{
    if (auto* callback = find(tag))
        callback->menuItemHighlighted();
}

} // namespace qn
