#include "qn/widgets/QNColorChoiceComponent.h"

#include "tarnel/coreext/ZKParamInputSenders.h"
#include "qn/widgets/QNPopupItems.h"

#include <algorithm>

namespace qn {

const juce::Colour ColorChoiceComponent::frameColour{ 0xff5ad9ecu };

ColorChoiceComponent::ColorChoiceComponent(std::vector<juce::Colour> c, std::weak_ptr<zk::ParamChoice<int>> p)
    : juce::PopupMenu::CustomComponent(false), colours(std::move(c)), param(std::move(p))
{
    selectedIndex = 0;
    const auto locked = param.lock();
    const bool usable = locked && locked->isEnabled();
    if (usable)
        selectedIndex = locked->getValue();
    // Told on the message thread, where the row lives.
    if (locked)
        locked->addListener(*this, true);
    setEnabled(usable);
}

ColorChoiceComponent::ColorChoiceComponent(std::vector<juce::Colour> c, std::function<void(juce::Colour)> pick)
    : juce::PopupMenu::CustomComponent(false), colours(std::move(c)), onPick(std::move(pick))
{
    setEnabled(onPick != nullptr);
}

ColorChoiceComponent::~ColorChoiceComponent()
{
    if (const auto locked = param.lock())
        locked->removeListener(*this);
}

juce::Rectangle<int> ColorChoiceComponent::swatchArea() const
{
    const auto b = getLocalBounds();
    return { b.getX() + areaLeft, b.getY() + areaTop, std::max(0, b.getWidth() - 2 * areaLeft),
             std::max(0, b.getHeight() - 2 * areaTop) };
}

int64_t ColorChoiceComponent::indexAt(juce::Point<int> position) const
{
    if (!swatchArea().contains(position))
        return -1;
    const int64_t index = (position.x - areaLeft) / cellWidth;
    return index < int64_t(colours.size()) ? index : -1;
}

void ColorChoiceComponent::resized()
{
    swatchRects.clear();
    frameRects.clear();
    auto area = swatchArea();
    const auto shrink = [](juce::Rectangle<int> r, int inset) {
        return juce::Rectangle<int>(r.getX() + inset, r.getY() + inset, std::max(0, r.getWidth() - 2 * inset),
                                    std::max(0, r.getHeight() - 2 * inset));
    };
    for (size_t i = 0; i < colours.size(); ++i)
    {
        const auto cell = area.removeFromLeft(std::min(cellWidth, area.getWidth()));
        const auto frame = shrink(cell, int(cellInset));
        frameRects.push_back(frame);
        swatchRects.push_back(shrink(frame, int(swatchInset)));
    }
}

void ColorChoiceComponent::getIdealSize(int& idealWidth, int& idealHeight)
{
    idealWidth = cellWidth * int(colours.size()) + 50;
    idealHeight = 31;
}

void ColorChoiceComponent::paint(juce::Graphics& g)
{
    const auto thickness = int(std::floor(frameThickness));
    for (size_t i = 0; i < colours.size() && i < swatchRects.size(); ++i)
    {
        if (isEnabled())
        {
            if (int64_t(i) == selectedIndex)
            {
                g.setColour(frameColour);
                g.drawRect(frameRects[i], thickness);
            }
            else if (int64_t(i) == hoveredIndex)
            {
                g.setColour(frameColour.withAlpha(0.25f));
                g.drawRect(frameRects[i], thickness);
            }
            g.setColour(colours[i]);
        }
        else
        {
            g.setColour(colours[i].overlaidWith(juce::Colour::greyLevel(0.5f).withAlpha(0.75f)));
        }
        g.fillRect(swatchRects[i]);
    }
}

void ColorChoiceComponent::mouseMove(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    const auto index = indexAt(e.getPosition());
    if (index >= 0 && index != hoveredIndex)
    {
        hoveredIndex = index;
        repaint();
    }
}

void ColorChoiceComponent::mouseExit(const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    hoveredIndex = -1;
}

void ColorChoiceComponent::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    const auto index = indexAt(e.getPosition());
    if (index < 0 || index == selectedIndex)
        return;
    selectedIndex = index;
    if (onPick)
    {
        onPick(colours[size_t(index)]);
    }
    else if (const auto locked = param.lock())
    {
        const std::shared_ptr<zk::ParamBase> base = locked;
        const std::shared_ptr<zk::GenericParamChoice> choice = locked;
        zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::Editing, base, popup::inputSource, {},
                                                     zk::MessageGroup::Single);
        zk::sendParamInput<zk::ParamChoiceIndexInput>(uint64_t(index), choice, popup::inputSource, {},
                                                      zk::MessageGroup::Single);
        zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::None, base, popup::inputSource, {},
                                                     zk::MessageGroup::Single);
    }
    repaint();
    // Outside a menu, or once the menu is gone, nothing is modal.
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState(0);
}

void ColorChoiceComponent::valueChanged(zk::ParamBase& changed, zk::ChangeInfo)
{
    const auto locked = param.lock();
    if (locked && static_cast<zk::ParamBase*>(locked.get()) == &changed)
        selectedIndex = locked->getValue();
}

} // namespace qn
