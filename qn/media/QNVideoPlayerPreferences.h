#pragma once

#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKRangedParam.h"

#include <memory>
#include <string>

namespace qn {

// The video player's viewing preferences, kept in the settings document: always written, the
// parameters only when changed.
class VideoPlayerPreferences : public zk::ParamContainer
{
public:
    explicit VideoPlayerPreferences(const std::string& parentPath);
    ~VideoPlayerPreferences() override;

    std::shared_ptr<zk::Param<bool>> showTransparency;
    std::shared_ptr<zk::Param<bool>> showUVTestcard;
    std::shared_ptr<zk::Param<bool>> showFrameInspector;
};

} // namespace qn
