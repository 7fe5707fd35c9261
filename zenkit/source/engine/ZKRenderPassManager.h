#pragma once

// The library-wide registry of render-pass kinds. Built-in kinds are registered by the owner;
// FFGL plug-in bundles ("*.bundle") are found in the plug-in folders added to it (recursing into
// other folders, skipping "*.vst", each folder visited once even through links), and each folder
// is watched so that bundles appearing or vanishing register or leave once the folder has been
// quiet for the settle interval. bypassPlugins takes every folder out of service,
// unbypassPlugins brings them back in the same order. Listeners hear extensionAdded and
// extensionRemoved.
//
// Threads: one recursive lock ("RenderPassManager") guards the registry, the presets and the
// folder lists; every call takes it. Folder events run on the watcher's thread when the host
// installed no asynchronous updater. Listeners are called after the lock is released, on the
// thread that made the change (asynchronous listeners through the host's updater). The raw
// pointers of the lookups stay valid while the extension is registered: a thread other than the
// owner's uses getExtensionUser or getExtensions, and holds getLock() while it edits an
// extension's presets.

#include "ZKRenderPassExtension.h"
#include "core/signals/ZKBroadcaster.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/files/ZKDirectoryWatcher.h"
#include "core/files/ZKFile.h"
#include "core/ZKOptional.h"
#include "params/parameters/ZKParamChoice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class RenderPassManagerListener
{
public:
    virtual void extensionAdded(std::shared_ptr<RenderPassExtension> extension) = 0;
    // The extension has left the registry; passes of it live on as the listener sees fit.
    virtual void extensionRemoved(std::shared_ptr<RenderPassExtension> extension) = 0;
    virtual ~RenderPassManagerListener() = default;
};

// One plug-in folder in use and the watcher on it.
class PluginDirectory
{
public:
    PluginDirectory(const File& directory, int settleIntervalMs);
    ~PluginDirectory();

    PluginDirectory(const PluginDirectory&) = delete;
    PluginDirectory& operator=(const PluginDirectory&) = delete;

    const File& getDirectory() const { return directory; }
    DirectoryWatcher& getWatcher() { return *watcher; }

private:
    File directory;
    std::unique_ptr<DirectoryWatcher> watcher;
};

bool operator==(const PluginDirectory& directory, const File& file);

class RenderPassManager : public DirectoryWatcherListener
{
public:
    using ExtensionPtr = std::shared_ptr<RenderPassExtension>;
    using ExtensionList = std::vector<ExtensionPtr>;
    using ExtensionFilter = std::function<bool(const RenderPassExtension&)>;
    using Preprocessor = std::function<XmlDocumentPtr(const File&)>;
    using Listeners = Broadcaster<RenderPassManagerListener, 256, 64>;

    // Changes in a plug-in folder count once it has been quiet this long.
    static constexpr int defaultSettleIntervalMs = 5000;

    explicit RenderPassManager(int settleIntervalMs = defaultSettleIntervalMs);
    // Stops the folder watchers, then empties the registry (no presets saved, no events).
    ~RenderPassManager() override;

    RenderPassManager(const RenderPassManager&) = delete;
    RenderPassManager& operator=(const RenderPassManager&) = delete;

    // Listeners.
    bool addListener(RenderPassManagerListener& listener, bool async) { return listeners.addListener(listener, async); }
    ListenerRemoval removeListener(RenderPassManagerListener& listener) { return listeners.removeListener(listener); }
    Listeners& getListeners() { return listeners; }

    // Adds the extension with its preset store and tells the listeners; an extension whose unique
    // id is registered already is refused with an ERROR line (the first stands).
    void registerExtensionFromInstance(ExtensionPtr extension);

    // Lookups: the first match in display-name order, or null.
    RenderPassExtension* getExtensionByUniqueId(const std::string& id) const;
    RenderPassExtension* getExtensionByClassName(const std::string& name) const;
    RenderPassExtension* getExtensionByHashedUniqueId(uint64_t hash) const;
    RenderPassExtension* getExtensionByIndex(size_t index) const;
    std::weak_ptr<RenderPassExtension> getExtensionUser(const std::string& id) const;
    ExtensionList getExtensions(bool includeInternal) const;
    // Internal extensions included.
    size_t getNumberOfExtensions() const;
    void sort();

    // Fills the choice with one entry per accepted extension that has a unique id: the display
    // name, the hash of the id, and a short name of at most 4 characters (from the display name
    // when the short name is "EXT").
    void populateChoiceWithExtensions(ParamChoice<unsigned long long>& choice, const ExtensionFilter& filter) const;

    // Plug-in folders.
    // False for an empty path and a folder in use; otherwise watches it and registers its bundles.
    bool addPluginDirectory(const File& directory);
    // With removeExtensions, the extensions whose files lie inside the folder leave (presets
    // saved first), also when the folder is not in use; false when it is not in use.
    bool removePluginDirectory(const File& directory, bool removeExtensions);
    void bypassPlugins();
    void unbypassPlugins();
    bool isBypassed() const;
    std::vector<File> getPluginDirectories() const;
    // New, unregistered extensions of the bundles under the folder.
    ExtensionList scanDirectoryForExtensions(const File& directory);
    // From a folder's watcher: vanished bundles leave, new ones register.
    void directoryUpdated(const File& directory) override;
    // Folders added from now on count their changes once quiet this long (at least 100 ms).
    void setSettleIntervalMs(int ms) { settleIntervalMs = ms; }
    int getSettleIntervalMs() const { return settleIntervalMs; }

    // Presets.
    // The root under which each extension gets a folder named after it; set it before
    // registering, so that preset stores find their folders.
    void setPresetsDirectory(const File& directory);
    zk::optional<File> getPresetDirectory(const Extension& extension) const;
    zk::optional<File> getPresetFile(const Extension& extension, const std::string& presetName) const;
    void savePresets();
    void loadPresets();
    void installPresetFilePreprocessor(Preprocessor function);

    // Empties the registry: no presets saved, no events.
    void clear();
    void printInfo() const;

    // The manager's recursive lock; hold it to edit a registered extension's presets from a
    // thread other than the one that changes the registry.
    CriticalSection& getLock() const;

private:
    struct Pimpl;
    struct Changes;

    // Under the lock; they leave in changes what finish does once it is released. Bundles are
    // scanned without the lock: making a plug-in's default instance may register listeners with
    // this manager, which must not wait while another thread serves them.
    bool inUseLocked(const File& directory) const;
    bool registerLocked(const ExtensionPtr& extension, Changes& changes);
    bool addDirectoryLocked(const File& directory);
    bool removeDirectoryLocked(const File& directory, bool removeExtensions, Changes& changes);
    // The registered kinds inside the folder; those whose files are gone leave.
    ExtensionList removeVanishedLocked(const File& directory, Changes& changes);
    // Takes the lock: registers the scanned kinds while the folder is in use, but none whose file
    // is one of existing.
    void registerScanned(const File& directory, const ExtensionList& scanned, const ExtensionList& existing,
                         Changes& changes);
    // Without the lock: stops the watchers of dropped folders, then tells the listeners.
    void finish(Changes& changes);
    ExtensionList scanDirectory(const File& directory, std::vector<std::string>& visited);

    Listeners listeners;
    std::unique_ptr<Pimpl> pimpl;
    std::atomic<int> settleIntervalMs;
};

} // namespace zk
