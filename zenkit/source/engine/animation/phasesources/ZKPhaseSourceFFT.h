#pragma once

#include "animation/phasesources/ZKPhaseSourceLink.h"

#include <memory>
#include <string>
#include <vector>

namespace zk {

class ParamRange;
template <typename T>
class ParamChoice;
template <typename T>
class ParamVector;

// Follows the level of a band of an audio spectrum, a float vector parameter linked by path: the
// spectrum, after "Gain", is held at its peaks and falls back over "Fallback" ms; the band
// "FrequencyRange" of that held spectrum gives the level ("Amplutide"), which pushes the phase
// up (">"), down ("<") or turns it ("+", "-") while the phase falls back between peaks.
//
// Updated on the animating thread; the spectrum's producer replaces it on its own thread, so the
// update reads a copy taken under the vector's lock.
class PhaseSourceFFT : public PhaseSourceLinkBase
{
public:
    static const std::string name;

    enum ValueBehaviour : int
    {
        Above = 0,    // ">"
        Below = 1,    // "<"
        Forwards = 2, // "+"
        Backwards = 3 // "-"
    };

    PhaseSourceFFT(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started);
    ~PhaseSourceFFT() override;

    // Nothing (phases untouched) unless updating with a linked spectrum; returns false.
    bool updateAndApply(const TimeInfo& info, double* phases, int* flags) override;
    void onStop() override;
    // Links and takes the parameter as the spectrum when it is a float vector; whether one is.
    bool link(std::string id, bool registerListener) override;
    void unlink(bool unregisterListener) override;
    // 6 "/audioengine/externalfft", 7 "/audioengine/compositionfft", 5 a layer's audio spectrum,
    // else 1.
    int getLinkType() const override;
    bool shouldChangeNameOfLinkMaster() const override { return false; }

    // One step of the level: gain, peak hold and fall-back over dtMs, band level into
    // "Amplutide", and the phase (or the target) moved by the behaviour.
    void setNewValues(const std::vector<float>& spectrum, double dtMs);

    std::shared_ptr<ParamVector<float>> getLinkedFFTParam() const { return spectrum.load(); }
    const std::shared_ptr<ParamVector<float>>& getFallingDataParam() const { return fallingData; }
    const std::shared_ptr<ParamRange>& getAmplitudeParam() const { return amplitude; }

private:
    double bandLevel() const;

    std::shared_ptr<ParamRange> frequencyRange;
    std::shared_ptr<ParamRange> amplitude;
    std::shared_ptr<ParamRange> gain;
    std::shared_ptr<ParamRange> fallback;
    std::shared_ptr<ParamChoice<int>> valueBehaviour;
    double lastUpdateTime = -1.0;
    double targetPhase = 0.0;
    std::vector<float> bandData;
    // The held spectrum, mirrored into "FallingData" for views on other threads.
    std::vector<float> falling;
    std::shared_ptr<ParamVector<float>> fallingData;
    atomic_shared_ptr<ParamVector<float>> spectrum;
    // The update's copy of the spectrum, kept to reuse its storage.
    std::vector<float> spectrumCopy;
};

} // namespace zk
