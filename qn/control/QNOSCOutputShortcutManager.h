#pragma once

#include "control/QNOutputShortcutManager.h"
#include "params/parameters/ZKParamChoice.h"

#include <memory>

namespace qn {

// The OSC feedback manager. So far its send option, which the OSC input manager follows: 100005
// "OutputAccordingToPreset", 100006 "OutputAllMessages" (the default), 100007 "OutputNoMessages".
// The feedback itself comes with the output item.
class OSCOutputShortcutManager : public OutputShortcutManager
{
public:
    static constexpr int kOutputAccordingToPreset = 100005;
    static constexpr int kOutputAllMessages = 100006;
    static constexpr int kOutputNoMessages = 100007;

    OSCOutputShortcutManager();

    const std::shared_ptr<zk::ParamChoice<int>>& getSendOptions() const { return sendOptions; }

private:
    std::shared_ptr<zk::ParamChoice<int>> sendOptions;
};

// The MIDI feedback manager; its feedback comes with the output item.
class MidiOutputShortcutManager : public OutputShortcutManager
{
};

} // namespace qn
