#pragma once

#include "animation/phasesources/ZKPhaseSourceTimeline.h"

#include <map>
#include <memory>
#include <string>

namespace zk {

// A timeline that plays media in step with the global tempo: its duration counts beats or time,
// it carries the clip's own tempo ("BPM") and beat count, can follow the global tempo
// ("TempoSynced", "Syncmode"), loop a beat-sized window of itself ("BeatLoop") and, when that
// loop ends, catch up with where it would have been ("Catchup").
class PhaseSourceTransportTimeline : public PhaseSourceTimeline
{
public:
    static const std::string name;

    PhaseSourceTransportTimeline(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started);
    // Also follows the global direction, offers "Play Once & Hold" and "Relative", and takes the
    // defaults.
    PhaseSourceTransportTimeline(std::shared_ptr<DurationSource> durationSource,
                                 const std::map<std::string, double>* defaults, double startPhase, bool started);
    ~PhaseSourceTransportTimeline() override;

    void readStatePost() override;
    void updateDefaultDurationFromMilliseconds(double milliseconds) override;
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    double deltaTimeToDeltaPhase(const TimeInfo& info, Duration dt) const override;
    double getSpeed(const TimeInfo& info, double reference) const override;
    PhaseDelta getDelta(const TimeInfo& info) const override;
    bool getGlobalSpeedEnabled() const override;
    // The Lc-beat slot that holds the phase, Lc = min("BeatLoop", beats); whether a loop is on.
    bool updateBeatloop(double phase, double& loopStart, double& loopEnd) override;

    // The duration value (at least 2^-52 in BPM sync mode).
    double getNumBeats() const;
    bool isBpmOrBeatsSynced() const;
    // Beat count and tempo from audio beat marks (ignored below 20 BPM or without beats); the
    // defaults follow either way.
    void setFromBeatmarks(const std::shared_ptr<AudioBeatmarks<double>>& beatmarks);
    void setBpmAndBeatDefaults(bool resetAtDefault);
    void updateSyncMode(const ValueChangeInfo& info);

    const std::shared_ptr<ParamRange>& getBpmParam() const { return bpm; }
    const std::shared_ptr<ParamChoice<int>>& getSyncModeParam() const { return syncMode; }
    const std::shared_ptr<Param<bool>>& getTempoSyncedParam() const { return tempoSynced; }
    const std::shared_ptr<ParamChoice<double>>& getBeatLoopParam() const { return beatLoop; }
    const std::shared_ptr<Param<bool>>& getCatchupParam() const { return catchup; }

protected:
    void syncDurations() override;

private:
    void addParams();
    bool isBpmSynced() const;
    // Sets the default of a parameter and, when it was at its default, the value with it.
    static void setDefaultFollowing(ParamRange& param, double value, bool resetAtDefault);

    std::shared_ptr<ParamRange> bpm;
    std::shared_ptr<ParamChoice<int>> syncMode;
    std::shared_ptr<Param<bool>> tempoSynced;
    double lastBeatLoopLength = -1.0;
};

} // namespace zk
