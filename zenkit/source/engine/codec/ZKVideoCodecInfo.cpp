#include "codec/ZKVideoCodecInfo.h"

#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"

namespace zk {

namespace {

// The control type of a combo box.
constexpr uint32_t kComboBox = 2;

} // namespace

VideoCodecInfo::VideoCodecInfo()
    : params(std::make_shared<ParamContainer>("Params", true)),
      fourCC(params->addParam(std::make_shared<ParamChoice<CodecFourCC>>("Four CC", CodecFourCC(), CodecFourCC()),
                              false))
{
    params->setViewForParam(fourCC, ParamView(style::ControlType(kComboBox)), false);
}

VideoCodecInfo::~VideoCodecInfo() = default;

void VideoCodecInfo::setFourCC(CodecFourCC value)
{
    fourCC->setValue(value, ValueChangeInfo());
}

void VideoCodecInfo::copyParamsTo(VideoCodecInfo& other) const
{
    // RapidXML's pool keeps its first blocks inside the object: on the heap, not on a task
    // thread's stack. It is freed when the copy is done.
    auto pool = std::make_unique<XmlPool>();
    if (const XmlNode* state = params->writeState(*pool, true))
        other.params->readState(state, false);
}

} // namespace zk
