#include "conversion/QNBatchConverter.h"

#include "core/ZKLogger.h"

namespace qn {

BatchConverter::BatchConverter(const std::string& converterName) : name(converterName) {}

BatchConverter::~BatchConverter() = default;

std::shared_ptr<ConversionTracker> BatchConverter::convert(const zk::File& source, zk::optional<zk::FrameRate>,
                                                           std::shared_ptr<ConversionSettings> settings)
{
    zk::logPrint(zk::WARNING, "BatchConverter: no file converter yet, '%s' is not converted.",
                 source.getFullPath().c_str());
    auto tracker = std::make_shared<ConversionTracker>(std::move(settings), std::string());
    tracker->setState(ConversionTracker::Aborted);
    return tracker;
}

void BatchConverter::update() {}

void BatchConverter::cancel(ConversionTracker*) {}

zk::optional<zk::File> BatchConverter::getOutputFile(const ConversionTracker*) const
{
    return std::nullopt;
}

} // namespace qn
