/*
 * Manages one FFGL plug-in instance on behalf of a render pass: its parameters on the pass, its GL
 * state and its reloading from XML. attach and detach link instance and pass; init instantiates
 * and connects GL, after which prepareForRender and render run each frame. The flags instantiated
 * and connected are tracked apart, because release can disconnect an instance and leave it
 * instantiated. load swaps the instance under the same pass and leaves it to a new init to set up
 * GL.
 */
#include "ZKFFGLPlugin.h"

#include "ZKMixer.h"
#include "ZKRenderPass.h"
#include "ZKRenderPassManager.h"
#include "animation/time/ZKTimeInfo.h"
#include "core/ZKApplicationInterface.h"
#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include <optional>

namespace zk {

namespace {

// Null without a current context; callers then leave out their GL calls.
Renderer* currentRenderer()
{
    Context* context = Context::getCurrentContext();
    return context ? context->getRenderer() : nullptr;
}

// The plug-in file of a unique id, as the render-pass manager knows it.
std::optional<File> lookUpPluginFile(RenderPassManager* manager, const std::string& uniqueId)
{
    // The lock may come back empty, and a null manager counts as an unknown id.
    const std::shared_ptr<RenderPassExtension> extension =
        manager ? manager->getExtensionUser(uniqueId).lock() : nullptr;
    if (!extension || extension->getFileName().empty())
        return std::nullopt;
    return File(extension->getFileName());
}

} // namespace

FFGLPlugin::FFGLPlugin(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance)
    : XmlCapable("FFGLPlugin", ""), manager(manager), instance(std::move(instance))
{
}

FFGLPlugin::~FFGLPlugin() { cleanUpPluginInstance(); }

// Needs an instance and no pass attached yet, so moving to another pass takes a detach first. A
// null pass is ignored without a log entry.
void FFGLPlugin::attach(RenderPass* newPass)
{
    if (!instance) {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "attach", 149,
                 "Cannot attach render pass to ffgl plugin, no plugin instance available");
        return;
    }
    if (pass) {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "attach", 150,
                 "Cannot attach render pass to ffgl plugin, a pass is already attached");
        return;
    }
    if (!newPass)
        return;
    pass = newPass;
    pass->setName(instance->getDisplayName(), true);
    const ParamContainer& own = *instance->getParams();
    ParamContainer& target = *pass->getParams();
    if (dynamic_cast<Mixer*>(pass)) {
        // The mixer's own opacity stands for the plug-in's first parameter.
        const ParamContainer::ParamList list = own.getParams();
        // Starts at 1: from a list of Opacity, Transition and Speed, the pass receives Transition
        // and Speed.
        for (size_t i = 1; i < list.size(); ++i) {
            target.insertParam(list[i], ParamContainer::atEnd, true);
            if (const ParamView* view = own.getViewForParam(list[i]))
                target.setViewForParam(list[i], *view, false);
        }
        target.paramsChanged();
    } else {
        target.addParams(own, true);
    }
}

// Must run while the attached instance is still held, because its container tells which parameters
// to take off the pass.
void FFGLPlugin::detach()
{
    if (!instance || !pass)
        return;
    pass->getParams()->removeParams(*instance->getParams());
    pass = nullptr;
}

bool FFGLPlugin::init(Renderer& renderer, int width, int height)
{
    if (!instance) {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "init", 103,
                 "Cannot init ffgl plugin when no plugin instance is available");
        return false;
    }
    // Skipped on a later init if release left the instance standing; the connection below is still
    // made again.
    if (!instantiated) {
        // Negative sizes become 0; cast directly, -1 would turn into 4294967295.
        if (!instance->instantiateGL(renderer, 0, 0, static_cast<uint32_t>(std::max(width, 0)),
                                     static_cast<uint32_t>(std::max(height, 0))))
            return false;
        instantiated = true;
    }
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    if (ApplicationInterface* application = root ? root->getCurrentApplication() : nullptr) {
        // Versions 2, 5 and 1 give "2.5.1".
        const std::string version = std::to_string(application->getVersionMajor()) + "." +
                                    std::to_string(application->getVersionMinor()) + "." +
                                    std::to_string(application->getVersionMicro());
        instance->setHostInfo(application->getApplicationName(), version);
    }
    if (ParamCollection* collection = root ? root->getParamCollection() : nullptr) {
        auto rate = std::dynamic_pointer_cast<Param<double>>(collection->getLinkableParams().get("/audioengine/samplerate"));
        if (rate) {
            // init can run more than once, so the subscription moves when the collection now holds
            // another parameter object.
            if (sampleRate && sampleRate != rate)
                sampleRate->removeListener(*this);
            sampleRate = rate;
            sampleRate->addListener(*this, false);
            // Hands over the present rate; later changes arrive through valueChanged.
            instance->setSampleRate(static_cast<uint32_t>(rate->getValue()));
        }
    }
    // A plug-in without top-left support gets its inputs flipped in render, and FFGLPass flips the
    // output back.
    flipTextures = !instance->supportsTopLeftTextureOrientation();
    if (!flipTextures)
        instance->enableTopLeftTextures();
    instance->connectGL(renderer);
    connected = true;
    return true;
}

void FFGLPlugin::resized(int width, int height)
{
    // Just noted here, as no renderer is at hand; the next render applies it. Changes to 640x480
    // and then 800x600 before a frame give a single resizeGL with 800x600.
    pendingWidth = width;
    pendingHeight = height;
    resizePending = true;
}

bool FFGLPlugin::prepareForRender(const TimeInfo& info)
{
    if (!instance || !pass)
        return false;
    instance->setTime(info.getTime());
    instance->setBeatInfo(info.getTempoInfo());
    return true;
}

bool FFGLPlugin::render(Renderer& renderer) { return render(renderer, {}); }

bool FFGLPlugin::render(Renderer& renderer, const std::vector<TextureRef>& inputs)
{
    if (!instance || !pass)
        return false;
    if (resizePending) {
        instance->resizeGL(renderer, 0, 0, static_cast<uint32_t>(std::max(pendingWidth, 0)),
                           static_cast<uint32_t>(std::max(pendingHeight, 0)));
        resizePending = false;
    }
    // Flipped copies live until the plug-in has drawn.
    std::vector<TextureRef> held;
    // The index is the plug-in's input number: if input 0 is empty, input 1 still goes to number
    // 1.
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i])
            continue;
        TextureRef texture = flipTextures ? Texture::flipY(renderer, *inputs[i]) : inputs[i];
        if (!texture)
            continue;
        instance->setInput(static_cast<int32_t>(i), *texture, static_cast<uint32_t>(texture->getWidth()),
                           static_cast<uint32_t>(texture->getHeight()));
        held.push_back(std::move(texture));
    }
    return instance->processOpenGL(renderer);
}

// Disconnects on each release but de-instantiates only when the flag asks for it. Without a
// current renderer both flags stay set, so the work remains for a later call or for
// cleanUpPluginInstance.
void FFGLPlugin::release()
{
    if (instance) {
        Renderer* renderer = currentRenderer();
        if (connected && renderer) {
            instance->disconnectGL(*renderer);
            connected = false;
        }
        if (instantiated && deinstantiateOnRelease && renderer) {
            instance->deInstantiateGL(*renderer);
            instantiated = false;
        }
    }
    GfxObject::release();
}

// The order matters: GL state goes while the plug-in is still loaded, then the listener, then the
// plug-in itself. Without an instance there is nothing to do, so repeated calls do no harm.
void FFGLPlugin::cleanUpPluginInstance()
{
    if (!instance)
        return;
    if (instantiated) {
        FFGLPluginInstance& plugin = *instance;
        WithPrimaryContext([&plugin] {
            // Looked up inside the lambda, so that it belongs to the context current while the
            // lambda runs.
            if (Renderer* renderer = currentRenderer())
                plugin.deInstantiateGL(*renderer);
        });
        instantiated = false;
        connected = false;
    }
    if (sampleRate) {
        // Otherwise the parameter would go on notifying this object after its destruction.
        sampleRate->removeListener(*this);
        sampleRate.reset();
    }
    instance->unload();
    instance.reset();
}

bool FFGLPlugin::load(const File& file)
{
    // Loaded before the old instance is touched, so a failure leaves the present plug-in in place.
    std::unique_ptr<FFGLPluginInstance> loaded = FFGLPluginInstance::load(file);
    if (!loaded)
        return false;
    // Remembered because detach clears pass, and attach refuses to work while a pass is set.
    RenderPass* attached = pass;
    detach();
    // Also clears instantiated, which FFGLPass::render checks to start a new init.
    cleanUpPluginInstance();
    instance = std::move(loaded);
    if (attached)
        attach(attached);
    return true;
}

std::string FFGLPlugin::getUniqueId() const { return instance ? instance->getUniqueId() : std::string(); }

std::string FFGLPlugin::getDescription() const { return instance ? instance->getDescription() : std::string(); }

std::string FFGLPlugin::getDisplayName() const { return instance ? instance->getDisplayName() : std::string(); }

File FFGLPlugin::getPluginFile() const { return instance ? File(instance->getPluginFilePath()) : File(); }

std::shared_ptr<ParamContainer> FFGLPlugin::getParams() const
{
    return instance ? instance->getParams() : std::shared_ptr<ParamContainer>();
}

XmlNode* FFGLPlugin::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    // Writes the id and not the file path; reading finds the file through the manager. Without an
    // instance the id is empty.
    element->append_attribute(createAttribute(pool, "uniqueId", getUniqueId()));
    return element;
}

void FFGLPlugin::readStateDerived(const XmlNode* node)
{
    std::string uniqueId;
    if (!readAttribute(node->first_attribute("uniqueId"), &uniqueId)) {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "readStateDerived", 316,
                 "Failed reading ffgl plugin id, cannot instantiate plugin");
        return;
    }
    // The same plug-in stays loaded, which keeps its GL state and its parameters on the pass.
    if (instance && instance->getUniqueId() == uniqueId)
        return;
    // An unknown id or an absent file leaves the previous instance in use.
    if (const std::optional<File> file = lookUpPluginFile(manager, uniqueId); file && file->exists())
        load(*file);
}

void FFGLPlugin::valueChanged(ParamBase& param, ChangeInfo info)
{
    // Compares addresses, so that only the subscribed parameter counts; the rate loses its
    // fraction in the cast.
    if (instance && sampleRate && &param == sampleRate.get())
        instance->setSampleRate(static_cast<uint32_t>(sampleRate->getValue()));
}

} // namespace zk
