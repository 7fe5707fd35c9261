/*
 * Wraps a generator render pass as an autonomous video source and keeps it usable while the pass
 * can't be created. A saved state comes in through readStateDerived, which updates the present
 * generator, installs a new one or parks the XML in a proxy. The render-pass manager's callbacks
 * then move the source between those two forms: extensionAdded turns a parked element into a
 * generator, extensionRemoved does the reverse. Generator and proxy are read and changed under one
 * lock, which render holds for the whole frame, so a generator can't vanish while it draws.
 */
#include "video/sources/generator/ZKGeneratorVideoSource.h"

#include "ZKRenderPassManager.h"
#include "video/sources/ZKSourceExtension.h"
#include "ZKVideoSourceManager.h"
#include "core/ZKLogger.h"
#include "core/threads/ZKScopedLock.h"
#include "core/ZKZenkit.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/effectlibrary/ZKRenderPassProxy.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/formats/pixels/ZKPixels.h"

namespace zk {

const std::string GeneratorVideoSource::sourceType = "GeneratorVideoSource";

using Hold = ScopedLockT<CriticalSection>;

namespace {

constexpr int kGeneratorCategory = 3;

// Moves ownership from the pass pointer to a shared one without a moment in which both own it. The
// cast is checked before release(), so a pass of another type stays with its RenderPassPtr and is
// destroyed on return. The deleter is named because a shared_ptr would otherwise use plain delete.
std::shared_ptr<Generator> sharedGenerator(RenderPassPtr pass)
{
    auto* generator = dynamic_cast<Generator*>(pass.get());
    if (!generator)
        return nullptr;
    pass.release();
    return std::shared_ptr<Generator>(generator, GfxObjectDeleter());
}

} // namespace

GeneratorVideoSource::GeneratorVideoSource(RenderPassManager& renderPassManager,
                                           std::unique_ptr<Generator, GfxObjectDeleter> generator)
    : AutonomousVideoSource(sourceType), manager(renderPassManager), premultiply(new FormatConversion())
{
    if (generator)
    {
        generator->setParamsArePublic(true);
        locked.generator = std::shared_ptr<Generator>(generator.release(), GfxObjectDeleter());
    }
    storeSize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    // Registration comes last because a notification may arrive on another thread and uses the
    // members set above.
    manager.addListener(*this, false);
}

GeneratorVideoSource::GeneratorVideoSource(RenderPassManager& renderPassManager)
    : AutonomousVideoSource(sourceType), manager(renderPassManager), premultiply(new FormatConversion())
{
    manager.addListener(*this, false);
}

GeneratorVideoSource::~GeneratorVideoSource()
{
    // Unregistering comes before the members are dropped, so a later notification doesn't reach a
    // source that is half torn down.
    manager.removeListener(*this);
    premultiply.reset();
    Hold hold(locked.lock);
    locked.proxy.reset();
    locked.generator.reset();
}

// The caller gets a shared reference, so the generator outlives a removal that happens meanwhile,
// though it may then no longer be the one the source renders.
std::shared_ptr<Generator> GeneratorVideoSource::getGenerator()
{
    Hold hold(locked.lock);
    return locked.generator;
}

std::shared_ptr<RenderPassProxy> GeneratorVideoSource::getProxy()
{
    Hold hold(locked.lock);
    return locked.proxy;
}

// The pointer must not be null, as it is used without a check. The path is set here because
// pathChanged only reaches a generator that is already installed.
void GeneratorVideoSource::installGenerator(std::shared_ptr<Generator> generator)
{
    locked.generator = std::move(generator);
    locked.generator->setParamsArePublic(true);
    locked.generator->setPathByParent(getPath(), "");
}

void GeneratorVideoSource::release()
{
    Hold hold(locked.lock);
    if (locked.generator)
        locked.generator->release();
    premultiply->release();
}

void GeneratorVideoSource::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    Hold hold(locked.lock);
    if (locked.generator)
        locked.generator->start(phase, at, end);
    AutonomousVideoSource::start(phase, at, end);
}

bool GeneratorVideoSource::update(const TimeInfo& info, const Positions& positions)
{
    Hold hold(locked.lock);
    if (locked.generator)
        locked.generator->update(info);
    return AutonomousVideoSource::update(info, positions);
}

void GeneratorVideoSource::stop(const TimeUnit& at)
{
    Hold hold(locked.lock);
    if (locked.generator)
        locked.generator->stop(at);
    AutonomousVideoSource::stop(at);
}

void GeneratorVideoSource::pathChanged()
{
    Hold hold(locked.lock);
    AutonomousVideoSource::pathChanged();
    if (locked.generator)
        locked.generator->setPathByParent(getPath(), "");
}

std::shared_ptr<ParamContainer> GeneratorVideoSource::getAdditionalParams()
{
    Hold hold(locked.lock);
    return locked.generator ? locked.generator->getParams() : nullptr;
}

std::string GeneratorVideoSource::getDescription()
{
    Hold hold(locked.lock);
    return locked.generator ? locked.generator->getDisplayName() : std::string("Generator");
}

bool GeneratorVideoSource::hasCustomThumbnail()
{
    Hold hold(locked.lock);
    return locked.generator && locked.generator->canGenerateThumbnail();
}

std::shared_ptr<Pixels> GeneratorVideoSource::getCustomThumbnail()
{
    Hold hold(locked.lock);
    return locked.generator ? locked.generator->getThumbnail() : nullptr;
}

TextureRef GeneratorVideoSource::render(Renderer& renderer)
{
    const int w = getWidth(), h = getHeight();
    // Either side being zero trips this, for example 640 x 0. The result is then an empty
    // reference, while a missing generator at a valid size gives the blank texture.
    if (w * h == 0)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "render", 97,
                 "GeneratorVideoSource's sizing wasn't set up before rendering");
        return {};
    }
    Hold hold(locked.lock);
    if (!locked.generator)
        return renderer.getTextureManager().getBlankTexture();
    // The size is handed over on every frame, so a resized source needs no separate message to its
    // generator.
    locked.generator->setSize(w, h);
    TextureRef result = locked.generator->produceFrame(renderer, static_cast<Texture*>(nullptr));
    // Premultiplying twice would darken translucent pixels: colour 0.8 at alpha 0.5 becomes 0.4,
    // and a second pass would make it 0.2.
    if (!locked.generator->isPremultiplied())
    {
        premultiply->setSize(w, h);
        premultiply->premultiply = true;
        result = premultiply->produceFrame(renderer, result);
    }
    return result;
}

XmlNode* GeneratorVideoSource::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = AutonomousVideoSource::writeStateDerived(pool, force);
    Hold hold(locked.lock);
    XmlNode* state = nullptr;
    if (locked.generator)
        state = locked.generator->writeState(pool, force);
    else if (locked.proxy && locked.proxy->getXmlNode())
        state = cloneNodeWithoutSharingResources(pool, locked.proxy->getXmlNode());
    if (state)
        element->append_node(state);
    return element;
}

void GeneratorVideoSource::readStateDerived(const XmlNode* node)
{
    {
        Hold hold(locked.lock);
        const XmlNode* child = nullptr;
        // The first element with base type "Generator" wins; other children are passed over.
        for (const XmlNode* c = node->first_node(); c; c = c->next_sibling())
        {
            const auto baseType = readFirstAttribute(c, "baseType");
            if (c->type() == rapidxml::node_element && baseType && *baseType == "Generator")
            {
                child = c;
                break;
            }
        }
        const auto type = readFirstAttribute(child, "type");
        const auto uniqueId = readFirstAttribute(child, "uniqueId");
        if (child && type && uniqueId)
        {
            // With a matching id the state is read into the existing object, so references handed
            // out by getGenerator stay current.
            if (locked.generator && locked.generator->getUniqueId() == *uniqueId)
            {
                locked.generator->readState(child, false);
            }
            else if (auto generator = sharedGenerator(RenderPass::createRenderPassFromXmlNode(&manager, child)))
            {
                installGenerator(std::move(generator));
            }
            else
            {
                // With no generator present, the element waits here until extensionAdded tries it
                // again.
                locked.proxy = std::make_shared<RenderPassProxy>(*child);
            }
        }
    }
    AutonomousVideoSource::readStateDerived(node);

    std::shared_ptr<Generator> generator = getGenerator();
    if (!generator)
        return;
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    VideoSourceManager* sources = root ? root->getVideoSourceManager() : nullptr;
    // Without a root, a source manager or a matching extension, the source info stays as it is.
    if (SourceExtension* extension = sources ? sources->getSourceExtensionByUniqueId(generator->getUniqueId()) : nullptr)
        setSourceInfo(extension->getInfo(), std::weak_ptr<XmlState>());
}

void GeneratorVideoSource::extensionAdded(std::shared_ptr<RenderPassExtension> extension)
{
    if (!extension || extension->getCategory() != kGeneratorCategory)
        return;
    Hold hold(locked.lock);
    if (locked.generator || !locked.proxy || !locked.proxy->getXmlNode())
        return;
    // The new extension isn't compared with the parked id. Creation decides, and a failure leaves
    // the proxy in place for the next extension.
    auto generator = sharedGenerator(RenderPass::createRenderPassFromXmlNode(&manager, locked.proxy->getXmlNode()));
    if (!generator)
        return;
    installGenerator(std::move(generator));
    locked.proxy.reset();
    callListeners(&VideoSourceListener::sourceContentChanged, *this, CallType::standard);
}

void GeneratorVideoSource::extensionRemoved(std::shared_ptr<RenderPassExtension> extension)
{
    if (!extension || extension->getCategory() != kGeneratorCategory)
        return;
    Hold hold(locked.lock);
    if (!locked.generator || locked.generator->getUniqueId() != extension->getUniqueId())
        return;
    // The whole state is parked (forced), so a save made while parked holds the element the
    // generator itself would write.
    XmlPool pool;
    if (XmlNode* state = locked.generator->writeState(pool, true))
        locked.proxy = std::make_shared<RenderPassProxy>(*state);
    // The reference is dropped only after the state was written from it; from here on render gives
    // the blank texture.
    locked.generator.reset();
    callListeners(&VideoSourceListener::sourceContentChanged, *this, CallType::standard);
}

} // namespace zk
