#pragma once

#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamView.h"
#include "qn/widgets/QNComboBox.h"
#include "qn/widgets/QNParamContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qn {

// A combo box over a choice parameter: item ids are the choice index plus 1, listed in order or
// by groups with separators between them, with section headings. A selection is sent as input
// (source GUI), bracketed by user states 1 and 0; with nothing selected nothing is sent.
class ParamChoiceComboboxComponent : public QNComboBox, public ParamContainer, public juce::ComboBox::Listener
{
public:
    explicit ParamChoiceComboboxComponent(const juce::String& componentName);
    ~ParamChoiceComboboxComponent() override;

    // The setters store only: the list is rebuilt when a parameter arrives or its choices change.
    void setUseShortNames(bool useShort) { useShortNames = useShort; }
    bool getUseShortNames() const { return useShortNames; }
    void setChoiceGroups(std::vector<std::vector<uint32_t>> groups) { choiceGroups = std::move(groups); }
    void setSections(std::vector<zk::ParamView::ComboboxSection> newSections) { sections = std::move(newSections); }
    void setShowDisabledChoices(bool show) { showDisabledChoices = show; }

    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void stateChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void paramAttached() override;
    void paramDetached() override;
    void comboBoxChanged(juce::ComboBox* box) override;

private:
    void rebuild();
    void addChoice(size_t index);
    void takeValue();

    bool showDisabledChoices = true;
    bool useShortNames = false;
    std::shared_ptr<zk::GenericParamChoice> choiceParam;
    std::vector<std::vector<uint32_t>> choiceGroups;
    std::vector<zk::ParamView::ComboboxSection> sections;
};

} // namespace qn
