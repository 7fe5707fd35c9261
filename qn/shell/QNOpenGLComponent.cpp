/*
 * Ties a JUCE component's native OpenGL context to a wrapper that the rendering library can draw
 * with. Creation attaches the native context, sharing with the library's primary context if there
 * is one, and then wraps it; the wrapper goes before or with the native context. The file also
 * serialises use of a native context across its holders and handles the cursor over an output.
 */
#include "qn/shell/QNOpenGLComponent.h"

#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/threads/ZKScopedLock.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "qn/shell/QNOpenGLWindow.h"

#include <map>
#include <mutex>

namespace qn {

namespace {

// One mutex per native context, for every holder of it; never freed, as a context may come back
// at the same address.
std::mutex& mutexFor(void* native)
{
    // The table's lock covers only the lookup, so a thread waiting for one context doesn't hold up
    // users of another. The mutexes are held by pointer and never erased, so the returned
    // reference stays valid.
    static std::mutex tableLock;
    static std::map<void*, std::unique_ptr<std::mutex>> table;
    std::lock_guard<std::mutex> hold(tableLock);
    auto& slot = table[native];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

} // namespace

// The mutex is found by the native address at each call, so the native context must not change
// between lock and unlock.
void OpenGLContext::lock()
{
    mutexFor(getRawContext()).lock();
}

void OpenGLContext::unlock()
{
    mutexFor(getRawContext()).unlock();
}

OpenGLComponent::OpenGLComponent()
{
    setWantsKeyboardFocus(true);
    setOpaque(true);
    setSize(320, 240);
}

OpenGLComponent::~OpenGLComponent()
{
    zk::logPrint(zk::INFO, "Context will be deleted: %s", getName().toRawUTF8());
    // Detaching comes first: it ends JUCE's use of this object as renderer while the members still
    // exist. The reset then covers a wrapper that the closing callback did not drop.
    context.detach();
    libraryContext.reset();
}

void OpenGLComponent::createContext(uint64_t id)
{
    contextId = id;
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::ContextManager* contexts = root != nullptr ? root->getContextManager() : nullptr;
    // Held as a shared pointer to the end of the method, so the primary context can't go while the
    // new one is being set up to share with it.
    const std::shared_ptr<zk::Context> primary = contexts != nullptr ? contexts->getPrimaryContext() : nullptr;
    // JUCE wants the shared context and the renderer set before attaching.
    context.setNativeSharedContext(primary ? primary->getNativeContext() : nullptr);
    context.setRenderer(this);
    context.attachTo(*this);
    if (context.getRawContext() == nullptr)
    {
        // Not showing, or no native context was made: nothing to wrap.
        zk::logPrint(zk::INFO, "OpenGLCanvas: No native context for '%s'", getName().toRawUTF8());
        libraryContext.reset();
        return;
    }
    libraryContext = createContextWrapper(context, contextId, primary.get());
}

void OpenGLComponent::newOpenGLContextCreated()
{
    zk::logPrint(zk::INFO, "OpenGLCanvas: New context is created");
}

void OpenGLComponent::openGLContextClosing()
{
    // JUCE calls this while the native context still exists, so the wrapper is never left pointing
    // to a dead one.
    libraryContext.reset();
}

void OpenGLComponent::mouseEnter(const juce::MouseEvent&)
{
    // Entering hides the cursor, so the first click shows it and the second hides it again.
    cursorHidden = hidesCursorOnClick;
    if (hidesCursorOnClick)
        setMouseCursor(juce::MouseCursor::NoCursor);
}

void OpenGLComponent::mouseExit(const juce::MouseEvent&)
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void OpenGLComponent::mouseDown(const juce::MouseEvent&)
{
    if (!hidesCursorOnClick)
        return;
    cursorHidden = !cursorHidden;
    setMouseCursor(cursorHidden ? juce::MouseCursor::NoCursor : juce::MouseCursor::NormalCursor);
    // A full-screen output with a hidden cursor is above everything; shown, it lets others on top.
    if (auto* window = findParentComponentOfClass<OpenGLWindow>(); window != nullptr && window->isFullScreenOutput())
    {
        if (cursorHidden)
            window->raiseToFullScreenLevel();
        else
            window->lowerToNormalLevel();
    }
}

float OpenGLComponent::getDesktopScaleFactor() const
{
    // Asks upwards so that an ancestor's own scale factor applies to the output as well.
    if (auto* parent = getParentComponent())
        return parent->getDesktopScaleFactor();
    return juce::Component::getDesktopScaleFactor();
}

void OpenGLComponent::paint(juce::Graphics& g)
{
    // The component is declared opaque, so it has to fill its whole area.
    g.fillAll(juce::Colours::black);
}

std::unique_ptr<zk::Context> createContextWrapper(juce::OpenGLContext& context, uint64_t id, zk::Context* share)
{
    void* raw = context.getRawContext();
    return raw != nullptr ? zk::Context::createWrapper(raw, id, share) : nullptr;
}

std::unique_ptr<zk::Context> createContextWrapper(juce::KesOpenGLContext& context, uint64_t id, zk::Context* share)
{
    void* raw = context.getRawContext();
    if (raw == nullptr)
        return nullptr;
    // Current while wrapped: the library context then makes it current with its own surface.
    const bool active = context.makeActive();
    std::unique_ptr<zk::Context> wrapped = zk::Context::createWrapper(raw, id, share);
    // Undone only if makeActive succeeded, so a failed activation doesn't clear a context that was
    // current before.
    if (active)
        juce::KesOpenGLContext::deactivateCurrentContext();
    return wrapped;
}

void initOpenGLComponent(OpenGLComponent& component, uint64_t contextId)
{
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    if (root == nullptr)
    {
        component.createContext(contextId);
        return;
    }
    // Held over both creation and the viewport, so the render thread can't use the library's
    // contexts in between. Without a root there is no such lock, and the viewport is left alone.
    zk::ScopedLock hold(root->getRenderLock());
    component.createContext(contextId);
    if (const auto made = component.getContext())
        made->setViewPort(zk::RectT<int>(0, 0, component.getWidth(), component.getHeight()));
}

} // namespace qn
