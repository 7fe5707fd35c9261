#include "animation/phasesources/ZKPhaseSourceLink.h"

#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"

namespace zk {

const std::string PhaseSourceLink::name = "PhaseSourceLink";
const std::string PhaseSourceLinkLoops::name = "PhaseSourceLinkLoops";
const std::string PhaseSourceDashboardLink::name = "PhaseSourceDashboardLink";

PhaseSourceLinkBase::PhaseSourceLinkBase(std::shared_ptr<DurationSource> durationSource, const std::string& owner,
                                         double startPhase, bool started)
    : PhaseSource(std::move(durationSource), startPhase, started), ownerName(owner)
{
}

PhaseSourceLinkBase::~PhaseSourceLinkBase()
{
    PhaseSourceLinkBase::unlink(true);
}

bool PhaseSourceLinkBase::linkInternal(std::string id, bool registerListener)
{
    unlink(registerListener);
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    ParamCollection* collection = root ? root->getParamCollection() : nullptr;
    std::shared_ptr<ParamBase> master = collection ? collection->getLinkableParams().get(id) : nullptr;
    const bool found = master != nullptr;
    if (found)
    {
        linkMaster = std::move(master);
        currentLinkId = id;
        pendingLinkId.clear();
        linkMaster->incrementLinkCount();
    }
    else
    {
        pendingLinkId = id;
        currentLinkId.clear();
    }
    if (registerListener)
        LinkListener::registerListener(id);
    return found;
}

void PhaseSourceLinkBase::unlink(bool unregisterListener)
{
    if (linkMaster)
    {
        linkMaster->decrementLinkCount();
        // Restoring a dashboard link's master (its name and value) needs range parameters.
        linkMaster.reset();
        if (unregisterListener && !currentLinkId.empty())
            LinkListener::removeListener(currentLinkId);
    }
    else if (unregisterListener && !pendingLinkId.empty())
    {
        LinkListener::removeListener(pendingLinkId);
    }
    pendingLinkId.clear();
    currentLinkId.clear();
}

bool PhaseSourceLinkBase::resolveLink()
{
    return pendingLinkId.empty() ? false : link(pendingLinkId, false);
}

void PhaseSourceLinkBase::paramAvailable(std::shared_ptr<ParamBase>, const std::string& id)
{
    if (id == pendingLinkId)
        resolveLink();
}

void PhaseSourceLinkBase::paramLost(std::shared_ptr<ParamBase>, const std::string& id)
{
    if (id != currentLinkId)
        return;
    unlink(false);
    pendingLinkId = id;
    resolveLink();
}

PhaseSourceLink::PhaseSourceLink(std::shared_ptr<DurationSource> durationSource, const std::string& owner,
                                 double startPhase, bool started)
    : PhaseSourceLinkBase(std::move(durationSource), owner, startPhase, started)
{
    setupName(name);
}

bool PhaseSourceLink::link(std::string id, bool registerListener)
{
    return linkInternal(std::move(id), registerListener);
}

PhaseSourceLink::~PhaseSourceLink()
{
    PhaseSourceLink::unlink(true);
}

void PhaseSourceLink::unlink(bool unregisterListener)
{
    PhaseSourceLinkBase::unlink(unregisterListener);
}

bool PhaseSourceLink::updateAndApply(const TimeInfo& info, double* phases, int*)
{
    const double current = getPhase();
    for (int i = 0; i < info.getValueCount(); ++i)
        phases[i] = current;
    return false;
}

PhaseSourceLinkLoops::PhaseSourceLinkLoops(std::shared_ptr<DurationSource> durationSource, const std::string& owner,
                                           double startPhase, bool started)
    : PhaseSourceLink(std::move(durationSource), owner, startPhase, started)
{
    canSetLinkedParam = false;
    setupName(name);
}

PhaseSourceDashboardLink::PhaseSourceDashboardLink(std::shared_ptr<DurationSource> durationSource,
                                                   const std::string& owner, double startPhase, bool started)
    : PhaseSourceLink(std::move(durationSource), owner, startPhase, started)
{
    restoreMaster = true;
    setupName(name);
}

} // namespace zk
