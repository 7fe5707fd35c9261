#include "qn/dmx/QNFixtureSelection.h"

#include <algorithm>

namespace qn {

FixtureSelection& FixtureSelection::getInstance()
{
    static FixtureSelection instance;
    return instance;
}

std::shared_ptr<Fixture> FixtureSelection::getSelectedFixture() const
{
    std::lock_guard guard(lock);
    return selected;
}

void FixtureSelection::setSelectedFixture(std::shared_ptr<Fixture> fixture)
{
    std::vector<FixtureSelectionListener*> copy;
    {
        std::lock_guard guard(lock);
        selected = fixture;
        copy = listeners;
    }
    for (auto* listener : copy)
        listener->selectedFixtureChanged(fixture);
}

std::vector<FixtureSelectionListener*> FixtureSelection::listenersIfSelected(const Fixture& fixture) const
{
    std::lock_guard guard(lock);
    if (selected.get() != &fixture)
        return {};
    return listeners;
}

void FixtureSelection::notifyParamAdded(Fixture& fixture)
{
    for (auto* listener : listenersIfSelected(fixture))
        listener->paramAdded(fixture);
}

void FixtureSelection::notifyParamRemoved(Fixture& fixture)
{
    for (auto* listener : listenersIfSelected(fixture))
        listener->paramRemoved(fixture);
}

void FixtureSelection::notifyGammaChanged(Fixture& fixture)
{
    for (auto* listener : listenersIfSelected(fixture))
        listener->gammaChanged(fixture);
}

void FixtureSelection::addListener(FixtureSelectionListener& listener)
{
    std::lock_guard guard(lock);
    if (std::find(listeners.begin(), listeners.end(), &listener) == listeners.end())
        listeners.push_back(&listener);
}

void FixtureSelection::removeListener(FixtureSelectionListener& listener)
{
    std::lock_guard guard(lock);
    listeners.erase(std::remove(listeners.begin(), listeners.end(), &listener), listeners.end());
}

} // namespace qn
