#pragma once

// The generic registry of extensions of type T (render-pass kinds, video-source kinds): a list
// kept sorted by display name, lookups by unique id, class name, hashed id and index, and one
// preset store per extension in a folder named after its display name under the presets
// directory.
//
// Threads: the registry takes no lock of its own; its owner (the render-pass manager, the
// video-source manager) guards it. T derives from Extension.

#include "core/files/ZKFile.h"
#include "core/text/ZKHash.h"
#include "core/ZKOptional.h"
#include "core/text/ZKStringUtils.h"
#include "gfx/effectlibrary/ZKExtension.h"
#include "serialization/ZKPresetFileManager.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zk {

template <typename T>
class ExtensionManager
{
public:
    using ExtensionPtr = std::shared_ptr<T>;
    using ExtensionList = std::vector<ExtensionPtr>;
    using ListFunction = std::function<ExtensionList(bool includeInternal)>;
    using Preprocessor = PresetFileManager::Preprocessor;

    ExtensionManager() : listFunction([this](bool includeInternal) { return getExtensionsStandard(includeInternal); }) {}
    explicit ExtensionManager(ListFunction function) : listFunction(std::move(function)) {}
    // The stores subscribe to the extensions' preset lists: they go first.
    ~ExtensionManager() { presetStores.clear(); }

    ExtensionManager(const ExtensionManager&) = delete;
    ExtensionManager& operator=(const ExtensionManager&) = delete;

    // With presets and a presets folder for the extension, a store is made (one per unique id:
    // a store already held stays) and loads the folder; then the extension joins the sorted list.
    void addExtension(ExtensionPtr extension, bool withPresets)
    {
        if (!extension)
            return;
        if (withPresets)
            if (const zk::optional<File> directory = getExtensionPresetsDirectory(*extension))
            {
                auto store = std::make_unique<PresetFileManager>(*extension, *directory);
                // Through the registry's function as it is at each load, so that a preprocessor
                // installed later serves existing stores too.
                store->setPreprocessor([this](const File& file) {
                    return presetFilePreprocessor ? presetFilePreprocessor(file) : XmlDocumentPtr();
                });
                auto held = presetStores.try_emplace(extension->getUniqueId(), std::move(store)).first;
                held->second->loadPresets();
            }
        extensions.push_back(std::move(extension));
        sortExtensions();
    }

    // Saves the extension's presets (when it has a store) and drops the store, then takes the
    // extension (matched by pointer) out of the list.
    void removeExtension(const ExtensionPtr& extension)
    {
        if (!extension)
            return;
        auto store = presetStores.find(extension->getUniqueId());
        // The store of an equal id may belong to another extension object; only this one's goes.
        if (store != presetStores.end() && &store->second->getModel() == extension.get())
        {
            store->second->savePresets();
            presetStores.erase(store);
        }
        extensions.erase(std::remove(extensions.begin(), extensions.end(), extension), extensions.end());
    }

    // Every store dropped without saving; the list emptied.
    void clearExtensions()
    {
        presetStores.clear();
        extensions.clear();
    }

    ExtensionPtr getExtensionByUniqueID(const std::string& id) const
    {
        return findFirst([&](const T& e) { return e.getUniqueId() == id; });
    }
    ExtensionPtr getExtensionByClassName(const std::string& name) const
    {
        return findFirst([&](const T& e) { return e.getClassName() == name; });
    }
    ExtensionPtr getExtensionByHashedUniqueID(uint64_t hash) const
    {
        return findFirst([&](const T& e) { return hashFromString(e.getUniqueId()) == hash; });
    }
    // The index counts internal extensions too.
    ExtensionPtr getExtensionByIndex(size_t index) const
    {
        const ExtensionList list = listFunction(true);
        return index < list.size() ? list[index] : ExtensionPtr();
    }

    // Through the list function (the standard one unless the owner gave its own).
    ExtensionList getExtensions(bool includeInternal) const { return listFunction(includeInternal); }
    ExtensionList getExtensionsStandard(bool includeInternal) const
    {
        ExtensionList list;
        list.reserve(extensions.size());
        for (const ExtensionPtr& e : extensions)
            if (includeInternal || !e->isInternal())
                list.push_back(e);
        return list;
    }
    size_t getNumExtensions() const { return extensions.size(); }

    // The presets directory is created when missing; the extension's folder inside it is named
    // after its display name (characters not allowed in file names removed). No value for an
    // empty name or without a presets directory.
    zk::optional<File> getExtensionPresetsDirectory(const Extension& extension) const
    {
        if (presetsDirectory.getFullPath().empty())
            return std::nullopt;
        if (!presetsDirectory.existsAsDirectory())
            presetsDirectory.createDirectory();
        std::string name = extension.getDisplayName();
        stringStripInvalidFilePathCharacters(name);
        if (name.empty())
            return std::nullopt;
        return presetsDirectory.getChildFile(name);
    }

    void setPresetsDirectory(const File& directory) { presetsDirectory = directory; }
    const File& getPresetsDirectory() const { return presetsDirectory; }
    void setPresetFilePreprocessor(Preprocessor function) { presetFilePreprocessor = std::move(function); }
    const Preprocessor& getPresetFilePreprocessor() const { return presetFilePreprocessor; }
    // The store of the unique id; null when it has none.
    PresetFileManager* getPresetStore(const std::string& uniqueId) const
    {
        auto it = presetStores.find(uniqueId);
        return it == presetStores.end() ? nullptr : it->second.get();
    }

    void savePresets()
    {
        for (auto& store : presetStores)
            store.second->savePresets();
    }
    void loadPresets()
    {
        for (auto& store : presetStores)
            store.second->loadPresets();
    }

    // By display name, comparing bytes: "Alpha" < "Blur" < "blur", a prefix first.
    void sortExtensions()
    {
        std::stable_sort(extensions.begin(), extensions.end(), [](const ExtensionPtr& a, const ExtensionPtr& b) {
            return a->getDisplayName() < b->getDisplayName();
        });
    }

private:
    template <typename Match>
    ExtensionPtr findFirst(Match match) const
    {
        for (const ExtensionPtr& e : listFunction(true))
            if (e && match(*e))
                return e;
        return {};
    }

    Preprocessor presetFilePreprocessor{ &default_preset_file_preprocess };
    std::map<std::string, std::unique_ptr<PresetFileManager>> presetStores;
    File presetsDirectory;
    ExtensionList extensions;
    ListFunction listFunction;
};

} // namespace zk
