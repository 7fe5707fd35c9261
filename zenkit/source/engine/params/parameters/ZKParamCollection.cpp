/*
 * Keeps a set of shared parameters, finds them by address, by exact path or by part of a path, and
 * passes their value and state notifications on to its own listeners. The set owns the parameters;
 * the address table changes together with it, while the path map is refilled by a lookup once a
 * change has raised a flag. Locks nest in one order, map lock, then set lock, then raw lock, and
 * taking them the other way round could deadlock. Parameters gain or lose this collection as a
 * listener only while none of those three is held.
 */
#include "params/parameters/ZKParamCollection.h"

#include "core/threads/ZKCriticalSection.h"
#include "core/ZKLogger.h"
#include "core/text/ZKUnicode.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <unordered_map>

namespace zk {

namespace {

// Shared by every collection, so that a memo from a collection that is gone never matches the
// map of one made later at the same address.
std::atomic<uint64_t> nextMapGeneration{ 1 };

} // namespace

struct ParamCollection::Pimpl
{
    explicit Pimpl(ParamCollection& o) : owner(o) {}

    struct ParamLookup
    {
        // rebuildLookupIfNeeded takes the set lock while holding this one, so code that already
        // holds the set lock must not ask for it.
        CriticalSection mapLock{ false, "ParamCollection Map" };
        // Weak entries: the map never keeps a parameter alive, and a lookup that hits a destroyed
        // one returns null.
        std::unordered_map<std::string, std::weak_ptr<ParamBase>, ParamPathHasher> paths;
        // Written under the map lock when the map has been filled.
        std::atomic<uint64_t> generation{ nextMapGeneration.fetch_add(1, std::memory_order_relaxed) };
    };

    ParamCollection& owner;
    mutable CriticalSection setLock{ false, "ParamCollection Set" };
    // The strong references. They are ordered by address, so walks over the set follow no path or
    // insertion order.
    std::set<ParamPtr> parameters;
    std::atomic<bool> mapNeedsRebuild{ true };
    std::atomic<bool> rebuildsBlocked{ false };
    ParamLookup lookup;
    // Nested in the set lock when parameters come and go, but taken alone by findParam, which
    // therefore does not wait for a long walk over the set.
    mutable CriticalSection rawLock{ false, "ParamCollection RawPointer Lookup" };
    std::unordered_map<const ParamBase*, std::weak_ptr<ParamBase>> raw;

    // Every parameter the collection ever made itself a listener of, so that none keeps calling
    // it once it is gone, whatever order concurrent registrations and removals took. Entries of
    // destroyed parameters are pruned as the record grows.
    std::mutex listenedLock;
    std::unordered_map<const ParamBase*, std::weak_ptr<ParamBase>> listened;
    size_t pruneAt = 64;

    // Must run before addListener, so that the destructor finds every parameter that may call this
    // collection. A new parameter at the address of a destroyed one simply replaces the stale
    // entry.
    void recordListening(const ParamPtr& param)
    {
        std::lock_guard<std::mutex> lock(listenedLock);
        listened[param.get()] = param;
        if (listened.size() < pruneAt)
            return;
        for (auto it = listened.begin(); it != listened.end();)
            it = it->second.expired() ? listened.erase(it) : std::next(it);
        // Doubling keeps the sweeps rare: 40 survivors set the next sweep at 80 entries, 10
        // survivors leave it at 64.
        pruneAt = std::max<size_t>(64, 2 * listened.size());
    }

    // With the set lock held.
    bool insertLocked(const ParamPtr& param)
    {
        const bool inserted = parameters.insert(param).second;
        ScopedLock rawGuard(rawLock);
        raw[param.get()] = param;
        return inserted;
    }

    // With the set lock held.
    bool eraseLocked(const ParamPtr& param)
    {
        // The caller must hold its own reference to the parameter, since the set's may be the last
        // one and the address is still needed for the raw table.
        const bool erased = parameters.erase(param) > 0;
        ScopedLock rawGuard(rawLock);
        raw.erase(param.get());
        return erased;
    }
};

ParamCollection::ParamCollection() : pimpl(std::make_unique<Pimpl>(*this))
{
    logPrint(INFO, "Created ParamCollection");
}

ParamCollection::~ParamCollection()
{
    links.clear();
    // Strong references are gathered under the lock and used after it, so each parameter stays
    // alive through removeListener and no notification is waited for while the lock is held.
    // Parameters already destroyed fail to lock and are skipped.
    std::vector<ParamPtr> alive;
    {
        std::lock_guard<std::mutex> lock(pimpl->listenedLock);
        for (const auto& entry : pimpl->listened)
            if (ParamPtr param = entry.second.lock())
                alive.push_back(std::move(param));
        pimpl->listened.clear();
    }
    // Returns once no other thread is inside a call of this collection from that parameter.
    for (const ParamPtr& param : alive)
        param->removeListener(*this);
    // These can be the last references, so parameters may be destroyed here, while the pimpl still
    // exists.
    alive.clear();
    pimpl.reset();
}

void ParamCollection::valueChanged(ParamBase& param, ChangeInfo info)
{
    // The original parameter is passed on as the sender, so one listener on the collection can
    // tell which of its parameters changed.
    callListeners(&ParamListener::valueChanged, param, info, CallType::standard);
}

void ParamCollection::stateChanged(ParamBase& param, ChangeInfo info)
{
    callListeners(&ParamListener::stateChanged, param, info, CallType::standard);
}

// Closes a gap in addParams, which inserts first and listens later. If another thread removes the
// parameter in between, it finds no listener to detach; the listener added afterwards would then
// stay on a parameter outside the set. This second look at the set takes it off again.
void ParamCollection::keepListeningOnlyIfRegistered(const ParamPtr& param)
{
    {
        ScopedLock setGuard(pimpl->setLock);
        if (pimpl->parameters.count(param))
            return;
    }
    // Outside the set lock, because removeListener can wait for a running notification, and that
    // notification may itself need the lock.
    param->removeListener(*this);
}

void ParamCollection::addParam(const ParamPtr& param, bool listen)
{
    addParams({ param }, listen);
}

// Applies an insertion or removal to each parameter under one hold of the set lock and returns
// those it really changed. A null or an entry without effect clears all but does not stop the
// rest: adding A, null, A to an empty set returns just A, with all false. An empty list leaves all
// true.
template <typename Change>
ParamCollection::ParamList ParamCollection::changeEach(const ParamList& params, bool& all, Change change)
{
    all = true;
    ParamList changed;
    ScopedLock setGuard(pimpl->setLock);
    for (const ParamPtr& param : params)
    {
        if (param && change(param))
            changed.push_back(param);
        else
            all = false;
    }
    // A call that changed nothing keeps the current map, which spares the next lookup a full
    // rebuild.
    if (!changed.empty())
        pimpl->mapNeedsRebuild.store(true, std::memory_order_release);
    return changed;
}

bool ParamCollection::addParams(const ParamList& params, bool listen)
{
    bool all = true;
    const ParamList added = changeEach(params, all, [this](const ParamPtr& p) { return pimpl->insertLocked(p); });
    // Listening waits for the parameter's running notifications, so it happens outside the locks.
    if (listen)
    {
        // Only parameters that were new to the set are handled here; adding a registered one again
        // with listen set does not start listening to it.
        for (const ParamPtr& param : added)
        {
            pimpl->recordListening(param);
            param->addListener(*this, false);
            keepListeningOnlyIfRegistered(param);
        }
    }
    return all;
}

bool ParamCollection::removeParam(const ParamPtr& param)
{
    return removeParams({ param });
}

bool ParamCollection::removeParams(const ParamList& params)
{
    bool all = true;
    // The returned list holds strong references, so a parameter whose last other owner was the set
    // survives until its listener has been removed.
    for (const ParamPtr& param : changeEach(params, all, [this](const ParamPtr& p) { return pimpl->eraseLocked(p); }))
        if (param->isListener(*this))
            param->removeListener(*this);
    return all;
}

// The map holds paths as they read at the last rebuild, so a parameter whose path changes later
// stays filed under the old one until a lookup rebuilds after this call.
void ParamCollection::invalidateMap()
{
    pimpl->mapNeedsRebuild.store(true, std::memory_order_release);
}

// While blocked, map lookups answer from the map as it stands, so new parameters are not found by
// path. The pending flag is kept, and the first lookup after unblocking does a single rebuild for
// all changes. This is a switch, not a counter: one unblock ends any number of blocks.
void ParamCollection::blockRebuilds()
{
    pimpl->rebuildsBlocked.store(true, std::memory_order_release);
}

void ParamCollection::unblockRebuilds()
{
    pimpl->rebuildsBlocked.store(false, std::memory_order_release);
}

void ParamCollection::rebuildLookupIfNeeded()
{
    if (pimpl->rebuildsBlocked.load(std::memory_order_acquire) ||
        !pimpl->mapNeedsRebuild.load(std::memory_order_acquire))
        return;
    ScopedLock mapGuard(pimpl->lookup.mapLock);
    // Of several threads that saw the flag, the first to get the lock clears it and rebuilds, and
    // the others leave. It is cleared before the set is copied, so a change made after the copy
    // raises it again and is picked up by the next lookup.
    if (!pimpl->mapNeedsRebuild.exchange(false, std::memory_order_acq_rel))
        return;
    // Copying lets the paths be read without the set lock, so additions and removals go on during
    // a long rebuild.
    ParamList copy;
    {
        ScopedLock setGuard(pimpl->setLock);
        copy.assign(pimpl->parameters.begin(), pimpl->parameters.end());
    }
    auto& paths = pimpl->lookup.paths;
    paths.clear();
    paths.reserve(copy.size());
    // In address order: of several parameters sharing a path, the highest address keeps it.
    for (const ParamPtr& param : copy)
    {
        std::string path = param->getPath();
        if (!path.empty())
            paths[std::move(path)] = param;
    }
    // Published last: a memo that sees the new number no longer matches and must take the map
    // lock, which is free only once the map is complete.
    pimpl->lookup.generation.store(nextMapGeneration.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
}

size_t ParamCollection::getNumParams() const
{
    ScopedLock setGuard(pimpl->setLock);
    return pimpl->parameters.size();
}

bool ParamCollection::containsParam(const ParamPtr& param) const
{
    ScopedLock setGuard(pimpl->setLock);
    return pimpl->parameters.count(param) > 0;
}

// The address serves only as a key and is never dereferenced, so a pointer to a destroyed
// parameter may be passed in; the result is then null unless a registered parameter now lives
// there.
ParamCollection::ParamPtr ParamCollection::findParam(const ParamBase* address) const
{
    ScopedLock rawGuard(pimpl->rawLock);
    const auto it = pimpl->raw.find(address);
    return it == pimpl->raw.end() ? nullptr : it->second.lock();
}

ParamCollection::ParamPtr ParamCollection::findParamWithPath(const std::string& path)
{
    if (path.empty())
        return nullptr;
    rebuildLookupIfNeeded();
    ScopedLock mapGuard(pimpl->lookup.mapLock);
    const auto it = pimpl->lookup.paths.find(path);
    return it == pimpl->lookup.paths.end() ? nullptr : it->second.lock();
}

// For callers that ask for the same path repeatedly: while generation and path both match, the
// answer comes from the memo without the map lock or a hash lookup. A miss is remembered too. The
// memo itself is not locked, so threads must not share one.
ParamCollection::ParamPtr ParamCollection::findParamWithPath(const std::string& path, PathLookupMemo& memo)
{
    if (path.empty())
        return nullptr;
    rebuildLookupIfNeeded();
    // A rebuild under way still shows the last generation: the answer is the one from just before.
    if (memo.generation == pimpl->lookup.generation.load(std::memory_order_acquire) && memo.path == path)
        return memo.param.lock();
    ScopedLock mapGuard(pimpl->lookup.mapLock);
    // Relaxed is enough here, as the map lock already orders this read after the rebuild that
    // wrote it.
    memo.generation = pimpl->lookup.generation.load(std::memory_order_relaxed);
    memo.path = path;
    const auto it = pimpl->lookup.paths.find(path);
    memo.param = it == pimpl->lookup.paths.end() ? std::weak_ptr<ParamBase>() : it->second;
    return memo.param.lock();
}

// Empty, unknown and expired paths are left out, so results do not line up with the request: three
// paths with the middle one unknown give two parameters.
ParamCollection::ParamList ParamCollection::findParamsWithPaths(const std::vector<std::string>& paths)
{
    rebuildLookupIfNeeded();
    ParamList found;
    ScopedLock mapGuard(pimpl->lookup.mapLock);
    for (const std::string& path : paths)
    {
        if (path.empty())
            continue;
        const auto it = pimpl->lookup.paths.find(path);
        if (it != pimpl->lookup.paths.end())
            if (ParamPtr param = it->second.lock())
                found.push_back(std::move(param));
    }
    return found;
}

// Scans the set and reads current paths, so unlike the map it returns every parameter sharing a
// path and needs no rebuild, at the cost of visiting all of them.
ParamCollection::ParamList ParamCollection::findParamsWithPath(const std::string& path) const
{
    ParamList found;
    if (path.empty())
        return found;
    ScopedLock setGuard(pimpl->setLock);
    for (const ParamPtr& param : pimpl->parameters)
        if (param->getPath() == path)
            found.push_back(param);
    return found;
}

// A plain text prefix, not a whole node: "/fx/b" also matches "/fx/blur". An empty prefix matches
// every parameter, even those without a path.
ParamCollection::ParamList ParamCollection::findParamsWhichPathStartsWith(const std::string& prefix) const
{
    ParamList found;
    ScopedLock setGuard(pimpl->setLock);
    for (const ParamPtr& param : pimpl->parameters)
        if (param->getPath().compare(0, prefix.size(), prefix) == 0)
            found.push_back(param);
    return found;
}

// A mask of 255 accepts anything; other values must match exactly, not just share a bit. An empty
// text skips the path tests, exclusions included.
ParamCollection::ParamList ParamCollection::findParams(const std::string& text,
                                                       const std::set<std::string>& excludedNodeNames,
                                                       uint8_t inputMask, uint8_t outputMask) const
{
    ParamList found;
    ScopedLock setGuard(pimpl->setLock);
    for (const ParamPtr& param : pimpl->parameters)
    {
        if (inputMask != 255 && param->getInputShortcutTypeMask() != inputMask)
            continue;
        if (outputMask != 255 && param->getOutputShortcutTypeMask() != outputMask)
            continue;
        if (text.empty())
        {
            found.push_back(param);
            continue;
        }
        const std::string path = param->getPath();
        const size_t at = path.find(text);
        if (at == std::string::npos)
            continue;
        // Only what follows the first match is checked for excluded nodes. Searching "/fx" in
        // "/fx/blur/radius" leaves "/blur/radius", so excluding "blur" drops it, while excluding
        // "fx" does not.
        const std::vector<std::string> nodes = asNodes(path.substr(at + text.size()), '/');
        const bool excluded = std::any_of(nodes.begin(), nodes.end(), [&](const std::string& node) {
            return excludedNodeNames.count(node) > 0;
        });
        if (!excluded)
            found.push_back(param);
    }
    return found;
}

// Looks for the relative path below the start and then below each of its ancestors, nearest first.
// From "/a/b" with "/x" it tries "/a/b/x" and "/a/x"; the base is then empty and the search ends
// without trying "/x" alone.
ParamCollection::ParamPtr ParamCollection::findParamUpstream(const std::string& startPath,
                                                             const std::string& relativePath)
{
    if (relativePath.empty() || relativePath.front() != '/')
        return nullptr;
    std::string base = startPath;
    while (!base.empty())
    {
        if (ParamPtr found = findParamWithPath(base + relativePath))
            return found;
        const size_t slash = base.rfind('/');
        if (slash == std::string::npos)
            return nullptr;
        base.erase(slash);
    }
    return nullptr;
}

// The set lock is held across all calls. The function must not remove parameters, which could
// invalidate the iterator, nor look up by path, which takes the map lock in the wrong order.
void ParamCollection::forEachParam(const std::function<void(const ParamPtr&)>& function) const
{
    ScopedLock setGuard(pimpl->setLock);
    for (const ParamPtr& param : pimpl->parameters)
        function(param);
}

void ParamCollection::printSet(const std::string& path) const
{
    Logger& log = Logger::Instance();
    ScopedLock setGuard(pimpl->setLock);
    const auto& parameters = pimpl->parameters;
    log.Print(INFO, "Printing param collection set for path \"" + path + "\"");
    if (!path.empty())
    {
        size_t matching = 0;
        for (const ParamPtr& param : parameters)
        {
            const std::string p = param->getPath();
            if (p.find(path) != std::string::npos)
            {
                log.Print(INFO, p);
                ++matching;
            }
        }
        log.Print(INFO, "found num matching params : " + std::to_string(matching));
    }
    else
    {
        for (const ParamPtr& param : parameters)
            log.Print(INFO, param->getPath());
        log.Print(INFO, "params.size() : " + std::to_string(parameters.size()));
    }

    // nonUnique counts repeats after the first, duplicates the paths concerned. For paths A, A, A,
    // B that is 2 and 1, and the "leaves" line prints 4 - 0 - 2 = 2, the number of distinct paths.
    size_t bytes = 0, nonUnique = 0, withoutPath = 0;
    std::set<std::string> seen, duplicates;
    for (const ParamPtr& param : parameters)
    {
        const std::string p = param->getPath();
        bytes += p.size() + 1;
        if (p.empty())
        {
            ++withoutPath;
            continue;
        }
        if (!seen.insert(p).second)
        {
            ++nonUnique;
            duplicates.insert(p);
        }
    }
    log.Print(INFO, "There are " + std::to_string(parameters.size()) + " Params in total");
    log.Print(INFO, "There are " + std::to_string(duplicates.size()) + " duplicate paths");
    log.Print(INFO, "There are " + std::to_string(nonUnique) + " params that don't have an unique path");
    log.Print(INFO, "There are " + std::to_string(withoutPath) + " Params without a path");
    log.Print(INFO, "That leaves " + std::to_string(parameters.size() - withoutPath - nonUnique) +
                        " Params with a unique pathname!");
    log.Print(INFO, "Printing duplicates:");
    for (const std::string& p : duplicates)
        log.Print(INFO, p);
    log.Print(INFO, "Param paths use " + std::to_string(bytes) + " bytes of memory");
}

void ParamCollection::printMap()
{
    rebuildLookupIfNeeded();
    ScopedLock mapGuard(pimpl->lookup.mapLock);
    // The size includes entries whose parameter is gone; the loop below skips those and prints
    // each current path, which can differ from its key.
    debugPrint("paramMap.size() : %d", static_cast<int>(pimpl->lookup.paths.size()));
    for (const auto& entry : pimpl->lookup.paths)
        if (ParamPtr param = entry.second.lock())
            Logger::Instance().Print(DEBUG, param->getPath());
}

// Compares against the map as it stands, without rebuilding. Listed are parameters without a path,
// those that lost a shared path to another, and those added since the last rebuild.
void ParamCollection::printNotContainedInMap() const
{
    std::vector<std::weak_ptr<ParamBase>> mapped;
    {
        // Released before the set lock is taken, so this function never holds both.
        ScopedLock mapGuard(pimpl->lookup.mapLock);
        mapped.reserve(pimpl->lookup.paths.size());
        for (const auto& entry : pimpl->lookup.paths)
            mapped.push_back(entry.second);
    }
    std::set<ParamPtr> inMap;
    for (const auto& weak : mapped)
        if (ParamPtr param = weak.lock())
            inMap.insert(std::move(param));
    Set<ParamPtr> missing;
    {
        ScopedLock setGuard(pimpl->setLock);
        missing = Set<ParamPtr>(pimpl->parameters) - inMap;
    }
    debugPrint("Printing param paths that are not present in the map:");
    for (const ParamPtr& param : missing)
        Logger::Instance().Print(DEBUG, param->getPath());
}

// Compares while ignoring spaces and letter case in the candidate only, so path must come in lower
// case and without spaces. "fx/blur" equals "FX / Blur". A null path counts as empty and equals a
// candidate that is empty or all spaces.
bool isEqualPath(const char* path, const std::string& candidate)
{
    const char* p = path ? path : "";
    // Each path character uses up one candidate character, so a shorter candidate cannot match.
    if (candidate.size() < std::strlen(p))
        return false;
    size_t c = 0;
    for (; *p; ++p, ++c)
    {
        while (c < candidate.size() && candidate[c] == ' ')
            ++c;
        if (c == candidate.size())
            return false;
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(candidate[c]))) != *p)
            return false;
    }
    // The path is used up; only trailing spaces may remain, otherwise it was a mere prefix.
    for (; c < candidate.size(); ++c)
        if (candidate[c] != ' ')
            return false;
    return true;
}

// Elements are matched by pointer, not by path, and those of other that are not in set have no
// effect.
Set<std::shared_ptr<ParamBase>> operator-(const Set<std::shared_ptr<ParamBase>>& set,
                                          const std::set<std::shared_ptr<ParamBase>>& other)
{
    Set<std::shared_ptr<ParamBase>> result(set);
    for (const auto& element : other)
        result.erase(element);
    return result;
}

} // namespace zk
