#pragma once

#include "affector/ZKAffector.h"
#include "animation/behaviour/ZKPositions.h"
#include "animation/time/ZKTimeInfo.h"
#include "core/signals/ZKBroadcaster.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKSelfIniter.h"
#include "gfx/effectlibrary/ZKExtensionInstance.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/texture/ZKTexture.h"
#include "video/sources/ZKSourceInfo.h"
#include "video/sources/ZKVideoSourceListener.h"

#include <memory>
#include <string>

namespace zk {

class ParamContainer;
class Pixels;
class RenderPassChain;
class Renderer;
class SourceExtension;
class SourceFactory;
class TimeUnit;
class XmlState;

// Anything that yields one texture per rendered frame for a layer, a player or a preview: a file
// played through a reader, a generator pass, a live capture input. Every source carries its own
// render-pass chain (its frames pass through it), its own "VideoSource" state and a per-tick update
// that runs at most once per library tick however many layers share the source.
//
// update, affect, render and release run on the render thread. The base takes no lock: subclasses
// guard what other threads touch. Owners hold sources through GfxObjectDeleter, so the chain's GL
// objects are freed where a context is current.
class VideoSource : public Affector,
                    public GfxObject,
                    public Broadcaster<VideoSourceListener, 64, 64>,
                    public ExtensionInstance,
                    public SelfIniter
{
public:
    static constexpr double DEFAULT_DURATION = 5000.0; // milliseconds
    static constexpr int DEFAULT_WIDTH = 640;
    static constexpr int DEFAULT_HEIGHT = 480;

    // The type names the kind ("VideoFormatReaderSource", ...): written as "type" and returned by
    // the default getDescription. Size 0 x 0, resizable.
    explicit VideoSource(const std::string& type);
    ~VideoSource() override;

    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Renders one frame into a new video texture of the group. Needs the context's graphics
    // extension (an ERROR line and false without it); false when no frame came.
    bool affect(AffectorContext& context, AffectableGroup& group) override;
    // The chain's GL objects go; the next begin initialises again.
    void release() override;
    virtual void start(double phase, const TimeUnit& at, const TimeUnit& end);
    // False at once for a tick counter already seen (nothing changes then); otherwise the
    // positions are kept and the settings, additional parameters and chain updated: true when any
    // of them changed.
    virtual bool update(const TimeInfo& info, const Positions& positions);
    virtual void stop(const TimeUnit& at);
    virtual void ensureSampleAccurateReader() {}
    virtual void ensureNonSampleAccurateReader() {}
    void pathChanged() override;
    virtual void matchSize(int width, int height, double frameRate) {}
    virtual void retainOutput(bool retain);
    // The extension of the info's unique id in the root's video-source manager; null when none.
    Extension* getExtension() override;
    virtual bool canMatchSize() const { return false; }
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    virtual bool hasAlpha() { return true; }
    virtual std::shared_ptr<ParamContainer> getSettings() { return {}; }
    virtual std::shared_ptr<ParamContainer> getAdditionalParams() { return {}; }
    // Milliseconds.
    virtual double getDuration() const { return DEFAULT_DURATION; }
    virtual bool isActive() { return true; }
    virtual std::string getDescription() { return type; }
    virtual bool canProvideThumbnail() { return true; }
    virtual bool hasCustomThumbnail() { return false; }
    virtual bool hasLiveThumbnail() { return false; }
    virtual std::shared_ptr<Pixels> getCustomThumbnail() { return {}; }
    // The custom thumbnail fitted within the size, where the source can make it small at once
    // (a caller shrinking it further gets whichever it is given); the whole one by default.
    virtual std::shared_ptr<Pixels> getCustomThumbnailWithin(uint16_t maxWidth, uint16_t maxHeight)
    {
        return getCustomThumbnail();
    }
    virtual PreallocationConfig getPreallocationConfig() { return {}; }
    virtual void resized(int newWidth, int newHeight) {}
    // The chain takes the source size.
    bool init(Renderer& renderer) override;
    // One frame of the source; empty in the base.
    virtual TextureRef render(Renderer& renderer) { return {}; }
    // "VideoSource" with "width", "height" and "type", the creation record, then the chain.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Size (both non-zero, resizable sources only) and the chain.
    void readStateDerived(const XmlNode* node) override;

    // Only for resizable sources; then as setSizeInternal.
    void setSize(int newWidth, int newHeight);
    // A changed size goes to the chain, resized and the listeners (sourceResized); an equal one
    // does nothing.
    void setSizeInternal(int newWidth, int newHeight);
    // Copies the info; a preset that still exists is read into the source.
    void setSourceInfo(const SourceInfo& info, std::weak_ptr<XmlState> preset);
    const SourceInfo& getSourceInfo() const { return info; }
    void setCreator(SourceFactory* factory) { creator = factory; }
    SourceFactory* getCreator() const { return creator; }
    bool isResizable() const { return resizable; }
    bool isOutputRetained() const;
    int getBitDepth() const { return 4; }
    const Positions& getPositions() const { return positions; }
    Positions& getPositions() { return positions; }
    // Phase of the first current position x duration, in milliseconds.
    double getPosition() const;
    bool widthOrHeightIsBiggerThan(const VideoSource& other) const;
    const std::string& getType() const { return type; }
    const std::shared_ptr<RenderPassChain>& getRenderChain() const { return chain; }

    // One frame through affect on a fresh group with the renderer; empty when none came.
    TextureRef produceFrame(Renderer& renderer);
    // Feeds update with positions on the source's own clock: phase 0 at the first call after
    // start, then advanced by elapsed milliseconds / duration, wrapped into [0, 1). A duration
    // that is not positive keeps phase 0.
    bool updateAutonomous(const TimeInfo& info);

protected:
    void setResizable(bool canResize) { resizable = canResize; }
    // Size stored without the chain, resized or listeners (subclasses whose media rules the size).
    void storeSize(int newWidth, int newHeight)
    {
        width = newWidth;
        height = newHeight;
    }

private:
    std::shared_ptr<RenderPassChain> chain;
    SourceFactory* creator = nullptr;
    SourceInfo info;
    Positions positions;
    int32_t width = 0;
    int32_t height = 0;
    bool resizable = true;
    std::string type;
    TimeInfo lastTick;
    Positions autonomousPositions{ 4 };
};

} // namespace zk
