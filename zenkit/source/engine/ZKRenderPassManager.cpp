/*
 * Keeps a registry of extensions in step with a set of watched folders. A change that listeners
 * hear of has two halves: the Locked helpers edit the registry and folder list under the lock and
 * note the consequences in a Changes object, then finish stops watchers and calls listeners after
 * that hold is released. Scanning loads plug-ins and runs between holds of the lock, so
 * registerScanned checks again that the folder is in use. Folder events enter through
 * directoryUpdated, which marks its thread with servingDirectory so that finish does not destroy a
 * watcher from within its own event.
 */
#include "ZKRenderPassManager.h"

#include "ZKExtensionManager.h"
#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"
#include "serialization/ZKPresetFileManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zk {

namespace {

// The folder whose watcher event the calling thread is serving: its watcher cannot be torn down
// from its own thread.
thread_local const File* servingDirectory = nullptr;

// The folder's path with one separator after it, so that /p/a matches /p/a/x but not /p/ab/x.
std::string folderPrefix(const File& directory)
{
    std::string path = directory.getFullPath();
    // Cuts trailing separators one by one, so a folder written /p/a// yields the same prefix as
    // /p/a. At least one separator's length of text is left.
    while (path.size() > File::separator.size() &&
           path.compare(path.size() - File::separator.size(), File::separator.size(), File::separator) == 0)
        path.resize(path.size() - File::separator.size());
    return path + File::separator;
}

bool liesIn(const std::string& fileName, const std::string& prefix)
{
    // The name must be longer than the prefix, so the folder itself does not count as inside. A
    // built-in kind has an empty file name and therefore matches no folder, which keeps it out of
    // folder removals.
    return fileName.size() > prefix.size() && fileName.compare(0, prefix.size(), prefix) == 0;
}

// The folder as the file system resolves it (links followed), for telling visited folders apart.
std::string canonicalPath(const File& directory)
{
    std::error_code error;
    // The error_code overload reports a missing or unreadable folder without throwing; the path as
    // given then stands in for the resolved one.
    const std::filesystem::path resolved = std::filesystem::canonical(directory.getFullPath(), error);
    return error ? directory.getFullPath() : resolved.string();
}

} // namespace

PluginDirectory::PluginDirectory(const File& folder, int settleIntervalMs)
    : directory(folder), watcher(std::make_unique<DirectoryWatcher>(folder, settleIntervalMs))
{
}

PluginDirectory::~PluginDirectory() = default;

bool operator==(const PluginDirectory& directory, const File& file)
{
    // Compares the getFullPath texts, not the resolved paths that scanning uses to tell folders
    // apart.
    return directory.getDirectory().getFullPath() == file.getFullPath();
}

struct RenderPassManager::Pimpl
{
    mutable CriticalSection lock{ true, "RenderPassManager" };
    ExtensionManager<RenderPassExtension> registry;
    // PluginDirectory can be neither copied nor moved, so the list holds pointers. That also lets
    // removeDirectoryLocked hand an entry to Changes while its watcher stays where it is.
    std::vector<std::unique_ptr<PluginDirectory>> pluginDirectories;
    // Filled by bypassPlugins in list order and emptied by unbypassPlugins; it holds paths only,
    // without watchers.
    std::vector<File> bypassedDirectories;
    bool bypassed = false;
    // Folders removed from inside their own watcher's event: torn down with the manager.
    std::vector<std::unique_ptr<PluginDirectory>> retired;
};

// What a change under the lock leaves to do once the lock is released: watchers to stop and
// events to announce.
struct RenderPassManager::Changes
{
    // These shared pointers keep a removed extension alive until its listeners have been told.
    ExtensionList removed;
    ExtensionList added;
    std::vector<std::unique_ptr<PluginDirectory>> dropped;
};

RenderPassManager::RenderPassManager(int settleInterval)
    : pimpl(std::make_unique<Pimpl>()), settleIntervalMs(settleInterval)
{
}

RenderPassManager::~RenderPassManager()
{
    std::vector<std::unique_ptr<PluginDirectory>> directories;
    {
        ScopedLock lock(pimpl->lock);
        // Once the list is empty, inUseLocked is false for every folder, so an event still on its
        // way registers nothing.
        directories = std::move(pimpl->pluginDirectories);
        pimpl->pluginDirectories.clear();
        for (auto& retired : pimpl->retired)
            directories.push_back(std::move(retired));
        pimpl->retired.clear();
    }
    // Outside the lock: a watcher thread may be waiting for it in directoryUpdated.
    for (auto& directory : directories)
        directory->getWatcher().removeListener(*this);
    // The watchers must end before the registry is emptied and Pimpl goes, since their events use
    // both the registry and the lock.
    directories.clear();
    clear();
}

CriticalSection& RenderPassManager::getLock() const
{
    return pimpl->lock;
}

void RenderPassManager::finish(Changes& changes)
{
    for (auto& directory : changes.dropped)
    {
        if (servingDirectory && *directory == *servingDirectory)
        {
            // Removed from its own watcher's thread, which cannot wait for itself to end.
            ScopedLock lock(pimpl->lock);
            // The listener stays attached to a retired watcher; directoryUpdated ignores its later
            // events as long as the folder is not in use.
            pimpl->retired.push_back(std::move(directory));
            continue;
        }
        directory->getWatcher().removeListener(*this);
        directory.reset();
    }
    // Removals are announced before additions. When a bundle is renamed, one event can carry both
    // for the same unique id, and a listener that keys by id must drop the old extension before it
    // takes the new one.
    for (const ExtensionPtr& extension : changes.removed)
        listeners.callListeners(&RenderPassManagerListener::extensionRemoved, extension, CallType::standard);
    for (const ExtensionPtr& extension : changes.added)
        listeners.callListeners(&RenderPassManagerListener::extensionAdded, extension, CallType::standard);
}

bool RenderPassManager::registerLocked(const ExtensionPtr& extension, Changes& changes)
{
    if (!extension)
        return false;
    // Two folders may hold the same plug-in. The second copy is refused and not noted in changes,
    // so listeners do not hear of it.
    if (pimpl->registry.getExtensionByUniqueID(extension->getUniqueId()))
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "registerExtensionFromInstance", 64,
                 "Cannot register extensions with equal id's, ignoring second one");
        return false;
    }
    pimpl->registry.addExtension(extension, true);
    changes.added.push_back(extension);
    return true;
}

void RenderPassManager::registerExtensionFromInstance(ExtensionPtr extension)
{
    Changes changes;
    {
        ScopedLock lock(pimpl->lock);
        registerLocked(extension, changes);
    }
    finish(changes);
}

RenderPassExtension* RenderPassManager::getExtensionByUniqueId(const std::string& id) const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->registry.getExtensionByUniqueID(id).get();
}

RenderPassExtension* RenderPassManager::getExtensionByClassName(const std::string& name) const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->registry.getExtensionByClassName(name).get();
}

RenderPassExtension* RenderPassManager::getExtensionByHashedUniqueId(uint64_t hash) const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->registry.getExtensionByHashedUniqueID(hash).get();
}

RenderPassExtension* RenderPassManager::getExtensionByIndex(size_t index) const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->registry.getExtensionByIndex(index).get();
}

std::weak_ptr<RenderPassExtension> RenderPassManager::getExtensionUser(const std::string& id) const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->registry.getExtensionByUniqueID(id);
}

RenderPassManager::ExtensionList RenderPassManager::getExtensions(bool includeInternal) const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->registry.getExtensions(includeInternal);
}

size_t RenderPassManager::getNumberOfExtensions() const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->registry.getNumExtensions();
}

void RenderPassManager::sort()
{
    ScopedLock lock(pimpl->lock);
    pimpl->registry.sortExtensions();
}

void RenderPassManager::populateChoiceWithExtensions(ParamChoice<unsigned long long>& choice,
                                                     const ExtensionFilter& filter) const
{
    // Works on a list of shared pointers, so the filter runs without this manager's lock and the
    // extensions stay alive even if they are unregistered meanwhile.
    const ExtensionList extensions = getExtensions(true);
    choice.clearChoices();
    for (const ExtensionPtr& extension : extensions)
    {
        // The hash of the unique id is the entry's value; extensions without an id would all share
        // one value.
        if ((filter && !filter(*extension)) || extension->getUniqueId().empty())
            continue;
        ParamChoice<unsigned long long>::Choice entry(extension->getDisplayName(),
                                                      hashFromString(extension->getUniqueId()), true, true);
        const std::string& shortName = extension->getShortName();
        // With the short name "EXT", a display name "Kaleido" gives "Kale". Otherwise "GLOW2"
        // gives "GLOW", and "AB" stays as it is.
        entry.shortName = (shortName == "EXT" ? extension->getDisplayName() : shortName).substr(0, 4);
        choice.addChoice(entry);
    }
}

bool RenderPassManager::addPluginDirectory(const File& directory)
{
    {
        ScopedLock lock(pimpl->lock);
        // The folder is listed before it is scanned: registerScanned needs to find it in use, and
        // a second call for the same folder meanwhile returns false instead of scanning it too.
        if (!addDirectoryLocked(directory))
            return false;
    }
    Changes changes;
    registerScanned(directory, scanDirectoryForExtensions(directory), {}, changes);
    finish(changes);
    return true;
}

bool RenderPassManager::inUseLocked(const File& directory) const
{
    return std::any_of(pimpl->pluginDirectories.begin(), pimpl->pluginDirectories.end(),
                       [&](const std::unique_ptr<PluginDirectory>& d) { return *d == directory; });
}

bool RenderPassManager::addDirectoryLocked(const File& directory)
{
    if (directory.getFullPath().empty() || inUseLocked(directory))
        return false;
    auto pluginDirectory = std::make_unique<PluginDirectory>(directory, settleIntervalMs);
    // An event that arrives right after this waits for the lock in directoryUpdated, and by then
    // the folder is in the list.
    pluginDirectory->getWatcher().addListener(*this, true);
    pimpl->pluginDirectories.push_back(std::move(pluginDirectory));
    return true;
}

void RenderPassManager::registerScanned(const File& directory, const ExtensionList& scanned,
                                        const ExtensionList& existing, Changes& changes)
{
    ScopedLock lock(pimpl->lock);
    // The folder may have left while it was scanned without the lock.
    if (!inUseLocked(directory))
        return;
    ExtensionList kept;
    for (const ExtensionPtr& extension : scanned)
    {
        // Matches by file, not by id: a bundle replaced in place that now reports another id is
        // still held back, and the extension registered for that file stands.
        const bool known = std::any_of(existing.begin(), existing.end(), [&](const ExtensionPtr& e) {
            return e->getFileName() == extension->getFileName();
        });
        if (!known)
            kept.push_back(extension);
    }
    // Ids are checked here one at a time, so of two scanned bundles with the same id the first in
    // scan order wins.
    for (const ExtensionPtr& extension : kept)
        registerLocked(extension, changes);
}

bool RenderPassManager::removePluginDirectory(const File& directory, bool removeExtensions)
{
    Changes changes;
    bool removed = false;
    {
        ScopedLock lock(pimpl->lock);
        removed = removeDirectoryLocked(directory, removeExtensions, changes);
    }
    finish(changes);
    return removed;
}

bool RenderPassManager::removeDirectoryLocked(const File& directory, bool removeExtensions, Changes& changes)
{
    if (removeExtensions)
    {
        const std::string prefix = folderPrefix(directory);
        for (const ExtensionPtr& extension : pimpl->registry.getExtensionsStandard(true))
            if (liesIn(extension->getFileName(), prefix))
            {
                pimpl->registry.removeExtension(extension);
                changes.removed.push_back(extension);
            }
    }
    auto& directories = pimpl->pluginDirectories;
    auto it = std::find_if(directories.begin(), directories.end(),
                           [&](const std::unique_ptr<PluginDirectory>& d) { return *d == directory; });
    // Extensions taken out above are already noted in changes, so the caller's finish announces
    // them even when this returns false.
    if (it == directories.end())
        return false;
    // Handed over, not destroyed: ending a watcher may wait for its thread, and that thread may be
    // waiting for the lock held here.
    changes.dropped.push_back(std::move(*it));
    directories.erase(it);
    return true;
}

void RenderPassManager::bypassPlugins()
{
    Changes changes;
    {
        ScopedLock lock(pimpl->lock);
        if (pimpl->bypassed)
            return;
        while (!pimpl->pluginDirectories.empty())
        {
            const File directory = pimpl->pluginDirectories.front()->getDirectory();
            pimpl->bypassedDirectories.push_back(directory);
            // Each turn takes the front entry out of the list, which ends the loop. With /p and
            // /p/sub both in use, the turn for /p also removes the extensions under /p/sub; the
            // turn for /p/sub finds none left, so each is announced once.
            removeDirectoryLocked(directory, true, changes);
        }
        pimpl->bypassed = true;
    }
    finish(changes);
}

void RenderPassManager::unbypassPlugins()
{
    std::vector<File> restored;
    {
        ScopedLock lock(pimpl->lock);
        if (!pimpl->bypassed)
            return;
        while (!pimpl->bypassedDirectories.empty())
        {
            const File directory = pimpl->bypassedDirectories.front();
            // A folder added again during the bypass is in use already. It is refused here and not
            // scanned a second time.
            if (addDirectoryLocked(directory))
                restored.push_back(directory);
            pimpl->bypassedDirectories.erase(pimpl->bypassedDirectories.begin());
        }
        // Cleared before the scan, so isBypassed can return false while the plug-ins are still
        // being loaded and registered.
        pimpl->bypassed = false;
    }
    Changes changes;
    // One Changes object collects the results of all folders, so listeners are called only after
    // the last folder has been scanned.
    for (const File& directory : restored)
        registerScanned(directory, scanDirectoryForExtensions(directory), {}, changes);
    finish(changes);
}

bool RenderPassManager::isBypassed() const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->bypassed;
}

std::vector<File> RenderPassManager::getPluginDirectories() const
{
    ScopedLock lock(pimpl->lock);
    std::vector<File> folders;
    for (const auto& directory : pimpl->pluginDirectories)
        folders.push_back(directory->getDirectory());
    return folders;
}

RenderPassManager::ExtensionList RenderPassManager::scanDirectoryForExtensions(const File& directory)
{
    ScopedLog log(INFO, "scanDirectoryForExtensions", ": scanning directory '", directory.getFullPath(), "'");
    // The list starts empty for each top-level scan and is shared by the recursion below it, so it
    // does not stop a later scan from visiting the same folders.
    std::vector<std::string> visited;
    ExtensionList found = scanDirectory(directory, visited);
    log.EndScope(INFO, "Done scanning directory, loaded ", found.size(), " plugin(s) from it.");
    return found;
}

RenderPassManager::ExtensionList RenderPassManager::scanDirectory(const File& directory,
                                                                  std::vector<std::string>& visited)
{
    ExtensionList found;
    // A folder reached twice (a link back up the tree) is scanned once.
    const std::string resolved = canonicalPath(directory);
    if (std::find(visited.begin(), visited.end(), resolved) != visited.end())
        return found;
    // Noted before the children are visited; otherwise a link back to this folder would recurse
    // without end.
    visited.push_back(resolved);
    std::vector<File> entries;
    directory.scanForChildFiles(entries, false, true);
    for (const File& entry : entries)
    {
        const std::string extension = entry.getExtension();
        if (extension == "bundle")
        {
            // For /p/Glow.bundle this is /p/Glow.bundle/Contents/MacOS/Glow. A bundle whose
            // executable has another name does not load from here, and it is not searched as a
            // folder either.
            const File executable(entry.getFullPath() + "/Contents/MacOS/" + entry.getFilenameWithoutExtension());
            if (std::unique_ptr<FFGLPluginInstance> plugin = FFGLPluginInstance::load(executable))
            {
                found.push_back(RenderPassExtension::CreateFromPlugin(*this, *plugin));
                // The extension keeps names, a path and a thumbnail but no reference to this
                // instance; its passes load the file themselves, so the instance can go now.
                plugin->unload();
            }
        }
        else if (extension == "vst")
            continue;
        else if (entry.existsAsDirectory())
        {
            ExtensionList inner = scanDirectory(entry, visited);
            found.insert(found.end(), inner.begin(), inner.end());
        }
    }
    return found;
}

void RenderPassManager::directoryUpdated(const File& directory)
{
    // Saved and put back at the end, so an event served inside another on the same thread leaves
    // the outer mark intact.
    const File* outer = servingDirectory;
    servingDirectory = &directory;
    Changes changes;
    ExtensionList existing;
    bool inUse = false;
    {
        ScopedLock lock(pimpl->lock);
        // A late event of a folder that left (removed or bypassed) changes nothing.
        inUse = inUseLocked(directory);
        if (inUse)
            existing = removeVanishedLocked(directory, changes);
    }
    if (inUse)
    {
        // Loads every bundle under the folder again, known ones included, because a unique id can
        // be read only from a loaded plug-in.
        ExtensionList scanned = scanDirectoryForExtensions(directory);
        {
            ScopedLock lock(pimpl->lock);
            // Only bundles not registered yet are new.
            scanned.erase(std::remove_if(scanned.begin(), scanned.end(),
                                         [&](const ExtensionPtr& e) {
                                             // Known ids are dropped before registerScanned;
                                             // without this, each folder event would log an ERROR
                                             // line from registerLocked for plug-ins that moved
                                             // nowhere but are found again under a different file
                                             // name.
                                             return pimpl->registry.getExtensionByUniqueID(e->getUniqueId()) != nullptr;
                                         }),
                          scanned.end());
            // Only writes the log; which extensions are registered is decided again in
            // registerScanned under its own hold of the lock.
            for (const ExtensionPtr& extension : scanned)
                if (std::none_of(existing.begin(), existing.end(), [&](const ExtensionPtr& e) {
                        return e->getFileName() == extension->getFileName();
                    }))
                    Logger::Instance().Print(INFO, "New extension: ", extension->getFileName());
        }
        registerScanned(directory, scanned, existing, changes);
    }
    // servingDirectory must still be set here. A listener called from finish on this thread may
    // remove this very folder, and the inner finish then has to retire the watcher instead of
    // destroying it.
    finish(changes);
    servingDirectory = outer;
}

RenderPassManager::ExtensionList RenderPassManager::removeVanishedLocked(const File& directory, Changes& changes)
{
    const std::string prefix = folderPrefix(directory);
    ExtensionList existing;
    for (const ExtensionPtr& extension : pimpl->registry.getExtensionsStandard(true))
        if (liesIn(extension->getFileName(), prefix))
            existing.push_back(extension);
    // The affected extensions are gathered first, then tested for their files. Built-in kinds are
    // not among them, so their empty file names are not mistaken for vanished files.
    for (const ExtensionPtr& extension : existing)
        if (!File(extension->getFileName()).exists())
        {
            Logger::Instance().Print(INFO, "Removed extension: ", extension->getFileName());
            pimpl->registry.removeExtension(extension);
            changes.removed.push_back(extension);
        }
    return existing;
}

void RenderPassManager::setPresetsDirectory(const File& directory)
{
    ScopedLock lock(pimpl->lock);
    pimpl->registry.setPresetsDirectory(directory);
}

zk::optional<File> RenderPassManager::getPresetDirectory(const Extension& extension) const
{
    ScopedLock lock(pimpl->lock);
    return pimpl->registry.getExtensionPresetsDirectory(extension);
}

zk::optional<File> RenderPassManager::getPresetFile(const Extension& extension, const std::string& presetName) const
{
    // getPresetDirectory takes and releases the lock itself; the rest works on local values and
    // needs none.
    const zk::optional<File> directory = getPresetDirectory(extension);
    const std::string name = PresetFileManager::presetFileName(presetName);
    // No result when the extension has no preset folder or the preset name yields no file name.
    if (!directory || name.empty())
        return std::nullopt;
    return directory->getChildFile(name);
}

void RenderPassManager::savePresets()
{
    // Held for the whole save, so a thread that edits presets under getLock() cannot change them
    // halfway through; lookups wait as well.
    ScopedLock lock(pimpl->lock);
    pimpl->registry.savePresets();
}

void RenderPassManager::loadPresets()
{
    ScopedLock lock(pimpl->lock);
    pimpl->registry.loadPresets();
}

void RenderPassManager::installPresetFilePreprocessor(Preprocessor function)
{
    ScopedLock lock(pimpl->lock);
    pimpl->registry.setPresetFilePreprocessor(std::move(function));
}

void RenderPassManager::clear()
{
    ScopedLock lock(pimpl->lock);
    // The folders stay listed and watched, so the next event of one registers the bundles found in
    // it again.
    pimpl->registry.clearExtensions();
}

void RenderPassManager::printInfo() const
{
    const ExtensionList extensions = getExtensions(true);
    if (extensions.empty())
        debugPrint("No extensions present. \n");
    for (const ExtensionPtr& extension : extensions)
    {
        debugPrint(("Class   : " + extension->getClassName() + "\n").c_str());
        debugPrint(("Display : " + extension->getDisplayName() + "\n").c_str());
    }
}

} // namespace zk
