#pragma once

// Replaceable behaviour of parameter views, found by type: a strategy is stored under its key in
// the properties of a component or of one of its parents, or in the default registry, and the
// nearest one answers. A strategy type T names its function type as T::Signature. Message thread
// only.
#include "core/signals/ZKStrategy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace ui_strategy {

namespace detail {

// What a component property or the default registry holds for one strategy.
template <typename Signature>
class ComponentStrategy : public juce::DynamicObject
{
public:
    explicit ComponentStrategy(std::function<Signature> function) { strategy.set(std::move(function)); }

    zk::Strategy<Signature> strategy;
};

// The strategy held by a value that is true; null for any other object or value.
template <typename Signature>
zk::Strategy<Signature>* strategyIn(const juce::var& value)
{
    auto* held = dynamic_cast<ComponentStrategy<Signature>*>(value.getDynamicObject());
    if (held == nullptr || !held->strategy.isSet())
        return nullptr;
    return &held->strategy;
}

} // namespace detail

// Shared by every strategy type; made on first use.
juce::NamedValueSet& getDefaultStrategies();

// "Strategy_" and the compiler's name of the type.
template <typename T>
juce::Identifier strategyKey()
{
    return juce::Identifier(juce::String("Strategy_") + typeid(T).name());
}

// The nearest strategy of type T from the component up, then in the default registry. A value
// that is void, false or zero lets the search go on; any other value ends it, with the strategy
// when it holds one of this type with a function, else with null.
template <typename T>
zk::Strategy<typename T::Signature>* findStrategy(const juce::Component& start, bool searchParents)
{
    const juce::Identifier key = strategyKey<T>();
    for (const juce::Component* c = &start; c != nullptr; c = searchParents ? c->getParentComponent() : nullptr)
    {
        const juce::var& value = c->getProperties()[key];
        if (static_cast<bool>(value))
            return detail::strategyIn<typename T::Signature>(value);
    }
    if (!searchParents)
        return nullptr;
    const juce::var& value = getDefaultStrategies()[key];
    if (static_cast<bool>(value))
        return detail::strategyIn<typename T::Signature>(value);
    return nullptr;
}

// Puts a strategy on the component; an empty function takes it away.
template <typename T>
void setStrategy(juce::Component& component, std::function<typename T::Signature> function)
{
    if (!function)
        component.getProperties().remove(strategyKey<T>());
    else
        component.getProperties().set(strategyKey<T>(),
                                      juce::var(new detail::ComponentStrategy<typename T::Signature>(std::move(function))));
}

// Puts a strategy in the default registry; an empty function takes it away.
template <typename T>
void setDefaultStrategy(std::function<typename T::Signature> function)
{
    if (!function)
        getDefaultStrategies().remove(strategyKey<T>());
    else
        getDefaultStrategies().set(strategyKey<T>(),
                                   juce::var(new detail::ComponentStrategy<typename T::Signature>(std::move(function))));
}

} // namespace ui_strategy
