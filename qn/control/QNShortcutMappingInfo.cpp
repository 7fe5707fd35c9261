/*
 * Keeps which manager serves each input type, which type is being mapped and which shortcuts are
 * selected, and reports changes through the broadcaster. Switching the mapping mode carries the
 * selection over to the new type by looking up, or making, shortcuts for the same targets. The
 * selection is guarded by a lock that is released before the broadcaster is called. Separate from
 * that, process-wide tables hold the translation type of each named context and the name of the
 * current one.
 */
#include "qn/control/QNShortcutMappingInfo.h"

#include "qn/control/QNRawInputMessage.h"
#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutCollection.h"
#include "qn/control/QNShortcutManager.h"
#include "core/threads/ZKScopedLock.h"

#include <algorithm>

namespace qn {

namespace {

using Lock = zk::ScopedLockT<zk::CriticalSection>;

// Shared by all definers and the free functions below. Entries are keyed by context name, so
// definers of the same name share one translation type.
struct ContextTables
{
    std::map<std::string, int32_t> translationTypes;
    std::string current;
    std::map<int32_t, std::string> names;
    bool definerMade = false;
};

ContextTables& contexts()
{
    // Made on first use, so a definer constructed during static initialisation finds the tables
    // ready.
    static ContextTables tables;
    return tables;
}

} // namespace

ShortcutMappingInfo::ShortcutMappingInfo(ShortcutManagerBroadcaster* b) : broadcaster(b) {}

void ShortcutMappingInfo::registerManager(ShortcutManager* manager)
{
    if (manager)
        managers[manager->getType()] = manager;
}

void ShortcutMappingInfo::unregisterManager(ShortcutManager* manager)
{
    if (!manager)
        return;
    const auto it = managers.find(manager->getType());
    // Comparing the pointer keeps a replaced manager from removing its successor when it goes.
    if (it != managers.end() && it->second == manager)
        managers.erase(it);
}

ShortcutManager* ShortcutMappingInfo::getManager(int type) const
{
    const auto it = managers.find(type);
    return it != managers.end() ? it->second : nullptr;
}

RawInputMessage ShortcutMappingInfo::blankInput(int type)
{
    switch (type)
    {
    case 1: return RawInputMessage(zk::ChangeSource::Keyboard);
    case 2: return RawInputMessage(zk::ChangeSource::MIDINote);
    case 4: return RawInputMessage(zk::ChangeSource::OSC);
    case 8: return RawInputMessage(zk::ChangeSource::DMX);
    default: return RawInputMessage();
    }
}

void ShortcutMappingInfo::requestMappingMode(int type)
{
    // Asking for the mode already on turns mapping off: 2 while in mode 2 gives 0, while 4 in mode
    // 2 switches to 4.
    setMappingMode(type == 0 || type == getMappingMode() ? 0 : type);
}

void ShortcutMappingInfo::setMappingMode(int type)
{
    if (type == getMappingMode())
        return;
    // Copied before the clearing below, because the old shortcuts are what the counterparts are
    // searched from.
    const ShortcutSet old = getSelection();
    {
        Lock hold(lock);
        selection.clear();
    }
    previousMappingMode.store(mappingMode.load());
    mappingMode.store(type);
    if (!old.empty())
    {
        if (ShortcutManager* manager = getManager(type))
        {
            // One per path: the first found.
            std::map<std::string, std::shared_ptr<Shortcut>> recorded;
            for (const auto& s : old)
            {
                const Path path = s->getInputPath();
                if (recorded.count(path.getPath()) != 0)
                    continue;
                // Looks for shortcuts of the new type on the same path and subtarget. If at least
                // one old shortcut has a counterpart, those without one simply drop out of the
                // selection.
                const auto found = manager->findShortcuts(path, s->getSubtarget());
                if (!found.empty())
                    recorded.emplace(path.getPath(), found.front());
            }
            if (!recorded.empty())
            {
                ShortcutSet counterparts;
                for (const auto& [path, counterpart] : recorded)
                    counterparts.insert(counterpart);
                // Selected without a notice of its own, as the mode change is announced at the
                // end.
                select(counterparts, false);
            }
            else if (old.size() == 1)
            {
                const auto& s = *old.begin();
                // A single target without a counterpart gets a blank shortcut to learn into. The
                // manager may return null, as the MIDI one does without a parameter, and then the
                // selection stays empty.
                if (auto blank = manager->createShortcut(s->getInputPath(), blankInput(type), s->getSubtarget(), ""))
                    setSelection({ blank }, false);
            }
            else
            {
                // The selection is already empty here; the call is made for its notice. Blank
                // shortcuts are not made for several targets at once.
                clearSelection(true);
            }
        }
        else
        {
            // Leaving mapping keeps what was selected.
            select(old, false);
        }
    }
    if (broadcaster)
        broadcaster->notifyMappingModeChanged(type);
}

// Switches without calling the broadcaster or seeking counterparts, and drops the selection if the
// type differs. Returns the mode that was on before the call: from 2 to 8 gives 2, and 8 again
// gives 8.
int ShortcutMappingInfo::setMappingModeQuietly(int type)
{
    const int current = getMappingMode();
    if (type != current)
    {
        clearSelection(false);
        previousMappingMode.store(current);
    }
    else
    {
        previousMappingMode.store(type);
    }
    mappingMode.store(type);
    return previousMappingMode.load();
}

ShortcutSet ShortcutMappingInfo::getSelection() const
{
    Lock hold(lock);
    return selection;
}

std::shared_ptr<Shortcut> ShortcutMappingInfo::getFirstSelected() const
{
    Lock hold(lock);
    return selection.empty() ? nullptr : *selection.begin();
}

void ShortcutMappingInfo::notifySelection(bool notify)
{
    if (notify && broadcaster)
        broadcaster->notifySelectionChanged();
}

bool ShortcutMappingInfo::select(const ShortcutSet& set, bool notify)
{
    size_t added = 0;
    {
        Lock hold(lock);
        // Counts what was really new. With three shortcuts of which one is already selected, two
        // are added, the notice goes out and the result is false. An empty set gives true and no
        // notice.
        for (const auto& s : set)
            added += selection.insert(s).second ? 1 : 0;
    }
    // The lock is released by now, so a listener can call back for the selection without holding
    // up other threads.
    if (added > 0)
        notifySelection(notify);
    return added == set.size();
}

bool ShortcutMappingInfo::setSelection(const ShortcutSet& set, bool notify)
{
    {
        Lock hold(lock);
        // An equal selection gives false and no notice, so setting the same one repeatedly does
        // not stir listeners.
        if (selection == set)
            return false;
        selection = set;
    }
    notifySelection(notify);
    return true;
}

bool ShortcutMappingInfo::deselect(const ShortcutSet& set, bool notify)
{
    size_t erased = 0;
    {
        Lock hold(lock);
        for (const auto& s : set)
            erased += selection.erase(s);
    }
    if (erased > 0)
        notifySelection(notify);
    // True only if each one given was selected; a partial removal still notifies but gives false.
    return erased == set.size();
}

void ShortcutMappingInfo::clearSelection(bool notify)
{
    {
        Lock hold(lock);
        selection.clear();
    }
    // Notifies even if nothing was selected, unlike deselect.
    notifySelection(notify);
}

ShortcutSet ShortcutMappingInfo::getSelectedMatching(const Path& path, const zk::ComponentSubtarget& widget) const
{
    const ShortcutTarget target(path, widget, true);
    ShortcutSet matching;
    Lock hold(lock);
    for (const auto& s : selection)
        if (target.matches(ShortcutTarget(*s, true)))
            matching.insert(s);
    return matching;
}

bool ShortcutMappingInfo::createShortcutForActiveMode(const Path& path, const zk::Subtarget& subtarget, bool notify)
{
    ShortcutManager* manager = getActiveManager();
    if (!manager)
        return false;
    auto shortcut = manager->createShortcut(path, blankInput(manager->getType()), subtarget, "");
    if (!shortcut)
        return false;
    // The new shortcut is only selected here, not added to the manager. False can mean no active
    // manager, no shortcut made, or a selection that was already the same.
    return setSelection({ shortcut }, notify);
}

ShortcutContextDefiner::ShortcutContextDefiner(std::string n, int32_t type, int32_t allowed)
    : name(std::move(n)), translationType(type), allowedTranslationTypes(allowed)
{
    ContextTables& tables = contexts();
    if (!tables.definerMade)
    {
        // Done once by the first definer, so a name set later for -1 is not overwritten by the
        // next one.
        tables.definerMade = true;
        tables.names[-1] = "Parent Determined";
    }
    // Uses the member, since the parameter n has been moved from. A further definer of the same
    // name resets the type to its own default.
    tables.translationTypes[name] = translationType;
}

ShortcutContextDefiner::~ShortcutContextDefiner()
{
    ContextTables& tables = contexts();
    // Only the current context is let go; the translation type stays in the table under its name.
    if (tables.current == name)
        tables.current.clear();
}

int ShortcutContextDefiner::getTranslationType(int requested) const
{
    // -1 means the caller asks for nothing special, so the definer's default applies; other values
    // pass through unchecked.
    return requested != -1 ? requested : translationType;
}

int ShortcutContextDefiner::getAllowedTranslationTypes(int requested) const
{
    return requested != -1 ? requested : allowedTranslationTypes;
}

int getContextTranslationType(const std::string& contextName)
{
    const auto& types = contexts().translationTypes;
    const auto it = types.find(contextName);
    // -1 marks an unknown context, the same value that is named as determined by the parent.
    return it != types.end() ? it->second : -1;
}

int getContextTranslationType(const ShortcutContextDefiner& definer)
{
    return getContextTranslationType(definer.getContextName());
}

void setContextTranslationType(const std::string& contextName, int translationType)
{
    contexts().translationTypes[contextName] = translationType;
}

void setContextTranslationType(const ShortcutContextDefiner& definer, int translationType)
{
    setContextTranslationType(definer.getContextName(), translationType);
}

void setCurrentContext(const ShortcutContextDefiner& definer)
{
    contexts().current = definer.getContextName();
}

int getCurrentContextTranslationType()
{
    const std::string& current = contexts().current;
    return current.empty() ? -1 : getContextTranslationType(current);
}

void setCurrentContextTranslationType(int translationType)
{
    const std::string current = contexts().current;
    // Without a current context there is no name to store under, so the call does nothing.
    if (!current.empty())
        setContextTranslationType(current, translationType);
}

std::string getTranslationTypeName(int translationType)
{
    const auto& names = contexts().names;
    const auto it = names.find(translationType);
    // Looked up with find, so asking for an unnamed type does not add an empty entry.
    return it != names.end() ? it->second : "Unkown context!";
}

void setTranslationTypeName(int translationType, const std::string& name)
{
    contexts().names[translationType] = name;
}

} // namespace qn
