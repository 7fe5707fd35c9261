#pragma once

#include "ZKRenderPass.h"
#include "ZKRenderPassManager.h"
#include "core/signals/ZKBroadcaster.h"
#include "core/threads/ZKCriticalSection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zk {

class RenderPassChainUtils;

// Observers of a chain's list. Called with the chain's lock held (on the editing thread for
// synchronous listeners), so a listener may edit the same chain from there.
class RenderPassChainListener
{
public:
    virtual ~RenderPassChainListener() = default;
    virtual void renderPassAdded(std::shared_ptr<RenderPass> pass) {}
    virtual void renderPassRemoved(std::shared_ptr<RenderPass> pass) {}
    virtual void renderPassMoved(std::shared_ptr<RenderPass> pass) {}
    virtual void renderPassesCleared() {}
};

// An ordered list of passes that is itself a pass: affecting it runs every pass in turn on the
// same group. Safe to edit from one thread while another renders; listeners hear of every change;
// the passes are saved and restored as XML. A pass whose extension goes away is swapped for a
// proxy that keeps its saved element, and is made again from it when the extension returns.
//
// The recursive lock guards the list. Edits, queries, affect, forEachPass, XML writing and the
// extension handlers run under it; start, update and stop call the passes outside it. Moving or
// swapping passes between two chains takes both locks in address order, so two threads moving
// in opposite directions cannot deadlock.
class RenderPassChain : public RenderPass, public RenderPassManagerListener
{
public:
    using PassPtr = std::shared_ptr<RenderPass>;

    // Listens to the root's render-pass manager (asynchronously).
    RenderPassChain();
    // Listens to the given manager; null leaves the chain without one (passes read from XML then
    // all become proxies).
    explicit RenderPassChain(RenderPassManager* manager);
    ~RenderPassChain() override;

    static std::string classType() { return "RenderPassChain"; }
    static std::string classDisplayStr() { return "RenderPass Chain"; }
    static std::string uniqueId() { return "RenderPassChain"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    void pathChanged() override;
    // Runs every pass that can be rendered on the group; the chain's own bypass is not consulted.
    bool affect(AffectorContext& context, AffectableGroup& group) override;
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    void stop(const TimeUnit& at) override;
    bool update(const TimeInfo& info) override;
    void release() override;
    // Always when flagged so by the owner; otherwise when any pass can be rendered.
    bool needsToBeRendered() override;
    void resized(int, int) override {}
    bool requiresDepthBuffer() override;
    bool begin(Renderer& renderer) override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    void extensionAdded(std::shared_ptr<RenderPassExtension> extension) override;
    void extensionRemoved(std::shared_ptr<RenderPassExtension> extension) override;

    // Adding. The chain takes ownership of raw passes (with the graphics-object deleter). Null
    // passes and chains are refused: nothing is inserted and an empty pointer comes back.
    PassPtr append(RenderPass* pass);
    PassPtr append(PassPtr pass);
    void append(const std::vector<PassPtr>& newPasses);
    // Clamps the index to the pass count; with replace set, the pass at the index goes first.
    PassPtr insert(int index, PassPtr pass, bool replace);
    PassPtr insert(int index, RenderPass* pass, bool replace);
    // The i-th element at index + i.
    void insert(int index, const std::vector<PassPtr>& newPasses);
    // Directly before, or after, the reference; both append when the reference is not here.
    PassPtr insertBeforeRenderPass(const PassPtr& reference, RenderPass* pass);
    PassPtr insertAfterRenderPass(const PassPtr& reference, RenderPass* pass);

    // Removing. A running chain stops what leaves it.
    std::pair<bool, int> removeRenderPass(const PassPtr& pass);
    // Empties the list without stopping the passes.
    void removeAllPasses();
    PassPtr extract(int index);
    // The passes of [index, index + count), clipped to the list.
    std::vector<PassPtr> extract(int index, int count);
    std::vector<PassPtr> extractLast(int count);

    // A new pass, not inserted anywhere, made from the saved state of the pass at the index.
    PassPtr copy(int index);

    // Moves within the chain; `to` is clamped to the last index. No stop or start.
    bool moveRenderPass(int from, int to);
    // Moves the pass at `from` into the other chain at `to` (clamped there).
    bool moveRenderPassToOtherChain(RenderPassChain& other, int from, int to);
    // Exchanges the pass at `index` with the other chain's pass at `otherIndex`.
    bool swapRenderPassBetweenChains(RenderPassChain& other, int index, int otherIndex);

    // Queries.
    int getNumPasses() const;
    PassPtr getRenderPass(int index) const;
    PassPtr getLastRenderPass() const;
    int findIndexOfPass(const RenderPass& pass) const;
    PassPtr getRenderPassByName(const std::string& passName) const;
    PassPtr getRenderPassByUniqueId(const std::string& id) const;
    void getAllRenderPasses(std::vector<PassPtr>& into) const;
    // Calls the function with each pass in order, under the lock.
    void forEachPass(const std::function<void(const PassPtr&)>& function) const;
    // False once the pass's one-time initialisation has failed.
    static bool canPassBeRendered(const RenderPass& pass);

    // Passes before the first transform effect get the first size, that effect and the passes
    // after it the second. Stays on.
    void setupTransformSplitSizing(int widthBefore, int heightBefore, int widthAfter, int heightAfter);
    bool hasTransformSplitSizing() const { return splitSizing; }
    // The passes before the first transform effect and from it on, leaving out bypassed ones.
    void splitRenderPasses(std::vector<RenderPass*>& before, std::vector<RenderPass*>& after) const;

    bool isRunning() const;
    // Set by owners that render the chain every frame (sources, capture inputs).
    void setAlwaysRendered(bool always) { alwaysRendered = always; }
    bool isAlwaysRendered() const { return alwaysRendered; }

    RenderPassManager* getRenderPassManager() const { return manager; }

    bool addListener(RenderPassChainListener& listener, bool async) { return listeners.addListener(listener, async); }
    ListenerRemoval removeListener(RenderPassChainListener& listener) { return listeners.removeListener(listener); }

private:
    friend class RenderPassChainUtils;

    // Under the lock.
    PassPtr insertLocked(int index, PassPtr pass, bool replace);
    PassPtr eraseLocked(size_t index);
    int indexOfLocked(const RenderPass* pass) const;
    void updatePathsLocked();
    // Both chains' locks, the lower address first.
    static void lockPair(RenderPassChain& a, RenderPassChain& b);
    static void unlockPair(RenderPassChain& a, RenderPassChain& b);
    // Start and stop as an edit of a running chain does it.
    static void startPass(RenderPass& pass);
    static void stopPass(RenderPass& pass);

    Broadcaster<RenderPassChainListener, 64, 64> listeners;
    mutable CriticalSection lock{ false, "RenderPassChain" };
    std::vector<PassPtr> passes;
    RenderPassManager* manager = nullptr;
    bool splitSizing = false;
    uint16_t sizeBefore[2] = { 0, 0 };
    uint16_t sizeAfter[2] = { 0, 0 };
    bool running = false;
    bool alwaysRendered = false;
};

} // namespace zk
