#pragma once

#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamTrigger.h"

#include <memory>
#include <string>

namespace zk {

// A text for the parameter to take: as a text, a file, an image file or a choice name.
struct ParamExpressionInput
{
    std::shared_ptr<ParamBase> param;
    std::string expression;

    bool apply(double time, ChangeSource source) const;
};

struct ParamUserStateChange
{
    std::shared_ptr<ParamBase> param;
    ParamUserState state = ParamUserState::None;

    bool apply(double time, ChangeSource source) const;
};

struct ParamReset
{
    std::shared_ptr<ParamBase> param;
    bool resetAnimation = false;

    bool apply(double time, ChangeSource source) const;
};

struct ParamAltNameInput
{
    std::shared_ptr<ParamBase> param;
    std::string altName;

    bool apply(double time, ChangeSource source) const;
};

struct ParamTriggerInput
{
    std::shared_ptr<ParamTrigger> param;

    bool apply(double time, ChangeSource source) const;
};

// Links param's link phase source to master by master's link id (the target is param).
struct ParamLinkInput
{
    std::shared_ptr<ParamBase> master;
    std::shared_ptr<ParamBase> param;
    std::string name;

    bool apply(double time, ChangeSource source) const;
};

struct ParamDefaultInput
{
    std::shared_ptr<ParamBase> param;

    bool apply(double time, ChangeSource source) const;
};

// Tells listeners of a value change without touching the value.
struct ParamStateReleaseInput
{
    std::shared_ptr<ParamBase> param;

    bool apply(double time, ChangeSource source) const;
};

// Inverts a bool; moves a ranged value to the farther end of its start/stop sub-range (the start
// on equal distances).
struct ParamToggleInput
{
    std::shared_ptr<ParamBase> param;

    bool apply(double time, ChangeSource source) const;
};

} // namespace zk
