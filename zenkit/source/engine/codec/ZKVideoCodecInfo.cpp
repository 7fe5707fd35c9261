#include "codec/ZKVideoCodecInfo.h"

#include "core/ZKXmlUtils.h"
#include "params/parameters/ZKParamBase.h"

namespace zk {

VideoCodecInfo::VideoCodecInfo()
    : fourCC(std::make_shared<ParamChoice<CodecFourCC>>("Four CC", CodecFourCC(), CodecFourCC()))
{
    addParam(fourCC);
}

VideoCodecInfo::~VideoCodecInfo() = default;

void VideoCodecInfo::setFourCC(CodecFourCC value)
{
    fourCC->setValue(value, ValueChangeInfo());
}

void VideoCodecInfo::copyParamsTo(VideoCodecInfo& other) const
{
    for (size_t i = 0; i < params.size() && i < other.params.size(); ++i)
    {
        XmlPool pool;
        if (const XmlNode* state = params[i]->writeState(pool, true))
            other.params[i]->readState(state, false);
    }
}

} // namespace zk
