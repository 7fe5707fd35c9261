#pragma once

namespace zk {

class AffectableGroup;
class AffectorContext;

// What render passes, video sources and capture inputs have in common: they work on a group of
// frames that the caller builds, reading what they need and leaving their result in it.
class Affector
{
public:
    virtual ~Affector() = default;
    // True when the group was handled (having nothing to do included); false when it failed.
    virtual bool affect(AffectorContext& context, AffectableGroup& group) = 0;
};

} // namespace zk
