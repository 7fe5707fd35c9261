/*
 * Drives a parameter's animation: each update advances the phase source, takes its phase and sends
 * it through the chain to the target. Edits to the chain or a reset phase are queued for the next
 * pass while the animator is started, and animated at once on the calling thread while it is not.
 * The phase source can be replaced during a pass, because update works on its own reference,
 * updatingSource, and refreshes it when updatingSourceStale is set. While readState runs,
 * readingState keeps values out of the half-read chain.
 */
#include "animation/behaviour/ZKAnimator.h"

#include "animation/ZKTime.h"
#include "animation/phasesources/ZKPhaseSourceFFT.h"
#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "animation/phasesources/ZKPhaseSourceSMPTE.h"
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "animation/time/ZKDurationSource.h"
#include "core/threads/ZKScopedLock.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamDuration.h"

#include <algorithm>

namespace zk {

Animator::Animator(PhaseSourceFactory factory)
    : defaultFactory(std::move(factory)),
      phaseResetDelegate(
          [this](double) {
              // A stopped animator has no pass coming that would pick up the reset phase, so it is
              // animated here.
              if (!started.load(std::memory_order_acquire))
                  forceUpdate();
          },
          TTM_IMMEDIATE),
      phases(1, 0.0)
{
    chain.addListener(*this, false);
}

Animator::~Animator()
{
    // Cleared silently and before the listener goes, so no chain notification reaches an animator
    // that is being destroyed. The chain's own destructor then finds it empty and sends nothing.
    chain.clear(false);
    chain.removeListener(*this);
}

void Animator::animationChanged()
{
    // A stage's settings can change while the phase stands still, and update would skip such a
    // pass unless it is queued.
    if (started.load(std::memory_order_acquire))
        queueUpdate();
    else
        forceUpdate();
}

void Animator::animationChainUpdated(AnimationChain&)
{
    // A new stage list changes the value as well as the structure, so the chain is animated before
    // the structure change is announced.
    animationChanged();
    updateSignal(AnimationUpdate::AnimationChainChanged);
}

void Animator::animationChainPathChanged(const std::string&)
{
    // The phase source shares the chain's path: the owner's path and "/behaviour".
    if (auto source = getPhaseSource())
        source->setPath(chain.getPath(), false);
}

void Animator::setPhaseSource(std::shared_ptr<PhaseSource> source)
{
    // Clearing what is already empty changes nothing and tells nobody (reading a parameter
    // without animation would otherwise announce a new appearance).
    if (!source && !phaseSource.load())
        return;
    if (source)
    {
        // The delegate and the path are set before the source is published, so other threads do
        // not get it without them.
        source->phaseSignal.attachDelegate(&phaseResetDelegate);
        source->setPath(chain.getPath(), false);
    }
    phaseSource.store(std::move(source));
    // Set after the store: a pass that takes this flag then loads the new source, not the old one.
    updatingSourceStale.store(true, std::memory_order_release);
    // The old source goes now, unless a pass holds the lock: that one takes the new source next time.
    if (updateLock.tryEnter())
    {
        // A pass may have taken the flag between the store and tryEnter; updatingSource is then up
        // to date already.
        if (updatingSourceStale.exchange(false, std::memory_order_acq_rel))
            updatingSource = phaseSource.load();
        updateLock.exit();
    }
    updateSignal(AnimationUpdate::PhaseSourceChanged);
}

void Animator::toDefaultPhaseSource()
{
    // The factory is told whether the outgoing source was playing, so it is asked before the
    // replacement. Without a factory the source is removed.
    setPhaseSource(defaultFactory ? defaultFactory(isPlaying()) : nullptr);
}

bool Animator::isPlaying() const
{
    auto source = getPhaseSource();
    return source && source->isStartScheduledOrStarted();
}

double Animator::getPhaseSourcePhase() const
{
    auto source = getPhaseSource();
    return source ? source->getPhase() : 0.0;
}

void Animator::setPhase(double phase)
{
    if (auto source = getPhaseSource())
        source->reset(phase);
}

void Animator::phaseSourceChanged()
{
    updateSignal(AnimationUpdate::PhaseSourceChanged);
}

void Animator::addPhaseSourceNameOverride(const std::string& from, const std::string& to)
{
    phaseSourceNameOverrides[from] = to;
}

std::string Animator::getOverriddenPhaseSourceName(const std::string& name) const
{
    auto it = phaseSourceNameOverrides.find(name);
    return it != phaseSourceNameOverrides.end() ? it->second : name;
}

void Animator::installCarryingState(const std::shared_ptr<PhaseSource>& made, bool keepAudioRate)
{
    auto current = getPhaseSource();
    XmlDocument scratch;
    // The old source's state is written before the swap and read into the new one after it, when
    // setPhaseSource has given that one its path. The scratch document owns the nodes and has to
    // outlive the read.
    XmlNode* element = current ? current->writeState(scratch, true) : nullptr;
    const optional<unsigned> bufferSize = current && keepAudioRate ? current->getPhaseBufferSize() : optional<unsigned>();
    setPhaseSource(made);
    if (element)
        made->readState(element, true);
    if (bufferSize)
        made->ensureAudioUpdater(*bufferSize);
}

std::shared_ptr<PhaseSource> Animator::updatePhaseSourceFromFactory(const std::string& name,
                                                                    const std::shared_ptr<DurationSource>& durationSource,
                                                                    double startPhase, bool playing)
{
    // Null means that no factory knows the name; the current source then stays and the caller
    // tries the built-in kinds.
    auto made = PhaseSource::createFromFactories(name, durationSource, startPhase, playing);
    if (made)
        installCarryingState(made, false);
    return made;
}

std::shared_ptr<PhaseSource> Animator::updatePhaseSource(std::string name,
                                                         const std::shared_ptr<DurationSource>& durationSource,
                                                         double startPhase, bool playing, bool notify)
{
    // Overrides are applied first, then each step runs only while there is no result. Registered
    // factories come before the built-in kinds and can therefore replace one of the same name.
    name = getOverriddenPhaseSourceName(name);
    std::shared_ptr<PhaseSource> result = updatePhaseSourceFromFactory(name, durationSource, startPhase, playing);
    if (!result)
        result = emplacePhaseSource<PhaseSourceStatic>(name, durationSource, startPhase, playing);
    if (!result)
        result = emplacePhaseSource<PhaseSourceTimeline>(name, durationSource, startPhase, playing);
    if (!result)
        result = emplacePhaseSource<PhaseSourceTransportTimeline>(name, durationSource, startPhase, playing);
    if (!result)
        result = emplacePhaseSource<PhaseSourceLink>(name, durationSource, ownerName(), startPhase, playing);
    if (!result)
        result = emplacePhaseSource<PhaseSourceLinkLoops>(name, durationSource, ownerName(), startPhase, playing);
    if (!result)
        result = emplacePhaseSource<PhaseSourceDashboardLink>(name, durationSource, ownerName(), startPhase, playing);
    // A retired type name: its sources became timelines.
    if (!result && name == "PhaseSourceBPMHardSync")
        result = emplacePhaseSource<PhaseSourceTimeline>(PhaseSourceTimeline::name, durationSource, startPhase, playing);
    if (!result)
        result = emplacePhaseSource<PhaseSourceFFT>(name, durationSource, startPhase, playing);
    if (!result)
        result = emplacePhaseSource<PhaseSourceSMPTE>(name, durationSource, PhaseSourceSMPTE::SourceSelect(0),
                                                      startPhase, playing);
    // A name that no kind knows gives a timeline.
    if (!result)
        result = emplacePhaseSource<PhaseSourceTimeline>(PhaseSourceTimeline::name, durationSource, startPhase, playing);
    // For a source from the factories, setPhaseSource has already sent this signal, before the old
    // state was carried over. This one follows when the source is complete.
    if (notify)
        updateSignal(AnimationUpdate::PhaseSourceChanged);
    return result;
}

std::shared_ptr<ParamDuration> Animator::getDurationParam() const
{
    // Timelines and link sources have a duration parameter; with another kind, or no source, the
    // result is null.
    if (auto timeline = getPhaseSource<PhaseSourceTimeline>())
        return timeline->getDurationParam();
    if (auto link = getPhaseSource<PhaseSourceLinkBase>())
        return link->getDurationParam();
    return nullptr;
}

std::shared_ptr<ParamChoice<int>> Animator::getPlayModeParam() const
{
    if (auto timeline = getPhaseSource<PhaseSourceTimeline>())
        return timeline->getPlayModeParam();
    return nullptr;
}

void Animator::start(double startPhase, const TimeUnit& at, const TimeUnit& end)
{
    // Holding the lock keeps a pass from running between the scheduling of the source and that of
    // the sub-animators. Each of those takes its own lock and recurses further, so the
    // sub-animators must not form a cycle.
    ScopedLockT<SpinLock> lock(updateLock);
    if (auto source = getPhaseSource())
        source->scheduleStart(startPhase, at, end);
    for (Animator* sub : subAnimators)
        sub->start(startPhase, at, end);
    // Records that start was called, which decides between queued and immediate updates. isPlaying
    // asks the source instead, so the two can differ.
    started.store(true, std::memory_order_release);
}

void Animator::stop(const TimeUnit& at)
{
    ScopedLockT<SpinLock> lock(updateLock);
    if (auto source = getPhaseSource())
        source->scheduleStop(at);
    for (Animator* sub : subAnimators)
        sub->stop(at);
    // Cleared at once, even when the source is to stop at a later time; from here on edits are
    // animated immediately.
    started.store(false, std::memory_order_release);
}

bool Animator::update(const TimeInfo& info)
{
    ScopedLockT<SpinLock> lock(updateLock);
    // Looked at before it is taken: a replacement is rare, and one stored after the look is taken
    // by the next pass, as it would be had it come after the exchange.
    if (updatingSourceStale.load(std::memory_order_relaxed) &&
        updatingSourceStale.exchange(false, std::memory_order_acq_rel))
        updatingSource = phaseSource.load();
    bool changed = false;
    // updatingSource keeps the source alive through the pass, even if it is replaced meanwhile.
    if (PhaseSource* source = updatingSource.get())
    {
        source->update(info);
        const double phase = source->getPhase();
        // Animates when the phase has moved or an edit was queued. With the phase still at 0.25
        // and an edit queued, the chain runs again but changed stays false. When the phase has
        // moved, the queued flag is not looked at and remains for the next pass.
        if (phase != lastPhase || updateQueued.exchange(false, std::memory_order_acq_rel))
        {
            const double old = lastPhase;
            lastPhase = phase;
            if (!readingState.load(std::memory_order_acquire))
            {
                // The one-element vector is a member, so a pass does not build a new one.
                phases[0] = phase;
                chain.animate(AnimationContext(info), phases);
            }
            changed = phase != old;
        }
    }
    // Sub-animators are updated even without a phase source here. Their results are ignored: the
    // return value tells only whether this animator's own phase moved.
    for (Animator* sub : subAnimators)
        sub->update(info);
    // Sent with updateLock still held. setPhaseSource only tries that lock, so replacing the
    // source does not wait for this pass.
    if (changed)
        updateSignal(AnimationUpdate::ValueChanged);
    return changed;
}

void Animator::queueUpdate()
{
    // Several requests before the next pass collapse into one.
    updateQueued.exchange(true, std::memory_order_acq_rel);
}

void Animator::forceUpdate()
{
    // Runs outside the regular passes, so the time comes from the tick count and not from a
    // TimeInfo handed in by the host.
    const TimeInfo now(getTickCount());
    animate(now);
    updateSignal(AnimationUpdate::ValueChanged);
}

void Animator::animate(const TimeInfo& info)
{
    if (readingState.load(std::memory_order_acquire))
        return;
    // Without a phase source (the chain can still notify after clearPhaseSource) the chain
    // animates the phase it was last given.
    if (auto source = getPhaseSource())
        phases[0] = source->getPhase();
    chain.animate(AnimationContext(info), phases);
}

void Animator::addSubAnimator(Animator& animator)
{
    // Only the address is kept, so the sub-animator must be removed before it is destroyed. One
    // added twice is updated twice per pass, and a single removal drops both entries.
    subAnimators.push_back(&animator);
}

void Animator::removeSubAnimator(const Animator& animator)
{
    subAnimators.erase(std::remove(subAnimators.begin(), subAnimators.end(), &animator), subAnimators.end());
}

void Animator::setAnimationChainPathByParent(const std::string& parentPath)
{
    chain.setPathByParent(parentPath, "behaviour");
}

void Animator::writeState(XmlNode& parent, XmlPool& pool, bool force)
{
    // Without a phase source nothing is written, not even the chain.
    auto source = getPhaseSource();
    if (!source)
        return;
    if (XmlNode* element = source->writeState(pool, force))
    {
        // The duration source becomes a sibling ahead of the source's element, since readState
        // looks for both directly under the parent. It is written only if the source itself wrote
        // something.
        if (auto durationSource = source->getDurationSource())
            if (XmlNode* duration = durationSource->writeState(pool, force))
                parent.append_node(duration);
        parent.append_node(element);
    }
    if (XmlNode* element = chain.writeState(pool, force))
        parent.append_node(element);
}

XmlNode* Animator::writeAnimationChainState(XmlPool& pool, bool force)
{
    return chain.writeState(pool, force);
}

void Animator::findAndReadAnimationChainState(const XmlNode& parent)
{
    // Emptied first, so old stages do not survive when the parent holds no chain element.
    chain.clear(false);
    chain.findAndRead(&parent);
}

void Animator::readState(const XmlNode& parent)
{
    // From here on, chain notifications and passes leave the chain alone. Both ways out of the
    // function must reset the flag.
    readingState.store(true, std::memory_order_release);
    const XmlNode* durationElement = XmlUtils::findChildNodeStartingWith(&parent, "DurationSource");
    const XmlNode* element = XmlUtils::findChildNodeStartingWith(&parent, "PhaseSource");
    const std::string elementName = element ? std::string(element->name(), element->name_size()) : std::string();
    auto current = getPhaseSource();
    std::shared_ptr<PhaseSource> reader;
    // A source of the same name is kept and read in place, so references to it stay valid. The
    // element's name is compared as written; overrides apply only in updatePhaseSource.
    if (element && current && current->getName() == elementName)
    {
        if (durationElement)
        {
            if (auto durationSource = current->getDurationSource())
            {
                // Any registered duration-source name carries the same attributes, as when one is
                // made from the element.
                const std::string durationName(durationElement->name(), durationElement->name_size());
                durationSource->readState(durationElement, DurationSource::defaultFactories.count(durationName) > 0);
            }
            else
            {
                current->setDurationSource(DurationSource::createFromXml(durationElement));
            }
        }
        else
        {
            // No duration element means that the saved source had none, so a leftover one is
            // dropped.
            current->setDurationSource(nullptr);
        }
        reader = current;
    }
    else if (element)
    {
        // The replacement starts at phase 0 and goes on playing if the old source was playing.
        reader = updatePhaseSource(elementName, DurationSource::createFromXml(durationElement), 0.0, isPlaying(), false);
    }
    // Reached without a phase source element: the animator falls back to its default source and an
    // empty chain. The flag is still set during the clear, so the chain's notification does not
    // animate.
    if (!reader)
    {
        toDefaultPhaseSource();
        chain.clear(true);
        readingState.store(false, std::memory_order_release);
        return;
    }
    // The source's state is read once its duration source is in place, and the chain comes last.
    reader->readState(element, false);
    findAndReadAnimationChainState(parent);
    readingState.store(false, std::memory_order_release);
}

std::shared_ptr<PhaseSourceTimeline> Animator::getTimelinePhaseSource(const Animator& animator)
{
    // Null when there is no source or it is of another kind.
    return std::dynamic_pointer_cast<PhaseSourceTimeline>(animator.phaseSource.load());
}

} // namespace zk
