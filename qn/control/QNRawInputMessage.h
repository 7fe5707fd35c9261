#pragma once

#include "qn/control/QNDmxInputMessage.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKChangeInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qn {

// The kind of a raw input, the top byte of its key.
enum RawInputKind : uint8_t
{
    Keyboard = 0,
    MIDINote = 1,
    MIDIController = 2,
    MIDIController14Bit = 3,
    MIDIPitchWheel = 4,
    DMX = 5,
    OSC = 6,
};

// What a MIDI monitor shows of one message.
struct MidiMessageDescription
{
    std::string type;
    std::string channel;
    std::string data;
};

class MidiInputMessage;

// The last controller 0-63 of each channel, as far as a 14-bit pairing reads it: an array by
// channel, as every controller looks its channel up.
struct Midi14BitPairingTable
{
    struct Entry
    {
        bool held = false;
        uint64_t key = 0;
        double value = 0.0;
        double timestamp = 0.0;
    };
    std::array<Entry, 16> channels;
};

// One event that can drive a shortcut, reduced to a 64-bit key naming the control it came from,
// a value in 0..1, the number of steps its source resolves and a time stamp in milliseconds.
// Keys are saved inside shortcuts, so their layout is fixed (bits 56-63 the kind):
//   keyboard: bits 0-31 JUCE's modifier flags, 32-55 the key code folded into 24 bits;
//   MIDI: bits 0-7 the channel-voice status byte (notes always 0x9n), 8-15 the note or
//         controller, 16-23 a 14-bit pair's LSB controller, 24-55 the device id (0 any);
//   DMX: bits 0-8 the channel, 9-16 the universe, 17 a coarse-and-fine pair;
//   OSC: bits 0-55 the low 56 bits of the address's CityHash64.
class RawInputMessage : public zk::XmlCapable
{
public:
    RawInputMessage();
    explicit RawInputMessage(zk::ChangeSource source);
    RawInputMessage(const RawInputMessage& other);
    RawInputMessage& operator=(const RawInputMessage& other);
    explicit RawInputMessage(const juce::MidiMessage& message);
    RawInputMessage(const juce::MidiMessage& message, const std::string& deviceName);
    // As a message made from it, keeping the names: one object refilled for every message costs
    // less than building a named one each time.
    void setMidiMessage(const juce::MidiMessage& message);
    // A 14-bit controller from its MSB and LSB controller messages.
    RawInputMessage(const RawInputMessage& msb, const RawInputMessage& lsb);
    RawInputMessage(const RawInputMessage& msb, const RawInputMessage& lsb, const std::string& deviceName);
    RawInputMessage(const juce::KeyPress& key, double value, double timestamp);
    RawInputMessage(const DmxInputMessage& dmx, double timestamp);
    // A 16-bit channel pair: the coarse message names the channel.
    RawInputMessage(const DmxInputMessage& coarse, const DmxInputMessage& fine, double timestamp);
    // An OSC message without an address yet.
    explicit RawInputMessage(double timestamp);
    RawInputMessage(const std::string& oscAddress, double value, double timestamp);

    uint64_t getKey() const { return key; }
    void setKey(uint64_t k) { key = k; }
    double getValue() const { return value; }
    void setValue(double v) { value = v; }
    // For a value that other threads read or write meanwhile, as they do a shortcut's stored input.
    double loadValue() const { return std::atomic_ref<double>(const_cast<double&>(value)).load(std::memory_order_relaxed); }
    void storeValue(double v) { std::atomic_ref<double>(value).store(v, std::memory_order_relaxed); }
    int32_t getNumSteps() const { return numSteps; }
    void setNumSteps(int32_t n) { numSteps = n; }
    double getTimestamp() const { return timestamp; }
    void setTimestamp(double t) { timestamp = t; }
    uint32_t getSequencePosition() const { return sequencePosition; }
    void setSequencePosition(uint32_t p) { sequencePosition = p; }

    uint8_t getKind() const { return static_cast<uint8_t>(key >> 56); }
    zk::ChangeSource getChangeSource() const;
    // The bit of the parameters' shortcut type masks: keyboard 1, MIDI 2, OSC 4, DMX 8.
    uint32_t getInputTypeMask() const;
    bool isMidi() const { return getKind() >= MIDINote && getKind() <= MIDIPitchWheel; }

    uint32_t getDeviceId() const { return static_cast<uint32_t>(key >> 24); }
    bool setDeviceId(uint32_t id);
    RawInputMessage withoutDevice() const;
    uint64_t getKeyWithoutDevice() const { return key & ~(uint64_t(0xFFFFFFFF) << 24); }

    int getMidiChannel() const { return static_cast<int>(key & 0xF); }
    bool setMidiChannel(int channel);
    int getMidiNumber() const { return static_cast<int>((key >> 8) & 0xFF); }
    bool setMidiNumber(int number);
    // Only controllers 0-31 have an LSB partner: from 32 up the partner goes and a 14-bit key
    // becomes a plain controller again.
    bool setControllerNumber(int number);
    bool has14BitPartner() const { return ((key >> 16) & 0xFF) != 0; }
    // The partner is the number + 32; refused (false, key unchanged) from controller 32 up.
    bool set14Bit(bool on);

    // Back in JUCE's form: bit 23 stands for JUCE's extended-key bit.
    int getKeyCode() const;
    juce::KeyPress getKeyPress() const;

    int getDmxUniverse() const { return static_cast<int>((key >> 9) & 0xFF); }
    bool setDmxUniverse(int universe);
    int getDmxChannel() const { return static_cast<int>(key & 0x1FF); }
    bool setDmxChannel(int channel);
    bool isDmx16Bit() const { return (key >> 17) & 1; }
    bool setDmx16Bit(bool on);
    static uint64_t makeDmxKey(int universe, int channel, bool is16Bit);

    static uint64_t hashOscAddress(const std::string& address);
    // The low 32 bits of the name's CityHash64.
    static uint32_t deviceIdOf(const std::string& name);

    std::string getDescription() const;

    // The process-wide table from device id to name, never pruned.
    static void registerDeviceName(const std::string& name, uint32_t id);
    // Empty for id 0 and for ids never registered.
    static std::string getDeviceName(uint32_t id);
    std::string getDeviceName() const { return getDeviceName(getDeviceId()); }

    // Reads only the bytes the message has; a missing one shows as "-".
    static MidiMessageDescription describeMidiMessage(const juce::MidiMessage& message);

    // A controller 0-31 followed on its channel within 5 ms (by the messages' own time stamps) by
    // its partner 32 above gives the combined 14-bit message. The table holds the last
    // controller 0-63 of each channel.
    static std::shared_ptr<MidiInputMessage> pairController14Bit(Midi14BitPairingTable& table,
                                                                 const RawInputMessage& message);

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

private:
    void setMidiFields(const juce::MidiMessage& message);
    // The MSB is given by its key, value and time: the pairing table keeps only those.
    void setCombined(uint64_t msbKey, double msbValue, double msbTimestamp, const RawInputMessage& lsb);
    bool setBits(int shift, uint64_t mask, uint64_t bits);

    uint64_t key = 0;
    double value = 0.0;
    int32_t numSteps = 0;
    double timestamp = 0.0;
    uint32_t sequencePosition = 1;
};

class MidiInputMessage : public RawInputMessage
{
public:
    using RawInputMessage::RawInputMessage;
    MidiInputMessage() = default;
    MidiInputMessage(const RawInputMessage& other) : RawInputMessage(other) {}
};

} // namespace qn
