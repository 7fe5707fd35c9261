#pragma once

#include "qn/app/QNWellFormedText.h"
#include "qn/widgets/QNMouseClickInfo.h"
#include "qn/widgets/QNParamContainer.h"

#include "tarnel/coreext/ZKParamInputSenders.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKRangedParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace qn {

namespace detail {

inline zk::ChangeSource pressSource(const MouseClickInfo& click)
{
    return click.isPopupMenu() ? zk::ChangeSource::GUIRightMouse : zk::ChangeSource::GUILeftMouse;
}

inline void sendEditing(const std::shared_ptr<zk::ParamBase>& param, bool editing, zk::ChangeSource source)
{
    zk::sendParamInput<zk::ParamUserStateChange>(editing ? zk::ParamUserState::Editing : zk::ParamUserState::None,
                                                 param, source);
}

// Both buttons toggle on click, trigger on mouse down, take no keyboard focus and hold themselves.
template <typename Button>
void setUpParamButton(Button& button)
{
    button.setClickingTogglesState(true);
    button.setTriggeredOnMouseDown(true);
    button.setWantsKeyboardFocus(false);
    button.setComponent(&button);
}

} // namespace detail

// A button that selects one option of a choice parameter (a row of them makes a radio group). It
// never writes the parameter: a press sends input messages and the button follows the parameter's
// notifications. The option is the subtarget's option index, given with setParam.
template <typename ButtonType>
class ParamChoiceButtonComponent_t : public ButtonType, public ParamContainer
{
public:
    explicit ParamChoiceButtonComponent_t(const juce::String& name = {}) : ButtonType(name)
    {
        detail::setUpParamButton(*this);
    }

    ~ParamChoiceButtonComponent_t() override { listenToAlso(choiceTextParam, nullptr); }

    // The text is the name of the button's option.
    void setShowChoiceName(bool show) { showChoiceName = show; }
    // Right-button and Ctrl presses act like left ones (their messages carry source 20).
    void setAcceptPopupClicks(bool accept) { acceptPopupClicks = accept; }
    // The text is this choice parameter's current choice name.
    void setChoiceTextParam(std::shared_ptr<zk::ParamBase> parameter)
    {
        listenToAlso(choiceTextParam, std::move(parameter));
        update(choiceTextParam.get());
    }
    // Not empty: no choice name replaces the text.
    void setFixedText(const juce::String& text) { fixedText = text; }
    // A press steps to the next choice instead of selecting the button's option.
    void setCycleChoices(bool cycle) { cycleChoices = cycle; }

    void mouseDown(const juce::MouseEvent& e) override
    {
        if (!param)
            return;
        clickInfo.update(e);
        if (clickInfo.isPopupMenu() && !acceptPopupClicks)
            return;
        ButtonType::mouseDown(e);
        auto choice = std::dynamic_pointer_cast<zk::GenericParamChoice>(param);
        if (!choice)
            return;
        uint64_t index = 0;
        if (cycleChoices)
        {
            // A choice parameter without choices gets nothing: there is no next choice.
            const size_t count = choice->getNumChoices();
            if (count == 0)
                return;
            const int64_t current = std::max<int64_t>(0, choice->getCurrentChoiceIndex());
            index = uint64_t(current + 1) % count;
        }
        else
        {
            index = uint64_t(std::max(0, getSubtarget().getOptionIndex()));
        }
        const zk::ChangeSource source = detail::pressSource(clickInfo);
        detail::sendEditing(param, true, source);
        zk::sendParamInput<zk::ParamChoiceIndexInput>(index, choice, source, clickInfo.getTime());
        detail::sendEditing(param, false, source);
    }

    void valueChanged(zk::ParamBase& p, zk::ChangeInfo) override { update(&p); }
    void stateChanged(zk::ParamBase& p, zk::ChangeInfo) override { update(&p); }

    // From the parameter given, or the attached one when null.
    void update(zk::ParamBase* p)
    {
        if (param && (p == nullptr || p == param.get()))
        {
            if (auto* choice = dynamic_cast<zk::GenericParamChoice*>(param.get()))
            {
                const int option = getSubtarget().getOptionIndex();
                this->setToggleState(choice->getCurrentChoiceIndex() == option, juce::dontSendNotification);
                if (showChoiceName && fixedText.isEmpty() && option >= 0 && size_t(option) < choice->getNumChoices())
                    this->setButtonText(qn::textFromUtf8(choice->getNameOfChoice(size_t(option))));
                this->setEnabled(param->isEnabled());
                return;
            }
        }
        if (p != nullptr && p == choiceTextParam.get() && fixedText.isEmpty())
        {
            if (auto* choice = dynamic_cast<zk::GenericParamChoice*>(p))
            {
                const int64_t current = choice->getCurrentChoiceIndex();
                if (current >= 0 && size_t(current) < choice->getNumChoices())
                    this->setButtonText(qn::textFromUtf8(choice->getNameOfChoice(size_t(current))));
            }
        }
    }

protected:
    void updateFromParam() override { update(nullptr); }
    void paramDetached() override { this->setToggleState(false, juce::dontSendNotification); }

    MouseClickInfo clickInfo;
    bool showChoiceName = false;
    bool acceptPopupClicks = false;
    std::shared_ptr<zk::ParamBase> choiceTextParam;
    juce::String fixedText;
    bool cycleChoices = false;
};

// An on/off toggle of a bool or range parameter. A press sends the new state as input messages;
// the button shows on only once the parameter says so.
template <typename ButtonType>
class ParamStateButtonComponent_t : public ButtonType, public ParamContainer
{
public:
    explicit ParamStateButtonComponent_t(const juce::String& name = {}) : ButtonType(name)
    {
        detail::setUpParamButton(*this);
    }

    ~ParamStateButtonComponent_t() override { listenToAlso(textParam, nullptr); }

    // Not empty: the text while on; the button's own text is shown while off.
    void setOnText(const juce::String& text)
    {
        onText = text;
        offText = this->getButtonText();
        buttonStateChanged();
    }
    void setAcceptPopupClicks(bool accept) { acceptPopupClicks = accept; }
    // A string parameter whose value becomes the text.
    void setTextParam(std::shared_ptr<zk::ParamBase> parameter)
    {
        listenToAlso(textParam, std::move(parameter));
        showTextParam();
    }

    void mouseDown(const juce::MouseEvent& e) override
    {
        if (!param)
            return;
        clickInfo.update(e);
        if (clickInfo.isPopupMenu() && !acceptPopupClicks)
            return;
        ButtonType::mouseDown(e);
    }

    void triggerClick() override
    {
        clickInfo.resetTime();
        ButtonType::triggerClick();
    }

    void clicked() override
    {
        if (!param)
            return;
        const bool ranged = dynamic_cast<zk::Param<bool>*>(param.get()) != nullptr ||
                            dynamic_cast<zk::ParamRange*>(param.get()) != nullptr;
        if (!ranged)
            return;
        const zk::ChangeSource source = detail::pressSource(clickInfo);
        detail::sendEditing(param, true, source);
        zk::sendParamInput<zk::ParamNormalizedValueInput>(this->getToggleState() ? 1.0 : 0.0, param, source);
        detail::sendEditing(param, false, source);
    }

    void clicked(const juce::ModifierKeys& modifiers) override { ButtonType::clicked(modifiers); }

    void paintButton(juce::Graphics& g, bool over, bool down) override
    {
        ButtonType::paintButton(g, over, down && !clickInfo.isPopupMenu());
    }

    void buttonStateChanged() override
    {
        ButtonType::buttonStateChanged();
        if (!textParam && onText.isNotEmpty())
            this->setButtonText(this->getToggleState() ? onText : offText);
    }

    void valueChanged(zk::ParamBase& p, zk::ChangeInfo) override { update(&p); }
    void stateChanged(zk::ParamBase& p, zk::ChangeInfo) override { update(&p); }

    void update(zk::ParamBase* p)
    {
        zk::ParamBase* target = p ? p : param.get();
        if (target != nullptr && target == param.get())
        {
            if (auto* flag = dynamic_cast<zk::Param<bool>*>(target))
            {
                this->setToggleState(flag->getValue(), juce::dontSendNotification);
                this->setEnabled(target->isEnabled());
                return;
            }
            if (auto* range = dynamic_cast<zk::ParamRange*>(target))
            {
                this->setToggleState(range->getValue() != 0.0, juce::dontSendNotification);
                this->setEnabled(target->isEnabled());
                return;
            }
        }
        showTextParam();
    }

protected:
    void updateFromParam() override
    {
        offText = this->getButtonText();
        showTextParam();
        update(nullptr);
    }

    void paramDetached() override
    {
        if (offText.isNotEmpty())
            this->setButtonText(offText);
        this->setToggleState(false, juce::dontSendNotification);
    }

    void showTextParam()
    {
        if (auto* text = dynamic_cast<zk::Param<std::string>*>(textParam.get()))
            this->setButtonText(qn::textFromUtf8(text->getValue()));
    }

    MouseClickInfo clickInfo;
    juce::String onText;
    juce::String offText;
    bool acceptPopupClicks = false;
    std::shared_ptr<zk::ParamBase> textParam;
};

using ParamChoiceButtonComponent = ParamChoiceButtonComponent_t<juce::TextButton>;
using ParamStateButtonComponent = ParamStateButtonComponent_t<juce::TextButton>;

} // namespace qn
