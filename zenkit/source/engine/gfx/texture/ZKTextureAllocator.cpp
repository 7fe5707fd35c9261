/*
 * Serves texture requests from two pools before creating anything, and decides for each returned
 * texture whether to park or destroy it. A request tries the cold list, then the reusable list,
 * then a new GL texture. A return goes to the cold list if the texture is still listed as hot,
 * otherwise to the reusable list or to deletion. The regular update call does what threads without
 * a context had to leave: it drains the deletion queue, then expires reusable textures and builds
 * pending preallocations. The release methods do their GL work without checking for a context, so
 * their caller must have one current.
 */
#include "gfx/texture/ZKTextureAllocator.h"

#include "animation/ZKTime.h"
#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContext.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace zk {

std::atomic<bool> TextureAllocator::TEXTURE_REUSE_DISABLED{ false };

// Width decides and height only breaks ties, so area plays no part: 100x900 sorts before 200x50.
bool SmallestTexturesFirst::operator()(const Texture* a, const Texture* b) const
{
    if (a->getHardwareWidth() != b->getHardwareWidth())
        return a->getHardwareWidth() < b->getHardwareWidth();
    return a->getHardwareHeight() < b->getHardwareHeight();
}

// An empty clock falls back to getTickCount. Expiry times and the time limit in update both read
// this clock, so a replacement has to count milliseconds too.
TextureAllocator::TextureAllocator(GPUMonitor& monitor, Clock tickCountMs)
    : gpuMonitor(monitor),
      clock(tickCountMs ? std::move(tickCountMs) : Clock(getTickCount))
{
}

TextureAllocator::~TextureAllocator()
{
    // Must come first: from here on, outstanding return functions take their fallback route
    // instead of calling into an object that is being torn down. Hot textures are not collected
    // below, because their holders still use them.
    lifeline.cut();
    // Normally release has emptied the lists with the context current. Whatever is left goes the
    // deferred way rather than being deleted under some other thread's context.
    std::vector<Texture*> left = std::move(preallocated.cold);
    for (Texture* texture : reusable.takeAll())
        left.push_back(texture);
    while (Texture* queued = deletionQueue.peekAndPop())
        left.push_back(queued);
    for (Texture* texture : left)
        GfxObject::deleteUsingManager(texture);
}

int64_t TextureAllocator::now() const
{
    // Drops the fraction of a millisecond, so expiry times are compared as whole numbers.
    return static_cast<int64_t>(clock());
}

Texture* TextureAllocator::allocateTexture(uint64_t width, uint64_t height, const TextureFormat& format)
{
    const TextureSizingStrategy strategy = getTextureSizingStrategy();
    // Formats must be equal in full, name included. The strategy is a snapshot, so another thread
    // changing the sizing mode cannot alter the rule halfway through a search.
    auto fits = [&](const Texture& texture) {
        return texture.getFormat() == format && strategy.isAcceptableSize(texture, width, height);
    };
    {
        ScopedLock guard(preallocated.lock);
        // The cold list is kept sorted, so the first fit is also the narrowest one, which leaves
        // wider textures for requests that need them.
        auto found = std::find_if(preallocated.cold.begin(), preallocated.cold.end(),
                                  [&](const Texture* texture) { return fits(*texture); });
        if (found != preallocated.cold.end())
        {
            // Taken out before the erase, which invalidates the iterator. Being on the hot list is
            // what later tells deallocateTexture that this texture belongs to the preallocated
            // set.
            Texture* texture = *found;
            preallocated.cold.erase(found);
            preallocated.hot.push_back(texture);
            texture->resize(width, height); // inside the allocation: no GL call
            return texture;
        }
    }
    // The preallocated lock has been dropped by now, which keeps it from being held together with
    // the one of the reusable list.
    if (Texture* texture = reusable.takeNewest(fits))
    {
        texture->resize(width, height);
        return texture;
    }
    if (!Context::isAnyContextActive())
        return nullptr;
    return internalAllocate(width, height, format, false);
}

TextureRef TextureAllocator::allocateRefCountedTexture(uint64_t width, uint64_t height, const TextureFormat& format)
{
    // May be null when nothing fits and no context is current or creation fails; the handle is
    // then empty and has no release function to run.
    Texture* texture = allocateTexture(width, height, format);
    if (!texture)
        return TextureRef(nullptr, nullptr);
    return TextureRef(texture, makeReturnFunction());
}

TextureRef::ReleaseFunction TextureAllocator::makeReturnFunction() const
{
    return lifeline.returnFunction(&TextureAllocator::deallocateTexture,
                                   [](Texture* t) { GfxObject::deleteUsingManager(t); });
}

void TextureAllocator::deallocateTexture(Texture* texture)
{
    if (!texture)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "deallocateTexture", 272,
                 "Cannot deallocate a nullptr texture");
        return;
    }
    {
        ScopedLock guard(preallocated.lock);
        // A texture still on the hot list goes back to cold whatever the memory pressure or the
        // reuse switch says, since a configuration asked for it. One that setPreallocationConfig
        // struck off the list is not found here and is treated like any other.
        auto hot = std::find(preallocated.hot.begin(), preallocated.hot.end(), texture);
        if (hot != preallocated.hot.end())
        {
            preallocated.hot.erase(hot);
            preallocated.cold.push_back(texture);
            // Takes the same lock again on this thread, so the lock has to be re-entrant. Without
            // the sort, the first-fit search in allocateTexture would no longer find the narrowest
            // fit.
            sortColdTextures();
            return;
        }
    }
    const bool reuseAllowed = !TEXTURE_REUSE_DISABLED.load(std::memory_order_relaxed);
    // Up to a pressure of 0.7 only the reuse switch counts; above it the monitor must agree as
    // well. At 0.75 with reuse allowed, a refusal by the monitor turns keep to false, and the
    // capability test below has the last word.
    bool keep = getMemoryPressure() > 0.7f ? gpuMonitor.canDoNonEssentialAllocation() && reuseAllowed : reuseAllowed;
    if (!keep)
    {
        // Only a monitor that can tell how much memory there is may decide to give it back.
        const GPUMonitorStrategy::Caps caps = gpuMonitor.getCaps();
        // Both figures are needed to honour the refusal. If the monitor lacks either capability
        // the texture is kept after all, even with reuse disabled.
        keep = !((caps & GPUMonitorStrategy::CAP_AVAILABLE_MEMORY) && (caps & GPUMonitorStrategy::CAP_TOTAL_MEMORY));
    }
    if (keep)
        reusable.add(now() + REUSE_MS, texture);
    else
        destroyOrQueue(texture);
}

void TextureAllocator::destroyOrQueue(Texture* texture)
{
    if (Context::isAnyContextActive())
        internalDeallocate(texture);
    else
        deletionQueue.push(texture);
}

void TextureAllocator::setPreallocationConfig(const PreallocationConfig& config)
{
    // One entry per texture wanted, so a size listed twice asks for two textures.
    std::vector<TextureConfig> wanted;
    for (int i = 0; i < config.getNumTextureConfigs(); ++i)
        wanted.push_back(config.getTextureConfig(i));
    const TextureSizingStrategy strategy = getTextureSizingStrategy();
    // Takes the first wanted configuration the texture satisfies; false when there is none.
    auto satisfies = [&](const Texture* texture) {
        auto match = std::find_if(wanted.begin(), wanted.end(), [&](const TextureConfig& c) {
            return IsAcceptableSize(strategy, c, *texture);
        });
        if (match == wanted.end())
            return false;
        // Using up the entry stops one configuration from claiming several textures. With three
        // equal entries, one fitting hot texture and one fitting cold one, a single entry is left
        // over and becomes pending.
        wanted.erase(match);
        return true;
    };

    std::vector<Texture*> unwanted;
    {
        ScopedLock guard(preallocated.lock);
        // Hot textures are matched before cold ones, and smallest first, so a small texture gets
        // the chance to fill an entry before a larger one does.
        sortHotTextures();
        // A handed-out texture no configuration wants stays out; when it comes back it is an
        // ordinary texture.
        std::erase_if(preallocated.hot, [&](Texture* texture) { return !satisfies(texture); });
        std::erase_if(preallocated.cold, [&](Texture* texture) {
            if (satisfies(texture))
                return false;
            unwanted.push_back(texture);
            return true;
        });
        // Replaces the old pending list rather than adding to it, because what is left of wanted
        // is already everything this configuration lacks.
        preallocated.pending.assign(wanted.begin(), wanted.end());
    }
    // Done after the lock is released, so GL deletions do not hold up threads that are allocating.
    for (Texture* texture : unwanted)
        destroyOrQueue(texture);
}

void TextureAllocator::update()
{
    const bool contextCurrent = Context::isAnyContextActive();
    // Without a context the queue stays as it is, and textures that expire below join it through
    // destroyOrQueue.
    if (contextCurrent)
        while (Texture* texture = deletionQueue.peekAndPop())
            internalDeallocate(texture);

    const float pressure = gpuMonitor.getMemoryPressure();
    memoryPressure.store(pressure, std::memory_order_relaxed);

    // A thread busy with the list only holds up the render thread when memory is short.
    const std::vector<Texture*> expired = reusable.takeExpired(now(), pressure > 0.9f);
    for (Texture* texture : expired)
        destroyOrQueue(texture);

    if (!contextCurrent)
        return;
    // Only tries the lock, so an allocation in progress elsewhere postpones preallocation to a
    // later update instead of stalling this one.
    ScopedTryLock guard(preallocated.lock);
    if (!guard.isLocked() || preallocated.pending.empty())
        return;
    const double start = clock();
    while (!preallocated.pending.empty())
    {
        // Tests the value read at the start of this update, so textures built in this loop do not
        // influence it until the next call.
        if (pressure > 0.8f)
            break;
        const TextureConfig config = preallocated.pending.front();
        if (Texture* texture = internalAllocate(config.width, config.height, config.format, true))
            preallocated.cold.push_back(texture);
        // Popped whether or not creation succeeded: a configuration GL cannot satisfy is dropped,
        // not retried on every update.
        preallocated.pending.pop_front();
        // Checked after each attempt, so a call that gets this far tries at least one texture and
        // the list advances even when a single creation takes longer than the limit.
        if (clock() - start >= 1.0)
            break;
    }
    sortColdTextures();
}

void TextureAllocator::release()
{
    std::vector<Texture*> doomed;
    {
        ScopedLock guard(preallocated.lock);
        // The swap empties the list under the lock, and the slower GL deletion follows outside it.
        // From that moment no allocation can pick one of these textures.
        doomed.swap(preallocated.cold);
    }
    for (Texture* texture : doomed)
        internalDeallocate(texture);
    releaseReusable();
}

void TextureAllocator::releaseReusable()
{
    std::vector<Texture*> doomed = reusable.takeAll();
    while (Texture* queued = deletionQueue.peekAndPop())
        doomed.push_back(queued);
    for (Texture* texture : doomed)
        internalDeallocate(texture);
}

void TextureAllocator::setTextureSizingStrategy(const TextureSizingStrategy& strategy)
{
    // Only the mode number is stored, which lets it be an atomic; the getter builds a new strategy
    // object from it each time.
    sizingMode.store(strategy.getMode(), std::memory_order_relaxed);
}

TextureSizingStrategy TextureAllocator::getTextureSizingStrategy() const
{
    return TextureSizingStrategy(sizingMode.load(std::memory_order_relaxed));
}

void TextureAllocator::sortColdTextures()
{
    ScopedLock guard(preallocated.lock);
    std::stable_sort(preallocated.cold.begin(), preallocated.cold.end(), SmallestTexturesFirst());
}

void TextureAllocator::sortHotTextures()
{
    ScopedLock guard(preallocated.lock);
    std::stable_sort(preallocated.hot.begin(), preallocated.hot.end(), SmallestTexturesFirst());
}

Texture* TextureAllocator::internalAllocate(uint64_t width, uint64_t height, const TextureFormat& format, bool flag)
{
    // Owned by the smart pointer until creation has succeeded, so the early return frees the
    // object.
    auto texture = std::make_unique<Texture>();
    if (!texture->create(width, height, format, flag))
        return nullptr;
    // Other contexts of the share group may use it next.
    glFlush();
    return texture.release();
}

void TextureAllocator::internalDeallocate(Texture* texture)
{
    if (!texture)
        return;
    // Frees the GL side while the object still exists, hence the need for a context current on
    // this thread.
    texture->release();
    delete texture;
}

std::string TextureAllocator::printStatus()
{
    auto label = [](const Texture* t) {
        return std::to_string(t->getHardwareWidth()) + "x" + std::to_string(t->getHardwareHeight()) + " " +
               t->getFormat().getName();
    };
    // One line per distinct label, in the order the labels first appear.
    auto section = [&](std::ostringstream& out, const char* title, const std::vector<Texture*>& list) {
        out << title << "(" << list.size() << ")\n";
        std::vector<std::pair<std::string, size_t>> counts;
        for (const Texture* t : list)
        {
            const std::string l = label(t);
            auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == l; });
            if (it == counts.end())
                counts.emplace_back(l, 1);
            else
                ++it->second;
        }
        for (const auto& c : counts)
            out << "\t" << c.first << ": " << c.second << "\n";
    };
    std::ostringstream out;
    {
        ScopedLock guard(preallocated.lock);
        section(out, "Preallocated Hot Textures ", preallocated.hot);
        section(out, "Preallocated Cold Textures ", preallocated.cold);
    }
    // Collected separately because the heading, which is written first, needs the count that is
    // known only after the walk.
    std::ostringstream lines;
    size_t count = 0;
    const int64_t t = now();
    reusable.forEach([&](int64_t expiry, const Texture& texture) {
        ++count;
        // A texture freed at 1000 ms expires at 51000, so a status taken at 21000 shows 30000. The
        // figure is negative for one that has expired but has not been collected by update yet.
        lines << "\t" << label(&texture) << " (mS to kill: " << expiry - t << ")\n";
    });
    out << "Short-lived Reusable Textures (" << count << ")\n" << lines.str();
    return out.str();
}

// The lock covers only the read: other threads may change the list before the caller looks at the
// number, so it suits statistics, not decisions. The same goes for the counts below.
size_t TextureAllocator::getNumColdTextures()
{
    ScopedLock guard(preallocated.lock);
    return preallocated.cold.size();
}

size_t TextureAllocator::getNumHotTextures()
{
    ScopedLock guard(preallocated.lock);
    return preallocated.hot.size();
}

size_t TextureAllocator::getNumPendingTextures()
{
    ScopedLock guard(preallocated.lock);
    return preallocated.pending.size();
}

size_t TextureAllocator::getNumReusableTextures()
{
    return reusable.size();
}

} // namespace zk
