#pragma once

// The application's one store of conversion presets and its entry point to running conversions.
// The presets are XML snapshots of conversion settings, kept as one file each in the presets
// folder ("uniqueId" "CONVERSION", "className" "Conversion"); a folder without a default gets
// the built-in default settings, written there.
//
// Settings handed out are shared pointers with a signal_deleter, so that use_ptr holders learn
// when the last owner lets go. Message thread only; the batch converter locks its own jobs.

#include "qn/conversion/QNBatchConverter.h"
#include "qn/conversion/QNConversionSettings.h"
#include "qn/conversion/QNConversionTracker.h"
#include "params/xml/ZKXmlStates.h"
#include "serialization/ZKPresetFileManager.h"

#include <memory>
#include <string>

namespace qn {

class ConversionModel : public zk::PresetModel
{
public:
    // Loads nothing yet.
    explicit ConversionModel(const std::string& presetsFolder);
    ~ConversionModel() override;

    ConversionModel(const ConversionModel&) = delete;
    ConversionModel& operator=(const ConversionModel&) = delete;

    const std::string& getUniqueId() const override;
    const std::string& getClassName() const override;

    // Reads the folder's presets; without a default among them, default settings become the
    // default preset "TLX 3 Normal Quality No Alpha" (and its file). A file that cannot be read
    // is skipped and left as it is.
    void loadPresets();
    void savePresets();

    std::shared_ptr<ConversionSettings> makeSettings() const;
    // New settings read from the preset's XML, named after the preset whatever name it stored.
    std::shared_ptr<ConversionSettings> createSettings(const zk::XmlState& preset) const;

    std::shared_ptr<ConversionTracker> convert(const zk::File& source, zk::optional<zk::FrameRate> frameRate,
                                               std::shared_ptr<ConversionSettings> settings);
    // The batch converter knows its jobs by their trackers.
    void cancelConversion(ConversionTracker* tracker);
    void clearFinishedConversions();
    size_t getNumConversions() const;
    // How many jobs run at once (three unless set).
    void setMaxConcurrentConversions(uint32_t jobs);
    zk::optional<zk::File> getOutputFile(const ConversionTracker* tracker) const;

    const std::string& getPresetsFolder() const { return presetsFolder; }
    zk::PresetFileManager& getPresetFileManager() { return presetFileManager; }

private:
    zk::PresetFileManager presetFileManager;
    std::string presetsFolder;
    // Destroyed first, with its jobs.
    std::unique_ptr<BatchConverter> batchConverter;
};

} // namespace qn
