#pragma once

#include "params/parameters/ZKParamRange.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

class PhaseBuffer;

// A range parameter animated at audio rate: once prepared, its phase source computes one phase
// and one flag word per sample of a block. Prepared on the thread that starts the device, read
// on the audio thread.
class ParamRangeAudio : public ParamRange
{
public:
    ParamRangeAudio(const std::string& name, double value, const ValueRange<double>& range);
    ParamRangeAudio(const std::string& name, double value, std::unique_ptr<ValueConverter> converter);
    ~ParamRangeAudio() override;

    // Gives the animator's phase source an audio-rate updater with a buffer of that many samples;
    // nothing while the parameter has no phase source.
    void prepareToPlay(uint32_t samplesPerBlock);
    // The per-sample buffer of the phase source's audio-rate updater; empty without one.
    std::shared_ptr<PhaseBuffer> getPhaseBuffer() const;
};

} // namespace zk
