/*
 * Joins preset storage and the running of conversions behind one object. Presets are read and
 * written through the preset file manager, which works on this model, while the conversion calls
 * go on to the batch converter as they are. Both are given the same folder. A preset becomes
 * usable through createSettings, its settings go into convert, and the tracker that comes back is
 * the key for cancelling the job and for finding its output file.
 */
#include "tarnel/conversion/QNConversionModel.h"

#include "core/signals/ZKUsePtr.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"

namespace qn {

// Members are built in declaration order, so the file manager exists before presetsFolder does. It
// therefore takes the folder from the parameter; reading the member at that point would read an
// unbuilt string.
ConversionModel::ConversionModel(const std::string& folder)
    : presetFileManager(*this, zk::File(folder)), presetsFolder(folder),
      batchConverter(std::make_unique<BatchConverter>(folder, std::make_shared<AudioFormatManager>()))
{
}

ConversionModel::~ConversionModel()
{
    batchConverter.reset();
}

const std::string& ConversionModel::getUniqueId() const
{
    static const std::string id = "CONVERSION";
    return id;
}

const std::string& ConversionModel::getClassName() const
{
    static const std::string className = "Conversion";
    return className;
}

void ConversionModel::loadPresets()
{
    presetFileManager.loadPresets();
    // Asked after loading, so that a default found in the folder wins over the built-in one.
    if (!presets.hasDefault())
    {
        ConversionSettings defaults;
        presets.pushDefault(defaults, ConversionSettings::defaultName, true, false);
    }
}

void ConversionModel::savePresets()
{
    presetFileManager.savePresets();
}

std::shared_ptr<ConversionSettings> ConversionModel::makeSettings() const
{
    return std::shared_ptr<ConversionSettings>(new ConversionSettings(), zk::signal_deleter());
}

std::shared_ptr<ConversionSettings> ConversionModel::createSettings(const zk::XmlState& preset) const
{
    std::shared_ptr<ConversionSettings> settings = makeSettings();
    settings->readState(preset.getNode(), false);
    // Set last, so that a name read by readState cannot replace it.
    settings->name = preset.getName();
    return settings;
}

std::shared_ptr<ConversionTracker> ConversionModel::convert(const zk::File& source,
                                                            zk::optional<zk::FrameRate> frameRate,
                                                            std::shared_ptr<ConversionSettings> settings)
{
    return batchConverter->convert(source, frameRate, std::move(settings));
}

void ConversionModel::cancelConversion(ConversionTracker* tracker)
{
    batchConverter->cancel(tracker);
}

void ConversionModel::clearFinishedConversions()
{
    batchConverter->update();
}

size_t ConversionModel::getNumConversions() const
{
    return batchConverter->getNumConversions();
}

void ConversionModel::setMaxConcurrentConversions(uint32_t jobs)
{
    batchConverter->setMaxConcurrent(jobs);
}

zk::optional<zk::File> ConversionModel::getOutputFile(const ConversionTracker* tracker) const
{
    return batchConverter->getOutputFile(tracker);
}

} // namespace qn
