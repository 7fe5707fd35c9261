#pragma once

#include "qn/control/QNNotedChanges.h"
#include "core/threads/ZKSpinLock.h"
#include "core/threads/ZKThread.h"
#include "params/parameters/ZKParamBase.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zk {
class BaseOutputDestination;
class ParamCollection;
template <typename T>
class Param;
}

namespace qn {

class RawInputMessage;
class Shortcut;

// Sends feedback: parameter changes of the whole program are noted on the changing thread (the
// first of a pass a listing under one of several locks, the others a look that writes nothing)
// and the manager's own thread turns them into messages for its destination. The input manager
// of the same kind registers its shortcuts here.
class OutputShortcutManager : public zk::ParamListener, public zk::Thread
{
public:
    using Change = std::pair<const zk::ParamBase*, int32_t>;
    using Request = std::pair<std::shared_ptr<Shortcut>, std::string>;
    // The thread's priority on the core's 0-10 scale, and how long a stop waits before it is
    // reported (the thread is never killed).
    static constexpr int kPriority = 5;
    static constexpr uint32_t kStopWaitMs = 100;
    // Room the changes noted between two passes have from the start, over all shards.
    static constexpr size_t kReservedChanges = 1000;

    explicit OutputShortcutManager(int32_t type);
    ~OutputShortcutManager() override;

    static std::string getTypeName(int32_t type);
    int32_t getType() const { return type; }
    void setOutputDestination(zk::BaseOutputDestination* d) { destination.store(d); }
    zk::BaseOutputDestination* getOutputDestination() const { return destination.load(); }

    virtual void addShortcut(std::shared_ptr<Shortcut> shortcut);
    virtual bool removeShortcut(std::shared_ptr<Shortcut> shortcut);
    virtual void sendOffValue(const std::shared_ptr<Shortcut>& shortcut, const RawInputMessage& oldInput);
    virtual void sendCurrentValue(const std::shared_ptr<Shortcut>& shortcut);
    void queueOutputRequest(std::shared_ptr<Shortcut> shortcut, std::string path);
    size_t getNumShortcuts() const;
    std::vector<std::shared_ptr<Shortcut>> copyShortcuts() const;

    static void pauseAll();
    static void resumeAll();

    // For hosts; nothing in the application calls these. stopAll stops every registered
    // manager's thread and waits for it.
    static void stopAll();
    void clearShortcuts();
    void setShortcuts(const std::set<std::shared_ptr<Shortcut>>& replacement);
    // While the thread runs and requests are taken: every registered shortcut's value at its
    // effective output path, or its off value.
    void sendCurrentValueForAll();
    void sendOffValueForAll();
    void sendCurrentValues(const std::set<std::shared_ptr<Shortcut>>& some);
    // Paths below the text changed: every registered shortcut whose canonical input path holds
    // the text asks for its value at its effective output path, unless the rest of its path after
    // the text holds a text to skip before any text to force. An OSC shortcut with a wildcard
    // output path asks at that path resolved against the text instead.
    virtual void pathsChanged(const std::string& path, const std::set<std::string>& skip,
                              const std::set<std::string>& force);
    // Every run of decimal digits becomes one "*"; true when anything changed.
    static bool replaceNumbersWithWildcards(std::string& text);
    void setPaused(int32_t on) { paused.store(on ? 1 : 0); }
    const std::shared_ptr<zk::Param<bool>>& getOffParam() const { return offParam; }

    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    void stateChanged(zk::ParamBase& param, zk::ChangeInfo info) override;

    virtual void handleParamChange(const Change& change) = 0;
    virtual void sendShortcutOutput(const std::shared_ptr<Shortcut>& shortcut, zk::ParamBase* param) = 0;
    virtual bool acceptsShortcutRequests() const { return true; }
    virtual void updateThreadState() = 0;
    static bool isRelevantChange(const Shortcut& shortcut, int32_t stateChange);

protected:
    // Kinds call this first in their destructors: the thread calls their overrides.
    void shutdown();
    // Starts or stops the thread; a stop waits kStopWaitMs and reports a thread still running.
    void setThreadRunning(bool on);
    // Notes the change as the listener callbacks do, without their tests.
    void noteChange(const zk::ParamBase& param, int32_t stateChange);
    // The noted parameter if it is still in the root collection: a noted address is only a key.
    static std::shared_ptr<zk::ParamBase> findNotedParam(const zk::ParamBase* address);

private:
    // The thread's record of what a pass queued, each change once: open addressing over slots that
    // stay allocated, so it allocates nothing once it has grown to what a pass sees.
    class ChangeSet
    {
    public:
        explicit ChangeSet(size_t reserve);
        // False when the change was there already.
        bool insert(const Change& c);
        void clear();

    private:
        size_t slotOf(const Change& c) const;
        void grow();

        std::vector<Change> slots; // a null parameter marks a free slot
        std::vector<size_t> used;  // the slots in use, to free them without probing
        size_t mask = 0;
    };

    // A change with the time of its first note.
    using Stamped = std::pair<int64_t, Change>;
    // One part of the changes noted since the pass took them last, with its lock: the first notes
    // of a pass, one a parameter and kind, spread over the shards instead of queueing at one lock.
    // A change's shard follows its bucket in noted, so each bucket's words are written under one
    // lock, and noted says under it whether the shard has the change already.
    struct alignas(64) Shard
    {
        zk::SpinLock lock;
        std::vector<Stamped> pending;
    };
    static constexpr size_t kShards = 64;
    static size_t shardOf(const Change& c) { return NotedChanges::bucketOf(c) % kShards; }

    // needsPath: only a parameter with a path is noted.
    void note(const zk::ParamBase& param, int32_t stateChange, bool needsPath);
    // What the thread takes in a pass: the shards' lists, merged in the order of their notes.
    struct Taken
    {
        Taken();
        std::vector<std::vector<Stamped>> lists;
        std::vector<Stamped> merging;
        ChangeSet queued;
    };
    void run() override;
    void runPasses(std::deque<Change>& queue, Taken& taken);
    void processRequests();
    // Swaps each shard's list with the empty one the thread holds and queues what they held in the
    // order it was first noted, each change once; false when nothing was noted.
    bool takeChanges(Taken& taken, std::deque<Change>& queue);
    std::vector<Request> takeRequests();

    // What every change reads comes first, on lines the thread does not write as it works.
    const int32_t type;
    std::atomic<zk::BaseOutputDestination*> destination{ nullptr };
    // Each held for one insertion or one swap only, so spin locks; a change noted already this
    // pass is found in noted without them.
    std::vector<std::unique_ptr<Shard>> shards;
    NotedChanges noted;
    alignas(64) mutable std::recursive_mutex shortcutsLock;
    std::set<std::shared_ptr<Shortcut>> shortcuts;
    std::mutex requestsLock;
    std::vector<Request> pendingRequests;
    std::atomic<int32_t> paused{ 0 };
    // Whether the thread should run, and whether it has left its loop for good; the thread looks
    // at both on its way out.
    std::mutex runLock;
    bool wantRunning = false;
    bool leaving = false;
    std::shared_ptr<zk::Param<bool>> offParam;
    zk::ParamCollection* collection = nullptr;
    bool shutDown = false;
};

} // namespace qn
