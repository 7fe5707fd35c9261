#pragma once

#include "animation/time/ZKSpeedInfo.h"
#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"
#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/ZKOptional.h"
#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKChangeInfo.h"
#include "params/parameters/ZKDirtyFlaggable.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class DurationSource;
class ParamContainer;
class ParamRange;
class PhaseBuffer;
class PhaseUpdater;

// Bits of the flag word that comes with every computed phase.
enum PhaseFlag : int32_t
{
    PhaseFlag_Start = 0x1,
    PhaseFlag_Stop = 0x2,
    PhaseFlag_Jump = 0x4,
    PhaseFlag_Forwards = 0x8,
    PhaseFlag_Backwards = 0x10,
    PhaseFlag_Pause = 0x20,
    PhaseFlag_FinishedClear = 0x80,
    PhaseFlag_FinishedHold = 0x100,
    // Not advancing, or not running, at this value.
    PhaseFlag_NotAdvancing = 0x200,
    PhaseFlag_LoopForwards = 0x800,
    PhaseFlag_LoopBackwards = 0x1000,
    // Not running: the phase was applied or held, not computed.
    PhaseFlag_NotRunning = 0x2000,
    PhaseFlag_BeatJump = 0x8000,
};

// Turns the passing of time into a phase, normally 0..1, that an animator maps onto a parameter.
// Each kind keeps its settings in the "Params" container; the updater (control rate, or audio
// rate after ensureAudioUpdater) fires scheduled starts and stops and asks the kind for phases.
//
// The phase, the started flag and the duration source may be read on any thread while the
// animating thread updates; starts and stops may be scheduled from any thread.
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

    // XmlCapable: "phase" and the "Params" element.
    void pathChanged() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // A "phase" that does not read leaves the phase as it was.
    void readStateDerived(const XmlNode* node) override;

    // Computes the phases for the snapshot's value count (the arrays hold that many) and returns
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

    // Called by the updaters when an event fires.
    void start(const TimeInfo& info, double startPhase, double endTime);
    void stop();
    // Forwarded to the updater. A stop at now takes effect in the call.
    void scheduleStart(double startPhase, const TimeUnit& at, const TimeUnit& end);
    void scheduleStop(const TimeUnit& at);
    bool isWaitingForStartOrRestart() const;
    bool isStartScheduledOrStarted() const;

    // While running (or when the kind always runs) the updater's update; otherwise the updater
    // applies the last phase and the result is false.
    bool update(const TimeInfo& info);
    void apply(const TimeInfo& info);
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

    ParamContainer& getParams() { return *params; }
    const ParamContainer& getParams() const { return *params; }
    // Every parameter of "Params" to its default.
    void resetToDefault(const ValueChangeInfo& info);
    // Parameters of "Params" named in the map: doubles take the value, ints the nearest integer.
    void setupDefaults(const std::map<std::string, double>& defaults);

    // Scales the duration source by a / b (0 for NaN or negative, 1 for infinite) and brings the
    // duration parameter's default, and unless the change came from the system its value, along.
    void setDurationScale(ValueChangeInfo info, double a, double b, ParamRange& durationParam, bool scaled);

    // The XML node name and the object name of a kind.
    void setupName(const std::string& typeName);

    // A phase in [0, 1] stays and gives 0; otherwise the whole part is taken off and returned.
    // A phase that is not finite or whose whole part lies beyond the int range becomes 0 and
    // gives 0.
    static int wrap(double& phase)
    {
        // Inline: audio-rate updates wrap every sample, and nearly every phase is already inside.
        if (phase >= 0.0 && phase <= 1.0)
            return 0;
        return wrapOutside(phase);
    }

    // Switches to (or re-prepares) an audio-rate updater with a buffer of count values; a control
    // updater is replaced, dropping its pending event.
    void ensureAudioUpdater(unsigned count);
    std::shared_ptr<PhaseBuffer> getPhaseBuffer() const;
    // The same buffer without sharing it, for the thread that updates: it lives until the next
    // ensureAudioUpdater, which runs while nothing updates. Null at control rate.
    const PhaseBuffer* getAudioBuffer() const;
    optional<unsigned> getPhaseBufferSize() const;
    PhaseUpdater& getUpdater() { return *updater; }

    static void installFactory(std::unique_ptr<Factory> factory);
    static std::shared_ptr<PhaseSource> createFromFactories(const std::string& typeName,
                                                            std::shared_ptr<DurationSource> durationSource,
                                                            double startPhase, bool started);

    // Fired with the new phase whenever reset sets it, on the resetting thread.
    Signal<double> phaseSignal{ TTM_IMMEDIATE };

protected:
    void storePhase(double p) { phase.store(p, std::memory_order_release); }
    // Swaps the duration source without telling the kind.
    void storeDurationSource(std::shared_ptr<DurationSource> source) { durationSource.store(std::move(source)); }

    std::unique_ptr<ParamContainer> params;
    uint64_t loopCount = 0;

private:
    static int wrapOutside(double& phase);

    std::atomic<double> phase;
    std::atomic<bool> started;
    bool forceUpdateFlag = true;
    std::atomic<bool> running{ true };
    std::unique_ptr<PhaseUpdater> updater;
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

// Mixed into timeline phase sources: whether they follow the snapshot's global speed and its
// direction events.
class DirectionSource
{
public:
    virtual ~DirectionSource() = default;
    virtual bool getGlobalSpeedEnabled() const { return globalSpeedEnabled; }

    void setGlobalSpeedEnabled(bool enabled) { globalSpeedEnabled = enabled; }
    void setGlobalDirectionEnabled(bool enabled) { globalDirectionEnabled = enabled; }
    bool getGlobalDirectionEnabled() const { return globalDirectionEnabled; }

    // 16, 32 or 8 for a set direction 0, 1 or 2 while global direction is enabled; else 0.
    int getDirectionEventFlags(const SpeedInfo& speed) const;

private:
    bool globalSpeedEnabled = false;
    bool globalDirectionEnabled = false;
};

} // namespace zk
