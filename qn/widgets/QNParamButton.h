#pragma once

#include "qn/widgets/QNParamContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// A JUCE button bound to a parameter. These forms only carry the holder, so that widgets bound
// by path get their kind of parameter; pressing and the input they send come with the parameter
// buttons.
template <typename ButtonType>
class ParamButton : public ButtonType, public ParamContainer
{
public:
    explicit ParamButton(const juce::String& buttonName) : ButtonType(buttonName) { this->setComponent(this); }
    ~ParamButton() override { this->releaseParam(false); }
};

// A toggle button bound to a bool parameter.
template <typename ButtonType>
class ParamStateButtonComponent_t : public ButtonType, public ParamContainer
{
public:
    explicit ParamStateButtonComponent_t(const juce::String& buttonName) : ButtonType(buttonName)
    {
        this->setComponent(this);
    }
    ~ParamStateButtonComponent_t() override { this->releaseParam(false); }
};

} // namespace qn
