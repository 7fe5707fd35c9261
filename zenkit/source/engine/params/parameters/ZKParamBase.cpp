/*
 * Carries what happens to a parameter, from its animator, user state, name, XML and links, to its
 * listeners. Changes usually become a ChangeInfo passed to stateChanged, which picks valueChanged,
 * stateChanged or nobody. The animator reports back through animationDelegate, and
 * onAnimationUpdate turns the reports into listener calls and keeps the dirty-flag link on the
 * current phase source. For the masks, the link count and the user state, the previous value
 * returned by the atomic step decides the result or whether listeners are told.
 */
#include "params/parameters/ZKParamBase.h"

#include "params/xml/ZKXmlTools.h"

namespace zk {

std::atomic<int32_t> ParamBase::paramCount{ 0 };
const std::string ParamBase::emptyNodeName;

namespace {

// The gates' filters: which state changes reach listeners' stateChanged.
bool reachesStateChanged(int32_t sc)
{
    // Both gates test for StateChange_Value before they ask, so it has no place in these filters.
    return sc == 2 || sc == 3 || sc == 4 || (sc >= 6 && sc <= 27);
}

bool reachesStateChangedWithCallType(int32_t sc)
{
    // 6 to 8, 17 and 20 to 27 pass only the filter above, 1 passes only this one, and 5 passes
    // neither.
    return (sc >= 1 && sc <= 4) || (sc >= 9 && sc <= 16) || sc == 18 || sc == 19;
}

// The three ways a shortcut mask changes, each deciding from the value its own atomic step saw.
bool addMaskBits(std::atomic<uint8_t>& mask, uint8_t bits)
{
    // With mask 0x01 and bits 0x03 the mask becomes 0x03, yet the result is false because 0x01 was
    // already set.
    return (mask.fetch_or(bits, std::memory_order_acq_rel) & bits) == 0;
}

bool clearMaskBits(std::atomic<uint8_t>& mask, uint8_t bits)
{
    // With mask 0x01 and bits 0x03 the mask becomes 0, yet the result is false because 0x02 was
    // not set. Bits of 0 give true.
    return (mask.fetch_and(static_cast<uint8_t>(~bits), std::memory_order_acq_rel) & bits) == bits;
}

bool replaceMask(std::atomic<uint8_t>& mask, uint8_t value)
{
    return mask.exchange(value, std::memory_order_acq_rel) != value;
}

} // namespace

ParamBase::ParamBase(const std::string& name, PhaseSourceFactory phaseSourceFactory)
    : XmlCapable("Param", name), animator(std::move(phaseSourceFactory)),
      animationDelegate(this, &ParamBase::onAnimationUpdate, TTM_IMMEDIATE)
{
    paramCount.fetch_add(1, std::memory_order_acq_rel);
    animator.updateSignal.attachDelegate(&animationDelegate);
    // Asks for the name at each call instead of storing a copy, so a renamed parameter is reported
    // under its new name.
    animator.getOwnerName = [this] { return getName(); };
}

ParamBase::~ParamBase()
{
    paramCount.fetch_sub(1, std::memory_order_acq_rel);
    // The animator's signals may still fire while the members go; nothing reaches this object
    // once the delegate has left them.
    animationDelegate.detach();
}

void ParamBase::pathChanged()
{
    animator.setAnimationChainPathByParent(getPath());
}

void ParamBase::nameChanged()
{
    stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
}

bool ParamBase::needsToWriteStateDerived()
{
    return animator.hasPhaseSource<PhaseSource>();
}

XmlNode* ParamBase::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    animator.writeState(*element, pool, force);
    return element;
}

void ParamBase::readStateDerived(const XmlNode* node)
{
    // The node is dereferenced unchecked, so it must not be null.
    animator.readState(*node);
}

void ParamBase::readStatePost()
{
    stateChanged(ChangeInfo(StateChange_Read, -1.0));
}

void ParamBase::reset(ChangeSource source, bool resetAnimation)
{
    // Without resetAnimation the chain and the phase source stay and only the value part runs.
    // resetPost comes last, so an override of it runs when resetToDefault is done.
    if (resetAnimation)
    {
        animator.clearAnimationChain(true);
        resetToDefaultPhaseSource();
    }
    resetToDefault(ValueChangeInfo(source, -1.0));
    resetPost(ValueChangeInfo(source, -1.0));
}

void ParamBase::resetToDefaultPhaseSource()
{
    animator.clearPhaseSource();
}

void ParamBase::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    animator.start(phase, at, end);
}

bool ParamBase::update(const TimeInfo& info)
{
    return animator.update(info);
}

void ParamBase::stop(const TimeUnit& at)
{
    animator.stop(at);
}

bool ParamBase::isAnyChildAlwaysDirty() const
{
    // Asks the animator and not attachedPhaseSource: while a source is being replaced, the refresh
    // in DirtyFlaggable must already see the new one.
    auto source = animator.getPhaseSource();
    return source && source->getEffectivelyAlwaysDirty();
}

void ParamBase::setEnabled(bool enable)
{
    // Listeners are told at every call, also when the flag keeps its value.
    enabled.store(enable, std::memory_order_release);
    stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
}

void ParamBase::setValueDescription(const std::string& text)
{
    valueDescription = text;
    // Straight to the lists: the gate drops this state change.
    callListeners(&ParamListener::stateChanged, *this, ChangeInfo(StateChange_ValueDescription, -1.0),
                  CallType::standard);
}

bool ParamBase::setInputShortcutTypeMask(uint8_t mask)
{
    return addMaskBits(inputShortcutTypeMask, mask);
}

bool ParamBase::clearInputShortcutTypeMask(uint8_t mask)
{
    return clearMaskBits(inputShortcutTypeMask, mask);
}

bool ParamBase::setInputShortcutType(uint8_t type)
{
    return replaceMask(inputShortcutTypeMask, type);
}

bool ParamBase::setOutputShortcutTypeMask(uint8_t mask)
{
    return addMaskBits(outputShortcutTypeMask, mask);
}

bool ParamBase::clearOutputShortcutTypeMask(uint8_t mask)
{
    return clearMaskBits(outputShortcutTypeMask, mask);
}

bool ParamBase::setOutputShortcutType(uint8_t type)
{
    return replaceMask(outputShortcutTypeMask, type);
}

void ParamBase::incrementLinkCount()
{
    // The step returns the count before it, so going 0, 1, 2 tells listeners once, and of two
    // threads adding at the same time only one sees 0.
    if (linkCount.fetch_add(1, std::memory_order_acq_rel) == 0)
        stateChanged(ChangeInfo(StateChange_Links, -1.0));
}

void ParamBase::decrementLinkCount()
{
    // Each call must pair with an earlier increment: from 0 the count would become -1, and the
    // next increment would bring it to 0 without telling anyone.
    if (linkCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        stateChanged(ChangeInfo(StateChange_Links, -1.0));
}

void ParamBase::setUserStateSync(ParamUserState state, ChangeSource source)
{
    // When two threads set the same new state, the exchange lets only one of them go on.
    if (userState.exchange(state, std::memory_order_acq_rel) == state)
        return;
    // Every state except Editing lets the source run, including 5 and 6. The source is switched
    // before the listeners hear of the new state.
    if (auto phaseSource = animator.getPhaseSource())
        phaseSource->setRunning(state != ParamUserState::Editing);
    stateChanged(ChangeInfo(source, userStateToStateChange(state), -1.0));
}

StateChange ParamBase::userStateToStateChange(ParamUserState state)
{
    // States 2, 3 and 4 take the default, so a listener that must tell them apart has to read
    // getUserState.
    switch (static_cast<int32_t>(state))
    {
    case 1: return StateChange_UserState_Editing;
    case 5: return StateChange_UserState_Editing_4;
    case 6: return StateChange_UserState_Editing_5;
    default: return StateChange_UserState_None;
    }
}

ParamUserState ParamBase::stateChangeToUserState(StateChange stateChange)
{
    // Undoes userStateToStateChange for 0, 1, 5 and 6 only: state 3 comes back as None. The
    // suffixes differ from the states by one, so _4 belongs to 5.
    switch (stateChange)
    {
    case StateChange_UserState_Editing: return ParamUserState::Editing;
    case StateChange_UserState_Editing_4: return static_cast<ParamUserState>(5);
    case StateChange_UserState_Editing_5: return static_cast<ParamUserState>(6);
    default: return ParamUserState::None;
    }
}

void ParamBase::stateChanged(const ChangeInfo& info)
{
    if (info.stateChange == StateChange_Value)
        callListeners(&ParamListener::valueChanged, *this, info, CallType::standard);
    else if (reachesStateChanged(info.stateChange))
        callListeners(&ParamListener::stateChanged, *this, info, CallType::standard);
}

void ParamBase::stateChanged(const CallType& callType, const ChangeInfo& info)
{
    if (info.stateChange == StateChange_Value)
        callListeners(&ParamListener::valueChanged, *this, info, callType);
    else if (reachesStateChangedWithCallType(info.stateChange))
        callListeners(&ParamListener::stateChanged, *this, info, callType);
}

void ParamBase::callListenersForStateChange(ChangeInfo info)
{
    // Nothing is tested here, so even StateChange_Value arrives at stateChanged and not at
    // valueChanged.
    callListeners(&ParamListener::stateChanged, *this, info, CallType::standard);
}

// The delegate is immediate, so this runs on the thread that fires updateSignal.
void ParamBase::onAnimationUpdate(AnimationUpdate update)
{
    switch (update)
    {
    case AnimationUpdate::ValueChanged: stateChanged(ChangeInfo(StateChange_Animated, -1.0)); break;
    case AnimationUpdate::PhaseSourceChanged:
    {
        // The previous source no longer marks this parameter; an always-dirty one must not keep
        // it always dirty after it went.
        auto current = animator.getPhaseSource();
        // Held weakly, so the link does not keep a source alive. Null means either that there was
        // none or that the old one is already destroyed.
        auto previous = attachedPhaseSource.lock();
        if (previous != current)
        {
            // Read before the links change, for the comparison below. Detaching, or refreshing
            // when no old source is left, recomputes the children's flag from the new source;
            // attachToChild alone could only raise it. When an always-dirty source gives way to
            // none, the state falls from true to false and false is signalled. When the parameter
            // itself is set always dirty, both readings are true and no signal goes out.
            const bool wasAlwaysDirty = getEffectivelyAlwaysDirty();
            if (previous)
                detachFromChild(*previous);
            else
                refreshAnyChildAlwaysDirty();
            if (current)
                attachToChild(*current);
            attachedPhaseSource = current;
            // The containers above learn of the change as they would of a child's.
            if (getEffectivelyAlwaysDirty() != wasAlwaysDirty)
                alwaysDirtySignal(*this, !wasAlwaysDirty);
        }
        // Sent even when the source is the same as before, and only after the links are settled,
        // so a listener that queries the dirty state gets the new one.
        stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
        phaseSourceUpdated();
        break;
    }
    case AnimationUpdate::AnimationChainChanged: break;
    }
}

} // namespace zk
