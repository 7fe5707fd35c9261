#pragma once

#include "animation/behaviour/ZKAnimator.h"
#include "core/signals/ZKBroadcaster.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKChangeInfo.h"
#include "params/parameters/ZKDirtyFlaggable.h"
#include "params/parameters/ZKUpdatable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zk {

class ParamBase;

// Hears a parameter's changes: valueChanged for new values, stateChanged for everything else.
// Synchronous listeners are called on the changing thread; asynchronous ones by the installed
// asynchronous update.
class ParamListener
{
public:
    virtual void valueChanged(ParamBase& param, ChangeInfo info) {}
    virtual void stateChanged(ParamBase& param, ChangeInfo info) {}
    virtual ~ParamListener() = default;
};

// What the user is doing with a parameter; only None and Editing mean anything to the library,
// 2 to 6 are free for the user interface.
enum class ParamUserState : int32_t
{
    None = 0,
    Editing = 1,
};

// The untyped root of every parameter: identity and XML, listeners and the one gate through
// which every change reaches them, flags, user state, shortcut masks, the number of link phase
// sources following it, and the animator that can drive its value.
//
// Setters may run on any thread; listeners are told on the calling thread. The link count and
// the live-parameter count change atomically.
class ParamBase : public Broadcaster<ParamListener, 4ul, 72ul>,
                  public XmlCapable,
                  public Updatable,
                  public DirtyFlaggable
{
public:
    enum class ThreadAffinity : int32_t
    {
        Input = 0,
        Message = 1,
        Control = 2,
    };

    using PhaseSourceFactory = std::function<std::shared_ptr<PhaseSource>(bool)>;

    // An empty name becomes "Param"; an empty factory means no default phase source.
    ParamBase(const std::string& name, PhaseSourceFactory phaseSourceFactory);
    ~ParamBase() override;

    ParamBase(const ParamBase&) = delete;
    ParamBase& operator=(const ParamBase&) = delete;

    using XmlCapable::readState;

    // XmlCapable.
    void pathChanged() override;
    void nameChanged() override;
    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;
    void readStatePost() override;

    // The parameter's own operations.
    virtual void reset(ChangeSource source, bool resetAnimation);
    virtual void resetToDefault(const ValueChangeInfo& info) {}
    virtual bool isAtDefault() const { return false; }
    virtual bool isEnabled() const { return enabled.load(std::memory_order_acquire); }
    virtual void setValueToLinkBehaviourTo(void* value) {}
    virtual std::string getValueAsString() const { return {}; }
    virtual ThreadAffinity getThreadAffinity() const { return threadAffinity.load(std::memory_order_acquire); }
    virtual void resetToDefaultPhaseSource();
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    bool update(const TimeInfo& info) override;
    void stop(const TimeUnit& at) override;
    virtual const std::string& getParamNodeName() const { return emptyNodeName; }
    virtual void phaseSourceUpdated() {}
    virtual void resetPost(const ValueChangeInfo& info) {}

    // The current phase source's always-dirty state.
    bool isAnyChildAlwaysDirty() const override;

    // Flags and small state.
    void setEnabled(bool enable);
    void enableAnimation(bool enable) { animationEnabled.store(enable, std::memory_order_release); }
    bool isAnimationEnabled() const { return animationEnabled.load(std::memory_order_acquire); }
    bool isAnimated() const { return animator.isAnimated(); }
    Animator& getAnimator() { return animator; }
    const Animator& getAnimator() const { return animator; }
    void setDefaultChangeType(ChangeType type) { defaultChangeType.store(type, std::memory_order_release); }
    ChangeType getDefaultChangeType() const { return defaultChangeType.load(std::memory_order_acquire); }
    // Always reaches the listeners' stateChanged, even when the text is unchanged.
    void setValueDescription(const std::string& text);
    const std::string& getValueDescription() const { return valueDescription; }
    void setThreadAffinity(ThreadAffinity affinity) { threadAffinity.store(affinity, std::memory_order_release); }
    double getPhaseSourcePhase() const { return animator.getPhaseSourcePhase(); }

    // Shortcut masks: set ORs bits in (true when none was set before), clear takes bits out (true
    // when all were set), the Type form replaces the mask (true when it changed).
    uint8_t getInputShortcutTypeMask() const { return inputShortcutTypeMask.load(std::memory_order_acquire); }
    bool setInputShortcutTypeMask(uint8_t mask);
    bool clearInputShortcutTypeMask(uint8_t mask);
    bool setInputShortcutType(uint8_t type);
    uint8_t getOutputShortcutTypeMask() const { return outputShortcutTypeMask.load(std::memory_order_acquire); }
    bool setOutputShortcutTypeMask(uint8_t mask);
    bool clearOutputShortcutTypeMask(uint8_t mask);
    bool setOutputShortcutType(uint8_t type);

    // Link phase sources following this parameter; 0 -> 1 and 1 -> 0 send StateChange_Links.
    void incrementLinkCount();
    void decrementLinkCount();
    int32_t getLinkCount() const { return linkCount.load(std::memory_order_acquire); }

    // User state: nothing when unchanged; pauses a phase source while editing.
    void setUserStateSync(ParamUserState state, ChangeSource source);
    ParamUserState getUserState() const { return userState.load(std::memory_order_acquire); }
    static StateChange userStateToStateChange(ParamUserState state);
    static ParamUserState stateChangeToUserState(StateChange stateChange);

    // The gate: StateChange_Value reaches valueChanged; 2, 3, 4 and 6 to 27 reach stateChanged;
    // 1, 5 and anything above 27 reach nobody.
    void stateChanged(const ChangeInfo& info);
    // The same with the given call type over a narrower set: 0 to valueChanged; 1 to 4, 9 to 16,
    // 18 and 19 to stateChanged; the rest to nobody.
    void stateChanged(const CallType& callType, const ChangeInfo& info);
    // Any state change to stateChanged, unfiltered.
    void callListenersForStateChange(ChangeInfo info);

    static int32_t getTotalParamsInSystem() { return paramCount.load(std::memory_order_acquire); }

    static const std::string emptyNodeName;

private:
    void onAnimationUpdate(AnimationUpdate update);

    std::atomic<bool> animationEnabled{ true };
    Animator animator;
    Delegate<AnimationUpdate> animationDelegate;
    std::atomic<ChangeType> defaultChangeType{ ChangeType_NotifyOnChange };
    // Read for every message a thread pushes to the parameter, while the input thread applies
    // the ones before: on a line of their own, apart from the user state, the animator and the
    // dirty flags that every application writes, a fader's push would wait for that line.
    alignas(64) std::atomic<uint8_t> inputShortcutTypeMask{ 0xFF };
    std::atomic<uint8_t> outputShortcutTypeMask{ 0xFF };
    std::atomic<bool> enabled{ true };
    std::atomic<ThreadAffinity> threadAffinity{ ThreadAffinity::Input };
    alignas(64) std::atomic<ParamUserState> userState{ ParamUserState::None };
    std::atomic<int32_t> linkCount{ 0 };
    std::string valueDescription;
    // The phase source last attached as a dirty-flag child.
    std::weak_ptr<PhaseSource> attachedPhaseSource;

    // Counted on every thread that creates or destroys parameters.
    static std::atomic<int32_t> paramCount;
};

} // namespace zk
