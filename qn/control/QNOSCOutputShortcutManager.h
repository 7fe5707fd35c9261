#pragma once

#include "qn/control/QNOutputShortcutManager.h"
#include "qn/control/ZKSubtarget.h"
#include "params/parameters/ZKParamChoice.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace qn {

// OSC feedback, by its send option, which the OSC input manager follows too: 100005
// "OutputAccordingToPreset" sends through the registered OSC shortcuts, 100006
// "OutputAllMessages" (the default) sends every OSC-enabled parameter's changes to its own
// addresses, 100007 "OutputNoMessages" stops the thread. The messages go to a destination a host
// attaches; the system itself has no OSC transport.
class OSCOutputShortcutManager : public OutputShortcutManager
{
public:
    static constexpr int kOutputAccordingToPreset = 100005;
    static constexpr int kOutputAllMessages = 100006;
    static constexpr int kOutputNoMessages = 100007;

    OSCOutputShortcutManager();
    ~OSCOutputShortcutManager() override;

    const std::shared_ptr<zk::ParamChoice<int>>& getSendOptions() const { return sendOptions; }
    // Translated addresses "OutputAllMessages" does not send to.
    void setExcludedAddresses(std::set<std::string> addresses);
    // The parameter's messages for the subtarget at the address, handed to the destination.
    void sendOscMessages(const zk::ParamBase* param, const zk::Subtarget& subtarget, const std::string& address);

    bool acceptsShortcutRequests() const override;
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    void handleParamChange(const Change& change) override;
    void sendShortcutOutput(const std::shared_ptr<Shortcut>& shortcut, zk::ParamBase* param) override;
    void updateThreadState() override;
    // Outside "OutputAccordingToPreset" no shortcut plays a part: in "OutputAllMessages" every
    // OSC parameter the collection finds below the path, none of its nodes after it one to skip,
    // is noted as a value change.
    void pathsChanged(const std::string& path, const std::set<std::string>& skip,
                      const std::set<std::string>& force) override;

private:
    // No option parameter counts as following the preset.
    int sendOption() const;
    bool isExcluded(const std::string& address) const;

    std::shared_ptr<zk::ParamChoice<int>> sendOptions;
    mutable std::mutex excludedLock;
    std::set<std::string> excludedAddresses;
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
