#pragma once

#include "control/QNOutputShortcutManager.h"
#include "params/parameters/ZKParamChoice.h"

#include <memory>

namespace qn {

// The OSC feedback manager. So far its send option, which the OSC input manager follows: 100005
// "OutputAccordingToPreset", 100006 "OutputAllMessages" (the default), 100007 "OutputNoMessages".
// Its messages are still to come: its thread never runs.
class OSCOutputShortcutManager : public OutputShortcutManager
{
public:
    static constexpr int kOutputAccordingToPreset = 100005;
    static constexpr int kOutputAllMessages = 100006;
    static constexpr int kOutputNoMessages = 100007;

    OSCOutputShortcutManager();
    ~OSCOutputShortcutManager() override;

    const std::shared_ptr<zk::ParamChoice<int>>& getSendOptions() const { return sendOptions; }
    bool acceptsShortcutRequests() const override;
    void handleParamChange(const Change&) override {}
    void sendShortcutOutput(const std::shared_ptr<Shortcut>&, zk::ParamBase*) override {}
    void updateThreadState() override {}

private:
    std::shared_ptr<zk::ParamChoice<int>> sendOptions;
};

// MIDI feedback: every registered MIDI shortcut bound to a changed parameter sends the message
// that shows its state, to the MIDI controller's destination. The thread runs while there are
// shortcuts.
class MidiOutputShortcutManager : public OutputShortcutManager
{
public:
    MidiOutputShortcutManager();
    ~MidiOutputShortcutManager() override;

    void handleParamChange(const Change& change) override;
    void sendShortcutOutput(const std::shared_ptr<Shortcut>& shortcut, zk::ParamBase* param) override;
    void updateThreadState() override;
    // The 7-bit position a RelativeDirection shortcut compares the next input with; -1 when the
    // parameter has no such position.
    static int relativePosition(const Shortcut& shortcut, const zk::ParamBase& param);
};

} // namespace qn
