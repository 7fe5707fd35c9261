#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace qn::popup {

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

// A plain entry: its label, the action run on click, and whether it is enabled and ticked
// (asked once, when the entry is added).
struct Button
{
    std::string label;
    std::function<void()> action;
    std::function<bool()> isEnabled = [] { return true; };
    std::function<bool()> isTicked = [] { return false; };

    Button(std::string text, std::function<void()> onClick) : label(std::move(text)), action(std::move(onClick)) {}

    // Appends the entry under the next id (the menu's entry count plus one: separators do not
    // count).
    void addTo(juce::PopupMenu& menu) const
    {
        juce::PopupMenu::Item item;
        item.itemID = menu.getNumItems() + 1;
        item.text = juce::translate(juce::String::fromUTF8(label.c_str()));
        item.isEnabled = isEnabled ? isEnabled() : true;
        item.isTicked = isTicked ? isTicked() : false;
        if (action)
            item.customCallback = new Delegate(action);
        menu.addItem(std::move(item));
    }
};

struct Separator
{
    void addTo(juce::PopupMenu& menu) const { menu.addSeparator(); }
};

} // namespace qn::popup
