/*
 * A press is resolved to a thumb, the pointer is moved onto it, and JUCE's slider then runs the
 * drag from there. The slider remembers the dragged thumb between startedDragging and
 * stoppedDragging, and passes value changes to its handler only while one is set. The handler
 * works back on the slider through a plain pointer, and its setters send no notification, so they
 * do not loop. SliderView wraps one such slider for use in layouts.
 */
#include "qn/widgets/QNSlider.h"

#include "params/style/ZKStyleConcepts.h"

#include <cmath>

namespace qn {

namespace {

// The base look's value colour; whoever styles the slider or its parents sets it.
constexpr int valueColourId = 0x1000ba62;

// Rotary and button styles are neither horizontal nor vertical, so both this and its vertical
// counterpart answer false for them.
bool isHorizontalStyle(juce::Slider::SliderStyle style)
{
    switch (style)
    {
    case juce::Slider::LinearHorizontal:
    case juce::Slider::LinearBar:
    case juce::Slider::TwoValueHorizontal:
    case juce::Slider::ThreeValueHorizontal:
        return true;
    default:
        return false;
    }
}

bool isVerticalStyle(juce::Slider::SliderStyle style)
{
    switch (style)
    {
    case juce::Slider::LinearVertical:
    case juce::Slider::LinearBarVertical:
    case juce::Slider::TwoValueVertical:
    case juce::Slider::ThreeValueVertical:
        return true;
    default:
        return false;
    }
}

} // namespace

QNSlider::QNSlider(Type initialType, std::unique_ptr<SliderHandler> initialHandler)
    : type(*this, "Type", Type::Single), numGridLines(*this, "NumGridLines", 0.0)
{
    type = initialType;
    // Called directly because the listener for the type is only connected further down.
    applyType();
    setHandler(std::move(initialHandler));
    setTextBoxStyle(juce::Slider::NoTextBox, false, 50, 18);
    setVelocityModeParameters(5e-5, 1, 0.0, true);
    setScrollWheelEnabled(false);
    setRange(0.0, 1.0, 0.0);
    // Set again now that the range is 0 to 1, as setHandler ran under the slider's earlier range.
    setValue(handler ? handler->getValue() : 0.0, juce::sendNotificationAsync);
    listen(type);
    listen(numGridLines);
    // SliderView reads this entry in its constructor to get its own desired size.
    style[style::desired_size::id] = detail::toStored(style::ViewSize{ 200, 48 });
}

QNSlider::~QNSlider()
{
    // The handler goes first, while the slider it points to is still whole.
    handler.reset();
}

void QNSlider::setHandler(std::unique_ptr<SliderHandler> newHandler)
{
    // During attached() the slider still holds the previous handler, so getHandler() does not yet
    // give the new one. The previous one is destroyed after the swap. Passing null leaves the
    // slider without a handler, showing 0.
    if (newHandler)
        newHandler->attach(this);
    std::swap(handler, newHandler);
    newHandler.reset();
    setValue(handler ? handler->getValue() : 0.0, juce::sendNotificationAsync);
}

zk::optional<double> QNSlider::getProvidedValue() const
{
    if (!valueProvider)
        return {};
    return valueProvider();
}

zk::optional<int> QNSlider::typeCode() const
{
    // Looked up with find, so asking does not add an entry to the style sheet.
    const auto it = style.find(type.getName());
    if (it == style.end())
        return {};
    return detail::fromStored<int>(it->second.getValue());
}

void QNSlider::applyType()
{
    // A missing or unreadable type counts as 0. Codes other than 0 and 1 leave the current slider
    // style as it is.
    const auto code = typeCode();
    if (!code || *code == 0)
        setSliderStyle(juce::Slider::LinearHorizontal);
    else if (*code == 1)
    {
        // The style comes first because JUCE accepts minimum and maximum values only in the two-
        // and three-value styles.
        setSliderStyle(juce::Slider::ThreeValueHorizontal);
        setMinAndMaxValues(0.0, 1.0, juce::sendNotificationAsync);
    }
}

void QNSlider::styleChanged(const std::string& name)
{
    if (name == type.getName())
        applyType();
    else if (name == numGridLines.getName())
        repaint();
}

QNSlider::Thumb QNSlider::getThumbAt(juce::Point<float> p) const
{
    if (p.x < 0.0f || p.x >= static_cast<float>(getWidth()) || p.y < 0.0f || p.y >= static_cast<float>(getHeight()))
        return Thumb::None;
    const auto code = typeCode();
    if (!code)
        return Thumb::Value;
    if (*code != 1)
        return *code == 0 ? Thumb::Value : Thumb::None;

    // The lower part of the slider belongs to the Min and Max thumbs, the rest to Value. At height
    // 48, k is 16 and the border is 32 less 3 pixels of tolerance: y below 29 gives Value, from 29
    // on the nearer of Min and Max.
    const int h = getHeight();
    const int k = h > 16 ? h / 3 : h / 2;
    if (static_cast<float>(h - k) > p.y + 3.0f)
    {
        const auto sliderStyle = getSliderStyle();
        if (sliderStyle == TwoValueHorizontal || sliderStyle == TwoValueVertical)
            return Thumb::None;
        return Thumb::Value;
    }
    const float c = isVerticalStyle(getSliderStyle()) ? p.y : p.x;
    const float a = getLinearSliderPos(getMinValue());
    const float b = getLinearSliderPos(getMaxValue());
    // The 0.1 offsets separate thumbs that lie on the same spot. With both at 100, a press at 99
    // is 0.9 from Min and 1.1 from Max and takes Min; a press at 101 takes Max, so either can be
    // pulled outwards.
    const float dMin = std::abs((a - 0.1f) - c);
    const float dMax = std::abs((b + 0.1f) - c);
    return dMax <= dMin ? Thumb::Max : Thumb::Min;
}

float QNSlider::getThumbPosition(Thumb thumb) const
{
    if (!isHorizontalStyle(getSliderStyle()) && !isVerticalStyle(getSliderStyle()))
        return 0.0f;
    switch (thumb)
    {
    case Thumb::Min:
        return getPositionOfValue(getMinValue());
    case Thumb::Max:
        return getPositionOfValue(getMaxValue());
    // None is answered with the value's position too, so mouseDown has a target even when no thumb
    // was hit.
    default:
        return getPositionOfValue(getValue());
    }
}

// The codes 1, 2 and 4 do not match JUCE's indices 1, 0 and 2, so a cast would pick the wrong
// thumb.
int QNSlider::toJuceIndex(Thumb thumb)
{
    switch (thumb)
    {
    case Thumb::Value:
        return 0;
    case Thumb::Min:
        return 1;
    case Thumb::Max:
        return 2;
    default:
        return -1;
    }
}

zk::optional<QNSlider::Thumb> QNSlider::fromJuceIndex(int index)
{
    switch (index)
    {
    case 0:
        return Thumb::Value;
    case 1:
        return Thumb::Min;
    case 2:
        return Thumb::Max;
    // JUCE reports -1 when no thumb is dragged, which ends up here as empty.
    default:
        return {};
    }
}

void QNSlider::mouseDown(const juce::MouseEvent& e)
{
    // Moving the pointer below causes a drag event of its own, which mouseDrag must swallow or the
    // value would shift.
    ignoreNextDrag = true;
    const Thumb thumb = getThumbAt(e.position);
    if (e.mods.isPopupMenu() && handler)
    {
        if (thumb != Thumb::None)
            handler->popupMenuRequested(thumb);
        else
            handler->popupMenuRequested();
    }

    const float pos = getThumbPosition(thumb);
    const bool horizontal = isHorizontalStyle(getSliderStyle());
    auto screen = e.eventComponent->localPointToGlobal(e.position);
    // Only the coordinate along the track moves. A press at x 90 with the thumb at 100 shifts the
    // pointer 10 pixels right and keeps its height.
    if (horizontal)
        screen.x += pos - e.position.x;
    else
        screen.y += pos - e.position.y;
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(screen);

    const juce::Point<float> onThumb = horizontal ? juce::Point<float>(pos, e.position.y)
                                                  : juce::Point<float>(e.position.x, pos);
    // Position and mouse-down position are both the thumb's, so the drag starts with a distance of
    // zero and the value does not jump.
    const juce::MouseEvent adjusted(e.source, onThumb, e.mods, e.pressure, e.orientation, e.rotation, e.tiltX,
                                    e.tiltY, e.eventComponent, e.originalComponent, e.eventTime, onThumb,
                                    e.mouseDownTime, e.getNumberOfClicks(), false);
    juce::Slider::mouseDown(adjusted, toJuceIndex(thumb));
}

void QNSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (ignoreNextDrag)
    {
        // The move of the pointer onto the thumb.
        ignoreNextDrag = false;
        return;
    }
    // Dragging with the menu button held must not change the value.
    if (e.mods.isPopupMenu())
        return;
    juce::Slider::mouseDrag(e);
}

void QNSlider::startedDragging()
{
    // Set before the handler is told, so it can already ask the slider for the dragged thumb.
    if (const auto code = fromJuceIndex(getThumbBeingDragged()))
        draggedThumb = code;
    else
        draggedThumb.reset();
    if (handler)
        handler->dragStarted(draggedThumb.value_or(Thumb::None));
    grabKeyboardFocus();
}

void QNSlider::valueChanged()
{
    // Values set from code outside a drag stop here; without the check, showing a handler's value
    // would be sent back to it as a user change.
    if (draggedThumb && handler)
        handler->valueChanged(*draggedThumb);
}

void QNSlider::stoppedDragging()
{
    if (handler)
        handler->dragEnded(draggedThumb.value_or(Thumb::None));
    // Cleared only after dragEnded, which may still query the thumb.
    draggedThumb.reset();
    repaint();
}

void SliderHandler::attach(QNSlider* to)
{
    // The pointer is set before attached(), so overrides can use the slider there. The methods
    // below dereference it unchecked and need an attached handler.
    slider = to;
    attached();
}

void SliderHandler::setRange(juce::Range<double> range)
{
    // Moves the Min and Max thumbs; the limits of the slider itself stay as they are.
    slider->setMinAndMaxValues(range.getStart(), range.getEnd(), juce::dontSendNotification);
    slider->repaint();
}

void SliderHandler::setValue(double v)
{
    slider->setValue(v, juce::dontSendNotification);
    slider->repaint();
}

void SliderHandler::setMinValue(double v)
{
    // The false forbids pushing other thumbs. In the three-value style with the value at 0.5,
    // asking for a minimum of 0.7 gives 0.5.
    slider->setMinValue(v, juce::dontSendNotification, false);
}

void SliderHandler::setMaxValue(double v)
{
    slider->setMaxValue(v, juce::dontSendNotification, false);
}

double SliderHandler::getSliderValue() const
{
    return slider->getValue();
}

double SliderHandler::getThumbValue(QNSlider::Thumb thumb) const
{
    const auto code = slider->typeCode();
    if (code && *code == 1)
    {
        switch (thumb)
        {
        case QNSlider::Thumb::Min:
            return slider->getMinValue();
        case QNSlider::Thumb::Max:
            return slider->getMaxValue();
        case QNSlider::Thumb::Value:
            return slider->getValue();
        default:
            return 0.0;
        }
    }
    if (code && *code != 0)
        return 0.0;
    // A single slider is treated as spanning 0 to 1, so Min, like None, gives 0.
    if (thumb == QNSlider::Thumb::Max)
        return 1.0;
    return thumb == QNSlider::Thumb::Value ? slider->getValue() : 0.0;
}

void SliderHandler::setNumGridLines(double n)
{
    // Written to the style sheet; the slider listens to this entry and repaints itself.
    slider->style[slider->numGridLines.getName()] = n;
}

void SliderHandler::repaint()
{
    slider->repaint();
}

zk::StyleSheet& SliderHandler::getStyleSheet()
{
    return slider->style;
}

juce::Colour SliderHandler::findColour() const
{
    return slider->findColour(valueColourId, true);
}

juce::Point<int> SliderHandler::getThumbScreenPosition(QNSlider::Thumb thumb) const
{
    const auto screen = slider->getScreenPosition();
    // The thumb's offset inside the slider is added to the slider's left edge on screen: 300 and
    // 50.7 give 350 after truncation. The y is the slider's top edge.
    const float x = static_cast<float>(screen.x) + slider->getLinearSliderPos(getThumbValue(thumb));
    return { static_cast<int>(x), screen.y };
}

int SliderHandler::proportionToPixels(double p) const
{
    // Truncated and not limited to the slider: at width 200, 0.25 gives 50 and 1.5 gives 300.
    return static_cast<int>(slider->getWidth() * p);
}

SimpleSliderHandler::SimpleSliderHandler(std::function<double()> get, std::function<void(double)> set)
    : getter(std::move(get)), setter(std::move(set))
{
}

double SimpleSliderHandler::getValue()
{
    return getter ? getter() : 0.0;
}

void SimpleSliderHandler::valueChanged(QNSlider::Thumb thumb)
{
    // One setter serves all thumbs, so with the three-value type it receives a number without
    // learning which thumb moved.
    if (setter)
        setter(getThumbValue(thumb));
}

SliderView::SliderView(const std::string& name, QNSlider::Type type, std::unique_ptr<SliderHandler> handler)
    : View(name), slider(std::make_unique<QNSlider>(type, std::move(handler)))
{
    addAndMakeVisible(*slider, -1);
    style::ViewSize size;
    const auto it = slider->style.find(style::desired_size::id);
    // If the entry is missing or holds something else, the view falls back to a
    // default-constructed size.
    if (it != slider->style.end())
        size = detail::fromStored<style::ViewSize>(it->second.getValue()).value_or(style::ViewSize{});
    desiredSize = size;
}

SliderView::~SliderView()
{
    slider.reset();
}

void SliderView::resized()
{
    slider->setBounds(getLocalBounds());
}

void SliderView::setValue(double value, juce::NotificationType notification)
{
    // Whatever the notification, the handler's valueChanged is not called unless a thumb is being
    // dragged.
    slider->setValue(value, notification);
}

void SliderView::setHandler(std::unique_ptr<SliderHandler> handler)
{
    slider->setHandler(std::move(handler));
}

} // namespace qn
