#pragma once

namespace zk {

// What an animation may drive on a parameter: the kind of values it takes (choices, a colour
// range, lines of text) and the animated normalised sub-range. Shared by pointer between the
// parameter's animation input and whoever edits animations. The members arrive with the ranged
// parameters; until then every description is empty.
class AnimationTargetDescription
{
public:
    AnimationTargetDescription() = default;
    virtual ~AnimationTargetDescription() = default;
};

} // namespace zk
