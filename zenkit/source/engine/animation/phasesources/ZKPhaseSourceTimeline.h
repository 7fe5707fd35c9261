#pragma once

#include "animation/phasesources/ZKPhaseSource.h"
#include "animation/time/ZKDuration.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKSpinLock.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKValueRange.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

template <typename T>
class Param;
template <typename T>
class ParamChoice;
class ParamDuration;
class ParamRange;
class ParamTrigger;

// Draws for the random play mode: every call seeds a fresh Mersenne Twister from the monotonic
// clock.
class RandomGenerator
{
public:
    // a + (b - a) x a 64-bit fraction in [0, 1).
    static double getDouble(double a, double b);
    // Uniform over [a, b].
    static int getInt(int a, int b);
};

// What a timeline advances by in one update.
struct PhaseDelta
{
    double delta = 0.0;
    // Where a jump lands (-1: no jump).
    double startPhase = -1.0;
    int flags = 0;
};

// Where a timeline takes its per-update delta and its beat-loop window from.
class DeltaSource
{
public:
    virtual ~DeltaSource() = default;
    virtual PhaseDelta getDelta(const TimeInfo& info) const = 0;
    // Whether a beat loop is active; the plain timeline never loops.
    virtual bool updateBeatloop(double phase, double& loopStart, double& loopEnd) { return false; }
};

// Tempo and beat count of a clip, detected from audio or set by hand. Saved as "Beats_d".
template <typename T>
class Beats : public XmlCapable
{
public:
    using Mode = uint32_t;

    Beats(T manualTempo, uint32_t manualBeats, Mode mode);

    // "mode", "numDetectedBeats", "numManualBeats", "detectedTempo", "manualTempo", "detected".
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // A missing attribute gives its default (0, -1, 4, -1, 120, false); a mode above 2 gives 0.
    void readStateDerived(const XmlNode* node) override;

    Mode mode;
    int32_t numDetectedBeats = -1;
    uint32_t numManualBeats;
    T detectedTempo = -1;
    T manualTempo;
    bool detected = false;
};

// The beat marks of a piece of audio, as far as timelines read them.
template <typename T>
struct AudioBeatmarks
{
    int32_t numBeats = 0;
    T tempo = 0;
};

// Plays a duration in seconds, milliseconds or beats: the phase runs 0..1 forwards, backwards or
// paused, looping, bouncing, jumping at random or playing once, at control or audio rate.
//
// updateAndApply holds "PhaseSourceTimeline::updateLock" for its whole run and onStop takes it,
// so a stop returns only after a running update. Parameter reactions run on the changing thread
// without that lock; the phase and loop count are written only under it.
class PhaseSourceTimeline : public PhaseSource, public DeltaSource, public DirectionSource, public ParamListener
{
public:
    static const std::string name;

    enum Direction : int32_t
    {
        Backwards = 0,
        Paused = 1,
        Forwards = 2,
    };
    enum PlayMode : int32_t
    {
        Loop = 0,
        Bounce = 1,
        Random = 2,
        PlayOnceAndClear = 3,
        PlayOnceAndHold = 4,
    };
    enum PlayModeAway : int32_t
    {
        Restart = 0,
        Continue = 1,
        Relative = 2,
    };

    // What carries the timeline from value to value.
    struct State
    {
        int32_t direction = Forwards;
        int32_t mode = Loop;
        double phase = 0.0;
        // Advanced like the phase but only ever wrapped.
        double freeRunningPhase = 0.0;
        double randomIntervalPosition = 0.0;
        uint64_t loopCount = 0;
        // 0, 128 after "Play Once & Clear", 256 after "Play Once & Hold".
        int32_t finished = 0;
    };

    // The random mode's "Interval" and "Max Distance".
    class RandomPart
    {
    public:
        void createParams(ParamContainer& container, const Duration& duration);
        // Range and default for a duration.
        static std::pair<ValueRange<double>, double> getIntervalValues(const Duration& duration);
        static std::pair<ValueRange<double>, double> getMaxDistanceValues(const Duration& duration);
        // With rebuild "Interval" is made anew with the unit's converter at its old place.
        void ensureParameterDefaults(ParamContainer& container, const Duration& duration, bool rebuild);
        std::shared_ptr<ParamRange> getIntervalParam() const;
        const std::shared_ptr<ParamRange>& getMaxDistanceParam() const { return maxDistance; }
        // Interval / duration, clamped to 0..1.
        double getNormalizedDuration(const Duration& duration) const;
        // A new phase at most "Max Distance" away (on whole steps for beats).
        double getPhase(double phase, const Duration& duration) const;
        double getBeatQuantisedPhase(double phase, double beats) const;

    private:
        static std::shared_ptr<ParamRange> makeInterval(const Duration& duration);
        static void setDisplayUnits(ParamContainer& container, const std::shared_ptr<ParamRange>& param, bool beats);

        std::shared_ptr<ParamRange> interval;
        mutable CriticalSection lock;
        std::shared_ptr<ParamRange> maxDistance;
    };

    // A missing duration source is replaced by a default one.
    PhaseSourceTimeline(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started);
    PhaseSourceTimeline(std::shared_ptr<DurationSource> durationSource, const std::map<std::string, double>& defaults,
                        double startPhase, bool started);
    ~PhaseSourceTimeline() override;

    // PhaseSource.
    void pathChanged() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;
    void readStatePost() override;
    bool updateAndApply(const TimeInfo& info, double* phases, int* flags) override;
    void reset(double phase) override;
    void rangesChanged(ValueChangeInfo info, double rangeWidth, double defaultRangeWidth) override;
    bool getStartPhase(const TimeInfo& info, double& phase, double endTime) override;
    bool canPredict() const override { return true; }
    double getPhaseRemaining() const override;
    void setDurationSource(std::shared_ptr<DurationSource> source) override;
    void durationSourceChanged() override { syncDurations(); }
    void onStart(const TimeInfo& info, double startPhase, double endTime) override;
    void onStop() override;
    bool doesAlwaysRun() const override { return true; }

    virtual Duration getDuration() const;
    // ParamListener.
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    virtual double deltaTimeToDeltaPhase(const TimeInfo& info, Duration dt) const;
    virtual double getSpeed(const TimeInfo& info, double reference) const;
    PhaseDelta getDelta(const TimeInfo& info) const override;

    // The updateAndApply result: the OR of every flag set (0x200 when it did not advance).
    int updateAndApplyFlags(const TimeInfo& info, double* phases, int* flags);
    PhaseDelta getDeltaForBeats(const TimeInfo& info, double beats) const;

    // Sets the unit, its range and kept default; false without a duration source or when the unit
    // is already the type and the change comes from reading saved state.
    bool switchDurationType(Duration::Type type, const ValueChangeInfo& info);
    void updateUserDurationFromParam();
    void enablePlayOnceAndHold();
    void enablePlayModeAwayRelative();
    // The first of 1, 2, 4, ... 2^30 beats that make the length 80..160 BPM; 4 when none does.
    static int getBestNumberOfBeats(double milliseconds);

    Beats<double>& getBeats() { return beats; }
    bool isFinished() const;
    double getPhaseRemainingInLoop() const;
    double getMillisecondsRemaining(const TimeInfo& info) const;
    double getMillisecondsRemainingInLoop(const TimeInfo& info) const;
    uint64_t getLoopCount() const { return mainState.loopCount; }
    void resetLoopCount() { mainState.loopCount = 0; }
    bool isBeatlooping() const { return beatLooping; }
    double getBeatloopStart() const { return beatLoopWindow.min; }
    double getBeatloopEnd() const { return beatLoopWindow.max; }
    void copyBeatLoop(const PhaseSourceTimeline& other);
    // Brings a phase into the beat-loop window (reflecting in Bounce mode).
    void adjustPhase(double& phase) const;
    // The phase from the beat position when the timeline follows the global beat.
    void applyHardSyncIfNeeded(const TempoInfo& tempo, const Duration& duration);

    const State& getMainState() const { return mainState; }
    RandomPart& getRandom() { return random; }

    const std::shared_ptr<ParamChoice<int>>& getPlayDirectionParam() const { return playDirection; }
    const std::shared_ptr<ParamChoice<int>>& getPlayModeParam() const { return playMode; }
    const std::shared_ptr<ParamChoice<int>>& getPlayModeAwayParam() const { return playModeAway; }
    const std::shared_ptr<Param<int>>& getFinishedParam() const { return finished; }
    const std::shared_ptr<ParamDuration>& getDurationParam() const { return duration; }
    const std::shared_ptr<ParamRange>& getSpeedParam() const { return speed; }
    const std::shared_ptr<ParamRange>& getMultiplierParam() const { return multiplier; }
    const std::shared_ptr<ParamChoice<int>>& getStartModeParam() const { return startMode; }
    std::shared_ptr<ParamChoice<int>> getDurationTypeParam() const;
    std::shared_ptr<Param<bool>> getDurationIsScalableParam() const;

protected:
    // The defaults kept per unit and the parameters brought in line with the duration source.
    virtual void syncDurations();
    // The duration parameter's default, unit choice, range and value from the source.
    void syncDurationParams(DurationSource& source, double value);
    // "/speed" on the speed parameter of the current unit, an empty path on the other.
    void updateSpeedPaths();
    void setDurationRange(Duration::Type type);
    bool isScalable() const;
    Duration::Type getUnit() const;
    // Listens to the parameters and sets always-dirty; the kinds' constructors end with it.
    void finishConstruction();

    std::shared_ptr<ParamChoice<int>> playDirection;
    std::shared_ptr<ParamChoice<int>> playMode;
    std::shared_ptr<ParamChoice<int>> playModeAway;
    std::shared_ptr<ParamChoice<double>> beatLoop;
    std::shared_ptr<Param<bool>> catchup;
    std::shared_ptr<Param<int>> finished;
    std::shared_ptr<ParamDuration> duration;
    std::shared_ptr<ParamRange> speed;
    std::shared_ptr<ParamRange> multiplier;
    std::shared_ptr<ParamChoice<int>> startMode;
    RandomPart random;
    State mainState;
    State splitState;
    double pendingRandomPhase = -1.0;
    ValueRange<double> beatLoopWindow{ 0.0, 1.0 };
    bool beatLooping = false;
    bool jump = false;
    double defaultBeatsDuration;
    double defaultMillisecondsDuration;
    bool disableScalingClearsScalable = true;
    Beats<double> beats{ 120.0, 4, 0 };
    bool randomRestartPending = false;
    bool playOnceAndHoldEnabled = false;
    bool relativeEnabled = false;
    bool syncingDurations = false;
    SpinLock updateLock{ false, "PhaseSourceTimeline::updateLock" };
    // The settings as counted, and a recount asked for by their animators' notifications of a new
    // phase source or chain.
    std::vector<std::shared_ptr<ParamBase>> ownParams;
    std::vector<std::unique_ptr<Delegate<AnimationUpdate>>> ownParamWatchers;
    std::atomic<bool> ownParamsRecount{ true };
    bool ownParamsAnimated = true;

private:
    void addParams();
    void removeListeners();
    // Whether a pass has to update the timeline's own settings: while one of them is animated (a
    // chain with stages or a phase source other than a static one). Otherwise a pass over them
    // changes nothing: a static source only maps its phase back to the value it came from, and
    // touching a dozen settings per timeline per frame was most of a frame's animation time.
    bool ownParamsNeedUpdate();
    void watchOwnParams();
    // One value's deltas, split by the snapshot's split index.
    struct UpdateDeltas;
    int handleDirectionEventFlags(int flags);
    void resetRandomStart(long double beatPosition, double phase);
    int updateBeatloopInternal();
    // One value's full step where the block's run of single steps does not reach: out of line, so
    // that a block whose run covers it (nearly every audio block) keeps its code together.
    [[gnu::noinline]] int stepValue(double d, double r, State& state, const Duration& dur);
    // Run per audio sample: inlined into the update (defined only where it runs).
    [[gnu::always_inline]] inline int updateInternal(double d, double r, State& state, const Duration& dur);
    [[gnu::always_inline]] inline int handlePlayForwards(double d, double r, State& state, const Duration& dur);
    [[gnu::always_inline]] inline int handlePlayBackwards(double d, double r, State& state, const Duration& dur);
    int handleRandom(double r, State& state, const Duration& dur);
    static int finishPlayOnce(State& state, double edge);
    // The offset of a start that lands t milliseconds in, in 0..1 of the duration.
    double startOffset(const TimeInfo& info, double t, const Duration& dur) const;
    double windowWidth() const;
};

extern template class Beats<double>;

} // namespace zk
