/*
 * Finds the shortcuts an incoming input belongs to, hands it to them, and keeps the indexes for
 * this current as shortcuts come, go and change. An input is offered to learning first and is
 * dispatched if learning does not use it up. Shortcuts enter and leave through their collection,
 * which calls back into indexShortcut and unindexShortcut; besides these, setShortcutInput moves
 * entries of the key index and reindexPaths those of the path index. One re-entrant lock guards
 * the indexes and the collections, and dispatch lets go of it before the shortcuts get their
 * input.
 */
#include "qn/control/QNShortcutManager.h"

#include "qn/control/QNMidiPort.h"
#include "qn/control/QNOutputShortcutManager.h"
#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutMappingInfo.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/threads/ZKScopedLock.h"
#include "tarnel/coreext/ZKParamComposite.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>

namespace qn {

namespace {

using Lock = zk::ScopedLockT<zk::CriticalSection>;

std::multimap<Path, Path, PathTextLess>& pathLinks()
{
    // One table for the whole process, so linked paths hold for every manager. A link is stored in
    // both directions, under each of its two paths.
    static std::multimap<Path, Path, PathTextLess> links;
    return links;
}

std::shared_ptr<zk::ParamBase> findParam(const Path& path)
{
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::ParamCollection* params = root ? root->getParamCollection() : nullptr;
    return params ? params->findParamWithPath(path.toCanonical().getPath()) : nullptr;
}

std::string collectionName(int32_t index, int type)
{
    // The index must be 0 to 2. Index 1 with type 2 gives
    // "PersistentMIDIShortcutManagerShortcuts".
    static const char* const prefixes[] = { "", "Persistent", "Reserved" };
    return prefixes[index] + ShortcutManager::getManagerName(type) + "Shortcuts";
}

// A note-on without velocity is a note-off; a key counts from half way.
bool isPress(const RawInputMessage& message)
{
    switch (message.getKind())
    {
    case Keyboard: return message.getValue() >= 0.5;
    case MIDINote: return message.getValue() != 0.0;
    default: return true;
    }
}

} // namespace

ShortcutManager::ShortcutManager(ShortcutManagerSet* set, int32_t t) : ShortcutManager(set, t, nullptr) {}

ShortcutManager::ShortcutManager(ShortcutManagerSet* set, int32_t t, OutputShortcutManager* output)
    : owner(set), type(t), shortcuts(*this, collectionName(0, t), 0), persistent(*this, collectionName(1, t), 1),
      reserved(*this, collectionName(2, t), 2), outputManager(output)
{
    // Comes last, when the three collections exist, since registering makes this manager reachable
    // through the mapping info.
    if (ShortcutMappingInfo* info = getMappingInfo())
        info->registerManager(this);
}

ShortcutManager::~ShortcutManager()
{
    if (ShortcutMappingInfo* info = getMappingInfo())
        info->unregisterManager(this);
}

std::string ShortcutManager::getManagerName(int t)
{
    // The types are single bits, so that setCompositeSiblingPaths can test them against a
    // parameter's mask.
    switch (t)
    {
    case 1: return "KeyboardShortcutManager";
    case 2: return "MIDIShortcutManager";
    case 4: return "OSCShortcutManager";
    case 8: return "DMXShortcutManager";
    default: return "No Instance!";
    }
}

std::string ShortcutManager::getTypeName(int t)
{
    switch (t)
    {
    case 1: return "Keyboard";
    case 2: return "MIDI";
    case 4: return "OSC";
    case 8: return "DMX";
    default: return "No Instance!";
    }
}

ShortcutCollection* ShortcutManager::getCollection(int32_t index)
{
    switch (index)
    {
    case 0: return &shortcuts;
    case 1: return &persistent;
    case 2: return &reserved;
    default: return nullptr;
    }
}

ShortcutManagerBroadcaster* ShortcutManager::getBroadcaster() const
{
    return owner ? owner->getBroadcaster() : nullptr;
}

ShortcutMappingInfo* ShortcutManager::getMappingInfo() const
{
    return owner ? owner->getMappingInfo() : nullptr;
}

bool ShortcutManager::handleInput(const RawInputMessage& message)
{
    return learnInput(message) || dispatchInput(message);
}

bool ShortcutManager::isMapped(const ShortcutMappingInfo* info) const
{
    // Managers register under their type, so another mode maps another manager: every input reads
    // the mode, and only while this kind is mapped looks in the register.
    return info && info->getMappingMode() == type && info->getActiveManager() == this;
}

bool ShortcutManager::isLearning() const
{
    const ShortcutMappingInfo* info = getMappingInfo();
    return isMapped(info) && !info->getSelection().empty();
}

// True means that the input is used up, even if nothing was learned from it. While this kind is
// mapped, that holds for all but reserved inputs: a release, or an input that comes with no
// shortcut or several selected, goes no further.
bool ShortcutManager::learnInput(const RawInputMessage& message)
{
    ShortcutMappingInfo* info = getMappingInfo();
    if (!isMapped(info))
        return false;
    {
        Lock hold(lock);
        // Reserved inputs keep working while their kind is mapped.
        if (reserved.findByInputKey(message.getKey()))
            return false;
    }
    const ShortcutSet selection = info->getSelection();
    if (selection.size() != 1)
        return true;
    const std::shared_ptr<Shortcut> selected = *selection.begin();
    Lock hold(lock);
    if (!isPress(message))
        return true;
    // Tells a shortcut that is already indexed from a new one. The first has its entry moved to
    // the new key; the second is given the input and then added. Adding the first again would
    // enter it twice.
    const auto registered = getShortcutsForKey(selected->getRawInput().getKey());
    if (std::find(registered.begin(), registered.end(), selected) != registered.end())
    {
        if (selected->getRawInput().getKey() != message.getKey())
            setShortcutInput(selected, message);
        return true;
    }
    selected->setRawInput(message);
    if (auto* midi = dynamic_cast<MidiShortcut*>(selected.get()); midi && !midi->getInputDeviceName().empty())
    {
        // Feedback goes back to the device the input came from.
        for (const auto& port : MidiPortRegistry::getInstance().getPortList())
            if (port && port->getHasOutput() && port->getName() == midi->getInputDeviceName())
            {
                midi->setOutputDeviceName(port->getName());
                break;
            }
    }
    addShortcut(selected);
    return true;
}

namespace {

// The shortcuts under one key: the only one, or all of them.
struct KeyShortcuts
{
    std::shared_ptr<Shortcut> only;
    std::vector<std::shared_ptr<Shortcut>> found;

    bool empty() const { return !only && found.empty(); }
};

// Under the manager's lock. The keys of inputs come in no order, so a tree's descent
// mispredicted at about every level; halving without branches waits on each load in turn, so
// it stops at two cache lines of keys, whose loads a count issues together.
void collect(const std::vector<uint64_t>& keys, const std::vector<std::shared_ptr<Shortcut>>& shortcuts, uint64_t key,
             KeyShortcuts& into)
{
    // The keys must ascend and match shortcuts position by position. The first key not below the
    // one sought stays within first to first + length: if first[half] is smaller it lies further
    // on, otherwise at half or before. Forty keys shrink to 20 and then to 10, where the halving
    // stops.
    const uint64_t* first = keys.data();
    size_t length = keys.size();
    while (length > 16)
    {
        const size_t half = length / 2;
        first += first[half] < key ? half : 0;
        length -= half;
    }
    size_t at = static_cast<size_t>(first - keys.data());
    // Counting the smaller keys gives the position of the first that is not smaller: with first at
    // 20 and three smaller keys after it, at becomes 23.
    for (size_t i = 0; i < length; ++i)
        at += first[i] < key ? 1 : 0;
    // When all keys are smaller, or there are none, at equals the size and must not be used to
    // read.
    if (at == keys.size() || keys[at] != key)
        return;
    if (at + 1 == keys.size() || keys[at + 1] != key)
    {
        into.only = shortcuts[at];
        return;
    }
    for (; at < keys.size() && keys[at] == key; ++at)
        into.found.push_back(shortcuts[at]);
}

void deliver(const RawInputMessage& message, const KeyShortcuts& shortcuts)
{
    // One shortcut is one group of one: it gets the message as it came.
    if (shortcuts.only)
    {
        shortcuts.only->handleInput(message);
        return;
    }
    // The map is ordered, so the groups run in the order of their canonical paths, and the
    // sequence positions below follow that order.
    std::map<std::string, std::vector<std::shared_ptr<Shortcut>>> groups;
    for (const auto& s : shortcuts.found)
        groups[s->getInputPath().toCanonical().getPath()].push_back(s);
    size_t index = 0;
    for (auto& [path, group] : groups)
    {
        // Sorts by address, so the order does not depend on when the shortcuts were added and
        // stays the same from one input to the next. nextOption takes the front of such a group
        // when the choice has no current option.
        std::sort(group.begin(), group.end());
        RawInputMessage copy(message);
        // Three groups get 4, 2 and 8; two get 4 and 8. A single group keeps the position the
        // message came with.
        if (groups.size() > 1)
            copy.setSequencePosition(index == 0 ? 4u : index + 1 == groups.size() ? 8u : 2u);
        ++index;
        if (group.size() == 1)
            group.front()->handleInput(copy);
        else
            Shortcut::handleSharedInput(copy, group);
    }
}

} // namespace

// Must follow every change of keyIndex, under the lock. refreshDispatchIndex goes by the version
// alone, so without the new number dispatch would go on using the old arrays.
void ShortcutManager::keyIndexChanged()
{
    ++keyIndexVersion;
    // The arrays hold the shortcuts too: a shortcut that left the index goes with its entry.
    dispatchKeys.clear();
    dispatchShortcuts.clear();
}

void ShortcutManager::refreshDispatchIndex()
{
    // The arrays are rebuilt when an input arrives, not at each change: a hundred shortcuts added
    // in a row cost one rebuild.
    if (dispatchVersion == keyIndexVersion)
        return;
    dispatchKeys.clear();
    dispatchShortcuts.clear();
    // Walking keyIndex yields ascending keys with equal ones side by side, which is what collect()
    // relies on.
    for (const auto& [key, s] : keyIndex)
    {
        dispatchKeys.push_back(key);
        dispatchShortcuts.push_back(s);
    }
    dispatchVersion = keyIndexVersion;
}

// The lock covers the lookup and ends before delivery, so a slow handler does not hold up other
// threads that use the manager. The shared pointers collected here keep the shortcuts alive if one
// is removed in the meantime.
bool ShortcutManager::dispatchInput(const RawInputMessage& message, uint64_t key)
{
    KeyShortcuts shortcuts;
    {
        Lock hold(lock);
        refreshDispatchIndex();
        collect(dispatchKeys, dispatchShortcuts, key, shortcuts);
    }
    if (shortcuts.empty())
        return false;
    deliver(message, shortcuts);
    return true;
}

// Both keys are looked up before either is delivered, so what the first delivery changes in the
// index has no effect on the second. True if at least one of the keys had a shortcut.
bool ShortcutManager::dispatchInput(const RawInputMessage& message, uint64_t key, uint64_t thenKey)
{
    KeyShortcuts first;
    KeyShortcuts then;
    {
        Lock hold(lock);
        refreshDispatchIndex();
        collect(dispatchKeys, dispatchShortcuts, key, first);
        collect(dispatchKeys, dispatchShortcuts, thenKey, then);
    }
    if (!first.empty())
        deliver(message, first);
    if (!then.empty())
        deliver(message, then);
    return !first.empty() || !then.empty();
}

std::vector<std::shared_ptr<Shortcut>> ShortcutManager::getShortcutsForKey(uint64_t key) const
{
    Lock hold(lock);
    std::vector<std::shared_ptr<Shortcut>> found;
    const auto [first, last] = keyIndex.equal_range(key);
    for (auto it = first; it != last; ++it)
        found.push_back(it->second);
    return found;
}

std::vector<std::shared_ptr<Shortcut>> ShortcutManager::findShortcuts(const Path& path, const zk::Subtarget& subtarget) const
{
    Lock hold(lock);
    std::vector<std::shared_ptr<Shortcut>> found;
    // The lookup by path does not settle the translation type, so each entry is checked for it.
    // The same text with another translation type counts as a different path here.
    const auto [first, last] = pathIndex.equal_range(path);
    for (auto it = first; it != last; ++it)
        if (it->second->getInputPath().getTranslationType() == path.getTranslationType() &&
            it->second->getSubtarget().equals(subtarget))
            found.push_back(it->second);
    return found;
}

std::vector<std::shared_ptr<Shortcut>> ShortcutManager::findShortcuts(const Path& path) const
{
    Lock hold(lock);
    std::vector<std::shared_ptr<Shortcut>> found;
    const auto [first, last] = pathIndex.equal_range(path);
    for (auto it = first; it != last; ++it)
        if (it->second->getInputPath().getTranslationType() == path.getTranslationType())
            found.push_back(it->second);
    return found;
}

std::vector<std::shared_ptr<Shortcut>> ShortcutManager::findShortcuts(const Path& path,
                                                                      const zk::ComponentSubtarget& widget) const
{
    Lock hold(lock);
    std::vector<std::shared_ptr<Shortcut>> found;
    const auto [first, last] = pathIndex.equal_range(path);
    for (auto it = first; it != last; ++it)
        if (it->second->getInputPath().getTranslationType() == path.getTranslationType() &&
            it->second->getSubtarget().matchesComponent(widget))
            found.push_back(it->second);
    return found;
}

std::vector<std::shared_ptr<Shortcut>> ShortcutManager::getShortcuts() const
{
    Lock hold(lock);
    std::vector<std::shared_ptr<Shortcut>> found;
    for (const auto& [path, s] : pathIndex)
        if (s->getCollectionIndex() == 0)
            found.push_back(s);
    return found;
}

void ShortcutManager::setCompositeSiblingPaths(Shortcut& shortcut, const std::shared_ptr<zk::ParamBase>& param) const
{
    const auto* composite = dynamic_cast<const zk::ParamCompositeBase*>(param.get());
    if (!composite)
        return;
    const auto representative = composite->getSibling();
    // type is one bit of the mask: a sibling that has no output for this kind of input leaves the
    // sibling paths unset.
    if (!representative || (representative->getOutputShortcutTypeMask() & type) == 0)
        return;
    const Path sibling(composite->getSiblingPath(), shortcut.getInputPath().getTranslationType(), -1);
    shortcut.setOutputSiblingPath(sibling);
    shortcut.setInputSiblingPath(sibling);
}

// The shortcut must not be indexed already: the indexes accept duplicates, and a second entry
// would deliver its input twice.
bool ShortcutManager::indexShortcut(const std::shared_ptr<Shortcut>& s, bool adjust)
{
    if (!s)
        return false;
    Lock hold(lock);
    const uint64_t key = s->getRawInput().getKey();
    // A persistent or reserved shortcut needs a key of its own.
    if (s->getCollectionIndex() != 0 && keyIndex.count(key) != 0)
        return false;
    // Stays null without adjust, or when no parameter has the path. No option is added then, and
    // getOscSuffix is given null.
    std::shared_ptr<zk::ParamBase> param;
    if (adjust)
    {
        param = findParam(s->getInputPath());
        // An event makes the shortcut momentary. A range operation on a range parameter makes a
        // MIDI controller act as a button, whose value MidiShortcut turns into 0 or 1 unless the
        // mode is Continuous.
        if (dynamic_cast<const zk::ParamEvent*>(param.get()))
            s->getBehaviour().addOptions(zk::InputBehaviour::Momentary);
        else if (type == 2 && dynamic_cast<const zk::ParamRange*>(param.get()) && s->getSubtarget().isRangeOperation())
            s->getBehaviour().addOptions(zk::InputBehaviour::ControllerAsButton);
    }
    keyIndex.emplace(key, s);
    keyIndexChanged();
    pathIndex.emplace(s->getInputPath(), s);
    // Fills in the output path before the test below, so that a MIDI shortcut that came without
    // one is registered for output as well.
    if (s->getOutputPath().getPath().empty() && s->getRawInput().isMidi())
    {
        const Path input = s->getInputPath();
        s->setOutputPath(Path(input.getPath() + s->getSubtarget().getOscSuffix(param.get()),
                              input.getTranslationType(), input.getAllowedTranslationTypes()));
    }
    if (!s->getOutputPath().getPath().empty() && outputManager)
    {
        if (adjust)
            setCompositeSiblingPaths(*s, param);
        outputManager->addShortcut(s);
    }
    return true;
}

bool ShortcutManager::unindexShortcut(const std::shared_ptr<Shortcut>& s)
{
    if (!s)
        return false;
    Lock hold(lock);
    // The entries are looked for under the key and path the shortcut has now. While it is indexed
    // its raw input must therefore change through setShortcutInput, or its entry would no longer
    // be found here.
    const uint64_t key = s->getRawInput().getKey();
    bool inKeys = false;
    // Several shortcuts may share the key, so the entry is recognised by its pointer. The loop has
    // to end after the erase, which makes the iterator invalid.
    for (auto [it, last] = keyIndex.equal_range(key); it != last; ++it)
        if (it->second == s)
        {
            keyIndex.erase(it);
            keyIndexChanged();
            inKeys = true;
            break;
        }
    bool inPaths = false;
    for (auto [it, last] = pathIndex.equal_range(s->getInputPath()); it != last; ++it)
        if (it->second == s)
        {
            pathIndex.erase(it);
            inPaths = true;
            break;
        }
    if (!s->getOutputPath().getPath().empty() && outputManager)
        outputManager->removeShortcut(s);
    if (s->getCollectionIndex() == 0)
    {
        // A persistent shortcut on the key comes back once nothing else holds the key.
        const auto waiting = persistent.findByInputKey(key);
        // If the persistent shortcut is itself still indexed, the key counts as held and nothing
        // is added, which keeps it from being entered twice.
        if (waiting && keyIndex.count(key) == 0 && indexShortcut(waiting, false))
            notifyShortcutsAdded({ waiting });
    }
    return inKeys && inPaths;
}

bool ShortcutManager::addToCollection(const std::shared_ptr<Shortcut>& s, bool notify)
{
    if (!s)
        return false;
    ShortcutCollection* collection = getCollection(s->getCollectionIndex());
    return collection && collection->add(s, notify, true);
}

void ShortcutManager::addShortcut(const std::shared_ptr<Shortcut>& s)
{
    Lock hold(lock);
    addToCollection(s, true);
}

bool ShortcutManager::addShortcuts(const ShortcutSet& set)
{
    Lock hold(lock);
    // The shortcuts go in without notifying, so that listeners get the whole set in one notice at
    // the end.
    bool all = true;
    for (const auto& s : set)
        all = addToCollection(s, false) && all;
    if (!all)
        return false;
    notifyShortcutsAdded(set);
    return true;
}

std::shared_ptr<Shortcut> ShortcutManager::createAndAddShortcut(const Path& inputPath, const RawInputMessage& input,
                                                                zk::Subtarget subtarget, bool outputToInputPath)
{
    auto s = createShortcut(inputPath, input, subtarget, "");
    if (!s)
        return nullptr;
    if (outputToInputPath)
        s->setOutputPath(s->getInputPath());
    return addToCollection(s, true) ? s : nullptr;
}

std::shared_ptr<Shortcut> ShortcutManager::duplicateShortcut(const std::shared_ptr<Shortcut>& s) const
{
    return s ? s->clone() : nullptr;
}

bool ShortcutManager::removeShortcut(const std::shared_ptr<Shortcut>& s, bool notify)
{
    if (!s)
        return false;
    // The collection index changes under the lock, when another thread learns the shortcut.
    Lock hold(lock);
    if (s->getCollectionIndex() == 2)
        return false;
    ShortcutMappingInfo* info = getMappingInfo();
    // Comes before the removal, so that the selection does not name a shortcut that has already
    // left the indexes.
    if (info)
        info->deselect({ s }, true);
    const int32_t index = s->getCollectionIndex();
    if ((index != 0 && index != 1) || !getCollection(index)->remove(s, false))
        return false;
    if (notify)
        notifyShortcutsRemoved({ s });
    // If another shortcut serves the same part of the parameter, the selection passes to it.
    // Without notify, announcing the new selection is left to the caller, as in removeShortcuts.
    const auto remaining = findShortcuts(s->getInputPath(), s->getSubtarget());
    if (!remaining.empty() && info)
    {
        info->select({ remaining.front() }, true);
        if (notify)
            if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
                broadcaster->notifySelectionChanged();
    }
    return true;
}

bool ShortcutManager::removeShortcuts(const ShortcutSet& set)
{
    Lock hold(lock);
    ShortcutMappingInfo* info = getMappingInfo();
    // Taken before the loop: removeShortcut deselects what it removes, so afterwards the selection
    // could not tell whether a selected shortcut was among them.
    const ShortcutSet selection = info ? info->getSelection() : ShortcutSet();
    bool all = true;
    bool anySelected = false;
    ShortcutSet removed;
    for (const auto& s : set)
    {
        if (!s || s->getCollectionIndex() == 2)
        {
            all = false;
            continue;
        }
        anySelected = anySelected || selection.count(s) != 0;
        if (removeShortcut(s, false))
            removed.insert(s);
        else
            all = false;
    }
    if (!removed.empty())
    {
        notifyShortcutsRemoved(removed);
        if (anySelected)
            if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
                broadcaster->notifySelectionChanged();
    }
    return all;
}

bool ShortcutManager::removeShortcutsEachNotifying(const ShortcutSet& set)
{
    Lock hold(lock);
    ShortcutMappingInfo* info = getMappingInfo();
    bool all = true;
    ShortcutSet removed;
    for (const auto& s : set)
    {
        if (removeShortcut(s, true))
        {
            removed.insert(s);
            if (info)
                info->deselect({ s }, true);
        }
        else
        {
            all = false;
        }
    }
    if (!removed.empty())
        notifyShortcutsRemoved(removed);
    return all;
}

// Moves an indexed shortcut to the message's key and leaves its path entry and its collection as
// they are. The order counts: the old entry is found by the old key and the off value goes out for
// the old input; then the new input is set and indexed, and the current value is sent.
void ShortcutManager::setShortcutInput(const std::shared_ptr<Shortcut>& s, const RawInputMessage& message)
{
    if (!s || s->getRawInput().getKey() == message.getKey())
        return;
    Lock hold(lock);
    bool found = false;
    for (auto [it, last] = keyIndex.equal_range(s->getRawInput().getKey()); it != last; ++it)
        if (it->second == s)
        {
            keyIndex.erase(it);
            keyIndexChanged();
            found = true;
            break;
        }
    if (!found)
        return;
    if (outputManager)
        outputManager->sendOffValue(s, s->getRawInput());
    s->setRawInput(message);
    s->snapStoredValueToToggle();
    keyIndex.emplace(s->getRawInput().getKey(), s);
    keyIndexChanged();
    if (outputManager)
        outputManager->sendCurrentValue(s);
    notifyShortcutsChanged({ s });
}

// The shortcuts carry their new input paths already; changes supplies the old ones, under which
// the entries still stand.
void ShortcutManager::reindexPaths(const ShortcutPathChanges& changes)
{
    Lock hold(lock);
    for (const auto& [oldPath, s] : changes)
    {
        if (!s)
            continue;
        for (auto [it, last] = pathIndex.equal_range(oldPath); it != last; ++it)
            if (it->second == s)
            {
                pathIndex.erase(it);
                pathIndex.emplace(s->getInputPath(), s);
                break;
            }
        if (s->getOutputPath().getPath().empty())
            continue;
        const auto param = findParam(s->getInputPath());
        if (const auto* composite = dynamic_cast<const zk::ParamCompositeBase*>(param.get()))
        {
            const Path sibling(composite->getSiblingPath(), s->getInputPath().getTranslationType(), -1);
            s->setOutputSiblingPath(sibling);
            s->setInputSiblingPath(sibling);
        }
        else
        {
            s->setInputSiblingPath(s->getOutputSiblingPath());
        }
        // A shortcut that had an output path gets its input path as the new one; one without was
        // passed over above and stays without.
        s->setOutputPath(s->getInputPath());
    }
    if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
        broadcaster->notifyShortcutPathsChanged(type, changes);
}

void ShortcutManager::notifyShortcutsAdded(const ShortcutSet& set)
{
    // Without an owning set there is no broadcaster and the notice is dropped. The type tells
    // listeners which kind of shortcut it is about.
    if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
        broadcaster->notifyShortcutsAdded(type, set);
}

void ShortcutManager::notifyShortcutsRemoved(const ShortcutSet& set)
{
    if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
        broadcaster->notifyShortcutsRemoved(type, set);
}

void ShortcutManager::notifyShortcutsChanged(const ShortcutSet& set)
{
    if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
        broadcaster->notifyShortcutsChanged(type, set);
}

void ShortcutManager::notifySubtargetsChanged(const ShortcutSubtargetChanges& changes)
{
    if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
        broadcaster->notifyShortcutSubtargetsChanged(type, changes);
}

void ShortcutManager::notifyDescriptionsChanged()
{
    if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
        broadcaster->notifyDescriptionsChanged(type);
}

bool ShortcutManager::readCollectionsFromText(const std::string& text)
{
    const zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, false);
    // A text that does not parse leaves the collections as they were.
    if (!document)
    {
        zk::logPrint(zk::ERROR, "%s: Cannot read shortcuts, the document does not parse.", getManagerName(type).c_str());
        return false;
    }
    Lock hold(lock);
    // The elements stand at the top or inside one root element.
    const zk::XmlNode* top = document.get();
    const zk::XmlNode* inner = document->first_node();
    // Each collection is looked for at the top and, if it is not found there, inside the first
    // element. The result is true even for a collection found in neither place, as it reports the
    // parsing alone.
    for (ShortcutCollection* collection : { &shortcuts, &persistent, &reserved })
        if (!collection->findAndRead(top) && inner)
            collection->findAndRead(inner);
    return true;
}

void ShortcutManager::linkPaths(const std::vector<Path>& paths)
{
    // Three paths give six entries, as each is stored with the two others. Unlinking a path first
    // ends the group it was in before.
    auto& links = pathLinks();
    for (const Path& q : paths)
    {
        unlinkPath(q);
        for (const Path& r : paths)
            if (r.getPath() != q.getPath())
                links.emplace(q, r);
    }
}

void ShortcutManager::unlinkPath(const Path& path)
{
    auto& links = pathLinks();
    // A copy, because the erasing below removes the entries it was made from. Erasing what stands
    // under the other paths ends the whole group: unlinking one of three linked paths also parts
    // the other two.
    const std::vector<Path> linked = getLinkedPaths(path);
    for (const Path& other : linked)
        links.erase(other);
    links.erase(path);
}

std::vector<Path> ShortcutManager::getLinkedPaths(const Path& path)
{
    std::vector<Path> linked;
    const auto [first, last] = pathLinks().equal_range(path);
    for (auto it = first; it != last; ++it)
        linked.push_back(it->second);
    return linked;
}

} // namespace qn
