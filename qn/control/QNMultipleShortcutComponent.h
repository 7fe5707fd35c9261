#pragma once

// The shortcut buttons inside an overlay: one per shortcut of its parameter and subtarget,
// labelled with the input it answers to, in a row or a column. The controller fills the sets;
// the view draws and forwards clicks. Message thread only.
#include "qn/control/QNShortcutManagerBroadcaster.h"
#include "qn/widgets/QNFontButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qn {

class MultipleShortcutComponent;
class ParamShortcutComponent;

class ShortcutSelectButton : public FontButton
{
public:
    ShortcutSelectButton(const juce::String& label, MultipleShortcutComponent& owner);

    void internalClickCallback(const juce::ModifierKeys& modifiers) override;

private:
    MultipleShortcutComponent& owner;
};

class MultipleShortcutComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit MultipleShortcutComponent(ParamShortcutComponent& owner);
    ~MultipleShortcutComponent() override;

    void setShortcuts(const ShortcutSet& set) { shortcuts = set; }
    void addShortcut(const std::shared_ptr<Shortcut>& s) { shortcuts.insert(s); }
    void addShortcuts(const ShortcutSet& set) { shortcuts.insert(set.begin(), set.end()); }
    bool removeShortcut(const std::shared_ptr<Shortcut>& s) { return shortcuts.erase(s) != 0; }
    bool removeShortcuts(const ShortcutSet& set);
    void selectShortcut(const std::shared_ptr<Shortcut>& s) { selectedShortcuts.insert(s); }
    void deselectShortcut(const std::shared_ptr<Shortcut>& s) { selectedShortcuts.erase(s); }
    void clear();
    const ShortcutSet& getShortcuts() const { return shortcuts; }
    const ShortcutSet& getSelectedShortcuts() const { return selectedShortcuts; }

    void updateButtons();
    const std::vector<ShortcutSelectButton*>& getButtons() const { return buttons; }
    // The shortcut a button shows; null for a button not in the view.
    std::shared_ptr<Shortcut> shortcutOf(const juce::Button* button) const;

    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void popupClicked(juce::Button* button);

private:
    void makeButton(const std::shared_ptr<Shortcut>& s, juce::Colour over, juce::Colour on, bool toggled);
    void deleteButtons();

    ParamShortcutComponent& owner;
    std::vector<ShortcutSelectButton*> buttons;
    std::vector<std::shared_ptr<Shortcut>> buttonShortcuts;
    ShortcutSet shortcuts;
    ShortcutSet selectedShortcuts;
};

} // namespace qn
