#pragma once

#include <cstdint>

namespace zk {

// A speed multiplier (1 is normal) with an optional play direction. A direction counts as set
// when bit 0x4000 is set and the sign bit is clear; its low bits then give 0, 1 or 2.
class SpeedInfo
{
public:
    static constexpr int32_t directionSetFlag = 0x4000;

    constexpr SpeedInfo() = default;
    constexpr SpeedInfo(double s, int32_t d) : speed(s), direction(d) {}

    bool isDirectionSet() const { return direction >= 0 && (direction & directionSetFlag) != 0; }
    int32_t getDirection() const { return direction & (directionSetFlag - 1); }

    // Takes the master's direction when it is set, and scales the speed by the master's.
    void applyMaster(const SpeedInfo& master)
    {
        if (master.isDirectionSet())
            direction = master.direction;
        speed *= master.speed;
    }

    double speed = 1.0;
    int32_t direction = -1;
};

} // namespace zk
