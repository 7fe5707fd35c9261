#pragma once

#include "qn/control/QNPath.h"
#include "qn/control/QNShortcutManagerBroadcaster.h"
#include "qn/control/ZKSubtarget.h"
#include "core/threads/ZKCriticalSection.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qn {

class RawInputMessage;
class Shortcut;
class ShortcutManager;

// Which kind the user maps (1 keyboard, 2 MIDI, 4 OSC, 8 DMX, 0 none), the manager of every kind
// and the shortcuts being edited. The selection has its own lock, taken inside a manager's; the
// modes are single words that input threads read as the message thread changes them.
class ShortcutMappingInfo
{
public:
    explicit ShortcutMappingInfo(ShortcutManagerBroadcaster* broadcaster);
    ShortcutMappingInfo(const ShortcutMappingInfo&) = delete;
    ShortcutMappingInfo& operator=(const ShortcutMappingInfo&) = delete;

    // An entry already there for the type is replaced.
    void registerManager(ShortcutManager* manager);
    void unregisterManager(ShortcutManager* manager);
    ShortcutManager* getManager(int type) const;
    ShortcutManager* getActiveManager() const { return getManager(getMappingMode()); }
    size_t getNumManagers() const { return managers.size(); }

    int getMappingMode() const { return mappingMode.load(); }
    int getPreviousMappingMode() const { return previousMappingMode.load(); }
    ShortcutManagerBroadcaster* getBroadcaster() const { return broadcaster; }

    // The current type again, or 0, turns mapping off.
    void requestMappingMode(int type);
    // Carries the selection over to the new kind: the same target's shortcuts of that kind, or a
    // blank one for a single selected shortcut.
    void setMappingMode(int type);
    // Returns the previous mode; notifies nobody.
    int setMappingModeQuietly(int type);

    ShortcutSet getSelection() const;
    std::shared_ptr<Shortcut> getFirstSelected() const;
    // True when every shortcut was new.
    bool select(const ShortcutSet& set, bool notify);
    // False, and nothing sent, when the set is the selection already.
    bool setSelection(const ShortcutSet& set, bool notify);
    bool deselect(const ShortcutSet& set, bool notify);
    // Notifies even when it was empty.
    void clearSelection(bool notify);
    ShortcutSet getSelectedMatching(const Path& path, const zk::ComponentSubtarget& widget) const;
    bool createShortcutForActiveMode(const Path& path, const zk::Subtarget& subtarget, bool notify);

    // The input a shortcut made for the user to teach starts with.
    static RawInputMessage blankInput(int type);

private:
    void notifySelection(bool notify);

    std::map<int32_t, ShortcutManager*> managers;
    ShortcutManagerBroadcaster* broadcaster;
    std::atomic<int32_t> mappingMode{ 0 };
    std::atomic<int32_t> previousMappingMode{ 0 };
    ShortcutSet selection;
    mutable zk::CriticalSection lock{ false, "Shortcut Manager mapping info" };
};

// A part of the user interface whose parameter paths are spelled in one translation type; the
// widgets below it take it unless they set their own.
class ShortcutContextDefiner
{
public:
    ShortcutContextDefiner(std::string name, int32_t translationType, int32_t allowedTranslationTypes);
    // A definer that goes while it is the current context leaves no context current: the part
    // of the interface it named is gone.
    virtual ~ShortcutContextDefiner();
    // The requested type unless it is -1.
    virtual int getTranslationType(int requested) const;
    virtual int getAllowedTranslationTypes(int requested) const;

    const std::string& getContextName() const { return name; }

private:
    std::string name;
    int32_t translationType;
    int32_t allowedTranslationTypes;
};

// The process-wide context tables, for the message thread. -1 where a context has no entry.
int getContextTranslationType(const ShortcutContextDefiner& definer);
int getContextTranslationType(const std::string& contextName);
void setContextTranslationType(const std::string& contextName, int translationType);
void setContextTranslationType(const ShortcutContextDefiner& definer, int translationType);
void setCurrentContext(const ShortcutContextDefiner& definer);
int getCurrentContextTranslationType();
// Nothing while no context is current.
void setCurrentContextTranslationType(int translationType);
std::string getTranslationTypeName(int translationType);
void setTranslationTypeName(int translationType, const std::string& name);

} // namespace qn
