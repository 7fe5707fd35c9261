#pragma once

#include "widgets/QNParamContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// A label bound to a parameter. This form shows the parameter's name in name mode and keeps its
// text otherwise; editing, value text and the change switch come with the string label.
class ParamStringLabelComponent : public juce::Label, public ParamContainer
{
public:
    ParamStringLabelComponent(const juce::String& componentName, const juce::String& initialText);
    ~ParamStringLabelComponent() override;

    void setNameMode(bool shouldShowName);
    bool isNameMode() const { return nameMode; }
    void setNotifyTextChanges(bool notify) { notifyTextChanges = notify; }

    void paramAttached() override;
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;

private:
    void showName();

    bool nameMode = false;
    bool notifyTextChanges = false;
};

} // namespace qn
