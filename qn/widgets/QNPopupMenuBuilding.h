#pragma once

#include "widgets/QNPopupItems.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace qn::popup {

// The least of the popup menu factory: buttons and separators, passed one per argument. The
// factory itself turns every kind of item into menu entries.

// The callback object of one entry: runs the entry's action when the entry is chosen.
class Delegate : public juce::PopupMenu::CustomCallback
{
public:
    explicit Delegate(std::function<void()> onTrigger) : action(std::move(onTrigger)) {}

    bool menuItemTriggered() override
    {
        if (action)
            action();
        return true;
    }

private:
    std::function<void()> action;
};

// A button as an entry under the next id (the menu's entry count plus one: separators do not
// count), with its text, its enabled and ticked states asked once, now, and its action.
inline void addItem(juce::PopupMenu& menu, const Button& button)
{
    juce::PopupMenu::Item item;
    item.itemID = menu.getNumItems() + 1;
    item.text = juce::translate(juce::String::fromUTF8(button.text.c_str()));
    item.isEnabled = button.data.isEnabled ? button.data.isEnabled() : true;
    item.isTicked = button.data.isTicked ? button.data.isTicked() : false;
    if (button.data.action && *button.data.action)
        item.customCallback = new Delegate(*button.data.action);
    menu.addItem(std::move(item));
}

inline void addItem(juce::PopupMenu& menu, const Separator&)
{
    menu.addSeparator();
}

// A menu of the given items in order. The caller shows it.
template <typename... Items>
juce::PopupMenu createPopupMenu(const Items&... items)
{
    juce::PopupMenu menu;
    (addItem(menu, items), ...);
    return menu;
}

} // namespace qn::popup
