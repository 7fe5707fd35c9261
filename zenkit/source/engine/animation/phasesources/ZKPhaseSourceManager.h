#pragma once

#include "animation/time/ZKFrameRate.h"

#include <memory>

namespace zk {

template <typename T>
class Param;

// The library-wide phase-source settings, one per library root: the frame rate at which SMPTE
// phase sources count timecode ("SmpteFrameRate", 25/1, never saved).
class PhaseSourceManager
{
public:
    PhaseSourceManager();
    ~PhaseSourceManager();

    PhaseSourceManager(const PhaseSourceManager&) = delete;
    PhaseSourceManager& operator=(const PhaseSourceManager&) = delete;

    const std::shared_ptr<Param<FrameRate>>& getSmpteFrameRateParam() const { return smpteFrameRate; }

private:
    std::shared_ptr<Param<FrameRate>> smpteFrameRate;
};

} // namespace zk
