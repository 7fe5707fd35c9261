/*
 * Keeps the list of video-source kinds and turns XML elements or readers into sources. Registered
 * and mirrored kinds live in pimpl's extension registry, while capture inputs and external kinds
 * are asked for anew on each listing. Recreation takes a separate path through factories, a list
 * of bare pointers filled by registerExtension and init. Listeners of this manager hear of changes
 * reported by the render-pass manager and the external managers.
 */
#include "ZKVideoSourceManager.h"

#include "ZKExtensionManager.h"
#include "ZKGeneratorSourceExtension.h"
#include "ZKRenderPassExtension.h"
#include "ZKRenderPassManager.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "video/sources/ZKVideoSource.h"
#include "video/sources/ZKVideoSourceDataDriver.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/ZKCaptureDeviceInputExtension.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "video/sources/generator/ZKGeneratorVideoSource.h"

#include <algorithm>

namespace zk {

namespace {

constexpr int kGeneratorCategory = 3;
constexpr uint32_t kCaptureDevicesBit = 0x08;

bool hasCaptureDevices()
{
    // Asking must not bring the root into being, so a missing root simply counts as no capture
    // devices. With configuration 0x108 the mask leaves 0x08 and the answer is true; with 0x100 it
    // leaves 0 and the answer is false.
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root && (root->getConfiguration() & kCaptureDevicesBit) != 0;
}

// The capture-device manager's place among the factories (after readers, before external
// managers) and its inputs' place in the listing; it joins once it exists in the root.
SourceFactory* captureFactory()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getCaptureDeviceManager() : nullptr;
}

void appendCaptureExtensions(std::vector<std::shared_ptr<SourceExtension>>& result, bool includeInternal)
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    CaptureDeviceManager* manager = root ? root->getCaptureDeviceManager() : nullptr;
    if (!manager)
        return;
    for (size_t i = 0; i < manager->getNumInputDevices(); ++i)
    {
        // The list holds no ownership of an input, so one that has gone since the count was taken
        // locks to an empty pointer and is skipped.
        std::shared_ptr<CaptureDeviceInput> input = manager->getDeviceInput(i).lock();
        if (!input)
            continue;
        std::shared_ptr<CaptureDeviceInputExtension> extension = input->getExtension();
        if (extension && (includeInternal || !extension->isInternal()))
            result.push_back(extension);
    }
}

} // namespace

struct VideoSourceManager::Pimpl
{
    // The callback ignores its argument and lists internal kinds too. It reaches the registry
    // through owner.pimpl, which is still null while this constructor runs, so it can work only
    // once the owner has stored the new object.
    explicit Pimpl(VideoSourceManager& owner) : extensions([&owner](bool) { return owner.getExtensions(true); }) {}

    ExtensionManager<SourceExtension> extensions;
    VideoSourceDataDriver driver;
};

VideoSourceManager::VideoSourceManager(RenderPassManager& manager)
    : renderPassManager(manager), pimpl(std::make_unique<Pimpl>(*this))
{
    // Listening starts last because extensionAdded and extensionRemoved use pimpl.
    renderPassManager.addListener(*this, true);
}

VideoSourceManager::~VideoSourceManager()
{
    // Notifications are cut off before anything is taken down. External managers are detached
    // next, while the map still names them, and clear needs pimpl, so the reset comes last. Left
    // to member destruction, pimpl would outlive the lock and the containers, which are declared
    // after it.
    renderPassManager.removeListener(*this);
    clearExternalSourceManagers();
    clear();
    pimpl.reset();
}

VideoSourceDataDriver& VideoSourceManager::getDataDriver()
{
    return pimpl->driver;
}

void VideoSourceManager::init(bool withPresets)
{
    ScopedLog scope(INFO, "Creating VideoSourceManager");
    std::lock_guard<std::recursive_mutex> hold(lock);
    // init runs again whenever the presets folder is set: a kind already registered stays once.
    if (!pimpl->extensions.getExtensionByUniqueID(GeneratorVideoSource::sourceType))
        registerExtension(std::make_unique<GeneratorSourceExtension>(renderPassManager), withPresets);
    if (!pimpl->extensions.getExtensionByUniqueID(VideoFormatReaderSource::sourceType))
        registerExtension(std::make_unique<VideoFormatReaderSourceExtension>(pimpl->driver), withPresets);
    if (hasCaptureDevices())
    {
        SourceFactory* capture = captureFactory();
        // The configuration bit can be set while the root has no capture manager yet, hence the
        // null test. The search keeps a repeated init from entering the same factory twice.
        if (capture && std::find(factories.begin(), factories.end(), capture) == factories.end())
            factories.push_back(capture);
    }
    for (auto& [name, external] : externalManagers)
    {
        if (!external)
            continue;
        external->addListener(*this, true);
        // The returned list is dropped here; getExtensions asks again whenever it needs the kinds.
        external->getSourceExtensions();
        if (std::find(factories.begin(), factories.end(), external) == factories.end())
            factories.push_back(external);
    }
    scope.EndScope(INFO, "Created VideoSourceManager");
}

void VideoSourceManager::registerExtension(std::unique_ptr<SourceExtension> extension, bool withPresets)
{
    if (!extension)
        return;
    std::lock_guard<std::recursive_mutex> hold(lock);
    // The bare pointer has to be taken before the move below empties the unique_ptr. The registry
    // becomes the owner, so this entry is good only while the registry keeps the extension.
    // Nothing here checks for a duplicate; init does that before it calls.
    factories.push_back(extension.get());
    pimpl->extensions.addExtension(std::shared_ptr<SourceExtension>(std::move(extension)), withPresets);
}

std::vector<std::shared_ptr<SourceExtension>> VideoSourceManager::getExtensions(bool includeInternal)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    std::vector<std::shared_ptr<SourceExtension>> result = pimpl->extensions.getExtensionsStandard(includeInternal);
    // The cache is rebuilt on every call and holds external kinds whether or not they are
    // internal. If a manager offers two kinds and one is internal, getExtensions(false) caches
    // both but returns one. The cached references keep alive what getSourceExtensionByUniqueId
    // hands out, until the next listing replaces them.
    externalExtensions.clear();
    if (hasCaptureDevices())
        appendCaptureExtensions(result, includeInternal);
    for (auto& [name, external] : externalManagers)
    {
        if (!external)
            continue;
        for (auto& extension : external->getSourceExtensions())
        {
            if (!extension)
                continue;
            externalExtensions.push_back(extension);
            if (includeInternal || !extension->isInternal())
                result.push_back(extension);
        }
    }
    return result;
}

SourceExtension* VideoSourceManager::getSourceExtensionByUniqueId(const std::string& uniqueId)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // getExtensions takes the lock a second time on this thread, which the recursive mutex
    // permits, and refreshes the external cache. If two kinds share an id, the first in listing
    // order wins, so a registered kind hides an external one.
    for (const auto& extension : getExtensions(true))
        if (extension->getUniqueId() == uniqueId)
            return extension.get();
    return nullptr;
}

bool VideoSourceManager::canRecreateVideoSource(VideoSource& source)
{
    // Only the presence of an extension is tested. No factory is asked, so true does not promise
    // that createVideoSourceFromXML will succeed.
    return source.getExtension() != nullptr;
}

VideoSource* VideoSourceManager::createVideoSourceFromXML(const XmlNode* node)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // A null result means that the factory declined and the next one is tried, so the order of
    // registration decides between two that would accept the same element. The factories run with
    // the lock held.
    for (SourceFactory* factory : factories)
        if (VideoSource* source = factory->createSourceFromXML(node))
            return source;
    debugPrint("%s: Could not create source from XML", "createVideoSourceFromXML");
    return nullptr;
}

VideoSource* VideoSourceManager::createSource(VideoFormatReader* reader)
{
    if (!reader)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "createSource", 268,
                 "You cannot create a source with no reader");
        return nullptr;
    }
    // The driver handed over is a member of pimpl and ends with this manager.
    return new VideoFormatReaderSource(pimpl->driver, reader);
}

void VideoSourceManager::setPresetsDirectory(const File& directory)
{
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        pimpl->extensions.setPresetsDirectory(directory);
    }
    // The directory is set first so that kinds registered by this init, which asks for presets,
    // find it in place. On a manager that was never initialised, this call also registers the
    // built-in kinds.
    init(true);
}

zk::optional<File> VideoSourceManager::getExtensionPresetsDirectory(Extension& extension)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return pimpl->extensions.getExtensionPresetsDirectory(extension);
}

zk::optional<File> VideoSourceManager::getPresetFile(Extension& extension, const std::string& name)
{
    // No lock is needed here, since the call takes it and the rest works on a local copy. An
    // extension without a folder gives an empty result; otherwise the name "Soft" gives "Soft.xml"
    // in that folder, whether or not such a file exists.
    const zk::optional<File> directory = getExtensionPresetsDirectory(extension);
    if (!directory)
        return {};
    return directory->getChildFile(name + ".xml");
}

void VideoSourceManager::savePresets()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    pimpl->extensions.savePresets();
}

void VideoSourceManager::loadPresets()
{
    pimpl->extensions.loadPresets();
}

void VideoSourceManager::installPresetFilePreprocessor(std::function<XmlDocumentPtr(const File&)> preprocessor)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    pimpl->extensions.setPresetFilePreprocessor(std::move(preprocessor));
}

void VideoSourceManager::installExternalSourceManagers(const std::map<std::string, ExternalSourcesManager*>& managers)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    externalManagers = managers;
}

ExternalSourcesManager* VideoSourceManager::getExternalSourcesManager(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    auto it = externalManagers.find(name);
    return it == externalManagers.end() ? nullptr : it->second;
}

// The map holds bare pointers that are dereferenced here, so every installed manager must still
// exist when this runs, including the run from the destructor.
void VideoSourceManager::clearExternalSourceManagers()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (auto& [name, external] : externalManagers)
    {
        if (!external)
            continue;
        // A manager that was installed but not yet attached by init is not listened to, so there
        // may be nothing to remove.
        if (external->isListener(*this))
            external->removeListener(*this);
        // A manager that leaves must not stay behind as a factory.
        factories.erase(std::remove(factories.begin(), factories.end(), external), factories.end());
    }
    externalManagers.clear();
    externalExtensions.clear();
}

void VideoSourceManager::externalSourcesChanged(std::string)
{
    // The name is not needed: no list has to be patched, because getExtensions queries each
    // manager afresh.
    callListeners(&VideoSourceManagerListener::sourceExtensionsChanged, CallType::standard);
}

void VideoSourceManager::extensionAdded(std::shared_ptr<RenderPassExtension> extension)
{
    if (!extension || extension->getCategory() != kGeneratorCategory)
        return;
    std::shared_ptr<GeneratorSourceExtension> added;
    {
        // Other threads list the kinds under this lock while the render-pass manager's
        // notifications change them.
        std::lock_guard<std::recursive_mutex> hold(lock);
        // An id that is already known ends the call without a notification, so repeated reports of
        // one extension neither add a second kind nor wake the listeners.
        if (pimpl->extensions.getExtensionByUniqueID(extension->getUniqueId()))
            return;
        added = std::make_shared<GeneratorSourceExtension>(renderPassManager, *extension);
        // Unlike registerExtension, this does not enter the kind in factories, so
        // createVideoSourceFromXML never asks a mirrored kind directly.
        pimpl->extensions.addExtension(added, true);
        added->generateDefaultState(true);
    }
    // The call comes after the block has given up its hold on the lock, so a listener that waits
    // for another thread using this manager is not stalled by it.
    callListeners(&VideoSourceManagerListener::sourceExtensionsChanged, CallType::standard);
}

void VideoSourceManager::extensionRemoved(std::shared_ptr<RenderPassExtension> extension)
{
    if (!extension || extension->getCategory() != kGeneratorCategory)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        std::shared_ptr<SourceExtension> known = pimpl->extensions.getExtensionByUniqueID(extension->getUniqueId());
        // An extension that was never mirrored leaves quietly, without a notification.
        if (!known)
            return;
        pimpl->extensions.removeExtension(known);
    }
    callListeners(&VideoSourceManagerListener::sourceExtensionsChanged, CallType::standard);
}

void VideoSourceManager::clear()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // The factories point into this registry, so both are emptied under one hold and no other
    // thread can ask a destroyed kind for a source. The map of external managers stays, and a
    // later init can attach them again.
    pimpl->extensions.clearExtensions();
    externalExtensions.clear();
    factories.clear();
}

} // namespace zk
