/*
 * Keeps one set of shortcuts in step with the indexes of the manager that owns it. A shortcut goes
 * to the manager's indexes first and enters the set once they accept it; removal runs in the same
 * order. The set is guarded by the manager's lock, which nested calls take again, so that lock has
 * to be re-entrant. Reading saved state empties the collection and then adds what the XML holds.
 * The second half compares shortcut targets, so that a widget's target can find a stored
 * shortcut's in a map.
 */
#include "qn/control/QNShortcutCollection.h"

#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutManager.h"
#include "qn/control/QNShortcutMappingInfo.h"
#include "core/threads/ZKScopedLock.h"

namespace qn {

namespace {

using Lock = zk::ScopedLockT<zk::CriticalSection>;

} // namespace

ShortcutCollection::ShortcutCollection(ShortcutManager& owner, const std::string& name, int32_t index)
    : zk::XmlCapable("ShortcutManager", name), manager(owner), collectionIndex(index)
{
}

bool ShortcutCollection::add(const std::shared_ptr<Shortcut>& shortcut, bool notify, bool adjust)
{
    if (!shortcut)
        return false;
    Lock hold(manager.getLock());
    // Set first, because indexShortcut reads it to decide whether a key already taken is a reason
    // to refuse.
    shortcut->setCollectionIndex(collectionIndex);
    if (!manager.indexShortcut(shortcut, adjust))
        return false;
    shortcuts.insert(shortcut);
    if (collectionIndex == 0 && notify)
        manager.notifyShortcutsAdded({ shortcut });
    return true;
}

bool ShortcutCollection::remove(const std::shared_ptr<Shortcut>& shortcut, bool notify)
{
    if (!shortcut)
        return false;
    Lock hold(manager.getLock());
    if (!manager.unindexShortcut(shortcut))
        return false;
    shortcuts.erase(shortcut);
    if (collectionIndex == 0 && notify)
        manager.notifyShortcutsRemoved({ shortcut });
    return true;
}

std::shared_ptr<Shortcut> ShortcutCollection::findShortcut(const std::string& pathText, int32_t optionIndex) const
{
    Lock hold(manager.getLock());
    for (const auto& s : shortcuts)
        if (s->getInputPath().getPath() == pathText && s->getSubtarget().getOptionIndex() == optionIndex)
            return s;
    return nullptr;
}

std::shared_ptr<Shortcut> ShortcutCollection::findByInputKey(uint64_t key) const
{
    for (const auto& s : shortcuts)
        if (s->getRawInput().getKey() == key)
            return s;
    return nullptr;
}

void ShortcutCollection::clear()
{
    Lock hold(manager.getLock());
    if (shortcuts.empty())
        return;
    // A copy: each removal leaves the set.
    const ShortcutSet members = shortcuts;
    manager.removeShortcuts(members);
    // Reserved shortcuts refuse removal; they still leave the indexes with the set.
    for (const auto& s : ShortcutSet(shortcuts))
        manager.unindexShortcut(s);
    shortcuts.clear();
}

ShortcutSet ShortcutCollection::getShortcuts() const
{
    Lock hold(manager.getLock());
    return shortcuts;
}

size_t ShortcutCollection::size() const
{
    Lock hold(manager.getLock());
    return shortcuts.size();
}

std::shared_ptr<Shortcut> ShortcutCollection::createAndAdd(const Path& inputPath, const RawInputMessage& input,
                                                           const zk::Subtarget& subtarget,
                                                           const std::string& paramNodeName, bool outputToInputPath)
{
    auto shortcut = manager.createShortcut(inputPath, input, subtarget, paramNodeName);
    if (!shortcut)
        return nullptr;
    // Set before add(), where an empty output path on a MIDI shortcut would be filled with one
    // derived from the input path.
    if (outputToInputPath)
        shortcut->setOutputPath(shortcut->getInputPath());
    return add(shortcut, true, true) ? shortcut : nullptr;
}

bool ShortcutCollection::addAll(const ShortcutSet& set)
{
    Lock hold(manager.getLock());
    // add() stands left of the && below, so a refusal does not stop the shortcuts after it; the
    // result records that one was refused.
    bool all = true;
    for (const auto& s : set)
        all = add(s, true, true) && all;
    return all;
}

bool ShortcutCollection::removeByPathAndOption(const std::string& pathText, int32_t optionIndex)
{
    // Held over both steps, so that no other thread can remove the shortcut between finding and
    // removing it.
    Lock hold(manager.getLock());
    const auto found = findShortcut(pathText, optionIndex);
    return found && remove(found, true);
}

bool ShortcutCollection::containsPathAndOption(const std::string& pathText, int32_t optionIndex) const
{
    return findShortcut(pathText, optionIndex) != nullptr;
}

zk::XmlNode* ShortcutCollection::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = createElement(pool);
    Lock hold(manager.getLock());
    for (const auto& s : shortcuts)
        if (zk::XmlNode* child = s->writeState(pool, force))
            element->append_node(child);
    return element;
}

void ShortcutCollection::readStatePre()
{
    clear();
}

void ShortcutCollection::readStateDerived(const zk::XmlNode* node)
{
    // Added without adjusting, so the behaviour options stay as they were read and are not derived
    // again from the parameter. A persistent or reserved shortcut whose key is taken is left out.
    for (const zk::XmlNode* child = node->first_node("Shortcut"); child; child = child->next_sibling("Shortcut"))
        if (auto shortcut = manager.createShortcutFromXml(*child))
            add(shortcut, true, false);
}

void ShortcutCollection::readStatePost()
{
    if (ShortcutMappingInfo* info = manager.getMappingInfo())
        info->clearSelection(true);
}

ShortcutTarget::ShortcutTarget(const Shortcut& shortcut, bool canonicalise)
    : ShortcutTarget(shortcut.getInputPath(), shortcut.getSubtarget(), canonicalise)
{
}

ShortcutTarget::ShortcutTarget(const Path& p, const zk::Subtarget& s, bool canonicalise)
    : path(p), canonicalPath(canonicalise ? p.toCanonical() : p), subtarget(s)
{
}

ShortcutTarget::ShortcutTarget(const Path& p, const zk::ComponentSubtarget& s, bool canonicalise)
    : path(p), canonicalPath(canonicalise ? p.toCanonical() : p), subtarget(s), fromComponent(true)
{
}

bool ShortcutTarget::matches(const ShortcutTarget& other) const
{
    const std::string& text = canonicalPath.getPath();
    if (text.empty() || text != other.canonicalPath.getPath())
        return false;
    // Two targets of one origin need the same type and option index. If one comes from a widget,
    // its side is rebuilt as a ComponentSubtarget and asked, whether it is this target or the
    // other, so the answer does not depend on which of them makes the call.
    if (fromComponent == other.fromComponent)
        return subtarget.getType() == other.subtarget.getType() &&
               subtarget.getOptionIndex() == other.subtarget.getOptionIndex();
    const zk::ComponentSubtarget widget(fromComponent ? subtarget : other.subtarget);
    return widget.equals(fromComponent ? other.subtarget : subtarget);
}

bool ShortcutTarget::less(const ShortcutTarget& other) const
{
    // Tested first, so that a widget's target and a shortcut it matches count as equal in a map
    // even when their types or option indexes differ. The rest orders by path, then option index,
    // then type: on one path, option 1 comes before option 2 whatever their types.
    if (matches(other))
        return false;
    const std::string& a = canonicalPath.getPath();
    const std::string& b = other.canonicalPath.getPath();
    if (a != b)
        return a < b;
    if (subtarget.getOptionIndex() == other.subtarget.getOptionIndex())
        return subtarget.getType() < other.subtarget.getType();
    return subtarget.getOptionIndex() < other.subtarget.getOptionIndex();
}

} // namespace qn
