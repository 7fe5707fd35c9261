#pragma once

#include "core/signals/ZKObserver.h"
#include "qn/widgets/QNStyleTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qn {

// One mouse event of a view as its subscribers get it.
struct MouseAction
{
    enum Type : int32_t
    {
        Enter = 0,
        Down = 1,
        DoubleClick = 2,
        Up = 3,
        Drag = 4,
        Exit = 5,
    };

    // Modifier and button bits of the action, as the selection rules read them.
    enum Bits : int
    {
        Shift = 1,
        Control = 2,
        Alt = 4,
        Command = 8,
        LeftButton = 16,
        RightButton = 32,
        MiddleButton = 64,
    };

    Type type;
    juce::MouseEvent event;
    int modifiers = 0;
    int pressLength = 0; // milliseconds since the button went down

    // The action of a JUCE event. JUCE on Linux reports the Ctrl key as its command key: it
    // becomes Command (toggle), and the popup-menu click is the right button alone.
    static MouseAction fromEvent(Type type, const juce::MouseEvent& e);
    static int modifierBits(const juce::ModifierKeys& mods);

    // The selection mode of a mouse-down: 3 toggle with Command, 2 add with Shift, 1 select
    // unless selected; any other action gives -1, which selects nothing.
    int getSelectionMode() const;
    bool isPopupMenu() const { return (modifiers & (Control | RightButton)) != 0; }
};

// Hands enter, exit, down, drag, up and double click of one component to a callback; moves,
// wheel and magnify are not passed on.
class MouseDelegate : public juce::MouseListener
{
public:
    MouseDelegate(juce::Component& listenedTo, std::function<void(const MouseAction&)> onAction);
    ~MouseDelegate() override;

    MouseDelegate(const MouseDelegate&) = delete;
    MouseDelegate& operator=(const MouseDelegate&) = delete;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

private:
    void publish(MouseAction::Type type, const juce::MouseEvent& e);

    juce::Component* component;
    std::function<void(const MouseAction&)> callback;
};

// Keeps "Mouse State" of a target's sheet: 0 pressed (also while the pointer is outside with the
// button held), 1 hovered, 2 normal. Absent until the first event. It listens after its delegate,
// and JUCE calls the last registered listener first, so subscribers of the published action
// already read the new state.
class MouseStateUpdater : public juce::MouseListener
{
public:
    MouseStateUpdater(juce::Component& tracked, StyleTarget& styleTarget);
    ~MouseStateUpdater() override;

    MouseStateUpdater(const MouseStateUpdater&) = delete;
    MouseStateUpdater& operator=(const MouseStateUpdater&) = delete;

    // A pressed state in force turns into hovered or normal at once.
    void setPressedStateSuppressed(bool suppressed);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void assign(long long state);

    juce::Component* component;
    MouseDelegate delegate;
    bool pressedStateSuppressed = false;
    StyleTarget* target;

public:
    zk::Signal<const MouseAction&> signal{ zk::TTM_IMMEDIATE };
};

// The base of every view: a component with a style sheet, mouse state and the nine layout
// properties that containers read. Message thread only.
class View : public juce::Component, public StyleTarget
{
public:
    View();
    explicit View(const std::string& name);
    ~View() override;

    // Listens to the child's "Desired Size", then adds it on top of the others.
    void addChildView(View& child, bool visible);
    // addChildView, and the child takes over this view's sheet (shareStyleWith).
    void addStyledChildView(View& child, bool visible);
    // Removes the child and the subscriptions on its "Desired Size"; others stay.
    void removeChildView(View& child);

    // The child follows every property of this sheet that it has not set itself (absent, null or
    // following another sheet), but the properties that place and size a view or say its mouse
    // state and visibility, which are each view's own. Changes of those properties reach the child
    // as they are made; a property this sheet gains later reaches it at passStyleOnToChildren.
    void shareStyleWith(View& child);
    // shareStyleWith again for every child added with addStyledChildView that is still here.
    void passStyleOnToChildren();
    void listenToChildSize(View& child);

    void repaintWhenUpdated(const std::string& name);
    void repaintWhenUpdated(std::initializer_list<StyleBase*> bindings);
    void resizedWhenUpdated(const std::string& name);
    void resizedWhenUpdated(std::initializer_list<StyleBase*> bindings);

    // The local bounds less the margins; a margin property that holds no integer gives way to the
    // argument. A margin beyond what is left takes all of it; a negative one enlarges.
    juce::Rectangle<int> getBoundsInsideMargins(int left, int top, int right, int bottom) const;

    void setPressedStateSuppressed(bool suppressed);

    // A listened child's "Desired Size" changed; called inside the assignment.
    virtual void childSizeChanged(View& child);

    MouseStateUpdater mouseStateUpdater;
    CommonStyle<style::minimum_size> minimumSize;
    CommonStyle<style::desired_size> desiredSize;
    CommonStyle<style::maximum_size> maximumSize;
    CommonStyle<style::margin_left> marginLeft;
    CommonStyle<style::margin_top> marginTop;
    CommonStyle<style::margin_right> marginRight;
    CommonStyle<style::margin_bottom> marginBottom;
    CommonStyle<style::spacing_x> spacingX;
    CommonStyle<style::spacing_y> spacingY;
    zk::Signal<const MouseAction&>& mouseActions;
    zk::Observer<View> observer{ this };

private:
    std::vector<juce::Component::SafePointer<View>> styledChildren;
};

} // namespace qn
