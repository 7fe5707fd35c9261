#pragma once

#include "core/ZKOptional.h"
#include "params/parameters/ZKParamChoice.h"
#include "qn/widgets/QNPopupItems.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace qn {

class KeyboardShortcutManager;

namespace popup {

// The callback object of one entry: runs the action when the entry is chosen and the highlight
// action each time the entry becomes the highlighted one; either may be empty.
template <typename Action = std::function<void()>, typename Highlight = std::function<void()>>
class Delegate : public juce::PopupMenu::CustomCallback
{
public:
    explicit Delegate(Action onTrigger, Highlight onHighlight = {})
        : action(std::move(onTrigger)), highlight(std::move(onHighlight))
    {
    }

    // True: the menu still reports the entry's id.
    bool menuItemTriggered() override
    {
        if (action)
            action();
        return true;
    }

    void menuItemHighlighted() override
    {
        if (highlight)
            highlight();
    }

private:
    Action action;
    Highlight highlight;
};

} // namespace popup

// Turns popup items into JUCE menu entries, in item order. Entries take the next id (the menu's
// entry count plus one; separators do not count), sample the items' states once, now, and act
// through their own callbacks; parameters stay weak inside them. Holds no state; message thread
// only, while a menu is being built. Callers show the menu themselves.
class PopupMenuFactory
{
public:
    static juce::PopupMenu createMenu();
    static juce::PopupMenu fillMenu(const popup::ItemList& items);
    static void addItems(juce::PopupMenu& menu, const popup::ItemList& items);
    static void addItem(juce::PopupMenu& menu, const popup::Entry& item);

    // An entry with id 0 that opens a copy of the submenu; never ticked while disabled.
    static void addSubMenu(juce::PopupMenu& menu, const std::string& name, const juce::PopupMenu& subMenu,
                           bool enabled, bool ticked);

    // The entry of one choice under the next id, ticked while current, with the description of
    // the manager's keyboard shortcut for it. A parameter already gone gives a blank entry the
    // menu cannot choose; one gone later makes choosing send nothing.
    static void addParamChoice(juce::PopupMenu& menu, std::weak_ptr<zk::GenericParamChoice> param, unsigned int index,
                               KeyboardShortcutManager& shortcuts, zk::optional<std::function<void()>> onHighlight);
    // The same under a given id, ticked only when asked to, without shortcut or highlight action.
    static void addParamChoiceWithFlatID(juce::PopupMenu& menu, std::weak_ptr<zk::GenericParamChoice> param,
                                         unsigned int index, int itemID, bool tickCurrent);
};

} // namespace qn
