#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/ZKSet.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zk {

// Hashes a parameter path with the standard string hash.
struct ParamPathHasher
{
    size_t operator()(const std::string& path) const { return std::hash<std::string>()(path); }
};

// What one caller found under one path, kept by the caller for its next look-up of that path.
// The generation names the path map it was found in; no two maps of any collection share one.
struct PathLookupMemo
{
    std::string path;
    uint64_t generation = 0;
    std::weak_ptr<ParamBase> param;
};

// The library-wide register of public parameters, which the root creates first and destroys
// last. Public containers register the parameters they hold; the collection keeps them alive
// while they are registered and finds them by address, by path (through a path map rebuilt only
// when something changed and a search needs it), by prefix, by substring and upstream along a
// path. On request it listens to a parameter and forwards its changes to its own listeners. It
// also holds the registry of linkable parameters.
//
// Any thread may register, remove and look up. Locks, in the order they may be taken: the map
// lock, the set lock, the raw-pointer lock. A container's lock may be held when calling in.
class ParamCollection : public ParamListener, public Broadcaster<ParamListener, 64ul, 72ul>
{
public:
    using ParamPtr = std::shared_ptr<ParamBase>;
    using ParamList = std::vector<ParamPtr>;

    ParamCollection();
    // Leaves the listener lists of the parameters it listens to: they may outlive it.
    ~ParamCollection() override;

    ParamCollection(const ParamCollection&) = delete;
    ParamCollection& operator=(const ParamCollection&) = delete;

    // Forwarded to the collection's own listeners, on the changing thread.
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    void stateChanged(ParamBase& param, ChangeInfo info) override;

    // With listen, a newly registered parameter is listened to (synchronously).
    void addParam(const ParamPtr& param, bool listen);
    // True when every element was newly registered (also for an empty list).
    bool addParams(const ParamList& params, bool listen);
    // Whether it was registered.
    bool removeParam(const ParamPtr& param);
    // True when every element had been registered (also for an empty list).
    bool removeParams(const ParamList& params);

    void invalidateMap();
    // Rebuilds wait until unblocked; path searches use the map as it is. Blocks do not nest.
    void blockRebuilds();
    void unblockRebuilds();
    void rebuildLookupIfNeeded();
    std::string getLastMapRebuildReport() const { return lastMapRebuildReport; }
    double getLastMapRebuildDuration() const { return lastMapRebuildDuration; }

    size_t getNumParams() const;
    bool containsParam(const ParamPtr& param) const;
    ParamPtr findParam(const ParamBase* address) const;
    // The exact (normalised) path through the path map; empty for an empty path.
    ParamPtr findParamWithPath(const std::string& path);
    // The same answer, from the memo while the map is the one it was filled from and the path is
    // its path: a caller that looks up one path per input skips the hash and the map lock. Not
    // for concurrent use of one memo.
    ParamPtr findParamWithPath(const std::string& path, PathLookupMemo& memo);
    // Those of the paths that find a parameter, in the order of the paths.
    ParamList findParamsWithPaths(const std::vector<std::string>& paths);
    // Every parameter whose current path equals the path (the map is not used).
    ParamList findParamsWithPath(const std::string& path) const;
    ParamList findParamsWhichPathStartsWith(const std::string& prefix) const;
    // Parameters whose path holds the text and whose nodes after it are none of the excluded
    // ("/name"), with shortcut masks equal to the given ones (255: any).
    ParamList findParams(const std::string& text, const std::set<std::string>& excludedNodeNames,
                         uint8_t inputMask, uint8_t outputMask) const;
    // The relative path (which begins with "/") below the start path, then below each of its
    // parents in turn; the root level itself is never tried.
    ParamPtr findParamUpstream(const std::string& startPath, const std::string& relativePath);
    // Runs under the set lock: the function must not wait for a container lock that another
    // thread may hold while it registers a parameter.
    void forEachParam(const std::function<void(const ParamPtr&)>& function) const;

    void printSet(const std::string& path) const;
    void printMap();
    void printNotContainedInMap() const;

    LinkableParams& getLinkableParams() { return links; }
    const LinkableParams& getLinkableParams() const { return links; }

private:
    struct Pimpl;

    // Applies the change to each element under the set lock and marks the map when any changed;
    // returns those changed, and whether all were.
    template <typename Change>
    ParamList changeEach(const ParamList& params, bool& all, Change change);
    // After registering a listener outside the locks: a removal that ran meanwhile may have missed
    // it, so the listener goes again unless the parameter is still registered.
    void keepListeningOnlyIfRegistered(const ParamPtr& param);

    LinkableParams links;
    std::string lastMapRebuildReport;
    double lastMapRebuildDuration = 0.0;
    std::unique_ptr<Pimpl> pimpl;
};

// Whether the candidate, its spaces skipped and each character lowered, equals the (normalised)
// path.
bool isEqualPath(const char* path, const std::string& candidate);

// A copy of the set without the elements of the other.
Set<std::shared_ptr<ParamBase>> operator-(const Set<std::shared_ptr<ParamBase>>& set,
                                          const std::set<std::shared_ptr<ParamBase>>& other);

} // namespace zk
