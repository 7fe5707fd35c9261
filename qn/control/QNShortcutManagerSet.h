#pragma once

#include <memory>
#include <vector>

namespace qn {

class ControlSurfaceCentre;
class DMXShortcutManager;
class KeyboardShortcutManager;
class MidiOutputShortcutManager;
class MidiShortcutManager;
class OSCOutputShortcutManager;
class OSCShortcutManager;
class ShortcutManager;
class ShortcutManagerBroadcaster;
class ShortcutMappingInfo;

// Everything the shortcut machinery shares. So far the broadcaster, the mapping info and the two
// output managers: the control-surface centre and the input managers come with the MIDI and DMX
// controllers and stay null until then; input managers made elsewhere with this set as owner
// register with its mapping info, and getManager finds them there.
class ShortcutManagerSet
{
public:
    ShortcutManagerSet();
    ~ShortcutManagerSet();
    ShortcutManagerSet(const ShortcutManagerSet&) = delete;
    ShortcutManagerSet& operator=(const ShortcutManagerSet&) = delete;

    ShortcutManagerBroadcaster* getBroadcaster() const { return broadcaster.get(); }
    ShortcutMappingInfo* getMappingInfo() const { return mappingInfo.get(); }
    ControlSurfaceCentre* getControlSurfaceCentre() const { return controlSurfaceCentre; }
    KeyboardShortcutManager* getKeyboardManager() const { return keyboardManager; }
    MidiOutputShortcutManager* getMidiOutputManager() const { return midiOutputManager.get(); }
    MidiShortcutManager* getMidiManager() const { return midiManager; }
    DMXShortcutManager* getDmxManager() const { return dmxManager; }
    OSCOutputShortcutManager* getOscOutputManager() const { return oscOutputManager.get(); }
    OSCShortcutManager* getOscManager() const { return oscManager; }
    bool hasDmxManager() const { return dmxManager != nullptr; }

    // 1 keyboard, 2 MIDI, 4 OSC, 8 DMX; null for another type or one not made.
    ShortcutManager* getManager(int type) const;
    std::vector<ShortcutManager*> getManagers() const;
    ShortcutManager* getActiveManager() const;
    int getActiveType() const;

private:
    std::unique_ptr<ShortcutManagerBroadcaster> broadcaster;
    std::unique_ptr<ShortcutMappingInfo> mappingInfo;
    ControlSurfaceCentre* controlSurfaceCentre = nullptr;
    KeyboardShortcutManager* keyboardManager = nullptr;
    std::unique_ptr<MidiOutputShortcutManager> midiOutputManager;
    MidiShortcutManager* midiManager = nullptr;
    DMXShortcutManager* dmxManager = nullptr;
    std::unique_ptr<OSCOutputShortcutManager> oscOutputManager;
    OSCShortcutManager* oscManager = nullptr;
};

} // namespace qn
