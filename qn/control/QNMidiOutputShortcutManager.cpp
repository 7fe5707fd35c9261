/*
 * Sends MIDI feedback when a parameter changes. handleParamChange() finds the shortcuts bound to
 * the changed parameter's path, notes the new position for those with relative input, and passes
 * each to sendShortcutOutput(), which builds the message and gives it to the MIDI destination.
 * Shortcuts whose output device is "No Output" are skipped in both places, as sendShortcutOutput()
 * can be called on its own.
 */
#include "qn/control/QNMidiOutput.h"
#include "qn/control/QNMidiPort.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNShortcut.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKRangedParam.h"

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

constexpr uint32_t kRelativeDirection = 0x0020;
const char* const kNoOutput = "No Output";

// A shortcut that is not a MidiShortcut has no output device to compare and never counts as
// switched off.
bool noOutput(const Shortcut& s)
{
    const auto* midi = dynamic_cast<const MidiShortcut*>(&s);
    return midi && midi->getOutputDeviceName() == kNoOutput;
}

} // namespace

MidiOutputShortcutManager::MidiOutputShortcutManager() : OutputShortcutManager(2) {}

MidiOutputShortcutManager::~MidiOutputShortcutManager()
{
    // Stopped here because virtual calls no longer reach this class once a base destructor runs.
    shutdown();
}

void MidiOutputShortcutManager::updateThreadState()
{
    // Decided under the lock, done after it.
    setThreadRunning(getNumShortcuts() > 0);
}

// The parameter's place in the shortcut's range as 0..127, or -1 for a type that has none. An
// empty range gives 127.
int MidiOutputShortcutManager::relativePosition(const Shortcut& s, const zk::ParamBase& param)
{
    const auto range = s.getRange();
    const bool empty = range.min == range.max;
    const auto ratio = [&](double x) { return empty ? 1.0 : (x - range.min) / (range.max - range.min); };
    // Held to 0..127: the stored value's 0xFFFF means "none yet", and no input is outside 7 bits.
    const auto seven = [](double v) { return std::clamp(static_cast<int>(v), 0, 127); };
    if (const auto* r = dynamic_cast<const zk::ParamRange*>(&param))
    {
        const auto& ss = r->getStartStopRangeNormalized();
        const int index = s.getSubtarget().getOptionIndex();
        const double x = index == 1 ? ss.min : index == 2 ? ss.max : param.getPhaseSourcePhase();
        // Truncated here but rounded for the ranged parameters below: a ratio of 0.5 gives 63 here
        // and 64 there.
        return empty ? 127 : seven(std::trunc(127.0 * ratio(x)));
    }
    if (const auto* ranged = dynamic_cast<const zk::RangedParamInterface*>(&param))
    {
        double g = 1.0;
        if (!empty)
        {
            if (s.getSubtarget().getType() == 5)
                g = ratio(param.getPhaseSourcePhase());
            else
            {
                const auto& ss = ranged->getStartStopRangeNormalized();
                const double t =
                    ss.min == ss.max ? 1.0 : (ranged->getValueNormalized() - ss.min) / (ss.max - ss.min);
                g = ratio(std::clamp(t, 0.0, 1.0));
            }
        }
        return seven(std::floor(127.0 * std::clamp(g, 0.0, 1.0) + 0.5));
    }
    return -1;
}

void MidiOutputShortcutManager::handleParamChange(const Change& change)
{
    // Null when the parameter can no longer be found; the change is then dropped.
    const auto param = findNotedParam(change.first);
    if (!param)
        return;
    const std::string path = param->getPath();
    if (path.empty())
        return;
    for (const auto& s : copyShortcuts())
    {
        if (noOutput(*s) || !isRelevantChange(*s, change.second))
            continue;
        // A shortcut matches by its own path or its sibling's, both in canonical form, so two
        // spellings of one path compare equal.
        if (path != s->getInputPath().toCanonical().getPath() && path != s->getInputSiblingPath().toCanonical().getPath())
            continue;
        if (s->getBehaviour().hasAnyOption(kRelativeDirection))
        {
            const int position = relativePosition(*s, *param);
            if (position < 0)
                continue;
            // Stored before sending, so that the next relative step starts from the parameter's
            // present position, whatever moved it. A type without a position gets neither this nor
            // the message.
            s->lastRelativeValue = static_cast<uint16_t>(position);
        }
        sendShortcutOutput(s, param.get());
    }
}

void MidiOutputShortcutManager::sendShortcutOutput(const std::shared_ptr<Shortcut>& s, zk::ParamBase* param)
{
    auto* out = dynamic_cast<MidiOutputDestination*>(getOutputDestination());
    // With no output enabled the message is not even built.
    if (!out || !s || noOutput(*s) || MidiPortRegistry::getInstance().getNumOutputsEnabled() == 0)
        return;
    if (const auto message = createMidiOutputMessage(param, s.get()))
        out->send(*message);
}

} // namespace qn
