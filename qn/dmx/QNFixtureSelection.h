#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace qn {

class Fixture;

class FixtureSelectionListener
{
public:
    virtual ~FixtureSelectionListener() = default;
    virtual void selectedFixtureChanged(const std::shared_ptr<Fixture>&) {}
    virtual void paramAdded(Fixture&) {}
    virtual void paramRemoved(Fixture&) {}
    virtual void gammaChanged(Fixture&) {}
};

// The process-wide holder of the fixture the editors show. The notifications reach the listeners
// only for the selected fixture; listeners are called on the notifying thread, without the lock.
class FixtureSelection
{
public:
    static FixtureSelection& getInstance();

    std::shared_ptr<Fixture> getSelectedFixture() const;
    void setSelectedFixture(std::shared_ptr<Fixture> fixture);

    void notifyParamAdded(Fixture& fixture);
    void notifyParamRemoved(Fixture& fixture);
    void notifyGammaChanged(Fixture& fixture);

    void addListener(FixtureSelectionListener& listener);
    void removeListener(FixtureSelectionListener& listener);

private:
    std::vector<FixtureSelectionListener*> listenersIfSelected(const Fixture& fixture) const;

    mutable std::mutex lock;
    std::shared_ptr<Fixture> selected;
    std::vector<FixtureSelectionListener*> listeners;
};

} // namespace qn
