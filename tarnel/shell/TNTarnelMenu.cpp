/*
 * Names the menus and keeps one factory per slot, run afresh at each getMenu call; a slot out of
 * range or without a factory gives an empty menu.
 */
#include "tarnel/shell/TNTarnelMenu.h"

TarnelMenu::TarnelMenu() : qn::MenuV2("Tarnel")
{
    addMenu("File", 1);
    addMenu("Controls", 2);
    addMenu("View", 4);
}

TarnelMenu::~TarnelMenu() = default;

void TarnelMenu::setMenuFactory(int slot, Factory factory)
{
    if (slot < 0 || slot >= numSlots)
    {
        jassertfalse;
        return;
    }
    menuFactories[size_t(slot)] = std::move(factory);
}

juce::PopupMenu TarnelMenu::getMenu(int slot)
{
    if (slot < 0 || slot >= numSlots || !menuFactories[size_t(slot)])
        return {};
    return menuFactories[size_t(slot)]();
}
