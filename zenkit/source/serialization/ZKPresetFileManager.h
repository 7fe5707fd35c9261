#pragma once

// Ties one preset model (an extension's list of presets) to a folder holding one XML file per
// preset: presets added to or removed from the list are written or deleted at once, changed ones
// are written on savePresets, and loadPresets reads the folder back into the list.
//
// A preset file is named after the preset ("<name>.xml", characters not allowed in file names
// removed) and holds one "Preset" element: "name", "uniqueId" and "className" of the model,
// "default" 1 or 0, and the stored state as its first child. Files are saved through the core's
// temporary-file-and-rename write, so a failed save keeps the old file whole.
//
// Threads: like the list it serves, one thread at a time; the registries call it under their
// own lock. The store subscribes to the list's signals, so it must not outlive the model.

#include "core/files/ZKFile.h"
#include "core/signals/ZKObserver.h"
#include "core/ZKOptional.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/xml/ZKXmlStates.h"

#include <functional>
#include <string>
#include <vector>

namespace zk {

class PresetFileManager
{
public:
    // Turns a preset file into a parsed document, or null when it cannot.
    using Preprocessor = std::function<XmlDocumentPtr(const File&)>;

    PresetFileManager(PresetModel& model, File directory);
    ~PresetFileManager();

    PresetFileManager(const PresetFileManager&) = delete;
    PresetFileManager& operator=(const PresetFileManager&) = delete;

    // An empty function makes loading skip every file.
    void setPreprocessor(Preprocessor function) { preprocessor = std::move(function); }

    // The folder; created when missing and create is set, else no value when missing.
    zk::optional<File> getPresetsDirectory(bool create) const;
    // The folder's files (no sub-folders) whose extension is "xml" in any case.
    std::vector<File> getPresetFiles() const;
    static std::vector<File> scanDirectoryForPresetFiles(const File& directory);
    // The preset's file when it exists.
    zk::optional<File> getPresetFile(const XmlState& state) const;
    // The preset's file, created empty (with the folder) when missing; no value when it cannot be.
    zk::optional<File> createPresetFile(const XmlState& state) const;
    // Replaces the file with the preset's "Preset" document; false (the old file untouched) when
    // the document cannot be built or written.
    bool writePresetToFile(XmlState& state, const File& file, bool isDefault);

    // Replaces the model's presets with those of the folder's files (see the class comment).
    void loadPresets();
    // Writes every dirty preset but the factory default, clearing the dirty marks of those written.
    void savePresets();

    void onPresetAdded(XmlState& state);
    void onPresetWillBeRemoved(XmlState& state);

    // "<name>.xml" with the characters not allowed in file names removed.
    static std::string presetFileName(const std::string& presetName);

    PresetModel& getModel() const { return model; }
    const File& getDirectory() const { return directory; }

private:
    Preprocessor preprocessor{ &default_preset_file_preprocess };
    PresetModel& model;
    File directory;
    Observer<PresetFileManager> subscriptions{ this };
};

} // namespace zk
