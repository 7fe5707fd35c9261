#pragma once

// The two choice parameters through which users and presets pick how RGB and YUV convert: the
// colour matrix ("Color Space") and the value range ("Color Range"). Capture devices own one of
// each; the YUV format-conversion passes read them.

#include "gfx/texture/ZKYUVColor.h"
#include "params/parameters/ZKParamChoice.h"

#include <memory>

namespace zk {

class YUVUtils
{
public:
    // "Color Space": BT.601, BT.709 (value and default), BT.2020.
    static std::shared_ptr<ParamChoice<YUVColorSpace>> createColorSpaceChoice();
    // "Color Range": "Full RGB" (value and default), "SMTPE".
    static std::shared_ptr<ParamChoice<YUVColorRange>> createColorRangeChoice();
};

} // namespace zk
