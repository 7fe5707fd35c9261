/*
 * Finds the parameter behind a component by climbing its parents, and maps small indices to
 * icon-font strings.
 */
#include "qn/widgets/QNParamWidgets.h"

#include "qn/widgets/QNParamBaseComponent.h"
#include "qn/widgets/QNParamContainer.h"
#include "qn/widgets/QNParamValueEditorComponent.h"

namespace qn {

std::shared_ptr<zk::ParamBase> getParamOfComponent(const juce::Component* component)
{
    // Three full climbs rather than one: a parameter holder far up wins over a base component
    // close by, and the first holder ends the search even if its parameter is empty.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* container = dynamic_cast<const ParamContainer*>(c))
            return container->getParam();
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* base = dynamic_cast<const ParamBaseComponent*>(c))
            return base->getParam();
    // An editor without a handler is passed over.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* editor = dynamic_cast<const ParamValueEditorComponent*>(c))
            if (editor->getHandler() != nullptr)
                return std::dynamic_pointer_cast<zk::ParamBase>(editor->getHandler()->getRangedParam());
    return {};
}

juce::String iconGlyphForIndex(int index)
{
    static const char* const glyphs[] = { "h", "i", "I", "j", "k" };
    // The bound matches the array's length.
    return index >= 0 && index < 5 ? juce::String(glyphs[index]) : juce::String();
}

juce::String iconGlyphForSmallIndex(int index)
{
    static const char* const glyphs[] = { "l", "m", "n" };
    return index >= 0 && index < 3 ? juce::String(glyphs[index]) : juce::String();
}

} // namespace qn
