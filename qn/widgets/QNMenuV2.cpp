/*
 * Serves a window's menu bar from named slots, with the application menu in front. Attaching
 * stores the window, builds the application menu and installs the bar; from then on the bar's
 * requests go through the name-to-slot map to the subclass's getMenu.
 */
#include "qn/widgets/QNMenuV2.h"

#include "qn/look/QNKestrovaLookAndFeelInstance.h"

namespace qn {

MenuV2::MenuV2(juce::String appMenuName)
    : lookAndFeel(std::make_unique<KestrovaLookAndFeelInstance>()), applicationMenuName(std::move(appMenuName))
{
    // Menus hang from the bar: the corner under it stays square.
    lookAndFeel->squareTopLeftMenuCorner = true;
}

MenuV2::~MenuV2()
{
    // The bar and its open menus draw with our look: they go first.
    juce::PopupMenu::dismissAllActiveMenus();
    // With a null window this returns before getMenu, which is pure virtual and must not be
    // reached once the subclass part is destroyed.
    attach(nullptr, 0);
    resetMenuBar();
}

juce::StringArray MenuV2::getMenuBarNames()
{
    juce::StringArray names;
    names.add(applicationMenuName);
    for (const auto& name : menuNames)
        names.add(name);
    return names;
}

juce::PopupMenu MenuV2::getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName)
{
    if (window == nullptr)
        return {};
    juce::PopupMenu menu;
    // Both index and name must match, so an added menu that shares the application menu's name is
    // still looked up by slot.
    if (topLevelMenuIndex == 0 && menuName == applicationMenuName)
        menu = appMenuItems;
    else
    {
        const auto slot = menuSlots.find(menuName);
        if (slot == menuSlots.end())
            return {};
        menu = getMenu(slot->second);
    }
    menu.setLookAndFeel(lookAndFeel.get());
    return menu;
}

void MenuV2::menuItemSelected(int, int) {}

void MenuV2::addMenu(const juce::String& name, int slot)
{
    menuNames.push_back(name);
    menuSlots.emplace(name, slot);
    menuItemsChanged();
}

void MenuV2::attach(juce::DocumentWindow* newWindow, int menuBarHeight)
{
    if (window != nullptr)
    {
        // The look is taken off while the bar component can still be reached; the next call
        // removes it from the window.
        if (auto* bar = window->getMenuBarComponent())
            bar->setLookAndFeel(nullptr);
        window->setMenuBar(nullptr, 0);
    }
    window = newWindow;
    barHeight = 0;
    if (window == nullptr)
        return;
    appMenuItems = getMenu(0);
    barHeight = menuBarHeight > 0 ? menuBarHeight : window->getLookAndFeel().getDefaultMenuBarHeight();
    window->setMenuBar(this, barHeight);
    // The bar component exists only after setMenuBar, so its look can't be set earlier.
    if (auto* bar = window->getMenuBarComponent())
        bar->setLookAndFeel(lookAndFeel.get());
}

int MenuV2::getMenuBarHeight() const
{
    return window != nullptr ? barHeight : 0;
}

juce::LookAndFeel& MenuV2::getMenuLookAndFeel()
{
    return *lookAndFeel;
}

} // namespace qn
