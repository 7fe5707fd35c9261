#pragma once

#include "qn/control/QNRawInputMessage.h"
#include "qn/control/QNShortcutManager.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace qn {

class ControlSurfaceCentre;
class DmxController;

// The keyboard's manager; the last one made is the process's, until it goes.
class KeyboardShortcutManager : public ShortcutManager
{
public:
    explicit KeyboardShortcutManager(ShortcutManagerSet* set);
    ~KeyboardShortcutManager() override;

    static KeyboardShortcutManager* getProcessManager();

    std::shared_ptr<Shortcut> createShortcut(const Path& inputPath, const RawInputMessage& input,
                                             zk::Subtarget subtarget, std::string paramNodeName) override;
    std::shared_ptr<Shortcut> createShortcutFromXml(const zk::XmlNode& shortcutElement) override;
    // Feeds the mouse-relative shortcuts of the held keys; false while learning.
    bool handleHeldKeys(const std::vector<RawInputMessage>& keys);
};

// Pairs 14-bit controllers and dispatches an input from a device also without it, so a shortcut
// learned without a device answers every one. Shortcuts need an existing parameter.
class MidiShortcutManager : public ShortcutManager
{
public:
    explicit MidiShortcutManager(ShortcutManagerSet* set);

    ControlSurfaceCentre* getControlSurfaceCentre() const;
    bool handleInput(const RawInputMessage& message) override;
    std::shared_ptr<Shortcut> createShortcut(const Path& inputPath, const RawInputMessage& input,
                                             zk::Subtarget subtarget, std::string paramNodeName) override;
    std::shared_ptr<Shortcut> createShortcutFromXml(const zk::XmlNode& shortcutElement) override;

private:
    Midi14BitPairingTable pairing;
};

// One bit a channel of a universe: channel c is bit c % 64 of word c / 64.
struct DmxChannelBits
{
    std::array<uint64_t, 8> words{};
    void set(size_t c) { words[c >> 6] |= uint64_t(1) << (c & 63); }
    bool test(size_t c) const { return ((words[c >> 6] >> (c & 63)) & 1) != 0; }
};

// The channels of one Dalgrid that a DMX manager wants from an input's pass: every changed one,
// or those its shortcuts use, 8-bit at their channel and 16-bit at the pair's coarse channel.
struct DmxChannelNeeds
{
    bool every = false;
    DmxChannelBits eightBit;
    DmxChannelBits sixteenBit;
};

// While learning, a channel above the last one within 100 ms of it is dropped: a console moving
// several channels at once teaches the lowest.
class DMXShortcutManager : public ShortcutManager
{
public:
    DMXShortcutManager(ShortcutManagerSet* set, DmxController& controller);
    ~DMXShortcutManager() override;

    DmxController& getDmxController() const { return controller; }
    bool handleInput(const RawInputMessage& message) override;
    bool hasSixteenBitShortcut(const RawInputMessage& message) const;
    // Every changed channel while DMX is mapped, so that learning sees them all; else the channels
    // of the shortcuts on the Dalgrid, from a table rebuilt when their keys change.
    virtual void getChannelNeeds(uint8_t dalgrid, DmxChannelNeeds& needs) const;
    // A channel that an input's pass did not hand over, as the last input the learning rule knows.
    void noteSkippedChannel(uint16_t channel, double timestamp);
    std::shared_ptr<Shortcut> createShortcut(const Path& inputPath, const RawInputMessage& input,
                                             zk::Subtarget subtarget, std::string paramNodeName) override;
    std::shared_ptr<Shortcut> createShortcutFromXml(const zk::XmlNode& shortcutElement) override;

private:
    struct DalgridChannels
    {
        DmxChannelBits eightBit;
        DmxChannelBits sixteenBit;
    };

    DmxController& controller;
    // Inputs pass on the node's thread and, for an offset change, on the message thread.
    std::atomic<int32_t> lastChannel{ -1 };
    std::atomic<double> lastTime{ -1.0 };
    // By Dalgrid number, under the manager's lock, as of the key index's version.
    mutable std::vector<DalgridChannels> channels;
    mutable uint64_t channelsVersion = ~uint64_t(0);
};

// Follows the OSC output's send option and tells the user interface when it changes.
class OSCShortcutManager : public ShortcutManager, public zk::ParamListener
{
public:
    explicit OSCShortcutManager(ShortcutManagerSet* set);
    ~OSCShortcutManager() override;

    // Unless output follows the preset, OSC output is set for all shortcuts at once.
    bool overridesShortcutOutput() const override;
    std::shared_ptr<Shortcut> createShortcut(const Path& inputPath, const RawInputMessage& input,
                                             zk::Subtarget subtarget, std::string paramNodeName) override;
    std::shared_ptr<Shortcut> createShortcutFromXml(const zk::XmlNode& shortcutElement) override;
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    int32_t getOscSendOption() const;

private:
    std::shared_ptr<zk::ParamChoice<int>> sendOptions;
};

} // namespace qn
