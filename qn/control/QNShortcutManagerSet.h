#pragma once

#include <memory>
#include <vector>

namespace qn {

class ControlSurfaceCentre;
class DMXShortcutManager;
class KeyboardShortcutManager;
class MidiController;
class MidiOutputShortcutManager;
class MidiShortcutManager;
class OSCOutputShortcutManager;
class OSCShortcutManager;
class ShortcutManager;
class ShortcutManagerBroadcaster;
class ShortcutMappingInfo;

// Everything the shortcut machinery shares. So far the broadcaster, the mapping info, the
// control-surface centre (made when the set is given a MIDI controller) and the two output
// managers; the input managers come with the MIDI and DMX controllers and stay null until then:
// input managers made elsewhere with this set as owner register with its mapping info, and
// getManager finds them there. Destroyed before the controllers.
class ShortcutManagerSet
{
public:
    ShortcutManagerSet();
    explicit ShortcutManagerSet(MidiController* midiController);
    ~ShortcutManagerSet();
    ShortcutManagerSet(const ShortcutManagerSet&) = delete;
    ShortcutManagerSet& operator=(const ShortcutManagerSet&) = delete;

    ShortcutManagerBroadcaster* getBroadcaster() const { return broadcaster.get(); }
    ShortcutMappingInfo* getMappingInfo() const { return mappingInfo.get(); }
    ControlSurfaceCentre* getControlSurfaceCentre() const { return controlSurfaceCentre.get(); }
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
    std::unique_ptr<ControlSurfaceCentre> controlSurfaceCentre;
    KeyboardShortcutManager* keyboardManager = nullptr;
    std::unique_ptr<MidiOutputShortcutManager> midiOutputManager;
    MidiShortcutManager* midiManager = nullptr;
    DMXShortcutManager* dmxManager = nullptr;
    std::unique_ptr<OSCOutputShortcutManager> oscOutputManager;
    OSCShortcutManager* oscManager = nullptr;
};

} // namespace qn
