/*
 * Turns popup items into JUCE menu entries. A list goes through addItems and addItem to the addTo
 * of each kind; Heading, Button, CustomClickable and SubMenu start from makeMenuItem, while the
 * other kinds that add entries fill theirs by themselves or through the addParamChoice functions.
 * Ids derive from the number of entries already in the menu, so entries have to be added one after
 * another, in display order. What an entry does hangs on its callback or its custom component, not
 * on its id.
 */
#include "qn/widgets/QNPopupMenuFactory.h"

#include "qn/app/QNWellFormedText.h"
#include "qn/control/QNKeyboardShortcutManager.h"
#include "qn/control/QNShortcut.h"
#include "qn/look/QNFlatLookAndFeel.h"
#include "qn/widgets/QNClickableItemWrapper.h"
#include "qn/widgets/QNColorChoiceComponent.h"
#include "qn/widgets/QNLabelPopupComponent.h"
#include "qn/widgets/QNView.h"

#include <variant>

namespace qn {

namespace {

juce::String translated(const std::string& text)
{
    return juce::translate(textFromUtf8(text));
}

// Ids start at 1 because JUCE reports 0 when a menu closes without a choice. A heading, a
// separator and a button added to an empty menu give the heading 1 and the button 2.
int nextID(const juce::PopupMenu& menu)
{
    return menu.getNumItems() + 1;
}

std::shared_ptr<zk::ParamBase> asParamBase(const std::shared_ptr<zk::GenericParamChoice>& param)
{
    return std::dynamic_pointer_cast<zk::ParamBase>(param);
}

// A parameter that is no ParamBase counts as disabled, just like a null one, so its entry is
// greyed out.
bool isParamEnabled(const std::shared_ptr<zk::GenericParamChoice>& param)
{
    const auto base = asParamBase(param);
    return base != nullptr && base->isEnabled();
}

} // namespace

namespace popup {

template <typename T>
juce::PopupMenu::Item Item<T>::makeMenuItem(const juce::PopupMenu& menu) const
{
    juce::PopupMenu::Item item;
    item.itemID = nextID(menu);
    // The data is public, so a predicate may have been emptied, and calling an empty function
    // throws. An empty one falls back to the defaults: enabled, not ticked.
    item.isEnabled = data.isEnabled ? data.isEnabled() : true;
    item.isTicked = data.isTicked ? data.isTicked() : false;
    if (data.shortcutText)
        item.shortcutKeyDescription = textFromUtf8(*data.shortcutText);
    if (data.colour)
        item.colour = *data.colour;
    if (data.image && data.image->isValid())
        item.image = std::make_unique<juce::DrawableImage>(*data.image);
    // A highlight action without an action is dropped with it.
    if (data.action)
        item.customCallback = new Delegate<>(*data.action, data.onHighlight ? *data.onHighlight : std::function<void()>());
    return item;
}

// makeMenuItem is defined in this source file only, so the kinds that use it are instantiated
// here. Another kind that starts to call it from elsewhere needs its own line, or it will not
// link.
template class Item<Heading>;
template class Item<Button>;
template class Item<CustomClickable>;
template class Item<SubMenu>;

void Heading::addTo(juce::PopupMenu& menu) const
{
    auto item = makeMenuItem(menu);
    item.text = translated(text);
    item.isSectionHeader = true;
    menu.addItem(std::move(item));
}

void Separator::addTo(juce::PopupMenu& menu) const
{
    menu.addSeparator();
}

void Button::addTo(juce::PopupMenu& menu) const
{
    auto item = makeMenuItem(menu);
    item.text = translated(text);
    menu.addItem(std::move(item));
}

void CustomClickable::addTo(juce::PopupMenu& menu) const
{
    auto item = makeMenuItem(menu);
    // Without a view nothing is added. As ids come from the entry count, the id taken above then
    // goes to the next entry.
    std::unique_ptr<View> view = viewFactory ? viewFactory() : nullptr;
    if (view == nullptr)
        return;
    // A view without a desired size keeps the size its factory gave it.
    if (const auto size = view->desiredSize.get())
        view->setSize(size->width, size->height);
    item.customComponent = new ClickableItemWrapper(text, std::move(view));
    menu.addItem(std::move(item));
}

void ChoicesSubmenu::addTo(juce::PopupMenu& menu) const
{
    const auto choices = param.lock();
    const auto base = asParamBase(choices);
    if (base == nullptr)
        return;
    juce::PopupMenu submenu;
    // The submenu owns its look, which copies of the menu share.
    if (data.font)
        submenu.setLookAndFeel(std::make_unique<FlatLookAndFeel>(*data.font));
    // All choices of the submenu carry this one id, so the menu's result tells that something in
    // it was chosen, not what. The submenu counts as a single entry outside: after 3 entries the
    // choices all get 4 and the next entry gets 5.
    const int sharedID = nextID(menu);
    // Disabled choices are left out, but i still counts them, because the parameter expects its
    // own index. With choices 0, 1 and 2 and 1 disabled, the second visible entry still sends 2.
    for (size_t i = 0; i < choices->getNumChoices(); ++i)
        if (choices->isChoiceEnabled(i))
            PopupMenuFactory::addParamChoiceWithFlatID(submenu, param, unsigned(i), sharedID, showCurrent);
    menu.addSubMenu(translated(base->getName()), submenu, base->isEnabled());
}

void ChoicesExpanded::addTo(juce::PopupMenu& menu) const
{
    if (auto* shortcuts = KeyboardShortcutManager::getProcessManager())
        addTo(menu, *shortcuts);
}

void ChoicesExpanded::addTo(juce::PopupMenu& menu, KeyboardShortcutManager& shortcuts) const
{
    const auto choices = param.lock();
    if (choices == nullptr)
        return;
    for (size_t i = 0; i < choices->getNumChoices(); ++i)
        if (choices->isChoiceEnabled(i))
            PopupMenuFactory::addParamChoice(menu, param, unsigned(i), shortcuts, {});
}

void ColorPalette::addTo(juce::PopupMenu& menu) const
{
    juce::PopupMenu::Item item;
    item.itemID = nextID(menu);
    // A pick function wins over a parameter. Only the parameter branch can end without an entry or
    // with a disabled one; the enabled predicate in data is not asked in either.
    if (onPick)
    {
        item.customComponent = new ColorChoiceComponent(colours, onPick);
    }
    else
    {
        const auto choice = param.lock();
        if (choice == nullptr)
            return;
        item.isEnabled = choice->isEnabled();
        item.customComponent = new ColorChoiceComponent(colours, param);
    }
    menu.addItem(std::move(item));
}

void Label::addTo(juce::PopupMenu& menu) const
{
    juce::PopupMenu::Item item;
    item.itemID = nextID(menu);
    // Of the common data only this predicate is read; a tick, image, shortcut text or action set
    // on a label has no effect.
    item.isEnabled = data.isEnabled ? data.isEnabled() : true;
    item.customComponent = new LabelPopupComponent(text, secondText, onEdit);
    menu.addItem(std::move(item));
}

void SubMenu::addTo(juce::PopupMenu& menu) const
{
    auto item = makeMenuItem(menu);
    item.text = translated(text);
    // The nested menu counts its ids from 1 again, so they may equal ids of the outer menu. A null
    // list leaves it empty.
    juce::PopupMenu nested;
    if (items != nullptr)
        PopupMenuFactory::addItems(nested, *items);
    item.subMenu = std::make_unique<juce::PopupMenu>(std::move(nested));
    menu.addItem(std::move(item));
}

} // namespace popup

juce::PopupMenu PopupMenuFactory::createMenu()
{
    return {};
}

juce::PopupMenu PopupMenuFactory::fillMenu(const popup::ItemList& items)
{
    juce::PopupMenu menu;
    addItems(menu, items);
    return menu;
}

void PopupMenuFactory::addItems(juce::PopupMenu& menu, const popup::ItemList& items)
{
    for (const auto& item : items)
        addItem(menu, item);
}

void PopupMenuFactory::addItem(juce::PopupMenu& menu, const popup::Entry& item)
{
    // Every alternative of Entry needs a const addTo taking just the menu; a new kind without one
    // does not compile here.
    std::visit([&](const auto& kind) { kind.addTo(menu); }, item);
}

void PopupMenuFactory::addSubMenu(juce::PopupMenu& menu, const std::string& name, const juce::PopupMenu& subMenu,
                                  bool enabled, bool ticked)
{
    juce::PopupMenu::Item item;
    item.text = translated(name);
    // JUCE does not let an entry with id 0 be chosen itself, so a click on it only opens the
    // submenu.
    item.itemID = 0;
    item.subMenu = std::make_unique<juce::PopupMenu>(subMenu);
    item.isEnabled = enabled;
    item.isTicked = enabled && ticked;
    menu.addItem(std::move(item));
}

void PopupMenuFactory::addParamChoice(juce::PopupMenu& menu, std::weak_ptr<zk::GenericParamChoice> param,
                                      unsigned int index, KeyboardShortcutManager& shortcuts,
                                      zk::optional<std::function<void()>> onHighlight)
{
    juce::PopupMenu::Item item;
    if (const auto choices = param.lock())
    {
        item.isTicked = choices->getCurrentChoiceIndex() == int64_t(index);
        item.isEnabled = isParamEnabled(choices);
        item.itemID = nextID(menu);
        item.text = translated(choices->getNameOfChoice(index));
        if (const auto base = asParamBase(choices))
        {
            const qn::Path path(base->getPath(), -1);
            if (const auto shortcut = shortcuts.getShortcutCollection().findShortcut(path.getPath(), int32_t(index)))
            {
                const auto description = textFromUtf8(shortcut->getInputDescription(base.get()));
                // Parsing the description as a key press and writing it out again gives the
                // modifier symbols on macOS. Button::choice hands the description on as it is, so
                // the two may read differently for the same shortcut.
                item.shortcutKeyDescription = juce::KeyPress::createFromDescription(description).getTextDescriptionWithIcons();
            }
        }
    }
    // The closure holds the weak pointer, so an open menu does not keep the parameter alive;
    // sendChoice locks it anew when the entry is chosen.
    item.customCallback = new popup::Delegate<>([param, index] { popup::sendChoice(param, index); },
                                                onHighlight ? *onHighlight : std::function<void()>());
    menu.addItem(std::move(item));
}

void PopupMenuFactory::addParamChoiceWithFlatID(juce::PopupMenu& menu, std::weak_ptr<zk::GenericParamChoice> param,
                                                unsigned int index, int itemID, bool tickCurrent)
{
    juce::PopupMenu::Item item;
    if (const auto choices = param.lock())
    {
        // Without tickCurrent no entry is ticked, not even the current choice.
        item.isTicked = tickCurrent && choices->getCurrentChoiceIndex() == int64_t(index);
        item.isEnabled = isParamEnabled(choices);
        item.itemID = itemID;
        item.text = translated(choices->getNameOfChoice(index));
    }
    item.customCallback = new popup::Delegate<>([param, index] { popup::sendChoice(param, index); });
    menu.addItem(std::move(item));
}

} // namespace qn
