/*
 * Translates JUCE mouse callbacks into MouseAction values and a mouse state in the style sheet,
 * and lets a container share style properties with its children. A view's updater owns a delegate
 * that turns an event into an action and sends it through the updater's signal, to which
 * mouseActions refers, while the updater itself writes the state into the view's sheet. Styled
 * children are remembered by safe pointers, so a later pass can hand on properties the sheet has
 * gained since. Subscriptions on style properties drive repainting, layout and childSizeChanged.
 */
#include "qn/widgets/QNView.h"

#include "core/signals/ZKUsePtr.h"

#include <algorithm>
#include <iterator>

namespace qn {

// The component is kept as a plain pointer and used again in the destructor, so it must outlive
// the delegate.
MouseDelegate::MouseDelegate(juce::Component& listenedTo, std::function<void(const MouseAction&)> onAction)
    : component(&listenedTo), callback(std::move(onAction))
{
    // With false, events of nested child components are not reported here.
    component->addMouseListener(this, false);
}

MouseDelegate::~MouseDelegate()
{
    component->removeMouseListener(this);
}

// The result is a sum of flags: Shift with the left button gives 1 + 16 = 17, and no key with no
// button gives 0.
int MouseAction::modifierBits(const juce::ModifierKeys& mods)
{
    int bits = 0;
    if (mods.isShiftDown())
        bits |= Shift;
    if (mods.isCtrlDown())
        bits |= Command;
    if (mods.isAltDown())
        bits |= Alt;
    if (mods.isLeftButtonDown())
        bits |= LeftButton;
    if (mods.isRightButtonDown())
        bits |= RightButton;
    if (mods.isMiddleButtonDown())
        bits |= MiddleButton;
    return bits;
}

MouseAction MouseAction::fromEvent(Type type, const juce::MouseEvent& e)
{
    return MouseAction{ type, e, modifierBits(e.mods), e.getLengthOfMousePress() };
}

// Command is tested before Shift, so a left press with both (8 + 1 + 16 = 25) gives 3, not 2.
int MouseAction::getSelectionMode() const
{
    if (type != Down)
        return -1;
    if (modifiers & Command)
        return 3;
    if (modifiers & Shift)
        return 2;
    return 1;
}

void MouseDelegate::publish(MouseAction::Type type, const juce::MouseEvent& e)
{
    // Calling an empty std::function would throw, so a delegate without a callback drops its
    // events.
    if (callback)
        callback(MouseAction::fromEvent(type, e));
}

void MouseDelegate::mouseEnter(const juce::MouseEvent& e)
{
    publish(MouseAction::Enter, e);
}

void MouseDelegate::mouseExit(const juce::MouseEvent& e)
{
    publish(MouseAction::Exit, e);
}

void MouseDelegate::mouseDown(const juce::MouseEvent& e)
{
    publish(MouseAction::Down, e);
}

void MouseDelegate::mouseDrag(const juce::MouseEvent& e)
{
    publish(MouseAction::Drag, e);
}

void MouseDelegate::mouseUp(const juce::MouseEvent& e)
{
    publish(MouseAction::Up, e);
}

void MouseDelegate::mouseDoubleClick(const juce::MouseEvent& e)
{
    publish(MouseAction::DoubleClick, e);
}

// Members are initialised in declaration order, so the delegate is built before target and signal.
// Its lambda captures just this and touches the signal when an event arrives, after construction
// is over.
MouseStateUpdater::MouseStateUpdater(juce::Component& tracked, StyleTarget& styleTarget)
    : component(&tracked), delegate(tracked, [this](const MouseAction& action) { signal(action); }),
      target(&styleTarget)
{
    component->addMouseListener(this, false);
}

MouseStateUpdater::~MouseStateUpdater()
{
    component->removeMouseListener(this);
}

// The value has to stay a long long: setPressedStateSuppressed reads it back with get_if for that
// exact type.
void MouseStateUpdater::assign(long long state)
{
    target->style[style::mouse_state::id] = state;
}

void MouseStateUpdater::setPressedStateSuppressed(bool suppressed)
{
    pressedStateSuppressed = suppressed;
    // A lookup with find adds no entry, so a state that is absent stays absent.
    const auto it = target->style.find(style::mouse_state::id);
    if (it == target->style.end())
        return;
    const long long* state = std::get_if<long long>(&it->second.getValue());
    if (state && *state == 0)
        assign(component->isMouseOver(false) ? 1 : 2);
}

void MouseStateUpdater::mouseEnter(const juce::MouseEvent&)
{
    // A pointer that comes back during a press begun here returns to pressed, or to hovered while
    // that state is suppressed.
    if (component->isMouseButtonDown(false))
        assign(pressedStateSuppressed ? 1 : 0);
    else
        assign(1);
}

void MouseStateUpdater::mouseExit(const juce::MouseEvent&)
{
    if (component->isMouseButtonDown(false))
        assign(pressedStateSuppressed ? 2 : 0);
    else
        assign(2);
}

void MouseStateUpdater::mouseDown(const juce::MouseEvent&)
{
    if (!pressedStateSuppressed)
        assign(0);
}

void MouseStateUpdater::mouseUp(const juce::MouseEvent&)
{
    // JUCE sends the release to the component that got the press, so the pointer may be elsewhere
    // by now; its position decides.
    assign(component->isMouseOver(false) ? 1 : 2);
}

View::View() : View("view") {}

// mouseActions refers to a signal inside mouseStateUpdater, so that member has to be declared, and
// thus built, before it.
View::View(const std::string& name)
    : juce::Component(juce::String(name)), mouseStateUpdater(*this, *this),
      minimumSize(*this, style::ViewSize{ 10, 10 }), desiredSize(*this, style::ViewSize{ 100, 100 }),
      maximumSize(*this, style::ViewSize{ 10000, 10000 }), marginLeft(*this, 0), marginTop(*this, 0),
      marginRight(*this, 0), marginBottom(*this, 0), spacingX(*this, 0), spacingY(*this, 0),
      mouseActions(mouseStateUpdater.signal)
{
}

View::~View() = default;

void View::addChildView(View& child, bool visible)
{
    listenToChildSize(child);
    // Added hidden at the top of the z-order, so the child does not show before setVisible
    // decides.
    addChildComponent(child, -1);
    child.setVisible(visible);
}

void View::addStyledChildView(View& child, bool visible)
{
    addChildView(child, visible);
    // A child added twice must not be listed twice, or passStyleOnToChildren would go through it
    // twice.
    const auto held = std::find_if(styledChildren.begin(), styledChildren.end(),
                                   [&](const juce::Component::SafePointer<View>& p) { return p.getComponent() == &child; });
    if (held == styledChildren.end())
        styledChildren.emplace_back(&child);
    shareStyleWith(child);
}

void View::shareStyleWith(View& child)
{
    // Each view keeps these itself: following the container's would size, place, hide or light
    // every row as the container.
    static const std::string ownProperties[] = {
        style::minimum_size::id, style::desired_size::id, style::maximum_size::id, style::margin_left::id,
        style::margin_top::id,   style::margin_right::id, style::margin_bottom::id, style::spacing_x::id,
        style::spacing_y::id,    style::mouse_state::id,  style::visibility::id,
    };
    for (const auto& [name, property] : style)
    {
        if (std::find(std::begin(ownProperties), std::end(ownProperties), name) != std::end(ownProperties))
            continue;
        // A value the child set itself is kept, while a property that follows some other sheet is
        // switched to this one.
        const auto it = child.style.find(name);
        if (it == child.style.end() || it->second.isNull() || it->second.isFollowing())
            child.style[name].inherit(property);
    }
}

// Dead, removed and reparented children are dropped first: the loop dereferences the pointers
// without a test, and a child now in another container must not be pulled back to this sheet.
void View::passStyleOnToChildren()
{
    styledChildren.erase(std::remove_if(styledChildren.begin(), styledChildren.end(),
                                        [this](const juce::Component::SafePointer<View>& p) {
                                            return p == nullptr || p->getParentComponent() != this;
                                        }),
                         styledChildren.end());
    for (const auto& child : styledChildren)
        shareStyleWith(*child);
}

// The child's entry in styledChildren stays until the next passStyleOnToChildren, which drops it
// because the parent no longer matches.
void View::removeChildView(View& child)
{
    removeChildComponent(&child);
    observer.when(child.style[style::desired_size::id].getSubject().valueChanged).doNothing();
    observer.clean();
}

void View::listenToChildSize(View& child)
{
    View* changed = &child;
    observer.when(child.style[style::desired_size::id].getSubject().valueChanged)
        .call(zk::make_discard_call([this, changed] { childSizeChanged(*changed); }));
}

void View::repaintWhenUpdated(const std::string& name)
{
    observer.when(style[name].getSubject().valueChanged).call(zk::make_discard_call([this] { repaint(); }));
}

void View::repaintWhenUpdated(std::initializer_list<StyleBase*> bindings)
{
    for (StyleBase* binding : bindings)
        repaintWhenUpdated(binding->getName());
}

// Calls resized() directly, so the layout runs again although the bounds stay the same; setSize
// with an unchanged size would not do that.
void View::resizedWhenUpdated(const std::string& name)
{
    observer.when(style[name].getSubject().valueChanged).call(zk::make_discard_call([this] { resized(); }));
}

void View::resizedWhenUpdated(std::initializer_list<StyleBase*> bindings)
{
    for (StyleBase* binding : bindings)
        resizedWhenUpdated(binding->getName());
}

juce::Rectangle<int> View::getBoundsInsideMargins(int left, int top, int right, int bottom) const
{
    const auto margin = [this](const std::string& id, int fallback) {
        const auto it = style.find(id);
        if (it == style.end())
            return fallback;
        return detail::fromStored<int>(it->second.getValue()).value_or(fallback);
    };
    // In a view 100 wide, a left margin of 120 is cut to 100, leaving x = 100 and width 0, so a
    // right margin then gets at most 0. A left margin of -10 gives x = -10 and width 110.
    auto r = getLocalBounds();
    // Each margin is capped by what is left, not floored: a negative one enlarges.
    const int l = std::min(margin(style::margin_left::id, left), r.getWidth());
    // setX moves the rectangle and keeps its width, so the width is reduced in a step of its own.
    r.setX(r.getX() + l);
    r.setWidth(r.getWidth() - l);
    const int t = std::min(margin(style::margin_top::id, top), r.getHeight());
    r.setY(r.getY() + t);
    r.setHeight(r.getHeight() - t);
    const int rt = std::min(margin(style::margin_right::id, right), r.getWidth());
    r.setWidth(r.getWidth() - rt);
    const int b = std::min(margin(style::margin_bottom::id, bottom), r.getHeight());
    r.setHeight(r.getHeight() - b);
    return r;
}

void View::setPressedStateSuppressed(bool suppressed)
{
    mouseStateUpdater.setPressedStateSuppressed(suppressed);
}

void View::childSizeChanged(View&) {}

} // namespace qn
