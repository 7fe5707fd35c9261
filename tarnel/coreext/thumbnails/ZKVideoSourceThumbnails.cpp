/*
 * Turns files into video sources, draws single frames of a source into CPU images and compares the
 * neighbouring frames of a file. The opening functions ask the format manager for a reader and
 * hand it to wrap. For a thumbnail, createThumbnailForVideoSource settles the context and lock,
 * then renderVideoSourceThumbnail updates the source, takes its texture, draws it into a render
 * target and reads that back. Work that selects another context does so inside a
 * KeepCurrentContext scope, which must open before the selector so that it closes after it.
 */
#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"

#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "animation/ZKTime.h"
#include "animation/behaviour/ZKPositions.h"
#include "animation/time/ZKTimeInfo.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/files/ZKFile.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKThread.h"
#include "tarnel/coreext/passes/ZKAreTexturesEqualMixer.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKPixelsUtils.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureManager.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/pixels/ZKPixels.h"
#include "video/sources/ZKVideoSource.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <atomic>
#include <optional>

namespace zk {

namespace {

// Null when there is no root or the root has no manager, so callers test the result before using
// it.
VideoFormatManager* formatManager()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root != nullptr ? root->getVideoFormatManager() : nullptr;
}

// Passes a null reader on as a null source, so callers have a single result to test. They work
// through the source afterwards and leave the raw reader alone.
VideoSourcePtr wrap(VideoFormatReader* reader, bool registerWithDriver)
{
    if (reader == nullptr)
        return nullptr;
    return VideoSourcePtr(VideoFormatReaderSource::create(reader, registerWithDriver));
}

// Every thumbnail gets a tick of its own: a source ignores an update whose counter it has seen,
// so a second thumbnail of one source with a counter made afresh from 1 would show the first
// one's parameters again.
uint64_t nextThumbnailTick()
{
    // A counter that began at 1 and rose 60 times a second would need over a hundred thousand
    // years to get up to 2^48. The atomic keeps ticks distinct when the render thread and another
    // thread make thumbnails at once; the first one handed out is 2^48 + 1.
    static std::atomic<uint64_t> ticks{ uint64_t(1) << 48 };
    return ticks.fetch_add(1) + 1;
}

// Selecting another context and letting it go leaves none current: the caller's context is made
// current again at the end of the scope. Its lock is the caller's (taken again by activate, so
// given back once).
class KeepCurrentContext
{
public:
    KeepCurrentContext() : previous(Context::getCurrentContext()) {}
    ~KeepCurrentContext()
    {
        // Unlocks only after a successful activate, since a failed one is taken to hold no lock.
        // Nothing happens when no context was current before or the old one still is.
        if (previous != nullptr && Context::getCurrentContext() != previous && previous->activate())
            previous->unlock();
    }
    // A copy would restore the context a second time.
    KeepCurrentContext(const KeepCurrentContext&) = delete;
    KeepCurrentContext& operator=(const KeepCurrentContext&) = delete;

private:
    // Not owned: the context has to outlive this scope.
    Context* previous;
};

} // namespace

namespace {

// The caller's name serves only the log line. A missing manager returns null without logging; a
// missing reader or source is logged with the file's path.
VideoSourcePtr openReaderSource(const File& file, bool needsMultipleFiles, VideoFormatReader::Purpose purpose,
                                std::shared_ptr<Context> context, const char* caller)
{
    VideoFormatManager* manager = formatManager();
    if (manager == nullptr)
        return nullptr;
    VideoSourcePtr source =
        wrap(manager->createReaderFor(file, needsMultipleFiles, purpose, std::move(context), false), true);
    if (!source)
        logPrint(WARNING, "%s: no video reader for %s.", caller, file.getFullPath().c_str());
    return source;
}

} // namespace

VideoSourcePtr createVideoSourceForFile(const File& file, bool needsMultipleFiles, std::shared_ptr<Context> context)
{
    return openReaderSource(file, needsMultipleFiles, VideoFormatReader::Purpose::Playback, std::move(context),
                            "createVideoSourceForFile");
}

// Differs from the playback version in the purpose given to the manager and in not asking for
// multiple files.
VideoSourcePtr createVideoSourceForThumbnail(const File& file, std::shared_ptr<Context> context)
{
    return openReaderSource(file, false, VideoFormatReader::Purpose::Thumbnail, std::move(context),
                            "createVideoSourceForThumbnail");
}

VideoSourcePtr createVideoSourceForImageSequence(const File& folder)
{
    VideoFormatManager* manager = formatManager();
    if (manager == nullptr)
        return nullptr;
    VideoSourcePtr source = wrap(manager->createReaderForImageSequence(folder), true);
    if (!source)
        logPrint(WARNING, "%s: no image sequence in %s.", "createVideoSourceForImageSequence",
                 folder.getFullPath().c_str());
    return source;
}

VideoSourcePtr createVideoSourceForImageSequence(const std::vector<File>& files)
{
    VideoFormatManager* manager = formatManager();
    // The empty list has to stop here: further down, front() would be undefined and size() - 1
    // would wrap around.
    if (manager == nullptr || files.empty())
        return nullptr;
    VideoSourcePtr source = wrap(manager->createReaderForImageSequence(files), true);
    if (!source)
        logPrint(WARNING, "%s: no image sequence from %s and %zu more files.", "createVideoSourceForImageSequence",
                 files.front().getFullPath().c_str(), files.size() - 1);
    return source;
}

std::shared_ptr<Pixels> createThumbnailForVideoSource(VideoSource& source, uint16_t width, uint16_t height,
                                                      AutoSize mode, double position)
{
    // Returned as it is, before any context or lock is touched; width, height, mode and position
    // have no effect on it.
    if (source.hasCustomThumbnail())
        return source.getCustomThumbnail();
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    ContextManager* contexts = root != nullptr ? root->getContextManager() : nullptr;
    if (contexts == nullptr)
        return {};
    // Decides the lock, the context and the log text below, so these always agree.
    const bool onRenderThread = Thread::isThisRenderThread();
    // Declaration order matters, as destruction runs backwards: the selector lets its context go,
    // then the render lock is given back, and last the caller's context becomes current again.
    const KeepCurrentContext keep;
    // Optional because the lock is needed on the render thread only, yet has to live until the
    // function returns.
    std::optional<ScopedLock> renderLock;
    if (onRenderThread)
        renderLock.emplace(root->getRenderLock());
    ScopedContextSelector selector(onRenderThread ? contexts->getPrimaryContext() : contexts->getSecondaryContext());
    if (!selector.isContextUsable() || selector.getContext().getRenderer() == nullptr)
    {
        if (onRenderThread)
            debugPrint("%s: Primary Context failed to activate, failed to generate thumbnail",
                       "createThumbnailForVideoSource");
        else
            debugPrint("%s: Secondary Context failed to activate, failed to generate thumbnail",
                       "createThumbnailForVideoSource");
        return {};
    }
    // The image is complete before the locals above are destroyed, so all drawing and reading
    // happens with the context selected.
    return std::shared_ptr<Pixels>(
        renderVideoSourceThumbnail(*selector.getContext().getRenderer(), source, width, height, mode, position, true));
}

std::unique_ptr<Pixels> renderVideoSourceThumbnail(Renderer& renderer, VideoSource& source, uint16_t width,
                                                   uint16_t height, AutoSize mode, double position,
                                                   bool labelAsBGRA)
{
    if (width == 0 || height == 0)
        return nullptr;
    // Noted before the update. A source that was not initialised is released again on every way
    // out from here, while one already in use keeps its state.
    const bool wasInitialised = source.isInitialized();
    auto giveUp = [&]() -> std::unique_ptr<Pixels> {
        if (!wasInitialised)
            source.release();
        return nullptr;
    };

    TimeInfo info(getTickCount());
    info.updateCounter = nextThumbnailTick();
    // Time and phase describe the same spot: a duration of 10 at position 0.25 gives time 2.5 and
    // phase 0.25.
    info.time = source.getDuration() * position;
    source.update(info, Positions::fromPhase(position));

    // Retention is switched on around affect and off again only if it was off before, so a source
    // that already retained its output goes on doing so. The frame is fetched before the switch
    // back.
    const bool retained = source.isOutputRetained();
    if (!retained)
        source.retainOutput(true);
    AffectorContext context;
    context.addExtension(std::make_unique<ContextExtensionGFX>(renderer));
    AffectableGroup group;
    const bool affected = source.affect(context, group);
    // A failed affect gives an empty reference, which the test below handles like an invalid
    // texture.
    const TextureRef frame = affected ? GetFirstVideoTexture(group).getTexture() : TextureRef();
    if (!retained)
        source.retainOutput(false);
    if (!frame || !frame->isValid())
    {
        logPrint(WARNING, "%s: no frame of the source at %.3f.", "renderVideoSourceThumbnail", position);
        return giveUp();
    }

    RenderTarget target;
    // The order of the tests matters: the target is pushed only once it is valid, and a failure
    // here leaves nothing to pop.
    if (!target.create2D(renderer.getTextureManager(), width, height, Texture::RGBA8) || !target.isValid() ||
        !renderer.pushRenderTarget(target))
        return giveUp();
    std::unique_ptr<Pixels> image;
    {
        TransformEffect transform;
        transform.setOutputToCurrentBuffer(true);
        transform.setSize(width, height);
        transform.setupAutoSize(double(frame->getWidth()), double(frame->getHeight()), width, height, mode);
        transform.setInput(0, frame);
        transform.getRenderState() = RenderState::getStraight2D();
        // Reads from the framebuffer now bound, so it must come before the target is popped. If
        // drawing fails, image stays null and the clean-up below still runs.
        if (transform.render(renderer))
            image = PixelsUtils::readPixelsFromFrameBuffer(0, 0, width, height, 4, GL_UNSIGNED_BYTE, GL_RGBA);
        transform.setInput(0, TextureRef());
        transform.release();
    }
    // Popped before it is released, so the renderer is not left with a freed target.
    renderer.popRenderTarget();
    target.release();
    if (image)
        image->setTextureFormat(labelAsBGRA ? Texture::BGRA8 : Texture::RGBA8);
    if (!wasInitialised)
        source.release();
    return image;
}

bool checkForDuplicateFrames(const File& file, int& count, bool stopAtFirstDuplicate)
{
    // Set first, so that the early returns leave 0 in count.
    count = 0;
    VideoFormatManager* manager = formatManager();
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    ContextManager* contexts = root != nullptr ? root->getContextManager() : nullptr;
    if (manager == nullptr || contexts == nullptr)
        return false;
    VideoFormatReader* reader =
        manager->createReaderFor(file, false, VideoFormatReader::Purpose::Processing, nullptr, false);
    if (reader == nullptr)
    {
        logPrint(WARNING, "%s: no video reader for %s.", "checkForDuplicateFrames", file.getFullPath().c_str());
        return false;
    }
    // Asked of the reader itself, before wrap hands it to the source.
    const int64_t frames = reader->getTotalFrames();
    VideoSourcePtr source = wrap(reader, false);
    // A cast of null gives null, so this one test also covers a failed wrap.
    auto* readerSource = dynamic_cast<VideoFormatReaderSource*>(source.get());
    if (readerSource == nullptr || frames <= 0)
    {
        logPrint(WARNING, "%s: %s has no frames to compare.", "checkForDuplicateFrames",
                 file.getFullPath().c_str());
        return false;
    }

    const KeepCurrentContext keep;
    std::shared_ptr<Context> primary = contexts->getPrimaryContext();
    std::unique_ptr<Context> offscreen = Context::createOffscreenContext(10000, primary.get());
    if (!offscreen)
        return false;
    // Stays false when the offscreen context cannot be used, which keeps that apart from a walk
    // that found no duplicates.
    bool ran = false;
    {
        ScopedContextSelector selector(*offscreen);
        Renderer* renderer = offscreen->getRenderer();
        if (selector.isContextUsable() && renderer != nullptr)
        {
            ran = true;
            // Vertex array objects are not shared between GL contexts, so the new context needs
            // one bound for its own drawing.
            renderer->bindDefaultVAO();
            debugPrint("checking for duplicate frames : " + file.getFileName());
            TextureRef previous;
            // Phases run from 0 for the first frame to 1 for the last: five frames give 0, 0.25,
            // 0.5, 0.75 and 1.
            for (int64_t i = 0; i < frames && (count == 0 || !stopAtFirstDuplicate); ++i)
            {
                // A file of one frame reads phase 0.
                const double phase = frames > 1 ? double(i) / double(frames - 1) : 0.0;
                readerSource->updateVideo(Positions::fromPhase(phase));
                renderer->pushMatrix();
                const TextureRef current = source->render(*renderer);
                // The first frame has nothing to be compared with. A frame that could not be
                // rendered is passed over and leaves previous as it was, so the next one is
                // compared with the last that could.
                if (current && previous)
                {
                    AreTexturesEqualMixer mixer;
                    mixer.setSize(int(current->getWidth()), int(current->getHeight()));
                    mixer.produceFrame(*renderer, std::vector<TextureRef>{ current, previous });
                    // Strictly fewer: 499 differing pixels count as a duplicate, 500 do not. Each
                    // frame is compared with its neighbour, so three equal frames in a row count
                    // as 2.
                    if (mixer.getNumDifferentPixels() < duplicateFrameThreshold)
                        ++count;
                    mixer.release();
                }
                // A clone, not a second reference: should the source draw its next frame into the
                // same texture, a reference would compare that texture with itself.
                if (current)
                    previous = Texture::createClone(*renderer, *current, 1.0f, 1.0f);
                renderer->popMatrix();
            }
            // The clone and the source's GL objects are let go while the offscreen context is
            // still selected.
            previous.reset();
            source->release();
        }
    }
    source.reset();
    offscreen.reset();
    return ran;
}

} // namespace zk
