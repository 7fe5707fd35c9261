#pragma once

#include "core/ZKOwnedPtr.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace qn {

// The UI library's top-level window: it shows one view, takes its size from the view's
// "Desired Size" on the axes it follows, and reports its close button, focus and showing as
// signals that run at once on the message thread. The close button does not close it: the
// subscriber decides. Message thread only.
class Window : public juce::DocumentWindow
{
public:
    Window(std::string title, zk::owned_ptr<View> content, bool followDesiredWidth, bool followDesiredHeight);
    ~Window() override;

    void centre();

    zk::Signal<>& getCloseButtonSignal() { return closeButtonSignal; }
    zk::Signal<juce::Component::FocusChangeType>& getFocusGainedSignal() { return focusGainedSignal; }
    zk::Signal<>& getShownSignal() { return shownSignal; }
    const zk::owned_ptr<View>& getContent() const { return content; }

    void visibilityChanged() override;
    void focusGained(FocusChangeType cause) override;
    void resized() override;
    void closeButtonPressed() override;

private:
    void updateSizeFromContent();

    zk::Signal<> closeButtonSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<juce::Component::FocusChangeType> focusGainedSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> shownSignal{ zk::TTM_IMMEDIATE };
    bool followDesiredWidth;
    bool followDesiredHeight;
    zk::Observer<Window> observer{ this };
    zk::owned_ptr<View> content;
};

} // namespace qn
