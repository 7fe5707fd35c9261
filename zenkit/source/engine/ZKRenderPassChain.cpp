/*
 * Keeps an ordered list of shared passes and forwards the work of a pass to them: start, update,
 * affect and stop go through the list from front to back. Single edits end in insertLocked and
 * eraseLocked, which keep paths, the running state and listeners in step with the list; bulk
 * extraction, clearing and moving within the list do their own bookkeeping. Names ending in Locked
 * expect the caller to hold the lock already. Saved state travels as XML, and proxies hold the
 * place of passes that could not be made. Extension handlers swap proxies and real passes at the
 * same position.
 */
#include "ZKRenderPassChain.h"

#include "affector/context/ZKAffectorContext.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/effectlibrary/ZKRenderPassProxy.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace zk {

namespace {

// Gives null when there is no root instance, so the default constructor then builds a chain
// without a manager.
RenderPassManager* rootManager()
{
    Zenkit* root = Zenkit::getInstance();
    return root ? root->getRenderPassManager() : nullptr;
}

bool isChain(const RenderPass& pass)
{
    return dynamic_cast<const RenderPassChain*>(&pass) != nullptr;
}

// Replaces the element's "index" attributes by one holding the position. A proxy writes the
// element it was read from, which carries the index it had then.
void setIndexAttribute(XmlPool& pool, XmlNode& element, int index)
{
    // Loops because an element can carry the attribute more than once; the new value is then the
    // single one left.
    while (XmlAttribute* old = element.first_attribute("index"))
        element.remove_attribute(old);
    element.append_attribute(createAttribute(pool, "index", index));
}

} // namespace

RenderPassChain::RenderPassChain() : RenderPassChain(rootManager()) {}

RenderPassChain::RenderPassChain(RenderPassManager* passManager) : RenderPass(1), manager(passManager)
{
    setName(classType(), true);
    // The true asks for asynchronous delivery, so the extension handlers can run on another thread
    // than the one editing the chain.
    if (manager)
        manager->addListener(*this, true);
}

RenderPassChain::~RenderPassChain()
{
    // Once removed, no extension handler runs on another thread any more.
    if (manager)
        manager->removeListener(*this);
    ScopedLock guard(lock);
    passes.clear();
}

void RenderPassChain::pathChanged()
{
    ScopedLock guard(lock);
    updatePathsLocked();
}

// Rebuilds the path of each named pass from the chain's own path and the pass name. Repeats of a
// name get a number from the second on: in a chain at "/main", two passes named "Blur" become
// "/main/Blur" and "/main/Blur2". The numbers follow list order, so inserting, removing or moving
// a pass can change the path of others, which is why edits end up here.
void RenderPassChain::updatePathsLocked()
{
    const std::string own = getPath();
    std::map<std::string, int> seen;
    for (const PassPtr& pass : passes)
    {
        const std::string& passName = pass->getName();
        // An unnamed pass keeps the path it had and takes no number.
        if (passName.empty())
            continue;
        const int count = ++seen[passName];
        pass->setPath(own + "/" + passName + (count > 1 ? std::to_string(count) : std::string()), false);
    }
    // Calls the base version by name; the virtual pathChanged would come straight back into this
    // function without end.
    RenderPass::pathChanged();
}

bool RenderPassChain::affect(AffectorContext& context, AffectableGroup& group)
{
    GetGFXContext gfx(context);
    if (!gfx.hasGFXContext())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "affect", 52,
                 "Cannot affect RenderPass without a GFX context");
        return false;
    }
    // Held for the whole run, so an edit from another thread waits until the group has been
    // through the list.
    ScopedLock guard(lock);
    bool afterTransform = false;
    for (const PassPtr& pass : passes)
    {
        // Tested before the check for failed passes, so a transform effect that cannot be rendered
        // still switches the following passes to the second size.
        if (splitSizing && !afterTransform && dynamic_cast<TransformEffect*>(pass.get()))
            afterTransform = true;
        if (!canPassBeRendered(*pass))
            continue;
        if (splitSizing)
        {
            const uint16_t* size = afterTransform ? sizeAfter : sizeBefore;
            pass->setSize(size[0], size[1]);
        }
        else
        {
            pass->setSize(width, height);
        }
        // A failing pass leaves the group as it was; the next one goes on from there.
        pass->affect(context, group);
    }
    // True means the list was worked through; results of single passes are not reported.
    return true;
}

// Starts the passes first, then the chain itself, and sets the running flag last. From then on
// insertLocked starts what is added and eraseLocked stops what is taken out.
void RenderPassChain::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    for (int i = 0;; ++i)
    {
        // Fetched afresh by index in each round, with the lock held just for the lookup. The
        // shared pointer keeps the pass alive during the call even if another thread removes it,
        // and a null result marks the end of the list.
        PassPtr pass = getRenderPass(i);
        if (!pass)
            break;
        pass->start(phase, at, end);
    }
    RenderPass::start(phase, at, end);
    ScopedLock guard(lock);
    running = true;
}

bool RenderPassChain::update(const TimeInfo& info)
{
    bool changed = false;
    for (int i = 0;; ++i)
    {
        PassPtr pass = getRenderPass(i);
        if (!pass)
            break;
        // The update call stands left of the || on purpose: the other way round, the first pass
        // reporting a change would keep the later ones from being updated.
        changed = pass->update(info) || changed;
    }
    return RenderPass::update(info) || changed;
}

void RenderPassChain::stop(const TimeUnit&)
{
    for (int i = 0;; ++i)
    {
        PassPtr pass = getRenderPass(i);
        if (!pass)
            break;
        // Each pass gets the time of its own stop call; the time handed to the chain is not used.
        pass->stop(TimeUnit::now());
    }
    RenderPass::stop(TimeUnit::now());
    ScopedLock guard(lock);
    running = false;
}

void RenderPassChain::release()
{
    // Under the lock: another thread may be editing the list.
    {
        ScopedLock guard(lock);
        for (const PassPtr& pass : passes)
            pass->release();
    }
    RenderPass::release();
}

// The flag wins even over an empty list. Without it, an empty chain or one whose passes all failed
// to initialise answers false, and begin then returns before reaching the base class.
bool RenderPassChain::needsToBeRendered()
{
    if (alwaysRendered)
        return true;
    ScopedLock guard(lock);
    return std::any_of(passes.begin(), passes.end(), [](const PassPtr& pass) { return canPassBeRendered(*pass); });
}

bool RenderPassChain::requiresDepthBuffer()
{
    ScopedLock guard(lock);
    return std::any_of(passes.begin(), passes.end(), [](const PassPtr& pass) { return pass->requiresDepthBuffer(); });
}

bool RenderPassChain::begin(Renderer& renderer)
{
    if (!needsToBeRendered())
        return false;
    return RenderPass::begin(renderer);
}

XmlNode* RenderPassChain::writeStateDerived(XmlPool& pool, bool force)
{
    ScopedLock guard(lock);
    XmlNode* element = addBaseType(pool, RenderPass::writeStateDerived(pool, force), "RenderPassChain");
    for (size_t i = 0; i < passes.size(); ++i)
    {
        XmlNode* child = passes[i]->writeState(pool, force);
        if (!child)
            continue;
        // The index is the position in the list, not among the written elements: if the second of
        // three passes writes nothing, the other two carry 0 and 2.
        setIndexAttribute(pool, *child, static_cast<int>(i));
        element->append_node(child);
    }
    return element;
}

// Builds all passes from the XML before taking the lock, then replaces the whole list in one
// locked step, so other threads see either the old list or the new one. Order comes from the
// sequence of the child elements; the index attribute is not read here. The node must not be null.
void RenderPassChain::readStateDerived(const XmlNode* node)
{
    std::vector<PassPtr> read;
    for (const XmlNode* child = node->first_node("RenderPass"); child; child = child->next_sibling("RenderPass"))
    {
        // Without both attributes the element is skipped and does not even get a proxy.
        if (!child->first_attribute("type") || !child->first_attribute("uniqueId"))
            continue;
        PassPtr pass(RenderPass::createRenderPassFromXmlNode(manager, child).release(), GfxObjectDeleter());
        // A chain never holds a chain, also when the document says so.
        if (pass && isChain(*pass))
            pass.reset();
        // Covers both a pass that could not be made and a chain just refused, so the element keeps
        // its place in the list.
        if (!pass)
            pass = PassPtr(new RenderPassProxy(*child), GfxObjectDeleter());
        read.push_back(std::move(pass));
    }
    ScopedLock guard(lock);
    removeAllPasses();
    append(read);
}

// Works in two stages: it collects the proxies with the extension's id under the lock, then makes
// a pass for each from its stored element and puts it where the proxy stands. A proxy whose pass
// cannot be made stays in the list and can be tried again at the next call.
void RenderPassChain::extensionAdded(std::shared_ptr<RenderPassExtension> extension)
{
    if (!extension || !manager)
        return;
    const std::string id = extension->getUniqueId();
    std::vector<std::shared_ptr<RenderPassProxy>> proxies;
    {
        ScopedLock guard(lock);
        for (const PassPtr& pass : passes)
            if (auto proxy = std::dynamic_pointer_cast<RenderPassProxy>(pass))
                if (proxy->getUniqueId() == id)
                    proxies.push_back(std::move(proxy));
    }
    // Passes are made without the lock; the list may change meanwhile.
    for (const auto& proxy : proxies)
    {
        PassPtr made(RenderPass::createRenderPassFromXmlNode(manager, proxy->getXmlNode()).release(),
                     GfxObjectDeleter());
        if (!made || isChain(*made))
            continue;
        ScopedLock guard(lock);
        // Where the proxy is now; a proxy removed meanwhile is not brought back.
        const int index = indexOfLocked(proxy.get());
        if (index >= 0)
            insertLocked(index, std::move(made), true);
    }
}

// Replaces each pass of the extension by a proxy built from its saved state. The replacement goes
// to the same index, so the order of the list stays, and listeners hear a removal followed by an
// addition. Going by index matters because the replacement changes the vector during the loop.
void RenderPassChain::extensionRemoved(std::shared_ptr<RenderPassExtension> extension)
{
    if (!extension)
        return;
    const std::string id = extension->getUniqueId();
    ScopedLock guard(lock);
    for (size_t i = 0; i < passes.size(); ++i)
    {
        const PassPtr pass = passes[i];
        // Proxies are passed over: they already stand in for an extension and need no second
        // wrapping.
        if (dynamic_cast<RenderPassProxy*>(pass.get()) || pass->getUniqueId() != id)
            continue;
        XmlPool pool;
        const XmlNode* state = pass->writeState(pool, true);
        // A pass that writes no state could not be made again later, so it stays as it is.
        if (!state)
            continue;
        insertLocked(static_cast<int>(i), PassPtr(new RenderPassProxy(*state), GfxObjectDeleter()), true);
    }
}

// The raw pointer must not have an owner yet. The wrapper takes it over at once, so a refused pass
// goes to the deleter rather than leaking.
RenderPassChain::PassPtr RenderPassChain::append(RenderPass* pass)
{
    return append(PassPtr(pass, GfxObjectDeleter()));
}

RenderPassChain::PassPtr RenderPassChain::append(PassPtr pass)
{
    ScopedLock guard(lock);
    return insertLocked(static_cast<int>(passes.size()), std::move(pass), false);
}

// One lock spans the batch, so edits from other threads cannot land between the new passes.
void RenderPassChain::append(const std::vector<PassPtr>& newPasses)
{
    ScopedLock guard(lock);
    for (const PassPtr& pass : newPasses)
        insertLocked(static_cast<int>(passes.size()), pass, false);
}

RenderPassChain::PassPtr RenderPassChain::insert(int index, PassPtr pass, bool replace)
{
    ScopedLock guard(lock);
    return insertLocked(index, std::move(pass), replace);
}

RenderPassChain::PassPtr RenderPassChain::insert(int index, RenderPass* pass, bool replace)
{
    return insert(index, PassPtr(pass, GfxObjectDeleter()), replace);
}

void RenderPassChain::insert(int index, const std::vector<PassPtr>& newPasses)
{
    ScopedLock guard(lock);
    for (size_t i = 0; i < newPasses.size(); ++i)
        insertLocked(index + static_cast<int>(i), newPasses[i], false);
}

RenderPassChain::PassPtr RenderPassChain::insertBeforeRenderPass(const PassPtr& reference, RenderPass* pass)
{
    // Wrapped before anything else, so that ownership is settled on whichever way the function
    // returns.
    PassPtr owned(pass, GfxObjectDeleter());
    ScopedLock guard(lock);
    const int at = indexOfLocked(reference.get());
    return insertLocked(at < 0 ? static_cast<int>(passes.size()) : at, std::move(owned), false);
}

RenderPassChain::PassPtr RenderPassChain::insertAfterRenderPass(const PassPtr& reference, RenderPass* pass)
{
    PassPtr owned(pass, GfxObjectDeleter());
    ScopedLock guard(lock);
    const int at = indexOfLocked(reference.get());
    const int count = static_cast<int>(passes.size());
    return insertLocked(at < 0 ? count : std::min(at + 1, count), std::move(owned), false);
}

// Refuses null, chains and passes already held, each with a null result and before anything
// changes; replacing a pass by itself is therefore refused too. Otherwise it inserts, renews the
// paths, starts the pass if the chain runs and tells the listeners last, so they meet a pass that
// is in the list and has its path.
RenderPassChain::PassPtr RenderPassChain::insertLocked(int index, PassPtr pass, bool replace)
{
    if (!pass)
        return nullptr;
    if (isChain(*pass))
    {
        logPrint(WARNING, "%s: A chain cannot hold another chain; not inserted.", "RenderPassChain::insert");
        return nullptr;
    }
    // The same pass twice would be started, stopped and given a path twice.
    if (indexOfLocked(pass.get()) >= 0)
        return nullptr;
    // Out-of-range indexes are pulled in: with three passes, -4 becomes 0 and 9 becomes 3, which
    // appends. At 3 there is nothing to replace, so a replace request simply appends as well.
    index = std::clamp(index, 0, static_cast<int>(passes.size()));
    if (replace && index < static_cast<int>(passes.size()))
        eraseLocked(static_cast<size_t>(index));
    passes.insert(passes.begin() + index, pass);
    updatePathsLocked();
    if (running)
        startPass(*pass);
    listeners.callListeners(&RenderPassChainListener::renderPassAdded, pass, CallType::standard);
    return pass;
}

// Expects a valid index; callers check it. The local shared pointer keeps the pass alive past the
// erase, for the listeners and for the caller, who may insert it elsewhere.
RenderPassChain::PassPtr RenderPassChain::eraseLocked(size_t index)
{
    PassPtr pass = passes[index];
    if (running)
        stopPass(*pass);
    passes.erase(passes.begin() + static_cast<std::ptrdiff_t>(index));
    updatePathsLocked();
    listeners.callListeners(&RenderPassChainListener::renderPassRemoved, pass, CallType::standard);
    return pass;
}

std::pair<bool, int> RenderPassChain::removeRenderPass(const PassPtr& pass)
{
    ScopedLock guard(lock);
    const int index = indexOfLocked(pass.get());
    // The 0 means nothing here; the index counts just when the first value is true.
    if (index < 0)
        return { false, 0 };
    eraseLocked(static_cast<size_t>(index));
    return { true, index };
}

void RenderPassChain::removeAllPasses()
{
    ScopedLock guard(lock);
    passes.clear();
    listeners.callListeners(&RenderPassChainListener::renderPassesCleared, CallType::standard);
}

// Hands the removed pass to the caller, or null when the index lies outside the list; unlike
// insert, it does not clamp.
RenderPassChain::PassPtr RenderPassChain::extract(int index)
{
    ScopedLock guard(lock);
    if (index < 0 || index >= static_cast<int>(passes.size()))
        return nullptr;
    return eraseLocked(static_cast<size_t>(index));
}

std::vector<RenderPassChain::PassPtr> RenderPassChain::extract(int index, int count)
{
    ScopedLock guard(lock);
    const int size = static_cast<int>(passes.size());
    const int first = std::clamp(index, 0, size);
    // The end is computed from the unclamped index, so a range starting before the list loses its
    // front part: in a list of ten, index -2 with count 5 gives passes 0 to 2, and index 8 with
    // count 5 gives 8 and 9. The 64-bit sum keeps a huge count from overflowing.
    const int last = count > 0 ? static_cast<int>(std::min<int64_t>(int64_t(index) + count, size)) : first;
    std::vector<PassPtr> taken;
    if (last <= first)
        return taken;
    // Copied first because the stop calls and listeners below run while the passes are still in
    // the list.
    taken.assign(passes.begin() + first, passes.begin() + last);
    for (const PassPtr& pass : taken)
    {
        if (running)
            stopPass(*pass);
        listeners.callListeners(&RenderPassChainListener::renderPassRemoved, pass, CallType::standard);
    }
    // A listener may have edited the list meanwhile: take out exactly these passes.
    for (const PassPtr& pass : taken)
    {
        const int at = indexOfLocked(pass.get());
        if (at >= 0)
            passes.erase(passes.begin() + at);
    }
    updatePathsLocked();
    return taken;
}

std::vector<RenderPassChain::PassPtr> RenderPassChain::extractLast(int count)
{
    ScopedLock guard(lock);
    const int size = static_cast<int>(passes.size());
    const int n = std::clamp(count, 0, size);
    // The lock is taken again inside extract, which the recursive lock allows, and the size cannot
    // change in between. With five passes, a count of 3 becomes extract(2, 3).
    return extract(size - n, n);
}

RenderPassChain::PassPtr RenderPassChain::copy(int index)
{
    // Declared outside the locked block because the saved element is still needed after the lock
    // is dropped, when the new pass is made from it.
    XmlPool pool;
    const XmlNode* state = nullptr;
    {
        ScopedLock guard(lock);
        if (index < 0 || index >= static_cast<int>(passes.size()))
            return nullptr;
        state = passes[static_cast<size_t>(index)]->writeState(pool, true);
    }
    if (!state)
        return nullptr;
    PassPtr made(RenderPass::createRenderPassFromXmlNode(manager, state).release(), GfxObjectDeleter());
    if (!made)
        return nullptr;
    made->getView().setCanBeDisabled(true);
    made->getView().setCanBeRemoved(true);
    return made;
}

// The target is the position after the move, not before it: moving 0 to 2 in A, B, C first leaves
// B, C and then inserts at 2, giving B, C, A. That is why the upper limit is size - 1.
bool RenderPassChain::moveRenderPass(int from, int to)
{
    ScopedLock guard(lock);
    const int size = static_cast<int>(passes.size());
    if (from < 0 || from >= size)
        return false;
    to = std::clamp(to, 0, size - 1);
    PassPtr pass = passes[static_cast<size_t>(from)];
    passes.erase(passes.begin() + from);
    passes.insert(passes.begin() + to, pass);
    updatePathsLocked();
    listeners.callListeners(&RenderPassChainListener::renderPassMoved, pass, CallType::standard);
    return true;
}

// std::less orders unrelated pointers reliably, which a plain < does not promise. If both
// arguments are the same chain, its recursive lock is entered twice and unlockPair leaves it
// twice.
void RenderPassChain::lockPair(RenderPassChain& a, RenderPassChain& b)
{
    // One order for every pair: whichever of the two threads comes second waits for the first.
    RenderPassChain* first = std::less<RenderPassChain*>()(&a, &b) ? &a : &b;
    RenderPassChain* second = first == &a ? &b : &a;
    first->lock.enter();
    second->lock.enter();
}

void RenderPassChain::unlockPair(RenderPassChain& a, RenderPassChain& b)
{
    a.lock.exit();
    b.lock.exit();
}

// Both locks are held throughout, so no other thread finds the pass in neither chain. The pass is
// stopped if this chain runs and started if the other one does. A bad source index changes nothing
// and gives false.
bool RenderPassChain::moveRenderPassToOtherChain(RenderPassChain& other, int from, int to)
{
    lockPair(*this, other);
    bool moved = false;
    if (from >= 0 && from < static_cast<int>(passes.size()))
    {
        PassPtr pass = eraseLocked(static_cast<size_t>(from));
        moved = other.insertLocked(to, pass, false) != nullptr;
        // The other chain refused it (it holds it already): it stays here.
        if (!moved)
            insertLocked(from, pass, false);
    }
    unlockPair(*this, other);
    return moved;
}

bool RenderPassChain::swapRenderPassBetweenChains(RenderPassChain& other, int index, int otherIndex)
{
    // Within one list, taking out the first pass could shift what the second index points at, so
    // this case is turned away.
    if (&other == this)
        return false;
    lockPair(*this, other);
    bool swapped = false;
    // Both indexes are checked before either list is touched.
    if (index >= 0 && index < static_cast<int>(passes.size()) && otherIndex >= 0 &&
        otherIndex < static_cast<int>(other.passes.size()))
    {
        PassPtr mine = eraseLocked(static_cast<size_t>(index));
        PassPtr theirs = other.eraseLocked(static_cast<size_t>(otherIndex));
        insertLocked(index, theirs, false);
        other.insertLocked(otherIndex, mine, false);
        swapped = true;
    }
    unlockPair(*this, other);
    return swapped;
}

int RenderPassChain::getNumPasses() const
{
    ScopedLock guard(lock);
    return static_cast<int>(passes.size());
}

RenderPassChain::PassPtr RenderPassChain::getRenderPass(int index) const
{
    ScopedLock guard(lock);
    if (index < 0 || index >= static_cast<int>(passes.size()))
        return nullptr;
    return passes[static_cast<size_t>(index)];
}

// Gives null for an empty chain.
RenderPassChain::PassPtr RenderPassChain::getLastRenderPass() const
{
    ScopedLock guard(lock);
    return passes.empty() ? nullptr : passes.back();
}

int RenderPassChain::findIndexOfPass(const RenderPass& pass) const
{
    ScopedLock guard(lock);
    return indexOfLocked(&pass);
}

// Compares addresses, not names or ids, so two passes made from the same state count as different.
// Gives -1 for a null pointer or one that is not in the list.
int RenderPassChain::indexOfLocked(const RenderPass* pass) const
{
    for (size_t i = 0; i < passes.size(); ++i)
        if (passes[i].get() == pass)
            return static_cast<int>(i);
    return -1;
}

// Names need not be unique; the first match in list order wins.
RenderPassChain::PassPtr RenderPassChain::getRenderPassByName(const std::string& passName) const
{
    ScopedLock guard(lock);
    for (const PassPtr& pass : passes)
        if (pass->getName() == passName)
            return pass;
    return nullptr;
}

RenderPassChain::PassPtr RenderPassChain::getRenderPassByUniqueId(const std::string& id) const
{
    ScopedLock guard(lock);
    for (const PassPtr& pass : passes)
        if (pass->getUniqueId() == id)
            return pass;
    return nullptr;
}

void RenderPassChain::getAllRenderPasses(std::vector<PassPtr>& into) const
{
    ScopedLock guard(lock);
    // Overwrites what the vector held. The copied pointers keep the passes alive after the lock is
    // released, even if the chain drops them.
    into = passes;
}

void RenderPassChain::forEachPass(const std::function<void(const PassPtr&)>& function) const
{
    ScopedLock guard(lock);
    // By index: the function may edit the chain.
    for (size_t i = 0; i < passes.size(); ++i)
    {
        // A copy of the pointer, so the pass outlives the call even if the function removes it
        // from the chain.
        const PassPtr pass = passes[i];
        function(pass);
    }
}

bool RenderPassChain::canPassBeRendered(const RenderPass& pass)
{
    return !pass.didInitFail();
}

// The sizes are stored in 16 bits, so each must lie between 0 and 65535. They take effect the next
// time affect runs.
void RenderPassChain::setupTransformSplitSizing(int widthBefore, int heightBefore, int widthAfter, int heightAfter)
{
    ScopedLock guard(lock);
    splitSizing = true;
    sizeBefore[0] = static_cast<uint16_t>(widthBefore);
    sizeBefore[1] = static_cast<uint16_t>(heightBefore);
    sizeAfter[0] = static_cast<uint16_t>(widthAfter);
    sizeAfter[1] = static_cast<uint16_t>(heightAfter);
}

// Adds to the two vectors without clearing them. The raw pointers own nothing, so they are usable
// just as long as the chain or another owner keeps the passes.
void RenderPassChain::splitRenderPasses(std::vector<RenderPass*>& before, std::vector<RenderPass*>& after) const
{
    ScopedLock guard(lock);
    bool afterTransform = false;
    for (const PassPtr& pass : passes)
    {
        // Checked before the bypass test: a bypassed transform effect is left out of the result
        // but still marks where the second part begins.
        if (!afterTransform && dynamic_cast<TransformEffect*>(pass.get()))
            afterTransform = true;
        if (pass->isBypassed())
            continue;
        (afterTransform ? after : before).push_back(pass.get());
    }
}

bool RenderPassChain::isRunning() const
{
    ScopedLock guard(lock);
    return running;
}

void RenderPassChain::startPass(RenderPass& pass)
{
    pass.start(0.0, TimeUnit::now(), TimeUnit::empty());
}

void RenderPassChain::stopPass(RenderPass& pass)
{
    pass.stop(TimeUnit::now());
}

} // namespace zk
