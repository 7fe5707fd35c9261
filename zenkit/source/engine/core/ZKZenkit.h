#pragma once

#include "core/ZKApplicationObject.h"
#include "core/signals/ZKSignal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class ApplicationInterface;
class AtlasManager;
class CaptureDeviceManager;
class Context;
class ContextManager;
class CriticalSection;
class DeviceChangeDetector;
class DisplayCollection;
class File;
class FontManager;
class GfxObjectManager;
class GPUMonitor;
class InputController;
class MemoryManager;
class ParamCollection;
class ParamContainer;
class PhaseSourceManager;
class Renderer;
class RenderPassManager;
class SystemMonitor;
class TaskManager;
class TextureDebugger;
class TextureFormat;
class TextureUploader;
class TJPEGHandleCache;
class VideoFormatManager;
class VideoSourceManager;

// The root of the core library: one per process, created with configuration bits; builds the
// managers in setup(), runs the per-thread ticks, and destroys the managers in shutdown().
//
// Managers of subsystems that are not part of the library yet are not created; those that exist
// are: the task manager (0x04 or 0x20), the input controller (0x20), the device-change
// detector (0x10, and whenever 0x08 or 0x40 asks for it), the capture-device manager (0x08), the
// display collection (0x40), the default-parameter container (0x800), the video-format manager
// (0x80) and the render-pass manager (0x200, and whenever 0x100 asks for it), the video-source
// manager (0x100, made after the render-pass manager and destroyed before it), and always the
// parameter collection (first made, last destroyed), the context manager, the GPU-object manager,
// the texture debugger, the phase-source manager and the font and atlas managers, besides the embedded system monitor,
// memory manager and GPU monitor, and the texture uploader, which lives from creation until
// shutdown. What the application adds (its makers, set before setup) is made after the managers
// and destroyed first, last made first.
class Zenkit
{
public:
    enum FormatChangeState
    {
        BEFORE_CHANGE = 0,
        AFTER_CHANGE = 1,
    };

    static constexpr uint32_t TASK_MANAGER_BITS = 0x04 | 0x20;
    static constexpr uint32_t INPUT_CONTROLLER_BIT = 0x20;
    static constexpr uint32_t DEVICE_DETECTION_BIT = 0x10;
    static constexpr uint32_t CAPTURE_DEVICES_BIT = 0x08;
    static constexpr uint32_t DISPLAYS_BIT = 0x40;
    static constexpr uint32_t VIDEO_FORMATS_BIT = 0x80;
    static constexpr uint32_t DEFAULT_PARAMS_BIT = 0x800;
    static constexpr uint32_t RENDER_PASSES_BIT = 0x200;
    // Video sources need the render-pass kinds: 0x100 brings the render-pass manager along.
    static constexpr uint32_t VIDEO_SOURCES_BIT = 0x100;

    static Zenkit* create(uint32_t configuration);
    static Zenkit* getInstance();
    static Zenkit* getInstanceWithoutCreating();
    static void deleteInstance();
    static bool isResearch() { return false; }

    // The application's objects, as its makers fill them in; the engine's own builds set no maker.
    struct ApplicationObjects
    {
        std::vector<std::unique_ptr<ApplicationObject>> objects;
        // One of the objects, when a maker made it.
        TJPEGHandleCache* tjpegHandleCache = nullptr;
    };
    using ApplicationObjectMaker = std::function<void(ApplicationObjects&)>;
    // For every root set up afterwards, in this order; an empty list makes none.
    static void setApplicationObjectMakers(std::vector<ApplicationObjectMaker> makers);

    bool setup();
    // Brings up graphics on the host's context, or on an offscreen one made here when it is
    // null; the contexts belong to the context manager from then on, also on failure.
    bool init(std::unique_ptr<Context> context);
    void shutdown();
    void release();
    void executeRenderTask();
    bool executeMessageTask();

    void setDebugDirectory(const File& directory);
    // Points DEFAULT_COLOR_FMT at the format (one of the predefined ones), cleaning every GPU
    // object in between; the format-change signal fires before and after. Nothing when unchanged.
    void setDefaultColorFormat(const TextureFormat& format);
    void setCurrentApplication(ApplicationInterface* application);
    ApplicationInterface* getCurrentApplication() const;
    uint32_t getConfiguration() const { return configuration; }

    ParamCollection* getParamCollection() const;
    ParamContainer* getDefaultParams() const;
    InputController* getInputController() const;
    DeviceChangeDetector* getDeviceChangeDetector() const;
    // Null unless the root was created with 0x08.
    CaptureDeviceManager* getCaptureDeviceManager() const;
    // Null unless the root was created with 0x80.
    VideoFormatManager* getVideoFormatManager() const;
    // Null unless the root was created with 0x100; made after the render-pass manager.
    VideoSourceManager* getVideoSourceManager() const;
    // Null unless the root was created with 0x200 (or 0x100).
    RenderPassManager* getRenderPassManager() const;
    ContextManager* getContextManager() const;
    // Made by setup, destroyed by shutdown.
    PhaseSourceManager* getPhaseSourceManager() const;
    GfxObjectManager* getGfxObjectManager() const;
    TextureDebugger* getTextureDebugger() const;
    // From creation until shutdown.
    TextureUploader* getTextureUploader() const;
    DisplayCollection* getDisplayCollection() const;
    FontManager* getFontManager() const;
    AtlasManager* getAtlasManager() const;
    Renderer* getPrimaryRenderer() const;
    SystemMonitor& getSystemMonitor();
    MemoryManager& getMemoryManager();
    // The process's GPU monitor, initialised by init with the primary context current.
    GPUMonitor& getGPUMonitor();
    CriticalSection& getRenderLock();
    TaskManager& getTaskManager();
    // Null unless the application's makers made it; then from setup until shutdown.
    TJPEGHandleCache* getTJPEGHandleCache() const;

    Signal<FormatChangeState> formatChanged{ TTM_IMMEDIATE };

    Zenkit(const Zenkit&) = delete;
    Zenkit& operator=(const Zenkit&) = delete;

private:
    explicit Zenkit(uint32_t configuration);
    ~Zenkit();

    void detachCaptureDetector();
    // Last made first; false when there were none.
    bool destroyApplicationObjects();

    struct Pimpl;

    const uint32_t configuration;
    std::unique_ptr<Pimpl> pimpl;
};

} // namespace zk
