#pragma once

#include "animation/behaviour/ZKAnimationChain.h"
#include "animation/phasesources/ZKPhaseSource.h"
#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"
#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/signals/ZKSignal.h"
#include "core/threads/ZKSpinLock.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

// The kind of an animator update.
enum class AnimationUpdate : int32_t
{
    ValueChanged = 0,
    PhaseSourceChanged = 1,
    AnimationChainChanged = 2,
};

// Drives one parameter: owns its phase source (time -> phase) and its animation chain
// (phase -> values for the parameter). start, stop and update run under "Animator::updateLock"
// and recurse into sub-animators while holding it (parent before child); updateSignal fires on
// the thread that drives the animator, so its subscribers must not start, stop or update this
// animator again. The phase source may be read on any thread while another replaces it.
//
// Phase-source kinds are chosen by type name (factories first, then the library's kinds); a
// replacement reads what it can of the old source's state.
template <typename T>
class ParamChoice;
class ParamDuration;
class PhaseSourceTimeline;

class Animator : public AnimationChainListener
{
public:
    using PhaseSourceFactory = std::function<std::shared_ptr<PhaseSource>(bool)>;

    explicit Animator(PhaseSourceFactory defaultFactory);
    ~Animator() override;

    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    void animationChanged() override;
    void animationChainUpdated(AnimationChain& chain) override;
    void animationChainPathChanged(const std::string& path) override;

    // Phase source.
    void setPhaseSource(std::shared_ptr<PhaseSource> source);
    void clearPhaseSource() { setPhaseSource(nullptr); }
    void toDefaultPhaseSource();

    template <typename T = PhaseSource>
    std::shared_ptr<T> getPhaseSource() const
    {
        return std::dynamic_pointer_cast<T>(phaseSource.load());
    }

    template <typename T = PhaseSource>
    bool hasPhaseSource() const
    {
        return getPhaseSource<T>() != nullptr;
    }

    // The animator's timeline, sharing ownership; empty without one or with another kind.
    static std::shared_ptr<PhaseSourceTimeline> getTimelinePhaseSource(const Animator& animator);

    bool isAnimated() const { return hasPhaseSource<PhaseSource>(); }
    bool isPlaying() const;
    // 0 without a phase source.
    double getPhaseSourcePhase() const;
    void setPhase(double phase);
    void phaseSourceChanged();

    void addPhaseSourceNameOverride(const std::string& from, const std::string& to);
    std::string getOverriddenPhaseSourceName(const std::string& name) const;
    std::shared_ptr<PhaseSource> updatePhaseSource(std::string name,
                                                   const std::shared_ptr<DurationSource>& durationSource,
                                                   double startPhase, bool playing, bool notify);
    std::shared_ptr<PhaseSource> updatePhaseSourceFromFactory(const std::string& name,
                                                              const std::shared_ptr<DurationSource>& durationSource,
                                                              double startPhase, bool playing);

    // Switches to kind T when name is T's type name: the installed source when it already is one,
    // else a new T (made from the duration source and args) that reads the old source's state and
    // keeps its audio-rate updater size. Empty when name names another kind.
    template <typename T, typename... Args>
    std::shared_ptr<T> emplacePhaseSource(const std::string& name,
                                          const std::shared_ptr<DurationSource>& durationSource, Args&&... args)
    {
        if (name != T::name)
            return nullptr;
        if (auto current = getPhaseSource())
            if (current->getNodeName() == T::name)
                if (auto same = std::dynamic_pointer_cast<T>(current))
                    return same;
        auto made = std::make_shared<T>(durationSource, std::forward<Args>(args)...);
        installCarryingState(made, true);
        return made;
    }

    // The timeline's (also a transport timeline's) "Duration", or a link source's master's; else empty.
    std::shared_ptr<ParamDuration> getDurationParam() const;
    // The timeline's "PlayMode"; else empty.
    std::shared_ptr<ParamChoice<int>> getPlayModeParam() const;

    // Scheduling and updating.
    void start(double startPhase, const TimeUnit& at, const TimeUnit& end);
    void stop(const TimeUnit& at);
    // Whether the values changed.
    bool update(const TimeInfo& info);
    // The next update animates even when the phase did not move.
    void queueUpdate();
    void forceUpdate();
    void animate(const TimeInfo& info);

    void addSubAnimator(Animator& animator);
    void removeSubAnimator(const Animator& animator);

    // Chain.
    AnimationChain& getAnimationChain() { return chain; }
    void clearAnimationChain(bool notify) { chain.clear(notify); }
    bool isAnimationChainEmpty() const { return chain.isEmpty(); }
    bool chainHasTarget() const { return chain.hasTarget(); }
    void setAnimationChainPathByParent(const std::string& parentPath);

    // XML, inside the owner's element: the duration source's element, the phase source's, then
    // the chain's.
    void writeState(XmlNode& parent, XmlPool& pool, bool force);
    void readState(const XmlNode& parent);
    XmlNode* writeAnimationChainState(XmlPool& pool, bool force);
    void findAndReadAnimationChainState(const XmlNode& parent);

    bool isStarted() const { return started; }

    Signal<AnimationUpdate> updateSignal{ TTM_IMMEDIATE };
    // The owner's name; the parameter installs one that returns its own.
    std::function<std::string()> getOwnerName;

private:
    // Replaces the current source by a new one that takes over whatever of its state it can read
    // (and, with keepAudioRate, the size of its audio-rate updater).
    void installCarryingState(const std::shared_ptr<PhaseSource>& made, bool keepAudioRate);
    std::string ownerName() const { return getOwnerName ? getOwnerName() : std::string(); }

    std::atomic<bool> updateQueued{ false };
    std::map<std::string, std::string> phaseSourceNameOverrides;
    PhaseSourceFactory defaultFactory;
    // Read by notifications that arrive on other threads.
    std::atomic<bool> readingState{ false };
    std::atomic<bool> started{ false };
    SpinLock updateLock{ false, "Animator::updateLock" };
    // The source update() works on, beside the lock: phaseSource as taken under the lock after
    // each replacement, so that a pass neither locks the shared pointer nor writes its count.
    std::atomic<bool> updatingSourceStale{ true };
    double lastPhase = 0.0;
    std::shared_ptr<PhaseSource> updatingSource;
    Delegate<double> phaseResetDelegate;
    std::vector<double> phases;
    std::vector<Animator*> subAnimators;
    AnimationChain chain;
    atomic_shared_ptr<PhaseSource> phaseSource;
};

} // namespace zk
