#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace qn {

// The overlay that marks a component as hovered, active or as a drop target, and labels what a
// drop would do. Owners place it at their own origin. Key presses, key-state changes and modifier
// changes redraw it and are never consumed. Message thread only.
class HighLightComponent : public juce::Component
{
public:
    HighLightComponent();
    ~HighLightComponent() override;

    // 1 "Merge", 2 "Copy", 3 "Copy & Merge"; any other value shows no label.
    void setMode(int newMode);
    int getMode() const { return mode; }

    void setHighlighted(bool shouldBeHighlighted);
    bool isHighlighted() const { return highlighted; }
    void setHighlightColour(const juce::Colour& colour);

    void setActive(bool shouldBeActive);
    bool isActive() const { return active; }
    void setActiveColour(const juce::Colour& colour);

    // The drop-target state; while it holds, the shared timer redraws the overlay.
    void setDragOver(bool isOver);
    bool isDragOver() const { return dragOver; }
    void setDragOverColour(const juce::Colour& colour);

    void setInsertionLine(bool show, bool atLeft);

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;

private:
    int mode = 0;
    bool highlighted = false;
    bool active = false;
    bool dragOver = false;
    bool insertionLine = false;
    bool insertionAtLeft = true;
    juce::Colour highlightColour;
    juce::Colour activeColour;
    juce::Colour dragOverColour;
};

// Redraws every overlay in the drop-target state every 100 ms. Made on first use; once started
// it runs until it is deleted at shutdown, also with no overlay registered.
class HighLightComponentTimer : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    ~HighLightComponentTimer() override;

    static HighLightComponentTimer* getInstance();
    // Without making one.
    static HighLightComponentTimer* getInstanceWithoutCreating();

    void add(HighLightComponent* component);
    void remove(HighLightComponent* component);
    const std::set<HighLightComponent*>& getComponents() const { return components; }

    void timerCallback() override;

private:
    HighLightComponentTimer() = default;

    std::set<HighLightComponent*> components;
};

} // namespace qn
