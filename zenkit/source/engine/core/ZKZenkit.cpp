/*
 * Builds, holds and tears down the process-wide root object that owns the engine's managers. The
 * configuration bits given at creation decide which optional managers setup makes; init then
 * brings up graphics on a primary context. While running, the render and message tasks drive
 * uploads, queued tasks and deferred deletion. At the end, release frees the graphics resources
 * and shutdown destroys the managers one by one in a fixed order. Managers receive references to
 * one another, so the order of creation and destruction matters throughout.
 */
#include "core/ZKZenkit.h"

#include "ZKRenderPassManager.h"

#include "animation/ZKTime.h"
#include "animation/phasesources/ZKPhaseSourceManager.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "core/memory/ZKMemoryManager.h"
#include "core/ZKSystem.h"
#include "core/tasks/ZKTask.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "gfx/ZKDisplayCollection.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/fonts/ZKFont.h"
#include "gfx/fonts/ZKFontManager.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/rendertarget/ZKTextureDebugger.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "params/messaging/ZKInputController.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "ZKVideoSourceManager.h"

#include <algorithm>
#include <functional>

namespace zk {

namespace {
// Set by create and cleared by deleteInstance, which makes the root an explicitly managed object
// rather than a static one.
Zenkit* instance = nullptr;

std::vector<Zenkit::ApplicationObjectMaker>& applicationObjectMakers()
{
    // A function-local static is constructed on first use, so makers can be registered before the
    // root exists, even from another static's initialiser.
    static std::vector<Zenkit::ApplicationObjectMaker> makers;
    return makers;
}
} // namespace

// Holds everything the root owns. Members are constructed in declaration order, and some
// initialisers take references to earlier members: memoryManager needs systemMonitor, and
// textureUploader needs memoryManager and gpuMonitor. Keep those relations when moving a line.
struct Zenkit::Pimpl
{
    SystemMonitor systemMonitor;
    MemoryManager memoryManager{ systemMonitor };
    std::unique_ptr<ParamCollection> paramCollection;
    std::unique_ptr<InputController> inputController;
    std::unique_ptr<DeviceChangeDetector> deviceChangeDetector;
    std::unique_ptr<ParamContainer> defaultParams;
    std::unique_ptr<VideoFormatManager> videoFormatManager;
    std::unique_ptr<CaptureDeviceManager> captureDeviceManager;
    // The manager's announcements as one more detector; the manager owns the broadcaster.
    std::shared_ptr<DeviceChangeBroadcaster> captureDetector;
    std::unique_ptr<RenderPassManager> renderPassManager;
    // After the render-pass manager: it listens to it and goes first.
    std::unique_ptr<VideoSourceManager> videoSourceManager;
    std::unique_ptr<ContextManager> contextManager;
    std::unique_ptr<TextureDebugger> textureDebugger;
    GPUMonitor gpuMonitor;
    std::unique_ptr<GfxObjectManager> gfxObjectManager;
    // Made together with Pimpl, not by setup, so it exists whatever the configuration bits say; it
    // becomes usable only when init gives it the DMA context.
    std::unique_ptr<TextureUploader> textureUploader{ std::make_unique<TextureUploader>(memoryManager, gpuMonitor) };
    std::unique_ptr<DisplayCollection> displayCollection;
    std::unique_ptr<FontManager> fontManager;
    std::unique_ptr<AtlasManager> atlasManager;
    std::unique_ptr<PhaseSourceManager> phaseSourceManager;
    Zenkit::ApplicationObjects applicationObjects;
    // Not owned: whoever sets it keeps the object alive for as long as it is set here.
    ApplicationInterface* application = nullptr;
    CriticalSection renderLock{ false, "RenderLock" };
    File debugDirectory;
    bool graphicsInitialised = false;
    double lastRenderTick = 0;
};

// Stores the bits and makes the empty holder only; the optional managers do not exist until setup
// runs.
Zenkit::Zenkit(uint32_t bits) : configuration(bits), pimpl(std::make_unique<Pimpl>()) {}

Zenkit::~Zenkit()
{
    // Uses the non-creating accessor so that teardown does not bring an audio manager to life. Its
    // pending objects are deleted before the manager itself, and both go while the root's own
    // members still exist.
    if (AudioObjectManager* audio = AudioObjectManager::getInstanceNoCreate())
    {
        audio->deleteObjects();
        AudioObjectManager::deleteInstance();
    }
    // An explicit reset sets the pointer to null before it deletes the holder. Getters that test
    // pimpl therefore return null when a member's destructor calls back into the root, instead of
    // reaching into a half-destroyed holder.
    pimpl.reset();
}

Zenkit* Zenkit::create(uint32_t bits)
{
    // One root per process: a second create keeps the first, which others already point to.
    if (instance)
    {
        Logger::Instance().Print(WARNING, "Zenkit already exists, keeping the instance created first.");
        return instance;
    }
    instance = new Zenkit(bits);
    return instance;
}

Zenkit* Zenkit::getInstance()
{
    // Creating on demand turns on every configuration bit, but does not run setup, so most manager
    // getters still return null afterwards. An application that wants fewer managers must call
    // create first.
    if (!instance)
        create(0xFFFFFFFFu);
    return instance;
}

Zenkit* Zenkit::getInstanceWithoutCreating()
{
    return instance;
}

void Zenkit::deleteInstance()
{
    // The pointer is cleared only after the delete, so code that asks for the root during
    // destruction gets the one being destroyed and does not create a second one.
    delete instance;
    instance = nullptr;
}

bool Zenkit::setup()
{
    ScopedLog log(INFO, "Initializing Zenkit");
    pimpl->paramCollection = std::make_unique<ParamCollection>();
    if (configuration & TASK_MANAGER_BITS)
    {
        // Two fewer than the processors available, with at least 4 assumed and the result capped
        // to fit a uint8_t: 16 processors give 14, 2 are raised to 4 and give 2, and 300 give 255.
        const uint32_t n = std::max<uint32_t>(System::getNumParallelThreads(), 4);
        TaskManager::Instance(static_cast<uint8_t>(std::min<uint32_t>(n - 2, 255)));
    }
    if (configuration & INPUT_CONTROLLER_BIT)
        pimpl->inputController = std::make_unique<InputController>(TaskManager::Instance(8));
    // Capture devices and displays listen to the detector: they bring it along.
    const bool needsDetector = (configuration & (CAPTURE_DEVICES_BIT | DISPLAYS_BIT)) != 0;
    if (needsDetector && !(configuration & DEVICE_DETECTION_BIT))
        Logger::Instance().Print(WARNING, "Configuration bits 0x08 and 0x40 need device-change detection (0x10); "
                                          "creating it.");
    // Created before the capture and display managers, whose constructors below take it by
    // reference and would otherwise dereference a null pointer.
    if ((configuration & DEVICE_DETECTION_BIT) || needsDetector)
        pimpl->deviceChangeDetector = std::make_unique<DeviceChangeDetector>();
    if (configuration & DEFAULT_PARAMS_BIT)
        pimpl->defaultParams = std::make_unique<ParamContainer>("DefaultParams", false);
    // The video source bit alone is enough to bring this manager along, because the video source
    // manager is built on a reference to it.
    if (configuration & (RENDER_PASSES_BIT | VIDEO_SOURCES_BIT))
        pimpl->renderPassManager = std::make_unique<RenderPassManager>();
    if (configuration & VIDEO_SOURCES_BIT)
        pimpl->videoSourceManager = std::make_unique<VideoSourceManager>(*pimpl->renderPassManager);
    if (configuration & VIDEO_FORMATS_BIT)
        pimpl->videoFormatManager = std::make_unique<VideoFormatManager>();
    if (configuration & CAPTURE_DEVICES_BIT)
    {
        pimpl->captureDeviceManager = std::make_unique<CaptureDeviceManager>(*pimpl->deviceChangeDetector);
        // The empty deleter makes this a non-owning handle: the detector wants a shared pointer,
        // but the broadcaster lives inside the capture manager. The handle must therefore be
        // detached before that manager is destroyed, which detachCaptureDetector does.
        pimpl->captureDetector = std::shared_ptr<DeviceChangeBroadcaster>(
            &pimpl->captureDeviceManager->getDeviceChangeBroadcaster(), [](DeviceChangeBroadcaster*) {});
        pimpl->deviceChangeDetector->addDetector(pimpl->captureDetector);
    }
    pimpl->contextManager = std::make_unique<ContextManager>(pimpl->renderLock);
    pimpl->textureDebugger = std::make_unique<TextureDebugger>();
    pimpl->gfxObjectManager = std::make_unique<GfxObjectManager>();
    if (configuration & DISPLAYS_BIT)
        pimpl->displayCollection = std::make_unique<DisplayCollection>(*pimpl->deviceChangeDetector);
    pimpl->phaseSourceManager = std::make_unique<PhaseSourceManager>();
    // On a repeated setup the old atlas manager goes before the font manager is replaced, the same
    // order that shutdown uses.
    pimpl->atlasManager.reset();
    pimpl->fontManager = std::make_unique<FontManager>();
    pimpl->atlasManager = std::make_unique<AtlasManager>();
    // Objects from an earlier setup are dropped first, so running setup again does not collect
    // duplicates. The makers run last, when the managers chosen by the configuration can already
    // be reached through the root.
    destroyApplicationObjects();
    for (const ApplicationObjectMaker& maker : applicationObjectMakers())
        maker(pimpl->applicationObjects);
    log.EndScope(INFO, "Successfully initialized Zenkit.");
    return true;
}

bool Zenkit::init(std::unique_ptr<Context> context)
{
    ScopedLog log(INFO, "Initializing Zenkit graphics");
    // The context manager is made by setup, so calling init before setup, or after shutdown, ends
    // here with false.
    if (!pimpl->contextManager)
    {
        log.EndScope(ERROR, "Failed initializing Zenkit, Contexts are required for rendering.");
        return false;
    }
    // A null context is allowed and selects offscreen rendering.
    if (!context)
        context = Context::createOffscreenContext(0, nullptr);
    if (!pimpl->contextManager->initialize(std::move(context)))
    {
        log.EndScope(ERROR, "Failed initializing Zenkit, Contexts are required for rendering.");
        return false;
    }
    // Keeps the primary context selected until the function returns; the graphics library, the GPU
    // monitor, the uploader and the fonts are all initialised under it.
    ScopedContextSelector selector(pimpl->contextManager->getPrimaryContext());
    if (!selector.isContextUsable() || !gfx::initGL())
    {
        log.EndScope(ERROR, "Failed initializing Zenkit graphics, graphics library could not be initialized.");
        return false;
    }
    pimpl->gpuMonitor.init();
    if (!pimpl->textureUploader || !pimpl->textureUploader->initialize(pimpl->contextManager->getDMAContext()))
    {
        log.EndScope(ERROR, "Failed initializing Zenkit graphics, TextureUploader could not be initialized.");
        return false;
    }
    Fonts::initialize();
    pimpl->graphicsInitialised = true;
    log.EndScope(INFO, "Successfully initialized Zenkit graphics.");
    return true;
}

void Zenkit::release()
{
    // The detector must let go of the capture manager's broadcaster before that manager is
    // released.
    detachCaptureDetector();
    if (pimpl->captureDeviceManager)
        pimpl->captureDeviceManager->release();
    if (pimpl->videoFormatManager)
        pimpl->videoFormatManager->release();
    pimpl->graphicsInitialised = false;
    std::shared_ptr<Context> primary = pimpl->contextManager ? pimpl->contextManager->getPrimaryContext() : nullptr;
    // Held by pointer because there may be no primary context to select. Declared after primary,
    // it is destroyed first, so the context outlives its selection.
    std::unique_ptr<ScopedContextSelector> selector;
    if (primary)
        selector = std::make_unique<ScopedContextSelector>(primary);
    if (pimpl->gfxObjectManager)
        pimpl->gfxObjectManager->cleanAll();
    if (pimpl->textureUploader)
        pimpl->textureUploader->release();
    // A second pass, for objects that may reach the manager while the uploader is being released.
    if (pimpl->gfxObjectManager)
        pimpl->gfxObjectManager->cleanAll();
    Fonts::release();
}

void Zenkit::setApplicationObjectMakers(std::vector<ApplicationObjectMaker> makers)
{
    // Replaces the whole list rather than adding to it. Objects already made stay as they are; the
    // new makers take effect at the next setup.
    applicationObjectMakers() = std::move(makers);
}

TJPEGHandleCache* Zenkit::getTJPEGHandleCache() const
{
    return pimpl->applicationObjects.tjpegHandleCache;
}

bool Zenkit::destroyApplicationObjects()
{
    ApplicationObjects& made = pimpl->applicationObjects;
    // Cleared first, so getTJPEGHandleCache returns null while the objects are being destroyed.
    made.tjpegHandleCache = nullptr;
    if (made.objects.empty())
        return false;
    // Removes from the back, so the object made last goes first and may still rely on those made
    // before it; clearing the vector would not promise that order. The result tells shutdown
    // whether there was anything to log.
    while (!made.objects.empty())
        made.objects.pop_back();
    return true;
}

void Zenkit::detachCaptureDetector()
{
    // The detector is given the same shared pointer that setup registered. Calling this twice is
    // harmless, since the handle is empty after the first call; both release and shutdown rely on
    // that.
    if (pimpl->captureDetector && pimpl->deviceChangeDetector)
        pimpl->deviceChangeDetector->removeDetector(pimpl->captureDetector);
    pimpl->captureDetector.reset();
}

void Zenkit::setDefaultColorFormat(const TextureFormat& format)
{
    // Compares addresses, not contents: an equal format stored elsewhere still counts as a change.
    if (&format == DEFAULT_COLOR_FMT)
        return;
    formatChanged(BEFORE_CHANGE);
    if (pimpl->gfxObjectManager)
        pimpl->gfxObjectManager->cleanAll();
    // Only the address is kept, so the format must outlive its use as the default. The swap sits
    // between the two notifications, after the cleaning, so listeners can drop what depends on the
    // old format and rebuild with the new one.
    DEFAULT_COLOR_FMT = &format;
    formatChanged(AFTER_CHANGE);
}

void Zenkit::shutdown()
{
    // The order of destruction; managers that do not exist are skipped.
    using Step = std::pair<const char*, std::function<bool()>>;
    // Turns an owning pointer into a step that destroys it and reports whether it existed. The
    // pointer is captured by reference, so it is examined when the step runs, not when the table
    // is built.
    auto destroy = [](auto& pointer) {
        return [&pointer] {
            if (!pointer)
                return false;
            pointer.reset();
            return true;
        };
    };
    // Users go before what they refer to: video sources before render passes, capture devices and
    // displays before the change detector, the input controller before the task manager. The
    // parameter collection is last, so parameters released by earlier steps still find it. Keep
    // this in mind when inserting a step.
    const Step steps[] = {
        { "ApplicationObjects", [this] { return destroyApplicationObjects(); } },
        { "AtlasManager", destroy(pimpl->atlasManager) },
        { "FontManager", destroy(pimpl->fontManager) },
        { "PhaseSourceManager", destroy(pimpl->phaseSourceManager) },
        { "DisplayCollection", destroy(pimpl->displayCollection) },
        { "CaptureDeviceManager",
          [this, captureManager = destroy(pimpl->captureDeviceManager)] {
              // Without a release first, the detector still listens to the manager's broadcaster.
              detachCaptureDetector();
              return captureManager();
          } },
        { "VideoSourceManager", destroy(pimpl->videoSourceManager) },
        { "TextureUploader", destroy(pimpl->textureUploader) },
        { "GfxObjectManager", destroy(pimpl->gfxObjectManager) },
        { "TextureDebugger", destroy(pimpl->textureDebugger) },
        { "ContextManager", destroy(pimpl->contextManager) },
        { "VideoFormatManager", destroy(pimpl->videoFormatManager) },
        { "RenderPassManager", destroy(pimpl->renderPassManager) },
        { "DefaultParams", destroy(pimpl->defaultParams) },
        { "DeviceChangeDetector", destroy(pimpl->deviceChangeDetector) },
        { "InputController", destroy(pimpl->inputController) },
        { "TaskManager",
          [] {
              if (!TaskManager::InstanceNoCreate())
                  return false;
              TaskManager::DeleteInstance();
              return true;
          } },
        { "ParamCollection", destroy(pimpl->paramCollection) },
    };
    // A line per manager, so that a shutdown that hangs shows where.
    for (const Step& step : steps)
        if (step.second())
            logPrint(DEBUG, "Zenkit shutdown, destroyed: %s", step.first);
}

void Zenkit::executeRenderTask()
{
    const double now = getTickCount();
    // Time since the last call, divided by 1000 and capped at 0.1: a difference of 16 gives 0.016,
    // while a stall of 2500 gives 0.1. The last tick starts at 0, so the cap also keeps the first
    // call from passing on a huge step.
    const float elapsed = std::min(static_cast<float>((now - pimpl->lastRenderTick) / 1000.0), 0.1f);
    if (pimpl->textureUploader)
        pimpl->textureUploader->update(elapsed);
    pimpl->lastRenderTick = now;
    if (pimpl->gfxObjectManager)
        pimpl->gfxObjectManager->releaseObjects();
    // Does not create a task manager where the configuration left it out.
    if (TaskManager* tasks = TaskManager::InstanceNoCreate())
        tasks->executeTasks(TTM_RENDER, 0);
}

bool Zenkit::executeMessageTask()
{
    if (TaskManager* tasks = TaskManager::InstanceNoCreate())
        tasks->executeTasks(TTM_MESSAGE, 0.04);
    // False without a graphics object manager. Only this deletion decides the return value; the
    // audio objects deleted next are not reported.
    const bool deletedGpuObjects = pimpl->gfxObjectManager && pimpl->gfxObjectManager->deleteObjects();
    if (AudioObjectManager* audio = AudioObjectManager::getInstanceNoCreate())
        audio->deleteObjects();
    pimpl->memoryManager.update();
    return deletedGpuObjects;
}

void Zenkit::setDebugDirectory(const File& directory)
{
    pimpl->debugDirectory = directory;
    // Named with its final separator, so that a folder with a dot in its name ("debug.v2") is
    // created and used as a folder rather than taken for a file in its parent.
    const std::string& text = directory.getFullPath();
    // The length test comes first because the subtraction after it would wrap around for a path
    // shorter than the separator.
    const bool endsWithSeparator = text.size() >= File::separator.size() &&
                                   text.compare(text.size() - File::separator.size(), File::separator.size(),
                                                File::separator) == 0;
    // With "/" as separator, "/tmp/debug.v2" becomes "/tmp/debug.v2/". An empty path stays empty;
    // adding a separator would turn it into the root folder.
    const File folder(endsWithSeparator || text.empty() ? text : text + File::separator);
    if (!folder.getFullPath().empty() && !folder.existsAsDirectory())
        folder.createDirectory();
    const File textureDirectory = folder.getChildFile("textureDebugger" + File::separator);
    if (!textureDirectory.getFullPath().empty() && !textureDirectory.existsAsDirectory())
        textureDirectory.createDirectory();
    // The debugger exists only between setup and shutdown; without it the folders are still
    // created, but no directory is handed on.
    if (pimpl->textureDebugger)
        pimpl->textureDebugger->setDirectory(textureDirectory);
}

void Zenkit::setCurrentApplication(ApplicationInterface* application)
{
    pimpl->application = application;
}

ApplicationInterface* Zenkit::getCurrentApplication() const
{
    return pimpl->application;
}

ParamCollection* Zenkit::getParamCollection() const
{
    // Parameters released while the root itself goes find no collection.
    return pimpl ? pimpl->paramCollection.get() : nullptr;
}

PhaseSourceManager* Zenkit::getPhaseSourceManager() const
{
    // The same guard as for the parameter collection: null while the root is being destroyed, as
    // well as before setup.
    return pimpl ? pimpl->phaseSourceManager.get() : nullptr;
}

ParamContainer* Zenkit::getDefaultParams() const
{
    // Null when the configuration left it out, before setup and after shutdown, so callers must
    // check. Getters without a test of pimpl must not be called while the root is being destroyed.
    return pimpl->defaultParams.get();
}

InputController* Zenkit::getInputController() const
{
    return pimpl->inputController.get();
}

DeviceChangeDetector* Zenkit::getDeviceChangeDetector() const
{
    return pimpl->deviceChangeDetector.get();
}

CaptureDeviceManager* Zenkit::getCaptureDeviceManager() const
{
    return pimpl ? pimpl->captureDeviceManager.get() : nullptr;
}

VideoFormatManager* Zenkit::getVideoFormatManager() const
{
    return pimpl->videoFormatManager.get();
}

RenderPassManager* Zenkit::getRenderPassManager() const
{
    return pimpl ? pimpl->renderPassManager.get() : nullptr;
}

VideoSourceManager* Zenkit::getVideoSourceManager() const
{
    return pimpl ? pimpl->videoSourceManager.get() : nullptr;
}

ContextManager* Zenkit::getContextManager() const
{
    return pimpl->contextManager.get();
}

GfxObjectManager* Zenkit::getGfxObjectManager() const
{
    return pimpl->gfxObjectManager.get();
}

TextureDebugger* Zenkit::getTextureDebugger() const
{
    return pimpl->textureDebugger.get();
}

TextureUploader* Zenkit::getTextureUploader() const
{
    return pimpl->textureUploader.get();
}

DisplayCollection* Zenkit::getDisplayCollection() const
{
    return pimpl->displayCollection.get();
}

GPUMonitor& Zenkit::getGPUMonitor()
{
    return pimpl->gpuMonitor;
}

FontManager* Zenkit::getFontManager() const
{
    return pimpl->fontManager.get();
}

AtlasManager* Zenkit::getAtlasManager() const
{
    return pimpl->atlasManager.get();
}

Renderer* Zenkit::getPrimaryRenderer() const
{
    // Returns null at either missing link, the context manager or its primary context, so this can
    // be asked before init.
    Context* primary = pimpl->contextManager ? pimpl->contextManager->getPrimaryContext().get() : nullptr;
    return primary ? primary->getRenderer() : nullptr;
}

SystemMonitor& Zenkit::getSystemMonitor()
{
    return pimpl->systemMonitor;
}

MemoryManager& Zenkit::getMemoryManager()
{
    return pimpl->memoryManager;
}

CriticalSection& Zenkit::getRenderLock()
{
    return pimpl->renderLock;
}

TaskManager& Zenkit::getTaskManager()
{
    // Returns a reference, so unlike the manager getters it has no null result to check.
    return TaskManager::Instance(8);
}

} // namespace zk
