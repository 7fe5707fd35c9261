/*
 * Feeds parameter changes and explicit shortcut requests to one worker thread, which passes them
 * to the overrides handleParamChange and sendShortcutOutput. Listener callbacks put changes into
 * sharded lists through note; when its queue runs dry the thread merges those lists in takeChanges
 * and then works through them one by one. Requests take a second route: they wait as a shortcut
 * and a path, and the path is looked up only when processRequests runs. Starting and stopping is
 * settled under runLock between setThreadRunning and run, so a start that follows a timed-out stop
 * is not lost. A static registry, one manager a type, lets pauseAll, resumeAll and stopAll reach
 * the managers.
 */
#include "qn/control/QNOutputShortcutManager.h"

#include "qn/control/QNShortcut.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "tarnel/coreext/ZKParamComposite.h"
#include "tarnel/coreext/ZKParamParamLink.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKRangedParam.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>

namespace qn {

namespace {

std::mutex registryLock;
// Built on first use, so a manager constructed during static initialisation still finds it.
// Callers hold registryLock.
std::map<int32_t, OutputShortcutManager*>& registry()
{
    static std::map<int32_t, OutputShortcutManager*> managers;
    return managers;
}

// Null while no Zenkit exists. Asking must not create one, as this also runs on the worker thread
// and may be called late.
zk::ParamCollection* rootCollection()
{
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    return root ? root->getParamCollection() : nullptr;
}

} // namespace

OutputShortcutManager::OutputShortcutManager(int32_t t)
    : zk::Thread(getTypeName(t)), type(t), offParam(std::make_shared<zk::Param<bool>>("OffParam", false))
{
    // Room for the reserved changes twice over across the shards, as some get more than others.
    for (size_t i = 0; i < kShards; ++i)
    {
        shards.push_back(std::make_unique<Shard>());
        // With 1000 reserved changes and 64 shards this is room for 31 entries a shard.
        shards.back()->pending.reserve(2 * kReservedChanges / kShards);
    }
    // processRequests recognises an off request by this path, so it has to be set before any
    // request can be queued.
    offParam->setPath("offparam", false);
    collection = rootCollection();
    if (collection)
        collection->addListener(*this, false);
    std::lock_guard<std::mutex> hold(registryLock);
    // A later manager of the same type takes over the entry, and the static calls then reach only
    // that one.
    registry()[type] = this;
}

OutputShortcutManager::~OutputShortcutManager()
{
    shutdown();
}

// The order matters: the manager leaves the registry first so the static calls no longer find it,
// then the thread is stopped, and only then is the listener removed.
void OutputShortcutManager::shutdown()
{
    // The base destructor calls this again after a derived one has, and that second call must do
    // nothing.
    if (shutDown)
        return;
    shutDown = true;
    {
        std::lock_guard<std::mutex> hold(registryLock);
        auto it = registry().find(type);
        // The entry may belong to a newer manager of the same type, which must stay registered.
        if (it != registry().end() && it->second == this)
            registry().erase(it);
    }
    paused = 1;
    {
        std::lock_guard<std::mutex> hold(runLock);
        // Has to be cleared before the stop: run looks at it after its loop ends and would
        // otherwise carry on.
        wantRunning = false;
    }
    stopThreadNow();
    if (collection)
        collection->removeListener(*this);
    collection = nullptr;
}

// Types are single bits, because valueChanged tests them against a parameter's mask. A combined
// value such as 3 gets the invalid name.
std::string OutputShortcutManager::getTypeName(int32_t t)
{
    switch (t)
    {
    case 0: return "OutputShortcutManager_None";
    case 1: return "KeyboardOutputShortcutManager";
    case 2: return "MidiOutputShortcutManager";
    case 4: return "OscOutputShortcutManager";
    case 8: return "DmxOutputShortcutManager";
    default: return "INVALID_OUTPUTSHORTCUTMANAGER";
    }
}

void OutputShortcutManager::addShortcut(std::shared_ptr<Shortcut> shortcut)
{
    if (!shortcut)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(shortcutsLock);
        shortcuts.insert(shortcut);
    }
    // Queued before the thread state is updated, so a thread started by that update finds the
    // request waiting.
    queueOutputRequest(shortcut, shortcut->getOutputPath().getPath());
    updateThreadState();
}

bool OutputShortcutManager::removeShortcut(std::shared_ptr<Shortcut> shortcut)
{
    if (!shortcut)
        return false;
    bool registered = false;
    {
        std::lock_guard<std::recursive_mutex> hold(shortcutsLock);
        registered = shortcuts.erase(shortcut) > 0;
    }
    // Outside the lock: the thread takes it to copy the set, so a stop under it could only time
    // out.
    updateThreadState();
    // The sibling paths are reset even when the shortcut was not registered here; only the return
    // value tells the two cases apart.
    shortcut->setInputSiblingPath(Path());
    shortcut->setOutputSiblingPath(Path());
    return registered;
}

void OutputShortcutManager::sendOffValue(const std::shared_ptr<Shortcut>& shortcut, const RawInputMessage& oldInput)
{
    if (!shortcut || !acceptsShortcutRequests())
        return;
    // The old input goes onto a copy, so the registered shortcut keeps its present input while the
    // off message is made for the former one.
    std::shared_ptr<Shortcut> copy = shortcut->clone();
    copy->getRawInput() = oldInput;
    queueOutputRequest(copy, offParam->getPath());
}

void OutputShortcutManager::sendCurrentValue(const std::shared_ptr<Shortcut>& shortcut)
{
    if (!shortcut || !acceptsShortcutRequests())
        return;
    queueOutputRequest(shortcut->clone(), shortcut->getOutputPath().getPath());
}

// Does not wake the thread or drop duplicates. An idle thread sees the request after its wait of
// 10 ms at the longest, a busy one after the change in hand.
void OutputShortcutManager::queueOutputRequest(std::shared_ptr<Shortcut> shortcut, std::string path)
{
    std::lock_guard<std::mutex> hold(requestsLock);
    pendingRequests.emplace_back(std::move(shortcut), std::move(path));
}

size_t OutputShortcutManager::getNumShortcuts() const
{
    std::lock_guard<std::recursive_mutex> hold(shortcutsLock);
    return shortcuts.size();
}

std::vector<std::shared_ptr<Shortcut>> OutputShortcutManager::copyShortcuts() const
{
    std::lock_guard<std::recursive_mutex> hold(shortcutsLock);
    return { shortcuts.begin(), shortcuts.end() };
}

// The threads stay alive and look at the flag every 10 ms. Changes and requests keep collecting
// meanwhile and are handled after resumeAll.
void OutputShortcutManager::pauseAll()
{
    std::lock_guard<std::mutex> hold(registryLock);
    for (auto& [t, manager] : registry())
        manager->paused.exchange(1);
}

void OutputShortcutManager::resumeAll()
{
    std::lock_guard<std::mutex> hold(registryLock);
    for (auto& [t, manager] : registry())
        manager->paused.exchange(0);
}

void OutputShortcutManager::stopAll()
{
    std::lock_guard<std::mutex> hold(registryLock);
    for (auto& [t, manager] : registry())
    {
        {
            // Released again before the stop, since the thread needs runLock to leave run.
            std::lock_guard<std::mutex> run(manager->runLock);
            manager->wantRunning = false;
        }
        manager->stopThreadNow();
    }
}

void OutputShortcutManager::clearShortcuts()
{
    setShortcuts({});
}

// Unlike addShortcut and removeShortcut, this queues no request for the new shortcuts and leaves
// the sibling paths of the dropped ones alone.
void OutputShortcutManager::setShortcuts(const std::set<std::shared_ptr<Shortcut>>& replacement)
{
    {
        std::lock_guard<std::recursive_mutex> hold(shortcutsLock);
        shortcuts = replacement;
    }
    updateThreadState();
}

void OutputShortcutManager::sendCurrentValueForAll()
{
    const auto all = copyShortcuts();
    sendCurrentValues({ all.begin(), all.end() });
}

void OutputShortcutManager::sendOffValueForAll()
{
    if (!isThreadRunning() || !acceptsShortcutRequests())
        return;
    for (const auto& s : copyShortcuts())
        queueOutputRequest(s, offParam->getPath());
}

void OutputShortcutManager::sendCurrentValues(const std::set<std::shared_ptr<Shortcut>>& some)
{
    if (!isThreadRunning() || !acceptsShortcutRequests())
        return;
    // Null entries and shortcuts with an empty effective path are passed over without a request.
    for (const auto& s : some)
        if (s)
            if (std::string path = s->getEffectiveOutputPath().toCanonical().getPath(); !path.empty())
                queueOutputRequest(s, std::move(path));
}

bool OutputShortcutManager::replaceNumbersWithWildcards(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool changed = false;
    for (size_t i = 0; i < text.size();)
    {
        if (text[i] >= '0' && text[i] <= '9')
        {
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
                ++i;
            out += '*';
            changed = true;
        }
        else
            out += text[i++];
    }
    text = std::move(out);
    return changed;
}

void OutputShortcutManager::valueChanged(zk::ParamBase& param, zk::ChangeInfo info)
{
    // Runs on the changing thread for every change it hears of, so changes that nobody would send
    // are dropped here, before any lock is taken.
    if (!destination.load() || !isThreadRunning() || !(param.getOutputShortcutTypeMask() & type))
        return;
    note(param, static_cast<int32_t>(info.stateChange), true);
}

void OutputShortcutManager::noteChange(const zk::ParamBase& param, int32_t stateChange)
{
    note(param, stateChange, false);
}

void OutputShortcutManager::note(const zk::ParamBase& param, int32_t stateChange, bool needsPath)
{
    const Change change{ &param, stateChange };
    // Counterpart of the fence in takeChanges. It relies on the caller having written the new
    // value already: either the look below sees that the pass has moved on and the change is noted
    // again, or the pass reads the value after this write.
    NotedChanges::fence();
    if (noted.holds(change))
        return;
    // Only a change not yet in the set asks for the path, which takes the parameter's lock: one
    // in the set already has its note, path or none, and the pass looks at the path again.
    if (needsPath && !param.hasPath())
        return;
    // The time orders the first notes of the shards as they came.
    const int64_t stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    Shard& shard = *shards[shardOf(change)];
    shard.lock.enter();
    // Another thread may have noted it since the look above. One that does not fit in a word, or
    // lost its word, may come twice; the pass queues it once.
    if (!noted.holds(change))
    {
        shard.pending.emplace_back(stamp, change);
        noted.add(change);
    }
    shard.lock.exit();
}

namespace {

// The earliest place any of the texts stands in the rest; npos for none.
size_t firstOf(const std::string& rest, const std::set<std::string>& texts)
{
    // npos is the largest size_t, so std::min treats a text that is not found as later than any
    // that is. Empty texts are left out because find would place them at 0.
    size_t first = std::string::npos;
    for (const auto& t : texts)
        if (!t.empty())
            first = std::min(first, rest.find(t));
    return first;
}

} // namespace

void OutputShortcutManager::pathsChanged(const std::string& path, const std::set<std::string>& skip,
                                         const std::set<std::string>& force)
{
    if (path.empty())
        return;
    for (const auto& s : copyShortcuts())
    {
        const auto* osc = dynamic_cast<const OSCShortcut*>(s.get());
        const Path output = s->getOutputPath();
        if (osc && output.hasWildcard())
        {
            const Path resolved = Path::resolveWildcards(output, Path(path, Path::kCanonical, -1));
            if (!resolved.getPath().empty())
                queueOutputRequest(s, resolved.toCanonical().getPath());
            // A wildcard OSC shortcut is settled here even if nothing resolved; its input path and
            // the skip and force texts play no part.
            continue;
        }
        const std::string input = s->getInputPath().toCanonical().getPath();
        const size_t at = input.find(path);
        if (at == std::string::npos)
            continue;
        const std::string rest = input.substr(at + path.size());
        const size_t skipAt = firstOf(rest, skip);
        // With a skip text at 3, a force text at 1 lets the shortcut through; one at 3 or later,
        // or none (npos), does not.
        if (skipAt != std::string::npos && !(firstOf(rest, force) < skipAt))
            continue;
        if (std::string out = s->getEffectiveOutputPath().toCanonical().getPath(); !out.empty())
            queueOutputRequest(s, std::move(out));
    }
}

// Lets only the listed kinds through, and those still have to pass the tests in valueChanged.
void OutputShortcutManager::stateChanged(zk::ParamBase& param, zk::ChangeInfo info)
{
    const int32_t c = static_cast<int32_t>(info.stateChange);
    if (c == 3 || c == 7 || c == 8 || c == 18 || c == 19 || (c >= 20 && c <= 27))
        valueChanged(param, info);
}

bool OutputShortcutManager::isRelevantChange(const Shortcut& s, int32_t c)
{
    const zk::Subtarget& t = s.getSubtarget();
    if (c == 2)
        return true;
    const int32_t index = t.getOptionIndex();
    // Each of these options listens to its own pair of kinds and, apart from 2, to nothing else:
    // index 5 to 20 and 21, index 7 to 24 and 25, index 8 to 26 and 27.
    if (t.getType() == 1 && index >= 5 && index <= 8)
        return c == 20 + 2 * (index - 5) || c == 21 + 2 * (index - 5);
    switch (c)
    {
    case 0:
    case 8: return t.getType() == 0 || t.getType() == 1 || t.getType() == 4;
    case 7: return t.getType() == 5;
    case 18: return index == 1 || index == 2;
    default: return false;
    }
}

// Queued changes hold bare addresses that may outlive their parameter, so a handler has to come
// through here before it uses one. The returned pointer keeps the parameter alive while the
// handler works; null means there is nothing to send.
std::shared_ptr<zk::ParamBase> OutputShortcutManager::findNotedParam(const zk::ParamBase* address)
{
    zk::ParamCollection* params = rootCollection();
    return params ? params->findParam(address) : nullptr;
}

void OutputShortcutManager::setThreadRunning(bool on)
{
    std::unique_lock<std::mutex> hold(runLock);
    wantRunning = on;
    if (on)
    {
        // A thread past its last look at wantRunning is returning and needs nothing more: wait
        // the moment out, then start anew. One still in its loop carries on by itself.
        if (leaving)
            stopThreadNow();
        if (!isThreadRunning())
        {
            // Reset before the start, or the next call would take the new thread for one on its
            // way out.
            leaving = false;
            startThread(kPriority);
        }
        return;
    }
    const bool running = isThreadRunning();
    // The thread takes runLock on its way out: the wait is outside it.
    hold.unlock();
    // If the wait runs out, wantRunning stays false and the thread ends by itself after its
    // current work, unless a start comes first.
    if (running)
        stopThreadNow(kStopWaitMs);
}

OutputShortcutManager::ChangeSet::ChangeSet(size_t reserve)
{
    // The size must be a power of two for the mask to work, and at least twice the reserve: 1000
    // gives 2048 slots.
    size_t n = 16;
    while (n < 2 * reserve)
        n *= 2;
    slots.assign(n, Change{ nullptr, 0 });
    mask = n - 1;
    used.reserve(reserve);
}

// Returns the slot that holds the change, or the free slot where it belongs. The probing ends
// because insert never lets more than half of the slots fill up.
size_t OutputShortcutManager::ChangeSet::slotOf(const Change& c) const
{
    // Parameters sit at least 8 bytes apart; the multiplier spreads their addresses over the slots.
    const uint64_t key = (reinterpret_cast<uintptr_t>(c.first) >> 3) ^ (static_cast<uint64_t>(c.second) << 56);
    size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (slots[i].first && slots[i] != c)
        i = (i + 1) & mask;
    return i;
}

bool OutputShortcutManager::ChangeSet::insert(const Change& c)
{
    size_t i = slotOf(c);
    if (slots[i].first)
        return false;
    // Keeps the table at most half full: 2048 slots take 1024 changes, and the next new one
    // doubles them. The slot has to be sought again after that, as the mask has changed.
    if (2 * (used.size() + 1) > slots.size())
    {
        grow();
        i = slotOf(c);
    }
    slots[i] = c;
    used.push_back(i);
    return true;
}

void OutputShortcutManager::ChangeSet::grow()
{
    // The changes are copied out first, because assign wipes the slots and the indices in used
    // mean nothing under the new mask.
    std::vector<Change> held;
    held.reserve(used.size());
    for (size_t i : used)
        held.push_back(slots[i]);
    slots.assign(2 * slots.size(), Change{ nullptr, 0 });
    mask = slots.size() - 1;
    used.clear();
    for (const Change& c : held)
    {
        const size_t i = slotOf(c);
        slots[i] = c;
        used.push_back(i);
    }
}

void OutputShortcutManager::ChangeSet::clear()
{
    // Costs as much as there are entries, not slots. All of them go together; freeing single ones
    // would cut the probe chains slotOf follows.
    for (size_t i : used)
        slots[i] = Change{ nullptr, 0 };
    used.clear();
}

OutputShortcutManager::Taken::Taken() : lists(kShards), queued(kReservedChanges)
{
    // Same room as the shards' own lists, since takeChanges swaps the two and the buffers go back
    // and forth between them.
    for (auto& list : lists)
        list.reserve(2 * kReservedChanges / kShards);
    merging.reserve(kReservedChanges);
}

bool OutputShortcutManager::takeChanges(Taken& taken, std::deque<Change>& queue)
{
    bool any = false;
    for (size_t i = 0; i < kShards; ++i)
    {
        Shard& shard = *shards[i];
        shard.lock.enter();
        const bool some = !shard.pending.empty();
        // The list handed over is empty, as the previous pass cleared it but kept its room. The
        // lock is held for a swap only, whatever the length.
        if (some)
            std::swap(taken.lists[i], shard.pending);
        shard.lock.exit();
        any = any || some;
    }
    if (!any)
        return false;
    // The tag moves on only once every shard is taken: until then a change still found held is
    // in a list taken in this pass, whose values are read after the fence below.
    if (noted.nextPassClears())
    {
        // Notes are added to noted under a shard's lock, so holding all of them keeps every add
        // out while the record is cleared.
        for (auto& shard : shards)
            shard->lock.enter();
        noted.nextPass();
        for (auto& shard : shards)
            shard->lock.exit();
    }
    else
        noted.nextPass();
    NotedChanges::fence();
    taken.merging.clear();
    for (auto& list : taken.lists)
    {
        taken.merging.insert(taken.merging.end(), list.begin(), list.end());
        list.clear();
    }
    std::stable_sort(taken.merging.begin(), taken.merging.end(),
                     [](const Stamped& a, const Stamped& b) { return a.first < b.first; });
    // The earliest note of a change decides its place; later duplicates from the lists are dropped
    // by insert.
    for (const auto& [stamp, change] : taken.merging)
        if (taken.queued.insert(change))
            queue.push_back(change);
    taken.queued.clear();
    return true;
}

std::vector<OutputShortcutManager::Request> OutputShortcutManager::takeRequests()
{
    std::vector<Request> taken;
    std::lock_guard<std::mutex> hold(requestsLock);
    // Swapped out so that requestsLock is free while the messages are sent. A request queued
    // during that time waits for the next round.
    taken.swap(pendingRequests);
    return taken;
}

void OutputShortcutManager::run()
{
    std::deque<Change> queue;
    auto taken = std::make_unique<Taken>();
    for (;;)
    {
        runPasses(queue, *taken);
        // A stop that timed out may have been followed by a start, which found the thread still
        // running: it goes on instead of ending.
        std::lock_guard<std::mutex> hold(runLock);
        if (!wantRunning)
        {
            // Set under the same lock as the look at wantRunning, so setThreadRunning sees either
            // a thread that will still read the flag or one that will not.
            leaving = true;
            return;
        }
        // Without this threadShouldStop would stay true from the old stop, and runPasses would
        // return at once each time.
        stopRequested.store(false, std::memory_order_release);
    }
}

void OutputShortcutManager::runPasses(std::deque<Change>& queue, Taken& taken)
{
    while (!threadShouldStop())
    {
        // Idle waits wake for a stop request, so a stop does not wait out the pause.
        if (paused.load())
        {
            // Checked before each change, so a pause in mid-queue keeps the rest, and the
            // requests, until it ends.
            wait(10);
            continue;
        }
        if (queue.empty())
        {
            // New changes are taken only once the queue is empty. A change noted again while it
            // drains comes up in the next pass.
            takeChanges(taken, queue);
            if (queue.empty())
            {
                wait(10);
                processRequests();
                continue;
            }
        }
        const Change change = queue.front();
        queue.pop_front();
        handleParamChange(change);
        // Requests get a turn after every change, so a long queue does not hold them back.
        processRequests();
    }
}

void OutputShortcutManager::processRequests()
{
    for (const auto& [shortcut, path] : takeRequests())
    {
        std::shared_ptr<zk::ParamBase> param;
        // The off parameter is matched by its path before the collection is asked.
        if (path == offParam->getPath())
            param = offParam;
        else if (zk::ParamCollection* c = rootCollection())
            param = c->findParamWithPath(path);
        // Links are followed before composites, so a link to a composite ends at the composite's
        // sibling. A path that leads to no parameter drops the request without a message.
        if (auto* link = dynamic_cast<zk::ParamParamLink*>(param.get()))
            param = link->getLinkedParam(false);
        if (auto* composite = dynamic_cast<zk::ParamCompositeBase*>(param.get()))
            param = composite->getSibling();
        if (param)
            sendShortcutOutput(shortcut, param.get());
    }
}

} // namespace qn
