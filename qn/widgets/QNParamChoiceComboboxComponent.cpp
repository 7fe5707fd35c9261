/*
 * Fills a combo box from a choice parameter and sends the user's selection back as input messages.
 * Attaching casts the parameter to a choice parameter, then rebuild adds the items and takeValue
 * selects the current one; a change of the choices clears the box and repeats both steps. Items
 * must exist before takeValue runs, because it selects by item id.
 */
#include "qn/widgets/QNParamChoiceComboboxComponent.h"

#include "qn/app/QNWellFormedText.h"
#include "tarnel/coreext/ZKParamInputSenders.h"

namespace qn {

ParamChoiceComboboxComponent::ParamChoiceComboboxComponent(const juce::String& componentName)
    : QNComboBox(componentName)
{
    setWantsKeyboardFocus(false);
    addListener(this);
    setComponent(this);
}

ParamChoiceComboboxComponent::~ParamChoiceComboboxComponent()
{
    removeListener(this);
    releaseParam(false);
}

void ParamChoiceComboboxComponent::addChoice(size_t index)
{
    const bool enabled = choiceParam->isChoiceEnabled(index);
    // Returning here also leaves out any section heading tied to the hidden choice.
    if (!enabled && !showDisabledChoices)
        return;
    for (const auto& section : sections)
        if (section.choiceIndex == index)
            addSectionHeading(qn::textFromUtf8(section.title));
    const auto name = useShortNames ? choiceParam->getShortNameOfChoice(index) : choiceParam->getNameOfChoice(index);
    // JUCE keeps id 0 for "nothing selected", so choice 0 becomes item 1 and choice 4 becomes item
    // 5.
    const int id = static_cast<int>(index) + 1;
    addItem(qn::textFromUtf8(name), id);
    setItemEnabled(id, enabled);
}

// Only appends, so callers clear the box first; otherwise the same ids would be added twice.
void ParamChoiceComboboxComponent::rebuild()
{
    if (!choiceParam)
        return;
    const size_t count = choiceParam->getNumChoices();
    if (choiceGroups.empty())
    {
        for (size_t i = 0; i < count; ++i)
            addChoice(i);
        return;
    }
    for (size_t g = 0; g < choiceGroups.size(); ++g)
    {
        if (g > 0)
            addSeparator();
        // Group entries past the end are skipped: with 4 choices, a group of 0 and 9 adds only
        // choice 0.
        for (uint32_t index : choiceGroups[g])
            if (index < count)
                addChoice(index);
    }
}

void ParamChoiceComboboxComponent::takeValue()
{
    if (!choiceParam)
        return;
    const int64_t index = choiceParam->getCurrentChoiceIndex();
    // Index -2 leaves the current selection as it is.
    if (index != -2)
    {
        // Index -1 (a value that matches no choice) selects nothing.
        setSelectedId(static_cast<int>(index + 1), juce::dontSendNotification);
        // The choice may have been enabled or disabled since its item was added.
        if (index >= 0)
            setItemEnabled(static_cast<int>(index + 1), choiceParam->isChoiceEnabled(static_cast<size_t>(index)));
    }
    if (auto p = getParam())
        setEnabled(p->isEnabled());
}

void ParamChoiceComboboxComponent::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    takeValue();
}

void ParamChoiceComboboxComponent::stateChanged(zk::ParamBase&, zk::ChangeInfo info)
{
    if (info.stateChange != zk::StateChange_Choices)
        return;
    clear(juce::dontSendNotification);
    rebuild();
    takeValue();
}

void ParamChoiceComboboxComponent::paramAttached()
{
    // For a parameter of another kind the cast gives null, and rebuild and takeValue then return
    // at once, leaving the box empty.
    choiceParam = std::dynamic_pointer_cast<zk::GenericParamChoice>(getParam());
    clear(juce::sendNotificationAsync);
    rebuild();
    takeValue();
}

void ParamChoiceComboboxComponent::paramDetached()
{
    clear(juce::dontSendNotification);
    choiceParam.reset();
}

void ParamChoiceComboboxComponent::comboBoxChanged(juce::ComboBox*)
{
    if (!choiceParam)
        return;
    // The clearing at attach notifies too; with nothing selected there is no choice to send
    // (the index would be -1).
    const int id = getSelectedId();
    if (id <= 0)
        return;
    const auto param = getParam();
    // The index must lie between the Editing and None states. Item id 3 is sent as index 2,
    // undoing the offset from addChoice.
    zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::Editing, param, zk::ChangeSource::GUI);
    zk::sendParamInput<zk::ParamChoiceIndexInput>(static_cast<uint64_t>(id - 1), choiceParam, zk::ChangeSource::GUI);
    zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::None, param, zk::ChangeSource::GUI);
}

} // namespace qn
