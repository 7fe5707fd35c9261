#pragma once

#include "qn/widgets/QNStyleTarget.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace qn {

// Puts a view of the library, with an optional caption above it, into a popup menu entry that
// is chosen like an ordinary one: a click on it chooses the entry. The wrapper's mouse states
// reach the view's style state. Message thread only.
class ClickableItemWrapper : public juce::PopupMenu::CustomComponent, public StyleTarget
{
public:
    static constexpr int captionHeight = 20;

    ClickableItemWrapper(std::string caption, std::unique_ptr<View> view);
    ~ClickableItemWrapper() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void getIdealSize(int& idealWidth, int& idealHeight) override;

    View& getView() { return *view; }
    const std::string& getCaption() const { return caption; }

private:
    // The band the caption takes at the top: 20 pixels, or all of a lower wrapper.
    int captionBand() const;

    std::unique_ptr<MouseStateUpdater> mouseState;
    std::unique_ptr<View> view;
    std::string caption;
};

} // namespace qn
