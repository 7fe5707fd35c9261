#pragma once

#include "qn/control/QNPath.h"
#include "qn/control/QNRawInputMessage.h"
#include "qn/control/QNShortcutCollection.h"
#include "qn/control/QNShortcutManagerBroadcaster.h"
#include "qn/control/ZKSubtarget.h"
#include "core/threads/ZKCriticalSection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class OutputShortcutManager;
class Shortcut;
class ShortcutManagerSet;
class ShortcutMappingInfo;

// Orders paths by their text alone.
struct PathTextLess
{
    bool operator()(const Path& a, const Path& b) const { return a.getPath() < b.getPath(); }
};

// Holds every input shortcut of one kind (type 1 keyboard, 2 MIDI, 4 OSC, 8 DMX) in three
// collections and two indexes, by input key and by input path; hands each input to the
// shortcuts under its key, or, while the user maps this kind, teaches it to the one selected
// shortcut. The lock guards the collections and indexes; a manager takes its own lock before the
// mapping info's.
class ShortcutManager
{
public:
    ShortcutManager(ShortcutManagerSet* owner, int32_t type);
    ShortcutManager(ShortcutManagerSet* owner, int32_t type, OutputShortcutManager* outputManager);
    virtual ~ShortcutManager();
    ShortcutManager(const ShortcutManager&) = delete;
    ShortcutManager& operator=(const ShortcutManager&) = delete;

    virtual bool overridesShortcutOutput() const { return false; }
    // True when the input was learned or reached a shortcut.
    virtual bool handleInput(const RawInputMessage& message);
    virtual std::shared_ptr<Shortcut> createShortcut(const Path& inputPath, const RawInputMessage& input,
                                                     zk::Subtarget subtarget, std::string paramNodeName) = 0;
    virtual std::shared_ptr<Shortcut> createShortcutFromXml(const zk::XmlNode& shortcutElement) = 0;

    static std::string getManagerName(int type);
    static std::string getTypeName(int type);

    int32_t getType() const { return type; }
    ShortcutCollection& getShortcutCollection() { return shortcuts; }
    ShortcutCollection& getPersistentCollection() { return persistent; }
    ShortcutCollection& getReservedCollection() { return reserved; }
    // By collection index; null for another.
    ShortcutCollection* getCollection(int32_t index);
    OutputShortcutManager* getOutputManager() const { return outputManager; }
    ShortcutManagerSet* getOwner() const { return owner; }
    ShortcutManagerBroadcaster* getBroadcaster() const;
    ShortcutMappingInfo* getMappingInfo() const;
    zk::CriticalSection& getLock() const { return lock; }

    bool learnInput(const RawInputMessage& message);
    bool dispatchInput(const RawInputMessage& message) { return dispatchInput(message, message.getKey()); }
    // To the shortcuts under the key, which may be another than the message's (a device's input
    // for the shortcuts of any device): no shortcut reads the key of what it is given.
    bool dispatchInput(const RawInputMessage& message, uint64_t key);
    // To the shortcuts under key, then to those under thenKey, both found in one hold of the lock.
    bool dispatchInput(const RawInputMessage& message, uint64_t key, uint64_t thenKey);
    bool isLearning() const;

    std::vector<std::shared_ptr<Shortcut>> getShortcutsForKey(uint64_t key) const;
    std::vector<std::shared_ptr<Shortcut>> getShortcutsForKey(const RawInputMessage& message) const
    {
        return getShortcutsForKey(message.getKey());
    }
    // Same path text and translation type; the subtarget equal, or shown by the widget's.
    std::vector<std::shared_ptr<Shortcut>> findShortcuts(const Path& path, const zk::Subtarget& subtarget) const;
    std::vector<std::shared_ptr<Shortcut>> findShortcuts(const Path& path) const;
    std::vector<std::shared_ptr<Shortcut>> findShortcuts(const Path& path, const zk::ComponentSubtarget& widget) const;
    // The user's shortcuts, in path order.
    std::vector<std::shared_ptr<Shortcut>> getShortcuts() const;

    // For the collections, under the lock.
    bool indexShortcut(const std::shared_ptr<Shortcut>& shortcut, bool adjust);
    bool unindexShortcut(const std::shared_ptr<Shortcut>& shortcut);

    bool addToCollection(const std::shared_ptr<Shortcut>& shortcut, bool notify);
    void addShortcut(const std::shared_ptr<Shortcut>& shortcut);
    // Nothing is announced unless every one was added.
    bool addShortcuts(const ShortcutSet& set);
    std::shared_ptr<Shortcut> createAndAddShortcut(const Path& inputPath, const RawInputMessage& input,
                                                   zk::Subtarget subtarget, bool outputToInputPath);
    std::shared_ptr<Shortcut> duplicateShortcut(const std::shared_ptr<Shortcut>& shortcut) const;
    // Reserved shortcuts are never removed. The selection moves to a remaining shortcut of the
    // same target.
    bool removeShortcut(const std::shared_ptr<Shortcut>& shortcut, bool notify);
    bool removeShortcuts(const ShortcutSet& set);
    bool removeShortcutsEachNotifying(const ShortcutSet& set);
    // Re-keys a registered shortcut: the old control gets the off value, the new one the current.
    void setShortcutInput(const std::shared_ptr<Shortcut>& shortcut, const RawInputMessage& message);
    // After input paths were changed in place: each with the path it had.
    void reindexPaths(const ShortcutPathChanges& changes);

    void notifyShortcutsAdded(const ShortcutSet& set);
    void notifyShortcutsRemoved(const ShortcutSet& set);
    void notifyShortcutsChanged(const ShortcutSet& set);
    void notifySubtargetsChanged(const ShortcutSubtargetChanges& changes);
    void notifyDescriptionsChanged();

    // Reads the three collections from a document of "ShortcutManager" elements, each found by its
    // name; a document that does not parse changes nothing and is logged.
    bool readCollectionsFromText(const std::string& text);

    // The process-wide links between parameter paths; its callers serialise.
    static void linkPaths(const std::vector<Path>& paths);
    static void unlinkPath(const Path& path);
    static std::vector<Path> getLinkedPaths(const Path& path);

protected:
    // While the user maps this kind with this manager.
    bool isMapped(const ShortcutMappingInfo* info) const;
    // Goes up whenever a key enters or leaves the key index; read under the lock.
    uint64_t getKeyIndexVersion() const { return keyIndexVersion; }
    // Every indexed key with its shortcut, in key order; the caller holds the lock.
    template <typename Visit>
    void forEachIndexedKey(Visit&& visit) const
    {
        for (const auto& [key, s] : keyIndex)
            visit(key, *s);
    }

private:
    // The sibling paths of a composite parameter's shortcut.
    void setCompositeSiblingPaths(Shortcut& shortcut, const std::shared_ptr<zk::ParamBase>& param) const;
    // Under the lock: after the key index changed, and before dispatch reads the arrays (it
    // remakes them when the version moved).
    void keyIndexChanged();
    void refreshDispatchIndex();

    ShortcutManagerSet* owner;
    int32_t type;
    ShortcutCollection shortcuts;
    ShortcutCollection persistent;
    ShortcutCollection reserved;
    OutputShortcutManager* outputManager = nullptr;
    mutable zk::CriticalSection lock{ false, "ShortcutManager" };
    std::multimap<uint64_t, std::shared_ptr<Shortcut>> keyIndex;
    uint64_t keyIndexVersion = 0;
    // The key index in its order as two arrays, which dispatch searches: the keys together and no
    // tree node to load on the way to a shortcut.
    std::vector<uint64_t> dispatchKeys;
    std::vector<std::shared_ptr<Shortcut>> dispatchShortcuts;
    uint64_t dispatchVersion = ~uint64_t(0);
    std::multimap<Path, std::shared_ptr<Shortcut>, PathTextLess> pathIndex;
};

} // namespace qn
