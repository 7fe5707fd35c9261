/*
 * Holds the state that all kinds of phase source share and passes control between them and their
 * updater. Scheduled events go to the updater, which calls start and stop when they fire; update
 * and apply go through it too, and the kind supplies the phases in updateAndApply. Phase, started
 * and running are atomics written with release and read with acquire, so other threads can read
 * them during an update. Kinds known only by type name come from a process-wide list of factories.
 */
#include "animation/phasesources/ZKPhaseSource.h"

#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "animation/time/ZKDurationSource.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zk {

namespace {

std::vector<std::unique_ptr<PhaseSource::Factory>>& factories()
{
    // Built on first use, so a factory can be installed from another file's static initialiser
    // without depending on initialisation order.
    static std::vector<std::unique_ptr<PhaseSource::Factory>> list;
    return list;
}

} // namespace

const std::string PhaseSourceStatic::name = "PhaseSourceStatic";

// Members are built in declaration order, so the updater receives this object before
// durationSource and the derived kind exist. Its constructor may keep the reference but must not
// call back through it.
PhaseSource::PhaseSource(std::shared_ptr<DurationSource> source, double startPhase, bool isStarted)
    : XmlCapable("PhaseSource", ""), params(std::make_unique<ParamContainer>("Params", true)), phase(startPhase),
      started(isStarted), updater(std::make_unique<ControlPhaseUpdater>(*this)), durationSource(std::move(source))
{
    altNameIsState = true;
}

// Defaulted here because the header only forward-declares ParamContainer and PhaseUpdater, and
// unique_ptr needs the complete types to delete them.
PhaseSource::~PhaseSource() = default;

void PhaseSource::pathChanged()
{
    params->setPath(getPath(), false);
}

void PhaseSource::reset(double newPhase)
{
    flagDirty();
    // Stored before the signal fires, so a listener that calls getPhase already reads the new
    // phase.
    storePhase(newPhase);
    phaseSignal(newPhase);
}

void PhaseSource::setDurationSource(std::shared_ptr<DurationSource> source)
{
    // The swap comes first because durationSourceChanged reads the source back through
    // getDurationSource.
    durationSource.store(std::move(source));
    durationSourceChanged();
}

void PhaseSource::start(const TimeInfo& info, double startPhase, double endTime)
{
    // The kind is prepared before the flag is released, so a thread that sees isStarted also sees
    // what onStart wrote. Inside onStart the flag still has its earlier value.
    onStart(info, startPhase, endTime);
    started.exchange(true, std::memory_order_acq_rel);
}

void PhaseSource::stop()
{
    // The flag is cleared afterwards, so onStop still sees the state from before the stop.
    onStop();
    started.exchange(false, std::memory_order_acq_rel);
}

void PhaseSource::scheduleStart(double startPhase, const TimeUnit& at, const TimeUnit& end)
{
    updater->scheduleStart(startPhase, at, end);
}

void PhaseSource::scheduleStop(const TimeUnit& at)
{
    updater->scheduleStop(at);
}

bool PhaseSource::isWaitingForStartOrRestart() const
{
    return updater->isWaitingForStartOrRestart();
}

bool PhaseSource::isStartScheduledOrStarted() const
{
    // A source made started counts as playing although nothing scheduled it.
    return updater->isStartScheduled() || isStarted();
}

bool PhaseSource::update(const TimeInfo& info)
{
    if (isRunning() || doesAlwaysRun())
        return updater->update(info);
    updater->apply(info);
    return false;
}

void PhaseSource::apply(const TimeInfo& info)
{
    updater->apply(info);
}

bool PhaseSource::updateAndApplySingle(const TimeInfo& info, double& single)
{
    // One slot: the snapshot is narrowed to one value so that no kind writes past it.
    TimeInfo one(info);
    one.valueCount = 1;
    int flags = 0;
    return updateAndApply(one, &single, &flags);
}

void PhaseSource::resetIfDifferent(double newPhase)
{
    const double current = getPhase();
    if (newPhase != current || std::isnan(newPhase) || std::isnan(current))
        reset(newPhase);
}

void PhaseSource::setRunning(bool run)
{
    // The exchange returns the old flag, so when two threads set the same new state only one of
    // them calls runningStateChanged.
    if (running.exchange(run, std::memory_order_acq_rel) != run)
        runningStateChanged(run);
}

void PhaseSource::resetToDefault(const ValueChangeInfo& info)
{
    params->forEachParam([&info](ParamBase& param) { param.resetToDefault(info); });
}

void PhaseSource::setupDefaults(const std::map<std::string, double>& defaults)
{
    params->forEachParam([&defaults](ParamBase& param) {
        auto it = defaults.find(param.getName());
        if (it == defaults.end())
            return;
        // The type of the parameter decides the conversion: 2.5 goes unchanged into a double,
        // while an int gets 3, as lround rounds halves away from zero. Parameters of other types
        // are skipped.
        if (auto* d = dynamic_cast<Parameter<double>*>(&param))
            d->setValue(it->second, ValueChangeInfo());
        else if (auto* i = dynamic_cast<Parameter<int>*>(&param))
            i->setValue(static_cast<int>(std::lround(it->second)), ValueChangeInfo());
    });
}

void PhaseSource::setDurationScale(ValueChangeInfo info, double a, double b, ParamRange& durationParam, bool scaled)
{
    auto source = getDurationSource();
    if (!source)
        return;
    // 0 / 0 is NaN and gives 0, a negative ratio (minus infinity included) gives 0, and 5 / 0 is
    // infinite and gives 1. The negative test has to come before the infinity test for this to
    // hold.
    double scale = a / b;
    if (std::isnan(scale) || scale < 0.0)
        scale = 0.0;
    else if (std::isinf(scale))
        scale = 1.0;
    source->setScale(scale);
    durationParam.setDefaultValue(source->getUnit() == Duration::Beats ? source->getDefaultDuration().value
                                                                        : source->getScaledDefaultDuration().value);
    // A system change still moves the scale and the default, but not the current value.
    if (info.source == ChangeSource::System)
        return;
    const ValueRange<double> range = durationParam.getStartStopRange();
    const double value = std::clamp(source->getDuration(scaled).value, range.min, range.max);
    // Names this object as originator, so a listening kind can tell its own write from a user's
    // edit.
    durationParam.setValue(value, ValueChangeInfo(static_cast<void*>(this), -1.0));
}

void PhaseSource::setupName(const std::string& typeName)
{
    nodeName = typeName;
    setName(typeName, true);
}

int PhaseSource::wrapOutside(double& p)
{
    // Rounds down, so negative phases wrap upwards: 1.25 becomes 0.25 and returns 1, while -0.25
    // becomes 0.75 and returns -1. A NaN phase stays NaN here and is caught by the next test.
    const double whole = std::floor(p);
    // No loop count describes these (saved state can carry them): the phase restarts.
    if (!std::isfinite(whole) || whole < static_cast<double>(INT_MIN) || whole > static_cast<double>(INT_MAX))
    {
        p = 0.0;
        return 0;
    }
    p -= whole;
    return static_cast<int>(whole);
}

void PhaseSource::ensureAudioUpdater(unsigned count)
{
    if (auto* audio = dynamic_cast<AudioPhaseUpdater*>(updater.get()))
    {
        audio->prepareToPlay(count);
        return;
    }
    auto made = std::make_unique<AudioPhaseUpdater>(*this);
    // The buffer is prepared before the new updater replaces the old one, so the installed updater
    // is never without it.
    made->prepareToPlay(count);
    updater = std::move(made);
}

std::shared_ptr<PhaseBuffer> PhaseSource::getPhaseBuffer() const
{
    if (auto* audio = dynamic_cast<const AudioPhaseUpdater*>(updater.get()))
        return audio->getBuffer();
    return {};
}

const PhaseBuffer* PhaseSource::getAudioBuffer() const
{
    return updater->getAudioBuffer();
}

optional<unsigned> PhaseSource::getPhaseBufferSize() const
{
    if (auto buffer = getPhaseBuffer())
        return buffer->getNumValues();
    return {};
}

XmlNode* PhaseSource::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    element->append_attribute(createAttribute(pool, "phase", getPhase()));
    // When the container returns no node, the element carries the phase alone.
    if (XmlNode* child = params->writeState(pool, force))
        element->append_node(child);
    return element;
}

void PhaseSource::readStateDerived(const XmlNode* node)
{
    double value = 0.0;
    // Stored directly and not through reset, so loading neither fires phaseSignal nor flags the
    // source dirty here.
    if (readAttribute(node->first_attribute("phase"), &value))
        storePhase(value);
    params->findAndRead(node);
}

void PhaseSource::installFactory(std::unique_ptr<Factory> factory)
{
    if (factory)
        factories().push_back(std::move(factory));
}

std::shared_ptr<PhaseSource> PhaseSource::createFromFactories(const std::string& typeName,
                                                              std::shared_ptr<DurationSource> source,
                                                              double startPhase, bool isStarted)
{
    // Factories are asked in the order they were installed, and the first that returns an object
    // wins. The source is passed as a copy and not moved, since a later factory may still need it.
    for (auto& factory : factories())
        if (auto made = factory->create(typeName, source, startPhase, isStarted))
            return made;
    return {};
}

PhaseSourceStatic::PhaseSourceStatic(std::shared_ptr<DurationSource> source, double startPhase, bool isStarted)
    : PhaseSource(std::move(source), startPhase, isStarted)
{
    setupName(name);
}

bool PhaseSourceStatic::updateAndApply(const TimeInfo& info, double* phases, int*)
{
    const double current = getPhase();
    // The same held phase fills every slot, and the flag array stays as the caller set it.
    for (int32_t i = 0; i < info.valueCount; ++i)
        phases[i] = current;
    return false;
}

int DirectionSource::getDirectionEventFlags(const SpeedInfo& speed) const
{
    if (!globalDirectionEnabled || !speed.isDirectionSet())
        return 0;
    switch (speed.getDirection())
    {
    case 0:
        return PhaseFlag_Backwards;
    case 1:
        return PhaseFlag_Pause;
    case 2:
        return PhaseFlag_Forwards;
    default:
        return 0;
    }
}

} // namespace zk
