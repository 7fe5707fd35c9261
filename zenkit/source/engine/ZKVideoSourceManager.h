#pragma once

#include "ZKExternalSourcesManager.h"
#include "ZKRenderPassManager.h"
#include "video/sources/ZKSourceExtension.h"
#include "core/signals/ZKBroadcaster.h"
#include "core/files/ZKFile.h"
#include "core/ZKOptional.h"
#include "core/xml/ZKXmlUtils.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {

class Extension;
class RenderPassExtension;
class RenderPassManager;
class VideoFormatReader;
class VideoSource;
class VideoSourceDataDriver;

class VideoSourceManagerListener
{
public:
    virtual ~VideoSourceManagerListener() = default;
    // The set of source extensions changed.
    virtual void sourceExtensionsChanged() = 0;
};

// The library's registry of video-source kinds (configuration bit 0x100, made after the
// render-pass manager): generator sources and reader sources built in, every generator
// render-pass extension mirrored as a generator kind, capture inputs and the extensions of
// installed external managers. Recreates sources from XML by asking its factories in order
// (generators, readers, capture inputs, external managers), keeps one preset folder per kind and
// owns the video-source data driver.
//
// One recursive lock guards the factories, the external-extension cache and the external-manager
// map, and the mirrored kinds as they change; it may be taken again on the same thread.
class VideoSourceManager : public Broadcaster<VideoSourceManagerListener, 64, 64>,
                           public ExternalSourcesManagerListener,
                           public RenderPassManagerListener
{
public:
    // Starts the data driver and listens (asynchronously) to the render-pass manager. No kind is
    // registered before init.
    explicit VideoSourceManager(RenderPassManager& renderPassManager);
    ~VideoSourceManager() override;

    VideoSourceManager(const VideoSourceManager&) = delete;
    VideoSourceManager& operator=(const VideoSourceManager&) = delete;

    // Registers the built-in kinds (each only once, however often init runs), the capture
    // factory (bit 0x08) and the installed external managers.
    void init(bool withPresets);
    void registerExtension(std::unique_ptr<SourceExtension> extension, bool withPresets);

    // Standard kinds by display name, then capture inputs, then external kinds.
    std::vector<std::shared_ptr<SourceExtension>> getExtensions(bool includeInternal);
    // Not owned; valid while the registry (or capture input, or external cache) holds it.
    SourceExtension* getSourceExtensionByUniqueId(const std::string& uniqueId);
    bool canRecreateVideoSource(VideoSource& source);

    // A new source (caller owns) from the first factory that accepts the element; null when none.
    VideoSource* createVideoSourceFromXML(const XmlNode* node);
    // A new reader source bound to the data driver (caller owns); null for a null reader.
    VideoSource* createSource(VideoFormatReader* reader);

    // Presets.
    void setPresetsDirectory(const File& directory);
    zk::optional<File> getExtensionPresetsDirectory(Extension& extension);
    zk::optional<File> getPresetFile(Extension& extension, const std::string& name);
    void savePresets();
    void loadPresets();
    void installPresetFilePreprocessor(std::function<XmlDocumentPtr(const File&)> preprocessor);

    // External managers: installed by name; attached (listener, factory) by init.
    void installExternalSourceManagers(const std::map<std::string, ExternalSourcesManager*>& managers);
    ExternalSourcesManager* getExternalSourcesManager(const std::string& name);
    void clearExternalSourceManagers();
    void externalSourcesChanged(std::string name) override;

    // Render-pass manager notifications: generator extensions (category 3) become generator
    // source kinds and leave with them.
    void extensionAdded(std::shared_ptr<RenderPassExtension> extension) override;
    void extensionRemoved(std::shared_ptr<RenderPassExtension> extension) override;

    // Drops every kind (presets not saved), the external cache and the factories.
    void clear();

    VideoSourceDataDriver& getDataDriver();
    RenderPassManager& getRenderPassManager() { return renderPassManager; }

private:
    struct Pimpl;

    RenderPassManager& renderPassManager;
    std::unique_ptr<Pimpl> pimpl;
    std::recursive_mutex lock;
    std::vector<SourceFactory*> factories;
    std::vector<std::shared_ptr<SourceExtension>> externalExtensions;
    std::map<std::string, ExternalSourcesManager*> externalManagers;
};

} // namespace zk
