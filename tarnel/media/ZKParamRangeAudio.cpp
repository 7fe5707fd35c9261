/*
 * Passes audio-rate preparation and buffer lookup on to the phase source of the parameter's
 * animator. The source is looked up on each call and not kept, so a source set after prepareToPlay
 * gets its updater from here just when prepareToPlay runs again.
 */
#include "tarnel/media/ZKParamRangeAudio.h"

#include "animation/phasesources/ZKPhaseSource.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"

namespace zk {

ParamRangeAudio::ParamRangeAudio(const std::string& name, double value, const ValueRange<double>& range)
    : ParamRange(name, value, range)
{
}

ParamRangeAudio::ParamRangeAudio(const std::string& name, double value, std::unique_ptr<ValueConverter> converter)
    : ParamRange(name, value, std::move(converter))
{
}

ParamRangeAudio::~ParamRangeAudio() = default;

void ParamRangeAudio::prepareToPlay(uint32_t samplesPerBlock)
{
    if (std::shared_ptr<PhaseSource> source = getAnimator().getPhaseSource())
        source->ensureAudioUpdater(samplesPerBlock);
}

std::shared_ptr<PhaseBuffer> ParamRangeAudio::getPhaseBuffer() const
{
    if (std::shared_ptr<PhaseSource> source = getAnimator().getPhaseSource())
        return source->getPhaseBuffer();
    return {};
}

} // namespace zk
