#pragma once

#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"
#include "core/ZKAtomicSharedPtr.h"
#include "core/ZKSignal.h"
#include "core/ZKXmlCapable.h"
#include "params/parameters/ZKChangeInfo.h"
#include "params/parameters/ZKDirtyFlaggable.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class DurationSource;

// Turns the passing of time into a phase, normally 0..1, that an animator maps onto a parameter.
// A phase source is a dirty-flag child of its parameter, so a reset reaches the containers above.
//
// The phase and the flags may be read on any thread while the animating thread updates them.
// Scheduling starts and stops takes effect at once here; timed scheduling (the updaters) and the
// "Params" settings container come with the phase-source kinds.
class PhaseSource : public XmlCapable, public DirtyFlaggable
{
public:
    // Makes phase sources of kinds the library does not know by type name.
    class Factory
    {
    public:
        virtual ~Factory() = default;
        virtual std::shared_ptr<PhaseSource> create(const std::string& typeName,
                                                    std::shared_ptr<DurationSource> durationSource,
                                                    double startPhase, bool started) = 0;
    };

    PhaseSource(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started);
    ~PhaseSource() override;

    // Computes the phases for the snapshot's value count (the array holds that many) and returns
    // whether anything changed.
    virtual bool updateAndApply(const TimeInfo& info, double* phases, int* flags) = 0;
    virtual double apply(double) const { return getPhase(); }
    // Flags the source dirty, stores the phase and fires phaseSignal with it.
    virtual void reset(double phase);
    // Told the width of the parameter's current and default start/stop sub-range.
    virtual void rangesChanged(ValueChangeInfo info, double rangeWidth, double defaultRangeWidth) {}
    virtual bool getStartPhase(const TimeInfo& info, double& phase, double endTime) { return false; }
    virtual bool canPredict() const { return false; }
    virtual double getPhaseRemaining() const { return 1.0 - getPhase(); }
    virtual void setDurationSource(std::shared_ptr<DurationSource> source);
    virtual void updateDefaultDurationFromMilliseconds(double milliseconds) {}
    virtual void durationSourceChanged() {}
    virtual void onStart(const TimeInfo& info, double startPhase, double endTime) {}
    virtual void onStop() {}
    virtual void runningStateChanged(bool running) {}
    virtual bool doesAlwaysRun() const { return false; }

    void start(const TimeInfo& info, double startPhase, double endTime);
    void stop();
    void scheduleStart(double startPhase, const TimeUnit& at, const TimeUnit& end);
    void scheduleStop(const TimeUnit& at);
    bool isStartScheduledOrStarted() const { return startScheduled.load(std::memory_order_acquire) || isStarted(); }

    // Advances the phase while running (or when the kind always runs); returns whether it moved.
    bool update(const TimeInfo& info);
    bool updateAndApplySingle(const TimeInfo& info, double& phase);

    double getPhase() const { return phase.load(std::memory_order_acquire); }
    uint64_t getLoopcount() const { return loopCount; }
    bool isStarted() const { return started.load(std::memory_order_acquire); }
    bool shouldUpdate() const { return forceUpdateFlag || isStarted(); }
    void setForceUpdate(bool force) { forceUpdateFlag = force; }
    bool getForceUpdate() const { return forceUpdateFlag; }

    void resetIfDifferent(double newPhase);
    // When the flag differs from the stored one, stores it and tells the kind.
    void setRunning(bool running);
    bool isRunning() const { return running.load(std::memory_order_acquire); }

    std::shared_ptr<DurationSource> getDurationSource() const { return durationSource.load(); }

    // The XML node name and the object name of a kind.
    void setupName(const std::string& typeName);

    // A phase in [0, 1] stays and gives 0; otherwise the whole part is taken off and returned.
    static int wrap(double& phase);

    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    static void installFactory(std::unique_ptr<Factory> factory);
    static std::shared_ptr<PhaseSource> createFromFactories(const std::string& typeName,
                                                            std::shared_ptr<DurationSource> durationSource,
                                                            double startPhase, bool started);

    // Fired with the new phase whenever reset sets it, on the resetting thread.
    Signal<double> phaseSignal{ TTM_IMMEDIATE };

protected:
    void storePhase(double p) { phase.store(p, std::memory_order_release); }

    uint64_t loopCount = 0;

private:
    std::atomic<double> phase;
    std::atomic<bool> started;
    std::atomic<bool> startScheduled{ false };
    bool forceUpdateFlag = true;
    std::atomic<bool> running{ true };
    atomic_shared_ptr<DurationSource> durationSource;
};

// The phase source of a parameter that is not animated: its phase changes only through reset.
class PhaseSourceStatic : public PhaseSource
{
public:
    static const std::string name;

    PhaseSourceStatic(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started);

    bool updateAndApply(const TimeInfo& info, double* phases, int* flags) override;
};

} // namespace zk
