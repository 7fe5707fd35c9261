// How each kind of shortcut shapes its input before the parameter gets it.

#include "qn/control/QNHandleInput.h"
#include "qn/control/QNShortcut.h"

#include "core/ZKZenkit.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "tarnel/coreext/ZKParamParamLink.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamCollection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

namespace qn {

namespace {

using Behaviour = zk::InputBehaviour;

class DesktopPointer : public PointerSource
{
public:
    juce::Rectangle<int> getUsableDisplayArea() override
    {
        const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return display ? display->userArea : juce::Rectangle<int>();
    }
    juce::Point<int> getPointerPosition() override { return juce::Desktop::getMousePosition(); }
};

// Null stands for the desktop's own pointer. The source is not owned: whoever sets it keeps it
// alive until it is replaced.
std::atomic<PointerSource*> pointerSource{ nullptr };

zk::ParamCollection* rootParams()
{
    // Asks for the root without creating it; an input that arrives without one finds no parameter
    // and is dropped.
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    return root ? root->getParamCollection() : nullptr;
}

std::shared_ptr<zk::ParamBase> findParam(const std::string& canonicalPath)
{
    zk::ParamCollection* params = rootParams();
    return params ? params->findParamWithPath(canonicalPath) : nullptr;
}

// The start or end of a key held for mouse-relative input, as one user change.
void announceUserChange(const Shortcut& shortcut, const RawInputMessage& message, bool started)
{
    const auto param = findParam(shortcut.getInputPath().toCanonical().getPath());
    if (!param)
        return;
    zk::sendParamInput<zk::ParamUserStateChange>(started ? zk::ParamUserState::Editing : zk::ParamUserState::None, param,
                                                 message.getChangeSource(),
                                                 zk::optional<double>(message.getTimestamp()), zk::MessageGroup::Single);
}

bool isOption(const Shortcut& s, int64_t option)
{
    return s.getSubtarget().getType() == zk::Subtarget::ChoiceOption && s.getSubtarget().getOptionIndex() == option;
}

Shortcut* findOption(const std::vector<Shortcut*>& group, int64_t option)
{
    for (Shortcut* s : group)
        if (isOption(*s, option))
            return s;
    return nullptr;
}

// The first option after the current choice, in choice order and wrapping, that held gives;
// stops before the current choice again. -1 without one.
template <typename Held>
int64_t optionAfterCurrent(const zk::GenericParamChoice& choice, Held held)
{
    // The current index must be 0 or more here; both callers deal with -1 first. With four options
    // and 2 current, the loop tries 3, 0 and 1. With a single option it does not run.
    const int64_t current = choice.getCurrentChoiceIndex();
    const int64_t count = static_cast<int64_t>(choice.getNumChoices());
    for (int64_t step = 1; step < count; ++step)
        if (held((current + step) % count))
            return (current + step) % count;
    return -1;
}

// The option after the current choice that the group holds; the group's first without a choice.
Shortcut* nextOption(const std::vector<Shortcut*>& group, const zk::GenericParamChoice& choice)
{
    // The group is never empty, since handleSharedInput creates a group by putting a shortcut in
    // it.
    if (choice.getCurrentChoiceIndex() == -1)
        return group.front();
    const int64_t option = optionAfterCurrent(choice, [&](int64_t o) { return findOption(group, o) != nullptr; });
    return option == -1 ? nullptr : findOption(group, option);
}

Shortcut* momentaryOption(Shortcut* s)
{
    return s && s->getBehaviour().hasAnyOption(Behaviour::Momentary) ? s : nullptr;
}

} // namespace

std::shared_ptr<zk::ParamBase> Shortcut::getInputParam() const
{
    return findParam(getInputPath().toCanonical().getPath());
}

int32_t Shortcut::nextOptionIndex(const zk::GenericParamChoice& choice, const std::vector<int32_t>& options)
{
    // The list may be in any order, as the walk follows the choice: with five options, 3 current
    // and {1, 3} listed, it tries 4 and 0 and returns 1. With {3} alone it returns -1.
    if (options.empty())
        return -1;
    if (choice.getCurrentChoiceIndex() == -1)
        return options.front();
    const int64_t option = optionAfterCurrent(
        choice, [&](int64_t o) { return std::find(options.begin(), options.end(), o) != options.end(); });
    return static_cast<int32_t>(option);
}

int32_t Shortcut::getEffectiveNumSteps(const RawInputMessage& message) const
{
    // The shortcut's own step count wins from 2 up. Otherwise the message's is used, raised to at
    // least 1 because the encoders divide by the result.
    if (rawInput.getNumSteps() >= 2)
        return rawInput.getNumSteps();
    return std::max(message.getNumSteps(), 1);
}

void Shortcut::handleInput(const RawInputMessage& message)
{
    handleShapedInput(message, message.getValue());
}

// The handleInput methods of the base and of the three kinds end here. The value is stored even
// when no parameter is found or the parameter does not take this type of input.
void Shortcut::handleShapedInput(const RawInputMessage& message, double value)
{
    // Inputs from several threads may reach one shortcut at once.
    rawInput.storeValue(value);
    zk::ParamCollection* params = rootParams();
    if (!params)
        return;
    const Path& path = inputPath.getPath();
    std::string translated;
    if (path.getTranslationType() != Path::kCanonical)
        translated = path.toCanonical().getPath();
    const std::string& canonical = path.getTranslationType() == Path::kCanonical ? path.getPath() : translated;
    std::shared_ptr<zk::ParamBase> param;
    // The flag lets one thread at a time pass target to the lookup. A thread that finds it set
    // looks the parameter up without target instead of waiting. Acquire and release make what one
    // user did to target visible to the next.
    if (!targetInUse.exchange(true, std::memory_order_acquire))
    {
        param = params->findParamWithPath(canonical, target);
        targetInUse.store(false, std::memory_order_release);
    }
    else
    {
        param = params->findParamWithPath(canonical);
    }
    if (!param)
        return;
    if ((param->getInputShortcutTypeMask() & message.getInputTypeMask()) == 0)
        return;
    handle_input(std::move(param), message.getChangeSource(), subtarget, behaviour,
                 static_cast<int32_t>(message.getSequencePosition()), getEffectiveNumSteps(message),
                 message.getTimestamp(), value, range);
}

// Handles one input for several shortcuts at once. Those that name an option are grouped by
// parameter and at most one per choice is picked, so a key shared by several options steps through
// them instead of setting them one after another. The other shortcuts then get the input through
// their own handleInput.
void Shortcut::handleSharedInput(const RawInputMessage& message, const std::vector<std::shared_ptr<Shortcut>>& shortcuts)
{
    std::vector<Shortcut*> plain;
    std::map<std::string, std::vector<Shortcut*>> groups;
    for (const auto& s : shortcuts)
    {
        if (!s)
            continue;
        if (s->getSubtarget().getOptionIndex() == -1)
            plain.push_back(s.get());
        else
            groups[s->getInputPath().toCanonical().getPath()].push_back(s.get());
    }
    for (const auto& [path, group] : groups)
    {
        auto param = findParam(path);
        // A link stands in for another parameter; unless it is followed here, the cast below would
        // test the link and not the choice behind it.
        if (auto* link = dynamic_cast<zk::ParamParamLink*>(param.get()))
            param = link->getLinkedParam(false);
        // Only this group goes without: the others and the plain shortcuts still get the input.
        if (!param)
            continue;
        const auto* choice = dynamic_cast<const zk::GenericParamChoice*>(param.get());
        if (!choice)
        {
            for (Shortcut* s : group)
                plain.push_back(s);
            continue;
        }
        // A press moves on to the next option the group holds: with options 0 and 2 of three on
        // the key and 0 current, it picks 2. A release looks for the previous option, then for the
        // current one, and passes only for a momentary shortcut. If the previous option is in the
        // group but not momentary, the current one is not tried.
        Shortcut* picked = nullptr;
        if (message.getValue() > 0)
            picked = nextOption(group, *choice);
        else if (Shortcut* previous = findOption(group, choice->getPreviousChoiceIndex()))
            picked = momentaryOption(previous);
        else
            picked = momentaryOption(findOption(group, choice->getCurrentChoiceIndex()));
        if (!picked)
            continue;
        const zk::Subtarget target = picked->getSubtarget().getType() == zk::Subtarget::Whole
                                         ? zk::Subtarget()
                                         : zk::Subtarget::createOption(picked->getSubtarget().getOptionIndex());
        // Goes past the shortcut's own shaping and range: the message's value is handed on as it
        // came, over 0 to 1.
        handle_input(param, message.getChangeSource(), target, picked->getBehaviour(),
                     static_cast<int32_t>(message.getSequencePosition()), picked->getEffectiveNumSteps(message),
                     message.getTimestamp(), message.getValue(), zk::ValueRange<double>(0.0, 1.0));
    }
    for (Shortcut* s : plain)
        s->handleInput(message);
}

void KeyboardShortcut::setPointerSource(PointerSource* source)
{
    pointerSource.store(source);
}

PointerSource& KeyboardShortcut::getPointerSource()
{
    static DesktopPointer desktop;
    PointerSource* source = pointerSource.load();
    return source ? *source : desktop;
}

void KeyboardShortcut::handleInput(const RawInputMessage& message)
{
    double shaped = message.getValue();
    const bool pressed = shaped > 0.5;
    if (behaviour.hasAnyOption(Behaviour::Relative))
    {
        if (pressed)
        {
            // keyHeld still tells the state after the last input, so presses repeated while the
            // key is down announce the start once.
            if (!keyHeld)
                announceUserChange(*this, message, true);
            PointerSource& pointer = getPointerSource();
            const juce::Rectangle<int> area = pointer.getUsableDisplayArea();
            const juce::Point<int> at = pointer.getPointerPosition();
            double value = 0.0;
            // The first press has no earlier position and yields 0. Later ones yield the movement
            // as a share of the scaled area: 96 pixels on a width of 1920 with a scale of 0.5 is
            // 96 / 960 = 0.1.
            if (lastMouseX != noPosition && lastMouseY != noPosition)
            {
                const bool vertical = behaviour.hasAnyOption(Behaviour::VerticalMouse);
                const double extent = (vertical ? area.getHeight() : area.getWidth()) * mouseScale;
                const double moved = vertical ? double(at.y) - lastMouseY : double(at.x) - lastMouseX;
                // Without a display there is nothing to measure the movement by.
                value = extent > 0 ? moved / extent : 0.0;
            }
            lastMouseX = at.x;
            lastMouseY = at.y;
            if (behaviour.hasAnyOption(Behaviour::Invert))
                value = -value;
            shaped = value;
        }
        else
        {
            if (keyHeld)
                announceUserChange(*this, message, false);
            // With the position forgotten, the next press starts from no movement and does not
            // jump by what the mouse travelled in between.
            lastMouseX = noPosition;
            lastMouseY = noPosition;
        }
    }
    else if (behaviour.hasAnyOption(Behaviour::Invert))
    {
        shaped = 1.0 - shaped;
    }
    handleShapedInput(message, shaped);
    keyHeld = pressed;
}

void MidiShortcut::handleInput(const RawInputMessage& message)
{
    double shaped = message.getValue();
    const uint32_t kind = behaviour.getType();
    const bool invert = behaviour.hasAnyOption(Behaviour::Invert);
    // Such inputs count as fully on or off: a note at 0.3 becomes 1.0. Continuous mode keeps the
    // value.
    if ((kind == Behaviour::Note || (kind == Behaviour::Controller && behaviour.hasAnyOption(Behaviour::ControllerAsButton))) &&
        behaviour.getMode() != Behaviour::Continuous)
        shaped = shaped > 0 ? 1.0 : 0.0;
    if (behaviour.hasAnyOption(Behaviour::SignedEncoder | Behaviour::DirectionEncoder))
    {
        // Only the encoders read the value as the position the device sent.
        const double raw = std::trunc((message.getNumSteps() - 1) * shaped);
        // The range ends at 65534 so that 0xFFFF stays free to mean that no position is stored
        // yet. With 128 steps a value of 1.0 gives 127.
        const int32_t c = std::isfinite(raw) ? static_cast<int32_t>(std::clamp(raw, 0.0, 65534.0)) : 0;
        const double steps = getEffectiveNumSteps(message);
        if (behaviour.hasAnyOption(Behaviour::SignedEncoder))
        {
            // Two encodings are told apart by range. From 32 to 95 the number is an offset from
            // 64: 65 is 1 and 63 is -1. Outside that it is a signed seven-bit number: 1 is 1 and
            // 127 is -1.
            int32_t step = 0;
            if (c >= 32 && c <= 95)
                step = c - 64;
            else
                step = (c & 0x40) ? (c & 0x7F) - 128 : (c & 0x7F);
            const double value = step / steps;
            shaped = invert ? -value : value;
        }
        else
        {
            // The first position is compared with itself and so sets no direction. A repeated
            // position keeps the direction, so a device that has climbed to 127 and goes on
            // sending 127 still counts up.
            const uint16_t stored = lastRelativeValue.load();
            const int32_t last = stored == 0xFFFF ? c : stored;
            if (c > last)
                relativeDirection = 1;
            else if (c < last)
                relativeDirection = -1;
            double value = relativeDirection.load() / steps;
            // The test keeps a zero from turning into -0.0.
            if (invert && value != 0)
                value = -value;
            shaped = value;
            lastRelativeValue = static_cast<uint16_t>(c);
        }
    }
    else if (invert)
    {
        shaped = 1.0 - shaped;
    }
    handleShapedInput(message, shaped);
}

void DMXShortcut::handleInput(const RawInputMessage& message)
{
    const double value = message.getValue();
    handleShapedInput(message, behaviour.hasAnyOption(zk::InputBehaviour::Invert) ? 1.0 - value : value);
}

} // namespace qn
