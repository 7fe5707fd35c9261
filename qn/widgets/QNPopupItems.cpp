/*
 * Fills popup items with the text, predicates and actions that the menu factory later reads from
 * their data. Entries bound to a parameter capture it weakly in closures: tick and enabled look at
 * it when the menu entry is made, the action when the entry is chosen. The bool toggle and the
 * choice entries both change the parameter through sendAsEdit, which puts one input between an
 * Editing and a None state message.
 */
#include "qn/widgets/QNPopupItems.h"

#include "qn/control/QNKeyboardShortcutManager.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "qn/widgets/QNCmd.h"
#include "qn/widgets/QNView.h"

namespace qn::popup {

namespace {

// Every change a menu makes is one edit: begin, the input, end, each a message of its own.
template <typename Send>
void sendAsEdit(const std::shared_ptr<zk::ParamBase>& param, Send sendInput)
{
    zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::Editing, param, inputSource, {},
                                                 zk::MessageGroup::Single);
    // Runs at once, not later, so callers may pass closures that capture their locals by
    // reference. It has to stay between the two state messages for the input to fall inside the
    // edit.
    sendInput();
    zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::None, param, inputSource, {},
                                                 zk::MessageGroup::Single);
}

} // namespace

void sendChoice(const std::weak_ptr<zk::GenericParamChoice>& weak, unsigned int index)
{
    const auto p = weak.lock();
    // Casting an empty pointer gives an empty one, so the one test below covers both a parameter
    // that is gone and one that is no ParamBase. The lock keeps the parameter alive until all
    // three messages are sent.
    const auto base = std::dynamic_pointer_cast<zk::ParamBase>(p);
    if (!base)
        return;
    sendAsEdit(base, [&] {
        zk::sendParamInput<zk::ParamChoiceIndexInput>(uint64_t(index), p, inputSource, {}, zk::MessageGroup::Single);
    });
}

Heading::Heading(std::string t) : text(std::move(t)) {}

Button::Button(std::string t) : text(std::move(t)) {}

Button::Button(std::string t, const std::function<void()>& action) : text(std::move(t))
{
    data.action = action;
}

Button::Button(const std::string& t, std::function<void()> action, std::function<void()> onHighlight) : text(t)
{
    data.action = std::move(action);
    data.onHighlight = std::move(onHighlight);
}

Button::Button(const Cmd& command, std::string t) : text(std::move(t))
{
    data.action = command.getAction();
    data.shortcutText = command.getShortcutText();
}

Button::Button(std::string t, const KeyboardCommand& command) : text(std::move(t))
{
    data.action = command.callback;
    data.shortcutText = command.getFirstShortcutDescription();
}

Button::Button(std::weak_ptr<zk::Param<bool>> weak)
{
    // A parameter already gone leaves the entry with no text, no action and the default
    // predicates.
    const auto param = weak.lock();
    if (!param)
        return;
    text = param->getAltName().empty() ? param->getName() : param->getAltName();
    data.isEnabled = [weak] {
        const auto p = weak.lock();
        return p && p->isEnabled();
    };
    data.isTicked = [weak] {
        const auto p = weak.lock();
        return p && p->getValue();
    };
    data.action = [weak] {
        const auto p = weak.lock();
        if (!p)
            return;
        // Read at the moment of choosing, so the toggle flips what the parameter holds then, not
        // what the tick showed: true sends 0.0, false sends 1.0.
        const double normalised = p->getValue() ? 0.0 : 1.0;
        sendAsEdit(p, [&] { zk::sendParamInput<zk::ParamNormalizedValueInput>(normalised, p, inputSource, {}, zk::MessageGroup::Single); });
    };
}

Button Button::choice(std::weak_ptr<zk::GenericParamChoice> weak, unsigned int index, KeyboardShortcutManager& shortcuts)
{
    const auto param = weak.lock();
    if (!param)
        return Button();
    // The name is read through the locked pointer, so moving weak in the same call cannot disturb
    // it, whatever order the arguments are evaluated in.
    return choice(param->getNameOfChoice(index), std::move(weak), index, shortcuts);
}

Button Button::choice(std::string t, std::weak_ptr<zk::GenericParamChoice> weak, unsigned int index,
                      KeyboardShortcutManager& shortcuts)
{
    Button button;
    const auto param = weak.lock();
    if (!param)
        return button;
    button.text = std::move(t);
    button.data.isEnabled = [weak] {
        const auto base = std::dynamic_pointer_cast<zk::ParamBase>(weak.lock());
        return base && base->isEnabled();
    };
    // The comparison is signed and 64 bits wide, so a negative current index ticks no entry.
    button.data.isTicked = [weak, index] {
        const auto p = weak.lock();
        return p && p->getCurrentChoiceIndex() == int64_t(index);
    };
    button.data.action = [weak, index] { sendChoice(weak, index); };
    // Unlike the tick, the shortcut text is fixed here; a shortcut changed afterwards does not
    // show on this button.
    if (const auto base = std::dynamic_pointer_cast<zk::ParamBase>(param))
    {
        // The user's keyboard shortcut of this choice on the parameter's path.
        if (const auto shortcut = shortcuts.getShortcutCollection().findShortcut(base->getPath(), int(index)))
            button.data.shortcutText = shortcut->getInputDescription(base.get());
    }
    return button;
}

CustomClickable::CustomClickable(std::string t, const ViewFactory& factory, std::function<void()> action)
    : text(std::move(t)), viewFactory(factory)
{
    data.action = std::move(action);
}

ChoicesSubmenu::ChoicesSubmenu(std::weak_ptr<zk::GenericParamChoice> p, bool current)
    : param(std::move(p)), showCurrent(current)
{
}

ChoicesExpanded::ChoicesExpanded(std::weak_ptr<zk::GenericParamChoice> p) : param(std::move(p)) {}

ColorPalette::ColorPalette(const std::weak_ptr<zk::ParamChoice<int>>& p, const std::vector<juce::Colour>& c)
    : colours(c), param(p)
{
}

ColorPalette::ColorPalette(const std::vector<juce::Colour>& c, std::function<void(juce::Colour)> pick)
    : colours(c), onPick(std::move(pick))
{
}

Label::Label(std::string t, std::string second, std::function<void(const std::string&)> edit)
    : text(std::move(t)), secondText(std::move(second)), onEdit(std::move(edit))
{
}

// The list is shared, not copied: entries put into it before addTo runs still appear in the
// submenu.
SubMenu::SubMenu(std::string t, std::shared_ptr<ItemList> list) : text(std::move(t)), items(std::move(list)) {}

} // namespace qn::popup
