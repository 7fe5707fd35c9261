/*
 * Plain forwards to the animator's own getters; an empty pointer from them is passed on unchanged.
 */
#include "tarnel/coreext/ZKAnimatorParams.h"

namespace zk {

std::shared_ptr<ParamDuration> getPhaseSourceDurationParam(const Animator& animator)
{
    return animator.getDurationParam();
}

std::shared_ptr<ParamBase> getTimelineSecondParam(const Animator& animator)
{
    return animator.getPlayModeParam();
}

} // namespace zk
