#pragma once

#include <memory>
#include <vector>

namespace qn {

class ControlSurfaceCentre;
class DmxController;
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

// Everything the shortcut machinery shares: the broadcaster, the mapping info, the control-surface
// centre, the keyboard, MIDI, DMX and OSC managers and the MIDI and OSC output managers. Built in
// that order (the DMX manager last, and only with a DMX controller): each manager registers with
// the mapping info as it is built, and the MIDI and OSC managers take their output managers from
// the set. Torn down in reverse, so every input manager goes before its output manager and every
// manager before the mapping info and the broadcaster; a step that throws tears down what was
// built before the exception goes on. The controllers outlive the set.
class ShortcutManagerSet
{
public:
    explicit ShortcutManagerSet(MidiController& midiController);
    ShortcutManagerSet(MidiController& midiController, DmxController& dmxController);
    ~ShortcutManagerSet();
    ShortcutManagerSet(const ShortcutManagerSet&) = delete;
    ShortcutManagerSet& operator=(const ShortcutManagerSet&) = delete;

    ShortcutManagerBroadcaster* getBroadcaster() const { return broadcaster.get(); }
    ShortcutMappingInfo* getMappingInfo() const { return mappingInfo.get(); }
    ControlSurfaceCentre* getControlSurfaceCentre() const { return controlSurfaceCentre.get(); }
    KeyboardShortcutManager* getKeyboardManager() const { return keyboardManager.get(); }
    MidiOutputShortcutManager* getMidiOutputManager() const { return midiOutputManager.get(); }
    MidiShortcutManager* getMidiManager() const { return midiManager.get(); }
    DMXShortcutManager* getDmxManager() const { return dmxManager.get(); }
    OSCOutputShortcutManager* getOscOutputManager() const { return oscOutputManager.get(); }
    OSCShortcutManager* getOscManager() const { return oscManager.get(); }
    bool hasDmxManager() const { return dmxManager != nullptr; }

    // 1 keyboard, 2 MIDI, 4 OSC, 8 DMX: the manager the mapping info holds for the type, which is
    // the set's own unless a manager made later with this set took its place; null for another
    // type or a kind not made.
    ShortcutManager* getManager(int type) const;
    // Keyboard, MIDI, DMX (when made), OSC.
    std::vector<ShortcutManager*> getManagers() const;
    ShortcutManager* getActiveManager() const;
    int getActiveType() const;

    // The parts in their building order, for the step hook: the broadcaster 1 to the OSC manager 8,
    // then the DMX manager 9.
    enum Step
    {
        BroadcasterStep = 1,
        MappingInfoStep,
        ControlSurfaceCentreStep,
        KeyboardManagerStep,
        MidiOutputManagerStep,
        MidiManagerStep,
        OscOutputManagerStep,
        OscManagerStep,
        DmxManagerStep,
    };
    // Called before each part is built (building true) and before each is torn down; may throw
    // while building. A seam for tests: null, the default, calls nothing.
    using StepHook = void (*)(const ShortcutManagerSet& set, int step, bool building);
    static void setStepHook(StepHook hook);

private:
    ShortcutManagerSet(MidiController& midiController, DmxController* dmxController);
    void tearDown();

    std::unique_ptr<ShortcutManagerBroadcaster> broadcaster;
    std::unique_ptr<ShortcutMappingInfo> mappingInfo;
    std::unique_ptr<ControlSurfaceCentre> controlSurfaceCentre;
    std::unique_ptr<KeyboardShortcutManager> keyboardManager;
    std::unique_ptr<MidiOutputShortcutManager> midiOutputManager;
    std::unique_ptr<MidiShortcutManager> midiManager;
    std::unique_ptr<DMXShortcutManager> dmxManager;
    std::unique_ptr<OSCOutputShortcutManager> oscOutputManager;
    std::unique_ptr<OSCShortcutManager> oscManager;
};

} // namespace qn
