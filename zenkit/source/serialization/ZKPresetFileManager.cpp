#include "serialization/ZKPresetFileManager.h"

#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"
#include "core/xml/ZKXmlUtils.h"

namespace zk {

namespace {

// The longest file name the file systems we write to take.
constexpr size_t maxFileNameBytes = 255;

bool isFactoryDefault(const XmlState& state)
{
    return state.getName() == XmlStates::factory_default_name;
}

} // namespace

PresetFileManager::PresetFileManager(PresetModel& presetModel, File presetDirectory)
    : model(presetModel), directory(std::move(presetDirectory))
{
    subscriptions.when(model.getPresets().stateAdded).callMember(&PresetFileManager::onPresetAdded);
    subscriptions.when(model.getPresets().stateWillBeRemoved).callMember(&PresetFileManager::onPresetWillBeRemoved);
}

PresetFileManager::~PresetFileManager() = default;

std::string PresetFileManager::presetFileName(const std::string& presetName)
{
    std::string name = presetName;
    stringStripInvalidFilePathCharacters(name);
    // A name of nothing but stripped characters would become the hidden ".xml" that every such
    // preset shares: it gets no file.
    return name.empty() ? std::string() : name + ".xml";
}

zk::optional<File> PresetFileManager::getPresetsDirectory(bool create) const
{
    if (directory.getFullPath().empty())
        return std::nullopt;
    if (!directory.existsAsDirectory() && !(create && directory.createDirectory()))
        return std::nullopt;
    return directory;
}

std::vector<File> PresetFileManager::scanDirectoryForPresetFiles(const File& folder)
{
    std::vector<File> files;
    if (!folder.existsAsDirectory())
        return files;
    std::vector<File> entries;
    File::getFilesInDirectory(folder, entries, true, false);
    for (const File& entry : entries)
        if (entry.existsAsFile() && entry.getExtension() == "xml")
            files.push_back(entry);
    return files;
}

std::vector<File> PresetFileManager::getPresetFiles() const
{
    return scanDirectoryForPresetFiles(directory);
}

zk::optional<File> PresetFileManager::getPresetFile(const XmlState& state) const
{
    const std::string name = presetFileName(state.getName());
    if (name.empty() || directory.getFullPath().empty())
        return std::nullopt;
    const File file = directory.getChildFile(name);
    if (!file.existsAsFile())
        return std::nullopt;
    return file;
}

zk::optional<File> PresetFileManager::createPresetFile(const XmlState& state) const
{
    const std::string name = presetFileName(state.getName());
    if (name.empty())
        return std::nullopt;
    const zk::optional<File> folder = getPresetsDirectory(true);
    if (!folder)
        return std::nullopt;
    const File file = folder->getChildFile(name);
    if (!file.existsAsFile() && !file.create())
        return std::nullopt;
    return file;
}

bool PresetFileManager::writePresetToFile(XmlState& state, const File& file, bool isDefault)
{
    XmlPool pool;
    XmlNode* element = state.writeState(pool, true);
    if (!element)
        return false;
    element->name(pool.allocate_string("Preset"));
    element->append_attribute(createAttribute(pool, "uniqueId", model.getUniqueId()));
    element->append_attribute(createAttribute(pool, "className", model.getClassName()));
    element->append_attribute(createAttribute(pool, "default", isDefault ? 1 : 0));
    // Written beside the file and renamed over it: a failed save keeps the old preset whole.
    return XmlUtils::writeXmlToFile(file, element);
}

void PresetFileManager::onPresetAdded(XmlState& state)
{
    if (isFactoryDefault(state))
        return;
    if (const zk::optional<File> file = createPresetFile(state))
        writePresetToFile(state, *file, model.getPresets().isDefault(state));
}

void PresetFileManager::onPresetWillBeRemoved(XmlState& state)
{
    if (isFactoryDefault(state))
        return;
    if (const zk::optional<File> file = getPresetFile(state))
        file->deleteFile();
}

void PresetFileManager::savePresets()
{
    XmlStates& presets = model.getPresets();
    if (!directory.existsAsDirectory())
    {
        if (presets.hasNoneOrDefaultStateOnly())
            return;
        if (!getPresetsDirectory(true))
            return;
    }
    for (size_t i = 0; i < presets.getNumStates(true); ++i)
    {
        const std::shared_ptr<XmlState> state = presets.getState(i).lock();
        if (!state || isFactoryDefault(*state) || !state->isDirty())
            continue;
        const std::string name = presetFileName(state->getName());
        if (name.empty())
            continue;
        // Written once: a clean preset is not written again by the next save.
        if (writePresetToFile(*state, directory.getChildFile(name), presets.isDefault(*state)))
            state->setDirty(false);
    }
}

void PresetFileManager::loadPresets()
{
    if (!directory.existsAsDirectory())
        return;
    XmlStates& presets = model.getPresets();
    // The earlier default is kept aside: the list's pool (and so its element) outlives clear.
    std::shared_ptr<XmlState> earlierDefault = presets.getDefaultState().lock();
    presets.clear(true);
    bool defaultLoaded = false;
    for (const File& file : getPresetFiles())
    {
        if (!preprocessor)
            continue;
        // Preset files are the user's to edit: one that cannot be used is skipped, named in the
        // log and left on disk as it is.
        const std::string path = file.getFullPath();
        const XmlDocumentPtr document = preprocessor(file);
        if (!document)
        {
            logPrint(WARNING, "Skipped preset file %s: it cannot be read as XML.", path.c_str());
            continue;
        }
        const XmlNode* root = document->first_node();
        if (!root || std::string_view(root->name(), root->name_size()) != "Preset")
        {
            logPrint(WARNING, "Skipped preset file %s: it holds no preset.", path.c_str());
            continue;
        }
        const XmlAttribute* name = root->first_attribute("name");
        if (!root->first_attribute("uniqueId") || !root->first_attribute("className") || !name)
        {
            logPrint(WARNING, "Skipped preset file %s: the preset lacks its name or owner.", path.c_str());
            continue;
        }
        // A preset is saved under its name: a name that gives no file name could never be kept.
        const std::string fileName = presetFileName(std::string(name->value(), name->value_size()));
        if (fileName.empty() || fileName.size() > maxFileNameBytes)
        {
            logPrint(WARNING, "Skipped preset file %s: the preset's name is empty or too long.", path.c_str());
            continue;
        }
        const bool asDefault = readFirstAttribute<bool>(root, "default").value_or(false);
        const XmlStates::OptionalId added =
            asDefault ? presets.addDefaultStateFromXml(root, true) : presets.addStateFromXml(root, true);
        if (!added)
        {
            logPrint(WARNING, "Skipped preset file %s: the preset holds no state.", path.c_str());
            continue;
        }
        if (asDefault)
            defaultLoaded = true;
    }
    // Added back as the default, with the state-added signal: an earlier default that is not the
    // factory one gets its file written again.
    if (!defaultLoaded && earlierDefault)
        presets.pushDefault(earlierDefault, earlierDefault->getName());
}

} // namespace zk
