#pragma once

#include "core/ZKOptional.h"
#include "qn/widgets/QNStyleTarget.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qn {

class SliderHandler;

// The library's plain slider: no parameter, a layout chosen by its "Type" style, and every
// user change reported to its handler. A click grabs the nearest thumb without making it jump:
// the pointer is put on the thumb and the drag starts from the thumb's value.
class QNSlider : public juce::Slider, public StyleTarget
{
public:
    // Stored as a 64-bit integer in the slider's "Type".
    enum class Type : int32_t
    {
        Single = 0,
        ThreeValue = 1,
    };

    // A code, not a set.
    enum class Thumb : int32_t
    {
        None = 0,
        Min = 1,
        Value = 2,
        Max = 4,
    };

    QNSlider(Type type, std::unique_ptr<SliderHandler> handler);
    ~QNSlider() override;

    // Takes it over, tells it, and shows its value.
    void setHandler(std::unique_ptr<SliderHandler> newHandler);
    SliderHandler* getHandler() const { return handler.get(); }
    zk::optional<Thumb> getDraggedThumb() const { return draggedThumb; }

    void setValueProvider(std::function<double()> provider) { valueProvider = std::move(provider); }
    zk::optional<double> getProvidedValue() const;
    void clearValueProvider() { valueProvider = nullptr; }

    Thumb getThumbAt(juce::Point<float> p) const;
    float getThumbPosition(Thumb thumb) const;

    // JUCE's thumb index of a code (-1 for none), and the code of a dragged index.
    static int toJuceIndex(Thumb thumb);
    static zk::optional<Thumb> fromJuceIndex(int index);

    void mouseMove(const juce::MouseEvent&) override { repaint(); }
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    void startedDragging() override;
    void valueChanged() override;
    void stoppedDragging() override;

    void styleChanged(const std::string& name) override;

private:
    void applyType();
    // "Type" as an integer, or empty when it holds something else.
    zk::optional<int> typeCode() const;

    friend class SliderHandler;

    zk::optional<Thumb> draggedThumb;
    std::function<double()> valueProvider;
    StyleTarget::Style<Type> type;
    StyleTarget::Style<double> numGridLines;
    bool ignoreNextDrag = false;
    std::unique_ptr<SliderHandler> handler;
};

// What a slider shows and where its changes go.
class SliderHandler
{
public:
    virtual ~SliderHandler() = default;

    virtual double getValue() = 0;
    virtual void dragStarted(QNSlider::Thumb) {}
    virtual void valueChanged(QNSlider::Thumb thumb) = 0;
    virtual void dragEnded(QNSlider::Thumb) {}
    virtual void popupMenuRequested() {}
    virtual void popupMenuRequested(QNSlider::Thumb) {}
    virtual void attached() {}

    void attach(QNSlider* to);
    void setRange(juce::Range<double> range);
    void setValue(double v);
    void setMinValue(double v);
    void setMaxValue(double v);
    double getSliderValue() const;
    // Type 1: the thumb's value; Type 0: Max is 1, Value the value; other types 0.
    double getThumbValue(QNSlider::Thumb thumb) const;
    void setNumGridLines(double n);
    void repaint();
    zk::StyleSheet& getStyleSheet();
    juce::Colour findColour() const;
    juce::Point<int> getThumbScreenPosition(QNSlider::Thumb thumb) const;
    int proportionToPixels(double p) const;

    QNSlider* getSlider() const { return slider; }

protected:
    QNSlider* slider = nullptr;
};

class DummySliderHandler : public SliderHandler
{
public:
    double getValue() override { return 0.0; }
    void valueChanged(QNSlider::Thumb) override {}
};

// A getter for the shown value and a setter for each change; either may be empty.
class SimpleSliderHandler : public SliderHandler
{
public:
    SimpleSliderHandler(std::function<double()> getter, std::function<void(double)> setter);

    double getValue() override;
    void valueChanged(QNSlider::Thumb thumb) override;

private:
    std::function<double()> getter;
    std::function<void(double)> setter;
};

// One slider as a view of the layouts.
class SliderView : public View
{
public:
    SliderView(const std::string& name, QNSlider::Type type, std::unique_ptr<SliderHandler> handler);
    ~SliderView() override;

    QNSlider& getSlider() { return *slider; }
    void resized() override;
    void setValue(double value, juce::NotificationType notification);
    void setHandler(std::unique_ptr<SliderHandler> handler);

private:
    std::unique_ptr<QNSlider> slider;
};

} // namespace qn
