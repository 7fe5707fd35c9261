#pragma once

#include "video/sources/ZKPositionableVideoSource.h"

namespace zk {

// A positionable source that always runs on its own clock (generators, live inputs).
class AutonomousVideoSource : public PositionableVideoSource
{
public:
    explicit AutonomousVideoSource(const std::string& type) : PositionableVideoSource(type) {}

    void setRunsAutonomously(bool) override {}
    bool runsAutonomously() override { return true; }
    bool canRunAutonomously() override { return true; }
    bool isAlwaysAutonomous() override { return true; }
};

} // namespace zk
