#pragma once

#include "qn/control/QNPath.h"
#include "qn/control/QNShortcutManagerBroadcaster.h"
#include "qn/control/ZKSubtarget.h"
#include "core/xml/ZKXmlCapable.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class RawInputMessage;
class Shortcut;
class ShortcutManager;

// One of a manager's three sets of shortcuts (0 the user's, 1 persistent, 2 reserved): every
// member is in the manager's indexes, and the collection saves them as one "ShortcutManager"
// element. Guarded by the manager's lock.
class ShortcutCollection : public zk::XmlCapable
{
public:
    ShortcutCollection(ShortcutManager& manager, const std::string& name, int32_t collectionIndex);

    int32_t getCollectionIndex() const { return collectionIndex; }
    // False, and nothing changes, when the manager refuses it (a persistent or reserved one on a
    // taken key). Only the user's collection notifies.
    bool add(const std::shared_ptr<Shortcut>& shortcut, bool notify, bool adjust);
    bool remove(const std::shared_ptr<Shortcut>& shortcut, bool notify);
    // The input path's text alone is compared, whatever its translation type.
    std::shared_ptr<Shortcut> findShortcut(const std::string& pathText, int32_t optionIndex) const;
    // The caller holds the manager's lock.
    std::shared_ptr<Shortcut> findByInputKey(uint64_t key) const;
    void clear();
    ShortcutSet getShortcuts() const;
    size_t size() const;

    std::shared_ptr<Shortcut> createAndAdd(const Path& inputPath, const RawInputMessage& input,
                                           const zk::Subtarget& subtarget, const std::string& paramNodeName,
                                           bool outputToInputPath);
    bool addAll(const ShortcutSet& shortcuts);
    bool removeByPathAndOption(const std::string& pathText, int32_t optionIndex);
    bool containsPathAndOption(const std::string& pathText, int32_t optionIndex) const;

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStatePre() override;
    void readStateDerived(const zk::XmlNode* node) override;
    void readStatePost() override;

private:
    ShortcutManager& manager;
    int32_t collectionIndex;
    ShortcutSet shortcuts;
};

// Names a parameter and a part of it; the key of the maps that find shortcuts for widgets.
class ShortcutTarget
{
public:
    ShortcutTarget() = default;
    ShortcutTarget(const Shortcut& shortcut, bool canonicalise);
    ShortcutTarget(const Path& path, const zk::Subtarget& subtarget, bool canonicalise);
    ShortcutTarget(const Path& path, const zk::ComponentSubtarget& subtarget, bool canonicalise);

    // Never for an empty canonical path; a widget's subtarget matches by the widget rules.
    bool matches(const ShortcutTarget& other) const;
    // Matching targets are equivalent.
    bool less(const ShortcutTarget& other) const;
    bool operator<(const ShortcutTarget& other) const { return less(other); }

    const Path& getPath() const { return path; }
    const Path& getCanonicalPath() const { return canonicalPath; }
    const zk::Subtarget& getSubtarget() const { return subtarget; }
    bool isFromComponent() const { return fromComponent; }

private:
    Path path;
    Path canonicalPath;
    zk::Subtarget subtarget;
    bool fromComponent = false;
};

} // namespace qn
