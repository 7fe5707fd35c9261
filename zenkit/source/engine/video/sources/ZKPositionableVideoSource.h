#pragma once

#include "params/parameters/ZKParamBase.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/sources/ZKVideoSource.h"

namespace zk {

// A source that follows playback positions and has a frame rate: direction flags of the first
// position (0x08 forward, 0x10 backward, 0x20 paused, first match wins) and the end flag (0x80,
// sourceReachedEnd) are acted on before the base update.
class PositionableVideoSource : public VideoSource, public ParamListener
{
public:
    explicit PositionableVideoSource(const std::string& type) : VideoSource(type) {}

    bool update(const TimeInfo& info, const Positions& positions) override;
    void readStateDerived(const XmlNode* node) override { VideoSource::readStateDerived(node); }

    virtual void setRunsAutonomously(bool autonomous) {}
    virtual bool runsAutonomously() { return false; }
    virtual bool canRunAutonomously() { return false; }
    virtual bool isAlwaysAutonomous() { return false; }
    virtual void setPlaybackSpeed(double speed) {}
    virtual void setPlaybackDirection(ParamPlayDirection direction) {}

    void setFrameRate(double rate) { frameRate = rate; }
    double getFrameRate() const { return frameRate; }

private:
    double frameRate = -1.0;
};

} // namespace zk
