#include "qn/widgets/QNHighLightComponent.h"

#include "qn/control/QNInputReceiver.h"
#include "qn/look/QNDrawing.h"

#include <atomic>

namespace qn {

namespace {

std::atomic<HighLightComponentTimer*> timerInstance{ nullptr };

juce::CriticalSection& timerCreationLock()
{
    static juce::CriticalSection lock;
    return lock;
}

const char* labelForMode(int mode)
{
    switch (mode)
    {
    case 1:
        return "Merge";
    case 2:
        return "Copy";
    case 3:
        return "Copy & Merge";
    default:
        return nullptr;
    }
}

} // namespace

HighLightComponent::HighLightComponent()
{
    setSize(100, 100);
}

HighLightComponent::~HighLightComponent()
{
    if (auto* timer = HighLightComponentTimer::getInstanceWithoutCreating())
        timer->remove(this);
}

void HighLightComponent::setMode(int newMode)
{
    mode = newMode;
    repaint();
}

void HighLightComponent::setHighlighted(bool shouldBeHighlighted)
{
    if (highlighted == shouldBeHighlighted)
        return;
    highlighted = shouldBeHighlighted;
    repaint();
}

void HighLightComponent::setHighlightColour(const juce::Colour& colour)
{
    if (highlightColour == colour)
        return;
    highlightColour = colour;
    if (highlighted)
        repaint();
}

void HighLightComponent::setActive(bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    repaint();
}

void HighLightComponent::setActiveColour(const juce::Colour& colour)
{
    if (activeColour == colour)
        return;
    activeColour = colour;
    if (active)
        repaint();
}

void HighLightComponent::setDragOver(bool isOver)
{
    if (dragOver == isOver)
        return;
    dragOver = isOver;
    if (dragOver)
        HighLightComponentTimer::getInstance()->add(this);
    else
        HighLightComponentTimer::getInstance()->remove(this);
    repaint();
}

void HighLightComponent::setDragOverColour(const juce::Colour& colour)
{
    if (dragOverColour == colour)
        return;
    dragOverColour = colour;
    repaint();
}

void HighLightComponent::setInsertionLine(bool show, bool atLeft)
{
    if (insertionLine == show && insertionAtLeft == atLeft)
        return;
    insertionLine = show;
    insertionAtLeft = atLeft;
    repaint();
}

void HighLightComponent::paint(juce::Graphics& g)
{
    if (dragOver)
    {
        g.setColour(dragOverColour);
        g.setFont(juce::Font(12.0f, juce::Font::plain));
        if (const char* label = labelForMode(mode))
            g.drawText(label, 5, 5, getWidth(), getHeight(), juce::Justification::topLeft, false);
        if (insertionLine)
            drawEdgeLine(g, getBounds(), insertionAtLeft, true, 2.0f);
        else
            drawHighlightFrame(g, getWidth(), getHeight(), 0, 0, 2, true, true);
    }
    else if (active)
    {
        g.setColour(activeColour);
        g.drawRect(getLocalBounds(), 2);
    }
    else if (highlighted)
    {
        g.setColour(highlightColour);
        g.drawRect(getLocalBounds(), 2);
    }
}

void HighLightComponent::resized() {}

bool HighLightComponent::keyPressed(const juce::KeyPress&)
{
    repaint();
    return false;
}

bool HighLightComponent::keyStateChanged(bool isKeyDown)
{
    InputReceiver::getInstance().keyStateChanged(isKeyDown, this);
    repaint();
    return false;
}

void HighLightComponent::modifierKeysChanged(const juce::ModifierKeys&)
{
    repaint();
}

HighLightComponentTimer::~HighLightComponentTimer()
{
    stopTimer();
    timerInstance.store(nullptr);
}

HighLightComponentTimer* HighLightComponentTimer::getInstance()
{
    if (auto* existing = timerInstance.load())
        return existing;
    const juce::ScopedLock lock(timerCreationLock());
    if (timerInstance.load() == nullptr)
        timerInstance.store(new HighLightComponentTimer());
    return timerInstance.load();
}

HighLightComponentTimer* HighLightComponentTimer::getInstanceWithoutCreating()
{
    return timerInstance.load();
}

void HighLightComponentTimer::add(HighLightComponent* component)
{
    components.insert(component);
    if (!isTimerRunning())
        startTimer(100);
}

void HighLightComponentTimer::remove(HighLightComponent* component)
{
    components.erase(component);
}

void HighLightComponentTimer::timerCallback()
{
    for (HighLightComponent* component : components)
        component->repaint();
}

} // namespace qn
