#pragma once

#include "widgets/QNStyleTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// What the library's buttons share: the justification of their text.
class QNButtonBase
{
public:
    virtual ~QNButtonBase() = default;

    juce::Justification getJustification() const { return justification; }
    void setJustification(juce::Justification j) { justification = j; }

private:
    juce::Justification justification{ juce::Justification::centred };
};

// The library's text button. This form carries the justification and a style sheet; the
// button's own style handling comes with the text-button views.
class QNTextButton : public juce::TextButton, public QNButtonBase, public StyleTarget
{
public:
    explicit QNTextButton(const juce::String& buttonName) : juce::TextButton(buttonName) {}
};

} // namespace qn
