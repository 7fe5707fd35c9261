#include "qn/widgets/QNButtonDelegate.h"

namespace qn {

ButtonDelegate::~ButtonDelegate()
{
    if (button != nullptr)
        button->removeListener(this);
}

void ButtonDelegate::setButton(juce::Button* newButton)
{
    jassert(newButton != nullptr);
    if (button != nullptr)
        button->removeListener(this);
    button = newButton;
    if (button != nullptr)
        button->addListener(this);
}

void ButtonDelegate::buttonClicked(juce::Button*)
{
    if (callback)
        callback();
}

} // namespace qn
