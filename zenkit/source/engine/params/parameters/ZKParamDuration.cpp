/*
 * Sets up a range parameter whose number is the duration's value, with three companion parameters
 * beside it: a unit choice, a scaling flag that starts true and a trigger.
 */
#include "params/parameters/ZKParamDuration.h"

namespace zk {

ParamDuration::ParamDuration(const std::string& name, Duration duration, const ValueRange<double>& range)
    : ParamRange(name, duration.value, range),
      durationType(std::make_shared<ParamChoice<int>>("DurationType", static_cast<int>(duration.type),
                                                      static_cast<int>(duration.type))),
      durationIsScalable(std::make_shared<Param<bool>>("DurationIsScalable", true)),
      disableScaling(std::make_shared<ParamTrigger>("DisableScaling"))
{
    // Each choice carries a Duration::Type value, because the constructor seeds durationType with
    // duration.type cast to int.
    durationType->addChoice("S", Duration::Seconds, true, true);
    durationType->addChoice("mS", Duration::Milliseconds, true, true);
    durationType->addChoice("B", Duration::Beats, true, true);
    durationIsScalable->setAltName("Duration Changes With In & Out Points");
}

ParamDuration::~ParamDuration()
{
    disableScaling.reset();
    durationIsScalable.reset();
    durationType.reset();
}

} // namespace zk
