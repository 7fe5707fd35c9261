#pragma once

// Parameters of an animator's phase source that its editors follow.
#include "animation/behaviour/ZKAnimator.h"
#include "params/parameters/ZKParamDuration.h"

#include <memory>

namespace zk {

// The duration of the phase source: a timeline's "Duration", or a link source's master's; empty
// for other sources.
std::shared_ptr<ParamDuration> getPhaseSourceDurationParam(const Animator& animator);

// The timeline parameter besides the duration whose change alters the modifier views; empty
// without a timeline.
//
// Open question: the editors only listen to it and rebuild on its change, and nothing says which
// parameter it is. It is taken as the timeline's "PlayMode" (the play mode decides which modifier
// views a timeline shows); another one would be a change of this function alone.
std::shared_ptr<ParamBase> getTimelineSecondParam(const Animator& animator);

} // namespace zk
