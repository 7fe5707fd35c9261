/*
 * Builds the two YUV conversion parameters, a new and independent object on each call, so owners
 * do not share a selection.
 */
#include "gfx/texture/ZKYUVUtils.h"

namespace zk {

std::shared_ptr<ParamChoice<YUVColorSpace>> YUVUtils::createColorSpaceChoice()
{
    // The starting value and default must match one of the entries added below, or the parameter
    // would begin on a value with no label.
    auto choice = std::make_shared<ParamChoice<YUVColorSpace>>("Color Space", YUVColorSpace::BT709, YUVColorSpace::BT709);
    choice->addChoice("ITU-r BT.601", YUVColorSpace::BT601, true, true);
    choice->addChoice("ITU-r BT.709", YUVColorSpace::BT709, true, true);
    choice->addChoice("ITU-r BT.2020", YUVColorSpace::BT2020, true, true);
    return choice;
}

std::shared_ptr<ParamChoice<YUVColorRange>> YUVUtils::createColorRangeChoice()
{
    auto choice =
        std::make_shared<ParamChoice<YUVColorRange>>("Color Range", YUVColorRange::FullRGB, YUVColorRange::FullRGB);
    choice->addChoice("Full RGB", YUVColorRange::FullRGB, true, true);
    choice->addChoice("SMTPE", YUVColorRange::SMPTE, true, true);
    return choice;
}

} // namespace zk
