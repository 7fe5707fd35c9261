#pragma once

#include "ZKGenerator.h"
#include "ZKRenderPassManager.h"
#include "core/threads/ZKCriticalSection.h"
#include "video/sources/ZKAutonomousVideoSource.h"

#include <memory>
#include <string>

namespace zk {

class FormatConversion;
class RenderPassProxy;

// A generator pass as a source: rendered at the source size, premultiplied when the generator
// draws straight colour, its state saved inside the source's. While the generator's extension is
// missing its state is parked in a proxy (written back unchanged) and the source renders blank;
// the generator comes back when a generator extension is added again.
//
// One lock serialises the render thread (render, update, start, stop, release) with the
// render-pass manager's notifications (any thread) and with state reading and writing; listeners
// are called while it is held.
class GeneratorVideoSource : public AutonomousVideoSource, private RenderPassManagerListener
{
public:
    static const std::string sourceType; // "GeneratorVideoSource"

    // Takes the generator; its parameters become public; size 640 x 480.
    GeneratorVideoSource(RenderPassManager& manager, std::unique_ptr<Generator, GfxObjectDeleter> generator);
    // No generator until a state brings one; size 0 x 0.
    explicit GeneratorVideoSource(RenderPassManager& manager);
    ~GeneratorVideoSource() override;

    std::shared_ptr<Generator> getGenerator();
    std::shared_ptr<RenderPassProxy> getProxy();

    void release() override;
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    bool update(const TimeInfo& info, const Positions& positions) override;
    void stop(const TimeUnit& at) override;
    void pathChanged() override;
    std::shared_ptr<ParamContainer> getAdditionalParams() override;
    std::string getDescription() override;
    bool hasCustomThumbnail() override;
    std::shared_ptr<Pixels> getCustomThumbnail() override;
    TextureRef render(Renderer& renderer) override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // Render-pass manager notifications; only generator extensions (category 3) matter.
    void extensionAdded(std::shared_ptr<RenderPassExtension> extension) override;
    void extensionRemoved(std::shared_ptr<RenderPassExtension> extension) override;

private:
    struct Locked
    {
        CriticalSection lock{ false, "GeneratorVideoSource locked generator/proxy" };
        std::shared_ptr<Generator> generator;
        std::shared_ptr<RenderPassProxy> proxy;
    };

    // Under the lock: the pass becomes the generator (public parameters, the source's path).
    void installGenerator(std::shared_ptr<Generator> generator);

    RenderPassManager& manager;
    Locked locked;
    std::unique_ptr<FormatConversion, GfxObjectDeleter> premultiply;
};

} // namespace zk
