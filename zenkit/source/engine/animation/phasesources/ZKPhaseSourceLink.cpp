/*
 * Keeps a phase source in step with a master parameter that is looked up by id and may appear,
 * vanish or change under the link. link() takes the master and listens to it. From then on the
 * master's phase comes in two ways: notifications end in updateFromLinkMaster, and updateAndApply
 * polls it at each update. Both compare against lastLinkedPhase, so a move is taken once, by
 * whichever sees it first. In the other direction reset and runningStateChanged push this source's
 * phase and running state to the master when canSetLinkedParam allows it. unlink undoes the link
 * and has to run while the master is still stored.
 */
#include "animation/phasesources/ZKPhaseSourceLink.h"

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <thread>

namespace zk {

const std::string PhaseSourceLink::name = "PhaseSourceLink";
const std::string PhaseSourceLinkLoops::name = "PhaseSourceLinkLoops";
const std::string PhaseSourceDashboardLink::name = "PhaseSourceDashboardLink";
const std::string PhaseSourceLinkBase::compositionFFTId = "/audioengine/compositionfft";
const std::string PhaseSourceLinkBase::externalFFTId = "/audioengine/externalfft";

namespace {

// The state change that asks every link following a parameter to let go of it.
constexpr StateChange unlinkRequest = static_cast<StateChange>(17);

// One lock guards the map and the stacks in it, since different threads push and pop at the same
// time.
struct LinkContexts
{
    CriticalSection lock{ false, "PhaseSource link context" };
    std::map<std::thread::id, std::deque<std::string>> stacks;
};

LinkContexts& linkContexts()
{
    // Built on first use, so contexts can be pushed during static initialisation of other code.
    static LinkContexts contexts;
    return contexts;
}

bool isAudioEngineId(const std::string& id)
{
    return id == PhaseSourceLinkBase::compositionFFTId || id == PhaseSourceLinkBase::externalFFTId;
}

// The start and stop of a range parameter's sub-range.
ValueRange<double> windowOf(const ParamRange& range)
{
    return range.getStartStopRangeNormalized();
}

} // namespace

PhaseSourceLinkBase::PhaseSourceLinkBase(std::shared_ptr<DurationSource> durationSource, const std::string& owner,
                                         double startPhase, bool started)
    : PhaseSource(std::move(durationSource), startPhase, started), ownerName(owner)
{
}

PhaseSourceLinkBase::~PhaseSourceLinkBase()
{
    PhaseSourceLinkBase::unlink(true);
}

void PhaseSourceLinkBase::pushLinkContext(const std::string& context)
{
    LinkContexts& contexts = linkContexts();
    ScopedLock lock(contexts.lock);
    // The first push of a thread creates its entry in the map.
    contexts.stacks[std::this_thread::get_id()].push_back(context);
}

void PhaseSourceLinkBase::popLinkContext()
{
    LinkContexts& contexts = linkContexts();
    ScopedLock lock(contexts.lock);
    const auto found = contexts.stacks.find(std::this_thread::get_id());
    // A pop without a matching push is ignored.
    if (found == contexts.stacks.end())
        return;
    if (!found->second.empty())
        found->second.pop_back();
    // A thread's entry goes with its last context, so ended threads leave nothing behind.
    if (found->second.empty())
        contexts.stacks.erase(found);
}

std::string PhaseSourceLinkBase::getCurrentLinkContext()
{
    LinkContexts& contexts = linkContexts();
    ScopedLock lock(contexts.lock);
    const auto found = contexts.stacks.find(std::this_thread::get_id());
    // The result is a copy made while the lock is still held, so a later pop cannot invalidate it.
    return found == contexts.stacks.end() || found->second.empty() ? std::string() : found->second.back();
}

std::string PhaseSourceLinkBase::stripLinkContext(std::string id)
{
    // The slash itself stays: "/compositions/a/opacity" becomes "/opacity", and a context can be
    // put straight in front of it. Stripping twice changes nothing.
    const size_t slash = id.rfind('/');
    if (slash != std::string::npos)
        id.erase(0, slash);
    return id;
}

XmlNode* PhaseSourceLinkBase::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = PhaseSource::writeStateDerived(pool, force);
    // At most one of the two ids is set, so a link still waiting for its master is saved just like
    // an established one.
    const std::string& id = pendingLinkId.empty() ? currentLinkId : pendingLinkId;
    // An audio engine id keeps its whole path, because stripping would leave an id that
    // isAudioEngineId no longer recognises on reading.
    if (element && !id.empty())
        element->prepend_attribute(createAttribute(pool, "linkId", isAudioEngineId(id) ? id : stripLinkContext(id)));
    return element;
}

void PhaseSourceLinkBase::readStateDerived(const XmlNode* node)
{
    // The old link goes first, so a node without "linkId" leaves the source unlinked.
    unlink(true);
    PhaseSource::readStateDerived(node);
    std::string id = readAttribute(node->first_attribute("linkId"), std::string());
    // Loading a link never drives its master.
    const bool couldSetLinkedParam = canSetLinkedParam;
    canSetLinkedParam = false;
    if (!id.empty())
    {
        // With the context "/compositions/b", a saved "/opacity" becomes
        // "/compositions/b/opacity".
        if (!isAudioEngineId(id))
            id = getCurrentLinkContext() + stripLinkContext(id);
        // Tells PhaseSourceLink::link to transfer no phase in either direction. The flag stays set
        // while the id waits, so a master that registers after loading is also taken without being
        // moved.
        readingState = true;
        link(id, true);
    }
    canSetLinkedParam = couldSetLinkedParam;
}

// The id is taken by value because resolveLink passes pendingLinkId itself, which the unlink below
// empties.
bool PhaseSourceLinkBase::linkInternal(std::string id, bool registerListener)
{
    // This is a virtual call, so a derived class also releases the old master, such as its
    // listener entry there. Without registerListener, an existing registration in the registry is
    // kept.
    unlink(registerListener);
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    // Without a library root there is nothing to search, and the id simply waits.
    ParamCollection* collection = root ? root->getParamCollection() : nullptr;
    std::shared_ptr<ParamBase> master = collection ? collection->getLinkableParams().get(id) : nullptr;
    const bool found = master != nullptr;
    if (found)
    {
        master->incrementLinkCount();
        linkMaster.store(std::move(master));
        currentLinkId = id;
        pendingLinkId.clear();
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
    // The exchange hands the master over to this call, so a second unlink finds null and cannot
    // lower the link count again.
    if (const std::shared_ptr<ParamBase> master = linkMaster.exchange(nullptr))
    {
        master->decrementLinkCount();
        // The count no longer includes this link, so 0 means that it was the last follower.
        if (restoreMaster && master->getLinkCount() == 0)
        {
            if (const auto range = std::dynamic_pointer_cast<ParamRange>(master))
            {
                range->setAltName(std::string());
                // The name is cleared in any case, but the value only goes back to 0 if this
                // source may drive its master.
                if (canSetLinkedParam)
                    range->setValueNormalized(0.0, ValueChangeInfo());
            }
        }
        // The registration stands under the id that is set now, the current one here or the
        // pending one below, so it has to be removed before both are cleared.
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

std::shared_ptr<ParamRange> PhaseSourceLinkBase::getLinkMaster() const
{
    return std::dynamic_pointer_cast<ParamRange>(linkMaster.load());
}

int PhaseSourceLinkBase::getLinkType() const
{
    const std::shared_ptr<ParamBase> master = linkMaster.load();
    if (!master)
        return 0;
    const std::string path = master->getPath();
    if (path.empty())
        return 0;
    // The words count wherever they stand in the path, so one holding both "/dashboard" and
    // "/position" gives 2.
    if (path.find("/position") != std::string::npos)
        return 2;
    if (path.find("/transition") != std::string::npos)
        return 3;
    if (path.find("/dashboard") != std::string::npos)
        return 4;
    return 1;
}

bool PhaseSourceLinkBase::shouldChangeNameOfLinkMaster() const
{
    const std::shared_ptr<ParamBase> master = linkMaster.load();
    // linkInternal has already counted this link, so 1 means there is no other follower.
    return master && master->getLinkCount() == 1;
}

bool PhaseSourceLinkBase::resolveLink()
{
    // Passing false leaves the registration alone. If the lookup fails again, linkInternal puts
    // the id back as pending.
    return pendingLinkId.empty() ? false : link(pendingLinkId, false);
}

void PhaseSourceLinkBase::paramAvailable(std::shared_ptr<ParamBase>, const std::string& id)
{
    // While linked the pending id is empty, so announcements for other ids and repeated ones for
    // the current id are ignored.
    if (id == pendingLinkId)
        resolveLink();
}

void PhaseSourceLinkBase::paramLost(std::shared_ptr<ParamBase>, const std::string& id)
{
    if (id != currentLinkId)
        return;
    unlink(false);
    // Set after unlink, which clears both ids. The retry that follows covers an id under which
    // another parameter is already registered.
    pendingLinkId = id;
    resolveLink();
}

void PhaseSourceLinkBase::relinkToNewContext(const std::string& context)
{
    // Read before unlink empties both ids. An idle source has neither and stays idle.
    const std::string stripped = stripLinkContext(currentLinkId.empty() ? pendingLinkId : currentLinkId);
    if (stripped.empty())
        return;
    unlink(true);
    link(context + stripped, true);
}

std::shared_ptr<ParamDuration> PhaseSourceLinkBase::getDurationParam() const
{
    if (const std::shared_ptr<ParamBase> master = linkMaster.load())
        if (const auto timeline = master->getAnimator().getPhaseSource<PhaseSourceTimeline>())
            return timeline->getDurationParam();
    return {};
}

void PhaseSourceLinkBase::setLinkMasterPhase(double newPhase)
{
    if (const std::shared_ptr<ParamBase> master = linkMaster.load())
        if (const auto source = master->getAnimator().getPhaseSource())
            source->resetIfDifferent(newPhase);
}

PhaseSourceLink::PhaseSourceLink(std::shared_ptr<DurationSource> durationSource, const std::string& owner,
                                 double startPhase, bool started)
    : PhaseSourceLinkBase(std::move(durationSource), owner, startPhase, started)
{
    invert = params->addParam(std::make_shared<Param<bool>>("Invert", false), true);
    rangeToListenTo = params->addParamRange("RangeToListenTo", 0.0, true);
    // Both parameters shape the mapping, so an edit to either has to read the master again.
    invert->addListener(*this, false);
    rangeToListenTo->addListener(*this, false);
    setupName(name);
}

PhaseSourceLink::~PhaseSourceLink()
{
    // Has to happen here, because the base destructor only reaches the base unlink, which would
    // leave this object in the master's listener list and a master it stopped not running.
    PhaseSourceLink::unlink(true);
    invert->removeListener(*this);
    rangeToListenTo->removeListener(*this);
}

void PhaseSourceLink::pathChanged()
{
    PhaseSource::pathChanged();
    // A new path is another chance to find a master that was missing before.
    resolveLink();
}

bool PhaseSourceLink::link(std::string id, bool registerListener)
{
    if (!linkInternal(std::move(id), registerListener))
        return false;
    const std::shared_ptr<ParamRange> master = getLinkMaster();
    if (!master)
        return false;
    master->addListener(*this, false);
    if (!readingState)
    {
        // On a fresh link one side adopts the other's phase: subclasses that ask for it take the
        // master's, otherwise the master receives this source's phase and keeps it as its default
        // value too.
        if (shouldSetValueToLinkMasterValue())
        {
            updateFromLinkMaster();
        }
        else if (const optional<double> resulting = getResultingMasterPhase(); resulting && canSetLinkedParam)
        {
            master->setValueNormalized(*resulting, ValueChangeInfo());
            master->setDefaultValue(master->getValue());
        }
    }
    // The flag covers one successful link only, so later links transfer the phase again.
    readingState = false;
    if (shouldChangeNameOfLinkMaster() && master->getAltName().empty() && !ownerName.empty())
    {
        // Renaming tells the master's listeners (state change 3) itself.
        master->setAltName(ownerName);
    }
    // Makes the master's present phase the known one, so the next update does not mistake it for a
    // move. After loading, the source thus keeps its own phase until the master really changes.
    lastLinkedPhase.store(getLinkedPhase());
    return true;
}

void PhaseSourceLink::unlink(bool unregisterListener)
{
    // Runs before the base call, which drops the master. Only a master that this link stopped is
    // set running again.
    if (const std::shared_ptr<ParamBase> master = getLinkMasterParam())
    {
        master->removeListener(*this);
        if (stoppedMaster)
        {
            stoppedMaster = false;
            if (const auto source = master->getAnimator().getPhaseSource())
                source->setRunning(true);
        }
    }
    PhaseSourceLinkBase::unlink(unregisterListener);
}

std::shared_ptr<ParamRange> PhaseSourceLink::getLinkMaster() const
{
    return PhaseSourceLinkBase::getLinkMaster();
}

// With a window of 0.2 to 0.6, a master phase of 0.3 gives 0.25, or 0.75 when inverted, and a
// master phase of 0.7 is clamped to 1.
double PhaseSourceLink::getLinkedPhase() const
{
    double masterPhase = 0.5;
    if (const std::shared_ptr<ParamBase> master = getLinkMasterParam())
    {
        const auto source = master->getAnimator().getPhaseSource();
        masterPhase = source ? source->getPhase() : 0.0;
    }
    const ValueRange<double> window = windowOf(*rangeToListenTo);
    double width = window.max - window.min;
    if (std::isnan(width))
        width = 2.220446049250313e-16;
    // Stays at 0.5 for a window of zero width, and inverting does not change that.
    double linked = 0.5;
    if (width > 0.0)
    {
        linked = window.min == window.max ? 1.0 : (masterPhase - window.min) / (window.max - window.min);
        linked = std::clamp(linked, 0.0, 1.0);
    }
    return invert->getValue() ? 1.0 - linked : linked;
}

optional<double> PhaseSourceLink::getResultingMasterPhase() const
{
    const ValueRange<double> window = windowOf(*rangeToListenTo);
    // Without a result, both link and reset leave the master where it is.
    if (window.max - window.min == 0.0)
        return {};
    const double own = invert->getValue() ? 1.0 - getPhase() : getPhase();
    return std::min(std::max(own, window.min), window.max);
}

void PhaseSourceLink::updateFromLinkMaster()
{
    // Leaves lastLinkedPhase alone, so a move made while stopped still counts as new after the
    // start.
    if (!isRunning())
        return;
    const double linked = getLinkedPhase();
    // Stored before the reset: driving the master calls back in here, and must find it taken.
    if (lastLinkedPhase.exchange(linked) != linked)
        reset(linked);
}

bool PhaseSourceLink::updateAndApply(const TimeInfo& info, double* phases, int*)
{
    // Takes the phase with storePhase instead of reset, so following the master during an update
    // never drives it back. All values get the same phase and the flags stay untouched.
    const double linked = getLinkedPhase();
    if (lastLinkedPhase.exchange(linked) != linked)
        storePhase(linked);
    const double current = getPhase();
    for (int i = 0; i < info.getValueCount(); ++i)
        phases[i] = current;
    return false;
}

void PhaseSourceLink::reset(double newPhase)
{
    // Stored first because getResultingMasterPhase works from the stored phase.
    storePhase(newPhase);
    const std::shared_ptr<ParamRange> master = getLinkMaster();
    // A master that other links follow as well is not moved by one of them.
    if (canSetLinkedParam && master && master->getLinkCount() <= 1)
    {
        if (const optional<double> resulting = getResultingMasterPhase())
        {
            Animator& animator = master->getAnimator();
            // A master with a static phase source is given the phase as its value; with any other
            // source, that source is moved instead.
            if (animator.hasPhaseSource<PhaseSourceStatic>())
                master->setValueNormalized(*resulting, ValueChangeInfo(static_cast<void*>(this), -1.0));
            else if (const auto source = animator.getPhaseSource())
                source->resetIfDifferent(*resulting);
        }
    }
    PhaseSource::reset(newPhase);
}

void PhaseSourceLink::runningStateChanged(bool isRunningNow)
{
    if (canSetLinkedParam)
    {
        if (const std::shared_ptr<ParamBase> master = getLinkMasterParam())
        {
            if (const auto source = master->getAnimator().getPhaseSource())
            {
                source->setRunning(isRunningNow);
                // Remembered so that unlink can set the master running again.
                if (!isRunningNow)
                    stoppedMaster = true;
            }
        }
    }
    else if (isRunningNow)
    {
        // A pure follower catches up on start, since updateFromLinkMaster ignores moves while the
        // source is stopped.
        updateFromLinkMaster();
    }
}

void PhaseSourceLink::valueChanged(ParamBase& param, ChangeInfo info)
{
    // Values set by loading state must not move the phase.
    if (info.source == ChangeSource::XmlState)
        return;
    // Without a master the second comparison is against null and never matches.
    if (&param == invert.get() || &param == getLinkMasterParam().get())
        updateFromLinkMaster();
}

void PhaseSourceLink::stateChanged(ParamBase& param, ChangeInfo info)
{
    // Moving the window arrives as a change of ranges, not of value, so it is handled here.
    if (info.stateChange == StateChange_Ranges && &param == rangeToListenTo.get() &&
        info.source != ChangeSource::XmlState)
        updateFromLinkMaster();
    else if (info.stateChange == unlinkRequest)
        unlink(true);
}

PhaseSourceLinkLoops::PhaseSourceLinkLoops(std::shared_ptr<DurationSource> durationSource, const std::string& owner,
                                           double startPhase, bool started)
    : PhaseSourceLink(std::move(durationSource), owner, startPhase, started)
{
    // From here on reset and runningStateChanged leave the master alone, and loading state
    // restores this same setting afterwards.
    canSetLinkedParam = false;
    setupName(name);
}

PhaseSourceDashboardLink::PhaseSourceDashboardLink(std::shared_ptr<DurationSource> durationSource,
                                                   const std::string& owner, double startPhase, bool started)
    : PhaseSourceLink(std::move(durationSource), owner, startPhase, started)
{
    // Makes the base unlink reset the master when its link count reaches 0.
    restoreMaster = true;
    setupName(name);
}

bool PhaseSourceDashboardLink::shouldChangeNameOfLinkMaster() const
{
    const std::shared_ptr<ParamBase> master = getLinkMasterParam();
    // The count includes this link, so more than 1 means at least one other follower.
    return master && master->getLinkCount() > 1;
}

} // namespace zk
