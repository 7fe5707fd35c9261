#include "animation/phasesources/ZKPhaseSource.h"

#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "core/ZKXmlUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zk {

namespace {

std::vector<std::unique_ptr<PhaseSource::Factory>>& factories()
{
    static std::vector<std::unique_ptr<PhaseSource::Factory>> list;
    return list;
}

} // namespace

const std::string PhaseSourceStatic::name = "PhaseSourceStatic";
const std::string PhaseSourceLink::name = "PhaseSourceLink";

PhaseSource::PhaseSource(std::shared_ptr<DurationSource> source, double startPhase, bool isStarted)
    : XmlCapable("PhaseSource", ""), phase(startPhase), started(isStarted), durationSource(std::move(source))
{
    altNameIsState = true;
}

PhaseSource::~PhaseSource() = default;

void PhaseSource::reset(double newPhase)
{
    flagDirty();
    storePhase(newPhase);
    phaseSignal(newPhase);
}

void PhaseSource::setDurationSource(std::shared_ptr<DurationSource> source)
{
    durationSource.store(std::move(source));
    durationSourceChanged();
}

void PhaseSource::start(const TimeInfo& info, double startPhase, double endTime)
{
    onStart(info, startPhase, endTime);
    started.exchange(true, std::memory_order_acq_rel);
}

void PhaseSource::stop()
{
    onStop();
    started.exchange(false, std::memory_order_acq_rel);
}

void PhaseSource::scheduleStart(double startPhase, const TimeUnit&, const TimeUnit& end)
{
    startScheduled.exchange(true, std::memory_order_acq_rel);
    start(TimeInfo(), startPhase, static_cast<double>(end));
    startScheduled.exchange(false, std::memory_order_acq_rel);
}

void PhaseSource::scheduleStop(const TimeUnit&)
{
    startScheduled.exchange(false, std::memory_order_acq_rel);
    stop();
}

bool PhaseSource::update(const TimeInfo& info)
{
    if (!isRunning() && !doesAlwaysRun())
        return false;
    double current = getPhase();
    return updateAndApplySingle(info, current);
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
    if (running.exchange(run, std::memory_order_acq_rel) != run)
        runningStateChanged(run);
}

void PhaseSource::setupName(const std::string& typeName)
{
    nodeName = typeName;
    setName(typeName, true);
}

int PhaseSource::wrap(double& p)
{
    if (p >= 0.0 && p <= 1.0)
        return 0;
    if (!std::isfinite(p))
    {
        // No loop count describes it; the phase restarts.
        p = 0.0;
        return 0;
    }
    const double whole = std::floor(p);
    p -= whole;
    return static_cast<int>(std::clamp(whole, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

XmlNode* PhaseSource::writeStateDerived(XmlPool& pool, bool)
{
    XmlNode* element = createElement(pool);
    element->append_attribute(createAttribute(pool, "phase", getPhase()));
    return element;
}

void PhaseSource::readStateDerived(const XmlNode* node)
{
    double value = 0.0;
    if (readAttribute(node->first_attribute("phase"), &value))
        storePhase(value);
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
    for (int32_t i = 0; i < info.valueCount; ++i)
        phases[i] = current;
    return false;
}

} // namespace zk
