#pragma once

#include "core/ZKOptional.h"
#include "core/ZKVariant.h"
#include "params/parameters/ZKChangeInfo.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKRangedParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Cmd;
class KeyboardShortcutManager;
class View;
struct KeyboardCommand;

// Popup menus as lists of values, before the menu factory turns them into JUCE menus. Items
// bound to a parameter hold it weakly and lock it each time they are asked or run, so a menu may
// outlive its parameter; they change it only through input messages, applied later on the
// parameter's own thread. Built and run on the message thread.
namespace popup {

// The change source of every input message a menu sends.
inline constexpr zk::ChangeSource inputSource = static_cast<zk::ChangeSource>(22);

// Chooses the choice as one edit: begin, the index, end. Nothing once the parameter is gone.
void sendChoice(const std::weak_ptr<zk::GenericParamChoice>& param, unsigned int index);

template <typename T>
class Item
{
public:
    // The settings every kind carries; which of them a kind uses is the factory's business.
    struct Data
    {
        std::function<bool()> isTicked = [] { return false; };
        std::function<bool()> isEnabled = [] { return true; };
        zk::optional<juce::Image> image;
        zk::optional<std::string> shortcutText;
        zk::optional<juce::Colour> colour;
        zk::optional<std::function<void()>> action;
        // Only used with an action.
        zk::optional<std::function<void()>> onHighlight;
        // Only a choices submenu uses it, for the submenu it opens.
        zk::optional<juce::Font> font;
    };

    Item() = default;
    Item(const Item&) = default;
    Item(Item&&) = default;
    Item& operator=(const Item&) = default;
    Item& operator=(Item&&) = default;
    virtual ~Item() = default;

    T& enabled(bool isEnabled)
    {
        data.isEnabled = [isEnabled] { return isEnabled; };
        return static_cast<T&>(*this);
    }

    T& ticked(bool isTicked)
    {
        data.isTicked = [isTicked] { return isTicked; };
        return static_cast<T&>(*this);
    }

    // The entry of the common data for the menu it goes to, under the menu's next id; the
    // predicates are asked now, once. Defined with the menu factory, for the kinds that use it.
    juce::PopupMenu::Item makeMenuItem(const juce::PopupMenu& menu) const;

    Data data;
};

class Heading : public Item<Heading>
{
public:
    explicit Heading(std::string text);
    void addTo(juce::PopupMenu& menu) const;
    std::string text;
};

class Separator : public Item<Separator>
{
public:
    void addTo(juce::PopupMenu& menu) const;
};

class Button : public Item<Button>
{
public:
    explicit Button(std::string text);
    Button(std::string text, const std::function<void()>& action);
    Button(const std::string& text, std::function<void()> action, std::function<void()> onHighlight);
    // The command's action and shortcut text; the text is set even when it is empty.
    Button(const Cmd& command, std::string text);
    // The command's callback and the description of its first shortcut, empty without one.
    Button(std::string text, const KeyboardCommand& command);
    // A toggle entry of a bool parameter, named by its alternative name or else its name.
    explicit Button(std::weak_ptr<zk::Param<bool>> param);

    // The entry of one choice, named after it, ticked while it is current, with the description
    // of the manager's keyboard shortcut for it.
    static Button choice(std::weak_ptr<zk::GenericParamChoice> param, unsigned int index,
                         KeyboardShortcutManager& shortcuts);
    // The same with its own text.
    static Button choice(std::string text, std::weak_ptr<zk::GenericParamChoice> param, unsigned int index,
                         KeyboardShortcutManager& shortcuts);

    void addTo(juce::PopupMenu& menu) const;

    std::string text;

private:
    Button() = default;
};

class CustomClickable : public Item<CustomClickable>
{
public:
    using ViewFactory = std::function<std::unique_ptr<View>()>;

    CustomClickable(std::string text, const ViewFactory& viewFactory, std::function<void()> action);

    void addTo(juce::PopupMenu& menu) const;

    std::string text;
    // A new view each call.
    ViewFactory viewFactory;
};

class ChoicesSubmenu : public Item<ChoicesSubmenu>
{
public:
    ChoicesSubmenu(std::weak_ptr<zk::GenericParamChoice> param, bool showCurrent);

    // Nothing once the parameter is gone.
    void addTo(juce::PopupMenu& menu) const;

    std::weak_ptr<zk::GenericParamChoice> param;
    bool showCurrent;
};

class ChoicesExpanded : public Item<ChoicesExpanded>
{
public:
    explicit ChoicesExpanded(std::weak_ptr<zk::GenericParamChoice> param);

    // With the process's keyboard shortcut manager: nothing without one.
    void addTo(juce::PopupMenu& menu) const;
    void addTo(juce::PopupMenu& menu, KeyboardShortcutManager& shortcuts) const;

    std::weak_ptr<zk::GenericParamChoice> param;
};

class ColorPalette : public Item<ColorPalette>
{
public:
    ColorPalette(const std::weak_ptr<zk::ParamChoice<int>>& param, const std::vector<juce::Colour>& colours);
    ColorPalette(const std::vector<juce::Colour>& colours, std::function<void(juce::Colour)> onPick);

    void addTo(juce::PopupMenu& menu) const;

    std::vector<juce::Colour> colours;
    std::weak_ptr<zk::ParamChoice<int>> param;
    std::function<void(juce::Colour)> onPick;
};

class Label : public Item<Label>
{
public:
    Label(std::string text, std::string secondText, std::function<void(const std::string&)> onEdit);

    void addTo(juce::PopupMenu& menu) const;

    std::string text;
    std::string secondText;
    std::function<void(const std::string&)> onEdit;
};

// One entry of a menu held as data; the alternatives keep this order.
using Entry = zk::variant<Heading, Separator, Button, CustomClickable, ChoicesSubmenu, ChoicesExpanded, ColorPalette, Label>;
using ItemList = std::vector<Entry>;

// Handed to the factory on its own, never an entry of a list.
class SubMenu : public Item<SubMenu>
{
public:
    SubMenu(std::string text, std::shared_ptr<ItemList> items);

    void addTo(juce::PopupMenu& menu) const;

    std::string text;
    std::shared_ptr<ItemList> items;
};

} // namespace popup
} // namespace qn
