#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qn {

// Turns the clicks of one button into calls of a function. A member of the view that owns the
// button, set once the button exists; it listens to one button at a time. Message thread only.
class ButtonDelegate : public juce::Button::Listener
{
public:
    ButtonDelegate() = default;
    ~ButtonDelegate() override;

    ButtonDelegate(const ButtonDelegate&) = delete;
    ButtonDelegate& operator=(const ButtonDelegate&) = delete;

    // Leaves the button it listened to, if any, for this one, which must not be null.
    void setButton(juce::Button* newButton);
    juce::Button* getButton() const { return button; }

    void buttonClicked(juce::Button*) override;

private:
    juce::Button* button = nullptr;

public:
    std::function<void()> callback;
};

} // namespace qn
