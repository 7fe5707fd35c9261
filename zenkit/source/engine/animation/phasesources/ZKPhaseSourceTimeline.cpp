/*
 * Builds a timeline's parameters and keeps them, its duration source and its saved state in
 * agreement. The duration source holds the unit and the default and user durations; the "Duration"
 * parameter mirrors it, filled by the sync methods and carried back by valueChanged() when someone
 * else edits it. To tell these two directions apart, the timeline passes itself as originator of
 * its own writes, and syncingDurations silences the unit choice while a sync runs. The parameters
 * have to exist before the first sync, and the listeners are attached after it. The random mode's
 * "Interval" depends on the unit as well, so it is rebuilt on a unit change or when loaded state
 * brings another unit.
 */
#include "animation/phasesources/ZKPhaseSourceTimeline.h"

#include "animation/time/ZKDurationSource.h"
#include "animation/time/ZKTempoInfo.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamTrigger.h"
#include "params/style/ZKStyleManager.h"

#include <algorithm>
#include <cmath>

namespace zk {

// Also compared with getName(): startMode is set to 1 in beats only for an object that still bears
// this name, so a kind that renames itself gets 0 from those places.
const std::string PhaseSourceTimeline::name = "PhaseSourceTimeline";

namespace {

constexpr style::DisplayUnits unitsPlain{ 0 };
constexpr style::DisplayUnits unitsBeats{ 9 };

// Both time units cover the same span, 1 ms to 604800 s (seven days), so a length stays in range
// when it is converted between them. Beats, and any other value of the type, take the last branch:
// 1/128 to 1048576.
ValueRange<double> durationRangeFor(Duration::Type type)
{
    switch (type)
    {
    case Duration::Seconds:
        return ValueRange<double>(0.001, 604800.0);
    case Duration::Milliseconds:
        return ValueRange<double>(1.0, 604800000.0);
    default:
        return ValueRange<double>(1.0 / 128.0, 1048576.0);
    }
}

// The view's display units, on the existing view or on a new one.
void setUnitsView(ParamContainer& container, const std::shared_ptr<ParamBase>& param, bool beats)
{
    // Lets callers pass a parameter that was not created.
    if (!param)
        return;
    const style::DisplayUnits units = beats ? unitsBeats : unitsPlain;
    if (ParamView* view = container.getViewForParam(*param))
        container.setViewForParam(param, view->with<style::display_units>(units), false);
    else
        container.setViewForParam(param, ParamView().with<style::display_units>(units), false);
}

} // namespace

// Beats -------------------------------------------------------------------------------------------

template <typename T>
Beats<T>::Beats(T tempo, uint32_t manualBeats, Mode m)
    : XmlCapable("Beats_d", ""), mode(m), numManualBeats(manualBeats), manualTempo(tempo)
{
}

template <typename T>
XmlNode* Beats<T>::writeStateDerived(XmlPool& pool, bool)
{
    // The force argument is ignored: all six attributes are written even when they hold their
    // defaults.
    XmlNode* element = createElement(pool);
    element->append_attribute(createAttribute(pool, "mode", mode));
    element->append_attribute(createAttribute(pool, "numDetectedBeats", numDetectedBeats));
    element->append_attribute(createAttribute(pool, "numManualBeats", numManualBeats));
    element->append_attribute(createAttribute(pool, "detectedTempo", detectedTempo));
    element->append_attribute(createAttribute(pool, "manualTempo", manualTempo));
    element->append_attribute(createAttribute(pool, "detected", detected));
    return element;
}

template <typename T>
void Beats<T>::readStateDerived(const XmlNode* node)
{
    auto read = [node](const char* attribute, auto& field, auto fallback) {
        // The fallback goes in first, so an object that is read a second time does not keep a
        // value from the earlier state when an attribute is missing.
        field = fallback;
        readAttribute(node->first_attribute(attribute), &field);
    };
    read("mode", mode, Mode(0));
    read("numDetectedBeats", numDetectedBeats, -1);
    read("numManualBeats", numManualBeats, 4u);
    read("detectedTempo", detectedTempo, T(-1));
    read("manualTempo", manualTempo, T(120));
    read("detected", detected, false);
    if (mode > 2)
        mode = 0;
}

// The member definitions are in this .cpp and the header declares this instantiation extern, so a
// Beats of another type needs its own line here to link.
template class Beats<double>;

// Construction ------------------------------------------------------------------------------------

PhaseSourceTimeline::PhaseSourceTimeline(std::shared_ptr<DurationSource> source, double startPhase, bool isStarted)
    : PhaseSource(source ? std::move(source) : std::make_shared<DurationSource>(), startPhase, isStarted),
      defaultBeatsDuration(Duration::defaultBeatsDuration.value),
      defaultMillisecondsDuration(Duration::defaultMillisecondsDuration.value)
{
    // The order matters: syncDurations() writes to parameters that addParams() makes, and it runs
    // before finishConstruction() attaches the listeners, so the first fill does not come back
    // through valueChanged().
    addParams();
    syncDurations();
    attachToChild(*params);
    finishConstruction();
    durationSourceChanged();
    setupName(name);
    // Comes after addParams(), because it takes a snapshot of the container's parameters.
    // startMode is not in the container and so is not watched.
    watchOwnParams();
}

void PhaseSourceTimeline::watchOwnParams()
{
    // The copied shared pointers keep the watched parameters, and with them their animators, alive
    // for as long as the list is in use.
    ownParams = params->getParams();
    ownParamWatchers.clear();
    for (const auto& param : ownParams)
    {
        ownParamWatchers.push_back(std::make_unique<Delegate<AnimationUpdate>>(
            [this](AnimationUpdate update) {
                // Plain value changes are frequent and cannot alter whether a setting is animated,
                // so they do not ask for a recount. The delegate merely raises an atomic flag; the
                // counting is left to the next ownParamsNeedUpdate().
                if (update != AnimationUpdate::ValueChanged)
                    ownParamsRecount.store(true, std::memory_order_release);
            },
            TTM_IMMEDIATE));
        param->getAnimator().updateSignal.attachDelegate(ownParamWatchers.back().get());
    }
    // The new list has not been counted yet, so the cached answer must not be used for it.
    ownParamsRecount.store(true, std::memory_order_release);
}

bool PhaseSourceTimeline::ownParamsNeedUpdate()
{
    // Settings added after construction (by a kind, or by reading state) are counted anew.
    if (params->getNumParams() != ownParams.size())
        watchOwnParams();
    // Taken only when asked for: every audio block passes here, and a request made after the look
    // is met by the next pass as it would be after the exchange.
    if (ownParamsRecount.load(std::memory_order_relaxed) &&
        ownParamsRecount.exchange(false, std::memory_order_acq_rel))
    {
        // The request flag was lowered before this loop. A notification that arrives while the
        // loop runs raises it again and leads to another count, instead of being lost.
        ownParamsAnimated = false;
        for (const auto& param : ownParams)
        {
            const Animator& animator = param->getAnimator();
            // A chain with stages counts whatever its source is; without one, a setting counts
            // when it is animated by something other than a static source. One such setting is
            // enough to have them all updated.
            if (!animator.isAnimationChainEmpty() ||
                (animator.isAnimated() && !animator.hasPhaseSource<PhaseSourceStatic>()))
                ownParamsAnimated = true;
        }
    }
    return ownParamsAnimated;
}

PhaseSourceTimeline::PhaseSourceTimeline(std::shared_ptr<DurationSource> source,
                                         const std::map<std::string, double>& defaults, double startPhase,
                                         bool isStarted)
    : PhaseSourceTimeline(std::move(source), startPhase, isStarted)
{
    // The delegated constructor has finished by now, so the parameters exist and the listeners are
    // attached when the defaults are applied.
    setupDefaults(defaults);
}

PhaseSourceTimeline::~PhaseSourceTimeline()
{
    // The getters hand out shared pointers, so a parameter can outlive the timeline; it must not
    // keep a listener that is gone.
    removeListeners();
}

void PhaseSourceTimeline::addParams()
{
    // Asked for before the "Duration" parameter exists; isScalable() answers true in that case, so
    // the starting value is the scaled one.
    const Duration current = getDuration();
    const bool inBeats = current.type == Duration::Beats;

    // Speed is kept in two parameters: this one for time units and "Multiplier", which carries the
    // alternative name "Speed", for beats. updateSpeedPaths() decides which of them has the
    // "/speed" path.
    speed = std::make_shared<ParamRange>("Speed", 1.0, std::make_unique<SpeedValueConverter>());
    speed->enableAnimation(false);
    params->addParam(speed, true);
    setUnitsView(*params, speed, false);

    multiplier = std::make_shared<ParamRange>("Multiplier", 1.0, std::make_unique<BpmMultiplierConverter>(4, true));
    multiplier->setAltName("Speed");
    multiplier->enableAnimation(false);
    params->addParam(multiplier, true);
    setUnitsView(*params, multiplier, true);

    random.createParams(*params, current);

    playDirection = std::make_shared<ParamChoice<int>>("PlayDirection", Forwards, Forwards);
    playDirection->addChoice("<", Backwards, true, true);
    playDirection->addChoice("||", Paused, true, true);
    playDirection->addChoice(">", Forwards, true, true);
    params->addParam(playDirection, true);

    playMode = std::make_shared<ParamChoice<int>>("PlayMode", Loop, Loop);
    playMode->addChoice("Loop", Loop, true, true);
    playMode->addChoice("Bounce", Bounce, true, true);
    playMode->addChoice("Random", Random, true, true);
    playMode->addChoice("Play Once & Clear", PlayOnceAndClear, true, true);
    params->addParam(playMode, true);

    playModeAway = std::make_shared<ParamChoice<int>>("PlayModeAway", Restart, Restart);
    playModeAway->addChoice("Restart", Restart, true, true);
    playModeAway->addChoice("Continue", Continue, true, true);
    params->addParam(playModeAway, true);

    finished = std::make_shared<Param<int>>("Finished", 0);
    finished->setStorage(STORAGE_NEVER);
    params->addParam(finished, true);

    duration = std::make_shared<ParamDuration>("Duration", current, durationRangeFor(current.type));
    // The value is not stored with the parameter: syncDurationParams() fills it again from the
    // duration source. The unit choice below is treated the same way.
    duration->setStorage(STORAGE_NEVER);
    duration->enableAnimation(false);
    params->addParam(duration->getDurationIsScalable(), true);
    params->addParam(duration, true);
    params->setViewForParam(duration, ParamView(style::getClass(style::DURATION_SPINNER)), false);
    duration->getDurationType()->setStorage(STORAGE_NEVER);
    params->addParam(duration->getDurationType(), true);

    // Not in the container: not saved and not shown.
    startMode = std::make_shared<ParamChoice<int>>("StartMode", inBeats ? 1 : 0, inBeats ? 1 : 0);
    startMode->addChoice("Trigger", 0, true, true);
    startMode->addChoice("Global BPM", 1, true, true);
}

void PhaseSourceTimeline::finishConstruction()
{
    // removeListeners() has to name the same six parameters. The casts give the list a single
    // element type.
    for (ParamBase* param : { static_cast<ParamBase*>(playDirection.get()), static_cast<ParamBase*>(playMode.get()),
                              static_cast<ParamBase*>(duration.get()),
                              static_cast<ParamBase*>(duration->getDisableScaling().get()),
                              static_cast<ParamBase*>(duration->getDurationType().get()),
                              static_cast<ParamBase*>(duration->getDurationIsScalable().get()) })
        param->addListener(*this, false);
    // A paused timeline does not need an update in every pass. valueChanged() repeats this
    // whenever the direction changes.
    setAlwaysDirty(playDirection->getValue() != Paused);
}

void PhaseSourceTimeline::removeListeners()
{
    for (ParamBase* param : { static_cast<ParamBase*>(playDirection.get()), static_cast<ParamBase*>(playMode.get()),
                              static_cast<ParamBase*>(duration.get()),
                              static_cast<ParamBase*>(duration->getDisableScaling().get()),
                              static_cast<ParamBase*>(duration->getDurationType().get()),
                              static_cast<ParamBase*>(duration->getDurationIsScalable().get()) })
        param->removeListener(*this);
}

std::shared_ptr<ParamChoice<int>> PhaseSourceTimeline::getDurationTypeParam() const
{
    return duration->getDurationType();
}

std::shared_ptr<Param<bool>> PhaseSourceTimeline::getDurationIsScalableParam() const
{
    return duration->getDurationIsScalable();
}

// Durations ---------------------------------------------------------------------------------------

bool PhaseSourceTimeline::isScalable() const
{
    // Without the parameter the answer is true, which addParams() relies on while it builds that
    // very parameter.
    return !duration || duration->getDurationIsScalable()->getValue();
}

Duration::Type PhaseSourceTimeline::getUnit() const
{
    auto source = getDurationSource();
    return source ? source->getUnit() : Duration().type;
}

Duration PhaseSourceTimeline::getDuration() const
{
    auto source = getDurationSource();
    return source ? source->getDuration(isScalable()) : Duration();
}

void PhaseSourceTimeline::setDurationRange(Duration::Type type)
{
    // With the timeline as originator, a value change caused by the new range is not taken in
    // valueChanged() for a duration set by the user.
    duration->setMinMaxRange(durationRangeFor(type), true, ValueChangeInfo(static_cast<void*>(this), 0.0));
}

void PhaseSourceTimeline::syncDurationParams(DurationSource& source, double value)
{
    // The unit choice is set to the unit the source already has: nothing to switch.
    const bool wasSyncing = syncingDurations;
    // While this is set, valueChanged() ignores the unit choice. Otherwise resetting the choice
    // below could run switchDurationType(), which clears the user duration. The earlier value is
    // put back at the end, so a nested sync does not end the outer one's protection.
    syncingDurations = true;
    const ValueChangeInfo info(static_cast<void*>(this), 0.0);
    // The default has to be on the same footing as the value: scaled when the parameter shows
    // scaled lengths, unscaled when it does not.
    duration->setDefaultValue(isScalable() ? source.getScaledDefaultDuration().value
                                           : source.getDefaultDuration().value);
    const Duration::Type unit = source.getUnit();
    auto unitChoice = duration->getDurationType();
    unitChoice->setDefaultValue(unit);
    unitChoice->resetToDefault(info);
    // The range is changed before the value is set, so that the value is held to the limits of its
    // own unit and not to those of the previous one.
    setDurationRange(unit);
    const ValueRange<double> range = duration->getStartStopRange();
    // A source length outside the range is shown at the nearest limit; 0 seconds, for example,
    // becomes 0.001.
    duration->setValue(std::clamp(value, range.min, range.max), info);
    syncingDurations = wasSyncing;
}

void PhaseSourceTimeline::syncDurations()
{
    auto source = getDurationSource();
    if (!source)
        return;
    syncDurationParams(*source, getDuration().value);
    const Duration::Type unit = source->getUnit();
    // Only the kept default of the current unit family is refreshed from the source. The other one
    // stays as it was, so that switchDurationType() can bring it back later.
    if (unit == Duration::Seconds || unit == Duration::Milliseconds)
    {
        const double sourceDefault = source->getDefaultDuration().value;
        // Kept in milliseconds for both time units: a default of 2.5 s is stored as 2500.
        defaultMillisecondsDuration = unit == Duration::Seconds ? sourceDefault * 1000.0 : sourceDefault;
        beats.numManualBeats = static_cast<uint32_t>(defaultBeatsDuration);
    }
    else
    {
        // The parameter was clamped to the beat range just before, so the value fits the unsigned
        // type. The cast drops the fraction, 6.5 giving 6, and that whole number also becomes
        // defaultBeatsDuration below.
        beats.numManualBeats = static_cast<uint32_t>(duration->getValue());
    }
    defaultBeatsDuration = beats.numManualBeats;
}

bool PhaseSourceTimeline::switchDurationType(Duration::Type type, const ValueChangeInfo& info)
{
    auto source = getDurationSource();
    // Loading state must not throw away a user duration when the unit is already right. From other
    // sources, choosing the same unit again does run through and returns the length to its
    // default.
    if (!source || (source->getUnit() == type && info.source == ChangeSource::XmlState))
        return false;
    const bool inBeats = type == Duration::Beats;
    // Comes first because updateSpeedPaths() and getDuration() below ask the source for its unit.
    source->setUnit(type);
    setDurationRange(type);
    // Takes up the default last used in the new unit. With 2500 ms kept, a switch to seconds gives
    // 2.5 and one to milliseconds gives 2500.
    const double kept = type == Duration::Seconds        ? defaultMillisecondsDuration / 1000.0
                        : type == Duration::Milliseconds ? defaultMillisecondsDuration
                                                         : defaultBeatsDuration;
    source->setDefaultDuration(Duration(kept, type));
    updateSpeedPaths();
    startMode->setValue(inBeats && getName() == name ? 1 : 0, ValueChangeInfo());
    // beatLoop is not created in this class's constructors, hence the test.
    if (!inBeats && beatLoop)
        beatLoop->setValue(-1.0, ValueChangeInfo());
    if (auto interval = random.getIntervalParam())
        if (auto* converter = dynamic_cast<RangeConverter*>(interval->getValueConverter()))
            converter->setNumSteps(inBeats ? 8 : 0);
    // Only parameters that already have a view get the new display units; none is added here.
    for (const std::shared_ptr<ParamBase>& param :
         { std::static_pointer_cast<ParamBase>(duration), std::static_pointer_cast<ParamBase>(random.getMaxDistanceParam()) })
        if (param && params->hasView(*param))
            setUnitsView(*params, param, inBeats);
    // A user duration is a bare number in the old unit: 2.5 seconds would otherwise be played as
    // 2.5 beats.
    source->clearUserDuration();
    // Beats start out unscaled and time units scaled. The originator keeps valueChanged() from
    // converting a user duration for this change.
    duration->getDurationIsScalable()->setValue(!inBeats, ValueChangeInfo(info.source, static_cast<void*>(this), info.time));
    // Has to follow the line above, since getDuration() applies the scale or not according to that
    // flag.
    duration->setDefaultValue(getDuration().value);
    duration->resetToDefault(ValueChangeInfo(static_cast<void*>(this), -1.0));
    return true;
}

void PhaseSourceTimeline::updateUserDurationFromParam()
{
    auto source = getDurationSource();
    if (!source)
        return;
    // The parameter shows the scaled length while the source keeps the unscaled one. With scale 2
    // and default 5, a shown 12 is stored as user duration 6, and a shown 10 gives 5, which equals
    // the default and clears the user duration. NaN on either side counts as different from the
    // default.
    const double scale = isScalable() ? source->getScale() : 1.0;
    const double d = duration->getValue() / scale;
    const double def = source->getDefaultDuration().value;
    if (d != def || std::isnan(d) || std::isnan(def))
        source->setUserDuration(d);
    else
        source->clearUserDuration();
}

void PhaseSourceTimeline::updateSpeedPaths()
{
    // The path depends on the unit and on the container's path, so this runs both on a unit switch
    // and from pathChanged(). A control bound to "/speed" thus reaches the parameter that fits the
    // unit.
    const bool inBeats = getUnit() == Duration::Beats;
    const std::string path = params->getPath() + "/speed";
    (inBeats ? multiplier : speed)->setPath(path, false);
    (inBeats ? speed : multiplier)->setPath("", false);
}

void PhaseSourceTimeline::pathChanged()
{
    // The base class goes first because the speed paths are built on the container's path.
    PhaseSource::pathChanged();
    updateSpeedPaths();
}

void PhaseSourceTimeline::setDurationSource(std::shared_ptr<DurationSource> source)
{
    // A null source is ignored and the present one stays.
    if (source)
        PhaseSource::setDurationSource(std::move(source));
}

void PhaseSourceTimeline::rangesChanged(ValueChangeInfo info, double rangeWidth, double defaultRangeWidth)
{
    setDurationScale(info, rangeWidth, defaultRangeWidth, *duration, isScalable());
    // In time units a random jump may span the whole duration, so the limit follows it: if the
    // duration grows from 4 s to 8 s, the limit becomes 8. In beats the limit is left at the whole
    // number set by RandomPart.
    if (getUnit() != Duration::Beats)
    {
        const auto& maxDistance = random.getMaxDistanceParam();
        maxDistance->setMaxValue(duration->getValue(), false);
        maxDistance->setDefaultValue(duration->getValue());
    }
}

void PhaseSourceTimeline::enablePlayOnceAndHold()
{
    // Keeps the choice from being added twice. A kind that offers it has to call this before its
    // state is read, since readStateDerived() turns a saved "Play Once & Hold" into "Play Once &
    // Clear" while it is not enabled.
    if (playOnceAndHoldEnabled)
        return;
    playMode->addChoice("Play Once & Hold", PlayOnceAndHold, true, true);
    playOnceAndHoldEnabled = true;
}

void PhaseSourceTimeline::enablePlayModeAwayRelative()
{
    // As with "Play Once & Hold", this has to come before reading state, or a saved "Relative" is
    // reset to the default.
    if (relativeEnabled)
        return;
    playModeAway->addChoice("Relative", Relative, true, true);
    relativeEnabled = true;
}

int PhaseSourceTimeline::getBestNumberOfBeats(double milliseconds)
{
    for (int n = 1; n <= (1 << 30); n *= 2)
    {
        // Doubling n doubles the tempo, and the window from 80 to 160 is a full factor of two
        // wide, so a tempo that starts below it cannot jump over it. 8000 ms gives 7.5, 15, 30, 60
        // and then 120 BPM, so 16 is returned. 300 ms starts at 200 BPM and only rises, which ends
        // in the fallback 4.
        const double bpm = TempoInfo::millisecondsToTempo(milliseconds / n);
        if (bpm >= 80.0 && bpm <= 160.0)
            return n;
        // Leaves before the loop doubles 2^30, which would overflow a 32-bit int.
        if (n == (1 << 30))
            break;
    }
    return 4;
}

void PhaseSourceTimeline::valueChanged(ParamBase& param, ChangeInfo info)
{
    // Direction and mode are handled ahead of the test for saved state below, because the dirty
    // flag and the random restart must also follow values that were loaded.
    if (&param == playDirection.get())
    {
        // A new direction makes a finished timeline playable again, unless the change is marked
        // with mainState as its originator.
        if (info.originator != &mainState)
            finished->setValue(0, ValueChangeInfo());
        setAlwaysDirty(playDirection->getValue() != Paused);
        return;
    }
    if (&param == playMode.get())
    {
        const int mode = playMode->getValue();
        // Switching to a mode that does not play once clears the finished state; the two play-once
        // modes keep it.
        if (info.originator != &mainState.mode && mode != PlayOnceAndClear && mode != PlayOnceAndHold)
            finished->setValue(0, ValueChangeInfo());
        if (mode == Random)
            randomRestartPending = true;
        return;
    }
    // Loaded values are not pushed into the source one by one; readStatePost() lines the
    // parameters up with it once reading is done.
    if (info.source == ChangeSource::XmlState)
        return;
    auto source = getDurationSource();
    if (&param == duration.get())
    {
        if (!source)
            return;
        // A duration the user set is what the source plays.
        if (info.originator != this)
            updateUserDurationFromParam();
        const double scale = isScalable() ? source->getScale() : 1.0;
        // Dividing by the scale can leave a rounding error, so a length within 0.00001 of the
        // default counts as the default. Unlike the transfer above, this also runs for the
        // timeline's own writes.
        if (std::fabs(source->getDefaultDuration().value - duration->getValue() / scale) < 1e-5)
            source->clearUserDuration();
        return;
    }
    if (&param == duration->getDisableScaling().get())
    {
        // Must come before the transfer below, which then uses scale 1: with scale 2 and default 5
        // the shown 10 becomes the user duration, and the playing length stays the same. A change
        // by right click leaves the scalable flag alone.
        if (disableScalingClearsScalable && info.source != ChangeSource::GUIRightMouse)
            duration->getDurationIsScalable()->setValue(false, ValueChangeInfo(info.source, static_cast<void*>(this), info.time));
        updateUserDurationFromParam();
        random.ensureParameterDefaults(*params, getDuration(), false);
        return;
    }
    if (&param == duration->getDurationType().get())
    {
        // syncDurationParams() is setting the choice to the unit the source already has.
        if (syncingDurations)
            return;
        switchDurationType(static_cast<Duration::Type>(duration->getDurationType()->getValue()),
                           ValueChangeInfo(info.source, info.time));
        // Rebuilds "Interval", since beats need another value converter than time units. It
        // follows the switch so that getDuration() already gives the new unit.
        random.ensureParameterDefaults(*params, getDuration(), true);
        randomRestartPending = true;
        return;
    }
    if (&param == duration->getDurationIsScalable().get())
    {
        // The timeline's own writes are followed by their own handling of the user duration, and
        // an animated flag must not rewrite it.
        if (info.originator == this || info.source == ChangeSource::Animation || !source)
            return;
        if (!duration->getDurationIsScalable()->getValue())
        {
            // Stores the scaled length as the user duration, so that the played length does not
            // change when scaling goes off: default 5 at scale 2 becomes 10.
            source->setUserDuration(source->getDuration(true).value);
        }
        else if (auto user = source->getUserDuration())
        {
            // The reverse step: a user duration of 10 at scale 2 gives 5, and if that is the
            // default, no user duration is needed any more.
            const double unscaled = user->value / source->getScale();
            if (unscaled == source->getDefaultDuration().value)
                source->clearUserDuration();
            else
                source->setUserDuration(unscaled);
        }
    }
}

// XML ---------------------------------------------------------------------------------------------

XmlNode* PhaseSourceTimeline::writeStateDerived(XmlPool& pool, bool force)
{
    // The running phase is in mainState; it is handed to the base class first, so that the state
    // written next holds the current position.
    storePhase(mainState.phase);
    XmlNode* element = PhaseSource::writeStateDerived(pool, force);
    if (XmlNode* child = beats.writeState(pool, force))
        element->append_node(child);
    if (force || defaultMillisecondsDuration != Duration::defaultMillisecondsDuration.value)
        element->append_attribute(createAttribute(pool, "defaultMillisecondsDuration", defaultMillisecondsDuration));
    if (force || defaultBeatsDuration != Duration::defaultBeatsDuration.value)
        element->append_attribute(createAttribute(pool, "defaultBeatsDuration", defaultBeatsDuration));
    return element;
}

void PhaseSourceTimeline::readStateDerived(const XmlNode* node)
{
    PhaseSource::readStateDerived(node);
    beats.findAndRead(node);
    // Needs the base class to have read its part, as getPhase() returns the phase from there.
    mainState.phase = getPhase();
    readAttribute(node->first_attribute("defaultMillisecondsDuration"), &defaultMillisecondsDuration);
    readAttribute(node->first_attribute("defaultBeatsDuration"), &defaultBeatsDuration);
    // Saved state may hold a choice this kind does not offer. It is replaced by the nearest one
    // available, with saved state given as the source of the change.
    if (!playOnceAndHoldEnabled && playMode->getValue() == PlayOnceAndHold)
        playMode->setValue(PlayOnceAndClear, ValueChangeInfo(ChangeSource::XmlState, -1.0));
    if (!relativeEnabled && playModeAway->getValue() == Relative)
        playModeAway->resetToDefault(ValueChangeInfo(ChangeSource::XmlState, -1.0));
}

void PhaseSourceTimeline::readStatePost()
{
    durationSourceChanged();
    const bool inBeats = getUnit() == Duration::Beats;
    auto interval = random.getIntervalParam();
    // makeInterval() uses this converter for beats and not for time units, so its presence tells
    // which family "Interval" was built for. A timeline constructed in seconds and loaded in beats
    // has the wrong one, and the mismatch asks for a rebuild.
    const bool hasBeatsConverter =
        interval && dynamic_cast<BpmMultiplierConverter*>(interval->getValueConverter()) != nullptr;
    random.ensureParameterDefaults(*params, getDuration(), inBeats != hasBeatsConverter);
    // startMode is not in the container and so is not saved; it is derived again from the loaded
    // unit.
    startMode->setValue(inBeats && getName() == name ? 1 : 0, ValueChangeInfo());
}

// Random part -------------------------------------------------------------------------------------

std::pair<ValueRange<double>, double> PhaseSourceTimeline::RandomPart::getIntervalValues(const Duration& d)
{
    switch (d.type)
    {
    case Duration::Seconds:
        return { ValueRange<double>(0.0, 5.0), 0.5 };
    case Duration::Milliseconds:
        return { ValueRange<double>(0.0, 5000.0), 500.0 };
    default:
        return { ValueRange<double>(0.125, 8.0), 1.0 };
    }
}

std::pair<ValueRange<double>, double> PhaseSourceTimeline::RandomPart::getMaxDistanceValues(const Duration& d)
{
    // In time units the default is capped at two seconds: a length of 10 s gives range 0..10 and
    // default 2, one of 1.5 s gives 0..1.5 and default 1.5.
    switch (d.type)
    {
    case Duration::Seconds:
        return { ValueRange<double>(0.0, d.value), std::min(d.value, 2.0) };
    case Duration::Milliseconds:
        return { ValueRange<double>(0.0, d.value), std::min(d.value, 2000.0) };
    default:
    {
        // Jumps in beats go by whole steps, so the fraction is dropped: 4.7 beats give range 0..4
        // and default 4.
        const double whole = std::floor(d.value);
        return { ValueRange<double>(0.0, whole), whole };
    }
    }
}

std::shared_ptr<ParamRange> PhaseSourceTimeline::RandomPart::makeInterval(const Duration& d)
{
    // The beat converter brings its own range, so for beats only the default is used from these
    // values.
    const auto values = getIntervalValues(d);
    std::shared_ptr<ParamRange> made =
        d.type == Duration::Beats
            ? std::make_shared<ParamRange>("Interval", values.second, std::make_unique<BpmMultiplierConverter>(3, false))
            : std::make_shared<ParamRange>("Interval", values.second, values.first);
    made->enableAnimation(false);
    return made;
}

void PhaseSourceTimeline::RandomPart::setDisplayUnits(ParamContainer& container,
                                                      const std::shared_ptr<ParamRange>& param, bool beats)
{
    setUnitsView(container, param, beats);
}

void PhaseSourceTimeline::RandomPart::createParams(ParamContainer& container, const Duration& d)
{
    const bool inBeats = d.type == Duration::Beats;
    {
        // The lock covers the interval pointer, which a later rebuild replaces while others may
        // fetch it through getIntervalParam(). maxDistance is made once here and afterwards only
        // adjusted, so it has no lock.
        ScopedLockT<CriticalSection> guard(lock);
        interval = makeInterval(d);
    }
    container.addParam(interval, true);
    setDisplayUnits(container, interval, inBeats);

    const auto values = getMaxDistanceValues(d);
    auto converter = std::make_unique<RangeConverter>(values.first);
    // One step per beat: a maximum of 4 gives 4 steps.
    converter->setNumSteps(inBeats ? static_cast<uint32_t>(values.first.max) : 0);
    maxDistance = std::make_shared<ParamRange>("Max Distance", values.second, std::move(converter));
    maxDistance->setAltName("Distance");
    maxDistance->setStorage(STORAGE_ALWAYS_UNMARKED);
    maxDistance->enableAnimation(false);
    container.addParam(maxDistance, true);
    setDisplayUnits(container, maxDistance, inBeats);
}

void PhaseSourceTimeline::RandomPart::ensureParameterDefaults(ParamContainer& container, const Duration& d,
                                                              bool rebuild)
{
    const bool inBeats = d.type == Duration::Beats;
    const auto intervalValues = getIntervalValues(d);
    std::shared_ptr<ParamRange> current;
    if (!rebuild)
    {
        current = getIntervalParam();
        // In beats the range belongs to the converter and is left alone.
        if (!inBeats)
            current->setMinMaxRange(intervalValues.first, false);
        current->setDefaultValue(intervalValues.second);
    }
    else
    {
        // Held until the new parameter is in the container, so getIntervalParam() waits and then
        // returns the finished one. That is also why this branch reads the member directly and
        // does not go through the getter.
        ScopedLockT<CriticalSection> guard(lock);
        // Remembers the old place so that the order of the container is kept; if the parameter is
        // not found there, the new one goes to the end.
        const int32_t index = interval ? container.findParamIndex(*interval) : -1;
        if (index >= 0)
            container.removeParam(static_cast<size_t>(index), false);
        interval = makeInterval(d);
        container.insertParam(interval, index >= 0 ? static_cast<size_t>(index) : ParamContainer::atEnd, true);
        current = interval;
    }
    // A rebuilt "Interval" is a new parameter and needs its display units set again.
    setDisplayUnits(container, current, inBeats);

    const auto values = getMaxDistanceValues(d);
    if (auto* converter = dynamic_cast<RangeConverter*>(maxDistance->getValueConverter()))
        converter->setNumSteps(inBeats ? static_cast<uint32_t>(values.first.max) : 0);
    // The range goes before the default, which may lie outside the previous limits.
    maxDistance->setMinMaxRange(values.first, false);
    maxDistance->setDefaultValue(values.second);
}

std::shared_ptr<ParamRange> PhaseSourceTimeline::RandomPart::getIntervalParam() const
{
    // Returns a copy of the pointer, so the caller's parameter stays alive even if a rebuild
    // replaces it right after.
    ScopedLockT<CriticalSection> guard(lock);
    return interval;
}

double PhaseSourceTimeline::RandomPart::getNormalizedDuration(const Duration& d) const
{
    auto current = getIntervalParam();
    // An interval of 0.5 s in a duration of 2 s gives 0.25, and one of 5 s is held at 1. Zero
    // divided by zero is NaN, which std::clamp would let through, so it is turned into 0
    // separately.
    const double n = current ? current->getValue() / d.value : 0.0;
    return std::isnan(n) ? 0.0 : std::clamp(n, 0.0, 1.0);
}

} // namespace zk
