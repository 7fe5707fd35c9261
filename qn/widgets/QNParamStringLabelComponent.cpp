#include "qn/widgets/QNParamStringLabelComponent.h"

#include "qn/app/QNExpression.h"
#include "qn/app/QNWellFormedText.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "core/files/ZKFile.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKRangedParam.h"

#include <cmath>
#include <cstdio>

namespace qn {

int getNumberOfDecimals(double v)
{
    // On the magnitude: a negative value's fraction is never positive, which would count every
    // negative number as whole.
    double scaled = std::fabs(v);
    for (int n = 0; n <= 14; ++n)
    {
        if (scaled - std::trunc(scaled) < 1e-7)
            return n;
        scaled *= 10.0;
    }
    return 14;
}

juce::String numberText(double v)
{
    const int decimals = std::min(getNumberOfDecimals(v), 2);
    if (decimals > 0)
        return juce::String(v, decimals);
    // JUCE prints 0 decimals in exponent form from a million on.
    char buffer[400];
    std::snprintf(buffer, sizeof(buffer), "%.0f", v == 0.0 ? 0.0 : v);
    return juce::String(buffer);
}

namespace {

using StringParam = zk::Param<std::string>;
using FileParam = zk::Param<zk::File>;

constexpr zk::ChangeSource editSource = zk::ChangeSource::GUI;
constexpr zk::MessageGroup editGroup = zk::MessageGroup::Single;

} // namespace

ParamStringLabelComponent::ParamStringLabelComponent(const juce::String& componentName, const juce::String& labelText)
    : juce::Label(componentName, labelText)
{
    colourWhenFalse = findColour(juce::Label::textColourId);
    colourWhenTrue = colourWhenFalse;
    setComponent(this);
    setWantsKeyboardFocus(true);
}

ParamStringLabelComponent::~ParamStringLabelComponent()
{
    if (colourParam && colourParam->isListener(*this))
        colourParam->removeListener(*this);
    colourParam.reset();
    releaseParam(false);
}

void ParamStringLabelComponent::setClickThrough(bool on)
{
    setInterceptsMouseClicks(!on, true);
}

void ParamStringLabelComponent::setTextColours(juce::Colour whenTrue, juce::Colour whenFalse)
{
    colourWhenTrue = whenTrue;
    colourWhenFalse = whenFalse;
    colourSwitching = true;
}

void ParamStringLabelComponent::setColourParam(std::shared_ptr<zk::ParamBase> parameter)
{
    // The main parameter may be the same object: its listener stays.
    if (colourParam && colourParam != param && colourParam->isListener(*this))
        colourParam->removeListener(*this);
    colourParam = std::move(parameter);
    if (!colourParam)
    {
        refreshFromParam();
        return;
    }
    if (!colourParam->isListener(*this))
        colourParam->addListener(*this, true);
    valueChanged(*colourParam, zk::ChangeInfo());
}

void ParamStringLabelComponent::setDisplayFactor(double factor)
{
    displayFactor = factor;
    if (param)
        valueChanged(*param, zk::ChangeInfo());
}

void ParamStringLabelComponent::show(const juce::String& text)
{
    setText(text, updateNotification);
}

void ParamStringLabelComponent::applyColour()
{
    const auto* flag = dynamic_cast<const zk::Param<bool>*>(colourParam.get());
    const bool on = flag != nullptr && flag->getValue();
    setColour(juce::Label::textColourId, on ? colourWhenTrue : colourWhenFalse);
}

void ParamStringLabelComponent::refreshFromParam()
{
    if (!param)
        return;
    bool choiceEnabled = true;
    if (showsAltName)
    {
        const std::string& alt = param->getAltName();
        show(qn::textFromUtf8(displayTransform(alt.empty() ? param->getName() : alt)));
    }
    else if (auto* text = dynamic_cast<StringParam*>(param.get()))
    {
        show(qn::textFromUtf8(displayTransform(text->getValue())));
        if (colourSwitching && colourParam)
            applyColour();
    }
    else if (auto* file = dynamic_cast<FileParam*>(param.get()))
    {
        show(qn::textFromUtf8(file->getValue().getFullPath()));
    }
    else if (auto* range = dynamic_cast<zk::ParamRange*>(param.get()))
    {
        show(numberText(range->getValue() * displayFactor));
    }
    else if (auto* choice = dynamic_cast<zk::GenericParamChoice*>(param.get()))
    {
        const int64_t current = choice->getCurrentChoiceIndex();
        if (current >= 0)
        {
            show(qn::textFromUtf8(choice->getNameOfChoice(static_cast<size_t>(current))));
            choiceEnabled = choice->isChoiceEnabled(static_cast<size_t>(current));
        }
    }
    if (followsParamEnablement)
        setEnabled(choiceEnabled && param->isEnabled());
    setEditable(cachedEditable, false, false);
}

void ParamStringLabelComponent::updateFromParam()
{
    cachedEditable = isEditable();
    if (param)
        valueChanged(*param, zk::ChangeInfo());
}

void ParamStringLabelComponent::paramDetached()
{
    setColourParam({});
    setText({}, juce::dontSendNotification);
}

void ParamStringLabelComponent::valueChanged(zk::ParamBase& changed, zk::ChangeInfo)
{
    if (!param)
        return;
    if (!colourParam || &changed != colourParam.get() || !colourSwitching)
        refreshFromParam();
    else
        applyColour();
}

void ParamStringLabelComponent::stateChanged(zk::ParamBase& changed, zk::ChangeInfo info)
{
    if (colourParam && &changed == colourParam.get())
        return;
    if (info.stateChange == zk::StateChange_Appearance)
        valueChanged(changed, info);
}

void ParamStringLabelComponent::bracket(const std::function<void()>& send)
{
    zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::Editing, param, editSource, {}, editGroup);
    send();
    zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::None, param, editSource, {}, editGroup);
}

void ParamStringLabelComponent::sendTextAsExpression(const juce::String& text)
{
    if (!param)
        return;
    bracket([&] { zk::sendParamInput<zk::ParamExpressionInput>(text.toStdString(), param, editSource, {}, editGroup); });
}

void ParamStringLabelComponent::textWasEdited()
{
    if (!param)
        return;
    const juce::String text = getText();
    if (showsAltName)
    {
        bracket([&] { zk::sendParamInput<zk::ParamAltNameInput>(text.toStdString(), param, editSource, {}, editGroup); });
    }
    else if (auto* string = dynamic_cast<StringParam*>(param.get()))
    {
        if (displayTransform && text.toStdString() == string->getValue())
            setText(qn::textFromUtf8(displayTransform(text.toStdString())), juce::dontSendNotification);
        else
            sendTextAsExpression(text);
    }
    else if (dynamic_cast<FileParam*>(param.get()) != nullptr)
    {
        sendTextAsExpression(text);
    }
    else if (auto* range = dynamic_cast<zk::ParamRange*>(param.get()))
    {
        double result = 0.0;
        if (evaluateExpression(text, result))
        {
            setText(numberText(result), juce::dontSendNotification);
            auto target = std::dynamic_pointer_cast<zk::Parameter<double>>(param);
            bracket([&] { zk::sendParamInput<zk::ParamValueInput<double>>(result, target, editSource, {}, editGroup); });
        }
        else
        {
            setText(numberText(range->getValue()), juce::dontSendNotification);
        }
    }
}

void ParamStringLabelComponent::editorShown(juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    editor->grabKeyboardFocus();
    // In alternative-name mode the editor holds the name, whatever the parameter's type.
    if (auto* string = showsAltName ? nullptr : dynamic_cast<StringParam*>(param.get()))
        editor->setText(qn::textFromUtf8(string->getValue()), false);
}

void ParamStringLabelComponent::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (auto* string = showsAltName ? nullptr : dynamic_cast<StringParam*>(param.get()))
    {
        const std::string typed = editor.getText().toStdString();
        const std::string transformed = displayTransform(typed);
        setText(qn::textFromUtf8(transformed), juce::dontSendNotification);
        const std::string& toSend = sendTransformedText ? transformed : typed;
        if (toSend != string->getValue())
            sendTextAsExpression(qn::textFromUtf8(toSend));
    }
    juce::Label::textEditorReturnKeyPressed(editor);
}

} // namespace qn
