#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace qn {

class KestrovaLookAndFeelInstance;

// A menu bar over numbered menu slots: each top-level name maps to a slot, and the subclass
// builds the slot's menu each time the bar asks, so the enabled and ticked states are those of
// that moment. Every menu it hands out draws with the model's own look. On X11 the bar is the
// window's own component: attaching puts it into the window, led by the application menu (slot
// 0) under the name given at construction. Items carry their own actions; choosing one needs no
// help from the model. Message thread only.
class MenuV2 : public juce::MenuBarModel
{
public:
    explicit MenuV2(juce::String applicationMenuName);
    ~MenuV2() override;

    // The application menu's name first, then the added names in order.
    juce::StringArray getMenuBarNames() override;
    // Empty while detached or for an unknown name; else the slot's menu with the model's look.
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    virtual juce::PopupMenu getMenu(int slot) = 0;

    // Lists the name again when it is there already; its first slot stays.
    void addMenu(const juce::String& name, int slot);

    // Takes the bar out of the window attached before and puts it into the new one (none for
    // null), with the given height (JUCE's default for 0). The application menu is built here,
    // once; the others each time they open.
    void attach(juce::DocumentWindow* newWindow, int menuBarHeight);

    juce::DocumentWindow* getWindow() const { return window; }
    // The height the bar takes in the attached window; 0 while detached.
    int getMenuBarHeight() const;
    juce::LookAndFeel& getMenuLookAndFeel();
    const juce::PopupMenu& getApplicationMenuItems() const { return appMenuItems; }

private:
    std::unique_ptr<KestrovaLookAndFeelInstance> lookAndFeel;
    juce::DocumentWindow* window = nullptr;
    juce::String applicationMenuName;
    std::vector<juce::String> menuNames;
    std::map<juce::String, int> menuSlots;
    juce::PopupMenu appMenuItems;
    int barHeight = 0;
};

} // namespace qn
