#include "qn/control/QNRawInputMessage.h"

#include "qn/control/QNCityHash.h"
#include "qn/control/QNControlXml.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKScopedLock.h"
#include "params/parameters/ZKDefaults.h"
#include "params/xml/ZKXmlTools.h"

namespace qn {

namespace {

constexpr uint64_t kindShift = 56;
constexpr uint64_t lowBits56 = (uint64_t(1) << 56) - 1;
// JUCE marks keys without a character (arrows, function keys) with this bit, outside the 24 bits
// a key code has in the key; bit 23 stands for it there.
constexpr int juceExtendedKey = 0x10000000;
constexpr uint64_t foldedExtendedKey = 0x800000;

uint64_t withKind(uint64_t key, uint8_t kind)
{
    return (key & lowBits56) | (uint64_t(kind) << kindShift);
}

uint64_t foldKeyCode(int code)
{
    if (code >= 'A' && code <= 'Z')
        code += 'a' - 'A';
    uint64_t folded = static_cast<uint64_t>(code) & 0x7FFFFF;
    if (code & juceExtendedKey)
        folded |= foldedExtendedKey;
    return folded;
}

// A plain controller has no partner; a 14-bit one is a controller 0-31 with its partner 32 above.
bool isControllerKeyConsistent(uint64_t key)
{
    const uint64_t kind = key >> 56;
    const uint64_t number = (key >> 8) & 0xFF;
    const uint64_t partner = (key >> 16) & 0xFF;
    if (kind == MIDIController)
        return partner == 0;
    if (kind == MIDIController14Bit)
        return number < 32 && partner == number + 32;
    return true;
}

int middleCOctave()
{
    const auto octave = zk::Defaults<int>::find("MidiMiddleC");
    return octave ? *octave : 4;
}

std::string noteName(int note)
{
    return juce::MidiMessage::getMidiNoteName(note, true, true, middleCOctave()).toStdString();
}

zk::CriticalSection& deviceTableLock()
{
    static zk::CriticalSection* lock = new zk::CriticalSection(false, "midiDeviceHasMapLock");
    return *lock;
}

std::map<uint32_t, std::string>& deviceTable()
{
    static auto* table = new std::map<uint32_t, std::string>();
    return *table;
}

} // namespace

// Named for its element and given no path: one is built per received event, and none is ever
// looked up, so the lower-cased path and its lock would be work for no one.
RawInputMessage::RawInputMessage() : zk::XmlCapable("RawInputMessage", "RawInputMessage") {}

RawInputMessage::RawInputMessage(zk::ChangeSource source) : RawInputMessage()
{
    uint8_t kind = 0;
    switch (source)
    {
    case zk::ChangeSource::Keyboard: kind = Keyboard; break;
    case zk::ChangeSource::DMX: kind = DMX; break;
    case zk::ChangeSource::OSC: kind = OSC; break;
    case zk::ChangeSource::MIDI:
    case zk::ChangeSource::MIDINote: kind = MIDINote; break;
    case zk::ChangeSource::MIDIController: kind = MIDIController; break;
    case zk::ChangeSource::MIDIController14Bit: kind = MIDIController14Bit; break;
    case zk::ChangeSource::MIDIPitchWheel: kind = MIDIPitchWheel; break;
    default: kind = static_cast<uint8_t>(static_cast<int32_t>(source)); break;
    }
    key = uint64_t(kind) << kindShift;
}

RawInputMessage::RawInputMessage(const RawInputMessage& other)
    : zk::XmlCapable(other), key(other.key), value(other.value), numSteps(other.numSteps),
      timestamp(other.timestamp), sequencePosition(other.sequencePosition)
{
}

RawInputMessage& RawInputMessage::operator=(const RawInputMessage& other)
{
    zk::XmlCapable::operator=(other);
    key = other.key;
    value = other.value;
    numSteps = other.numSteps;
    timestamp = other.timestamp;
    sequencePosition = other.sequencePosition;
    return *this;
}

RawInputMessage::RawInputMessage(const juce::MidiMessage& message) : RawInputMessage()
{
    setMidiFields(message);
}

RawInputMessage::RawInputMessage(const juce::MidiMessage& message, const std::string& deviceName) : RawInputMessage()
{
    setMidiFields(message);
    const uint32_t id = deviceIdOf(deviceName);
    setDeviceId(id);
    registerDeviceName(deviceName, id);
}

void RawInputMessage::setMidiMessage(const juce::MidiMessage& message)
{
    key = 0;
    value = 0.0;
    numSteps = 0;
    timestamp = 0.0;
    sequencePosition = 1;
    setMidiFields(message);
}

void RawInputMessage::setMidiFields(const juce::MidiMessage& message)
{
    numSteps = 128;
    timestamp = message.getTimeStamp() * 1000.0;
    const uint8_t* bytes = message.getRawData();
    const int size = message.getRawDataSize();
    if (!bytes || size < 1)
        return;
    const int status = bytes[0];
    // Only the bytes the message has: a short one reads its missing data as 0.
    const int d1 = size > 1 ? bytes[1] & 0x7F : 0;
    const int d2 = size > 2 ? bytes[2] & 0x7F : 0;
    const int channel = status & 0x0F;
    uint8_t kind = 0;
    int nibble = status >> 4;
    int number = d1;
    switch (nibble)
    {
    case 0x8:
        kind = MIDINote;
        nibble = 0x9;
        break;
    case 0x9:
        kind = MIDINote;
        value = d2 / 127.0;
        break;
    case 0xB:
        kind = MIDIController;
        value = d2 / 127.0;
        break;
    case 0xE:
        kind = MIDIPitchWheel;
        value = (d1 + 128 * d2) / 16383.0;
        numSteps = 16383;
        number = 0;
        break;
    default: return;
    }
    key = (uint64_t(kind) << kindShift) | (uint64_t(number) << 8) | (uint64_t(nibble) << 4) | uint64_t(channel);
}

RawInputMessage::RawInputMessage(const RawInputMessage& msb, const RawInputMessage& lsb) : RawInputMessage()
{
    setCombined(msb.key, msb.value, msb.timestamp, lsb);
}

RawInputMessage::RawInputMessage(const RawInputMessage& msb, const RawInputMessage& lsb, const std::string& deviceName)
    : RawInputMessage()
{
    setCombined(msb.key, msb.value, msb.timestamp, lsb);
    const uint32_t id = deviceIdOf(deviceName);
    setDeviceId(id);
    registerDeviceName(deviceName, id);
}

void RawInputMessage::setCombined(uint64_t msbKey, double msbValue, double msbTimestamp, const RawInputMessage& lsb)
{
    key = withKind((msbKey & ~(uint64_t(0xFF) << 16)) | (uint64_t(lsb.getMidiNumber()) << 16), MIDIController14Bit);
    value = (lsb.value * 127.0 + msbValue * 16256.0) / 16383.0;
    numSteps = 16384;
    timestamp = msbTimestamp;
}

RawInputMessage::RawInputMessage(const juce::KeyPress& press, double v, double t) : RawInputMessage()
{
    key = (uint64_t(uint32_t(press.getModifiers().getRawFlags())) | (foldKeyCode(press.getKeyCode()) << 32)) &
          lowBits56;
    value = v;
    timestamp = t;
}

RawInputMessage::RawInputMessage(const DmxInputMessage& dmx, double t) : RawInputMessage()
{
    key = makeDmxKey(dmx.getUniverse(), dmx.getChannel(), false);
    value = dmx.getValue() / 255.0;
    numSteps = 256;
    timestamp = t;
}

RawInputMessage::RawInputMessage(const DmxInputMessage& coarse, const DmxInputMessage& fine, double t)
    : RawInputMessage()
{
    key = makeDmxKey(coarse.getUniverse(), coarse.getChannel(), true);
    value = ((coarse.getValue() << 8) | fine.getValue()) / 65535.0;
    numSteps = 65536;
    timestamp = t;
}

RawInputMessage::RawInputMessage(double t) : RawInputMessage()
{
    key = uint64_t(OSC) << kindShift;
    timestamp = t;
}

RawInputMessage::RawInputMessage(const std::string& address, double v, double t) : RawInputMessage()
{
    key = withKind(hashOscAddress(address), OSC);
    value = v;
    timestamp = t;
}

zk::ChangeSource RawInputMessage::getChangeSource() const
{
    switch (getKind())
    {
    case Keyboard: return zk::ChangeSource::Keyboard;
    case MIDINote: return zk::ChangeSource::MIDINote;
    case MIDIController: return zk::ChangeSource::MIDIController;
    case MIDIController14Bit: return zk::ChangeSource::MIDIController14Bit;
    case MIDIPitchWheel: return zk::ChangeSource::MIDIPitchWheel;
    case DMX: return zk::ChangeSource::DMX;
    case OSC: return zk::ChangeSource::OSC;
    default: return zk::ChangeSource::Unknown;
    }
}

uint32_t RawInputMessage::getInputTypeMask() const
{
    switch (getKind())
    {
    case Keyboard: return 1;
    case MIDINote:
    case MIDIController:
    case MIDIController14Bit:
    case MIDIPitchWheel: return 2;
    case DMX: return 8;
    case OSC: return 4;
    default: return 0;
    }
}

bool RawInputMessage::setBits(int shift, uint64_t mask, uint64_t bits)
{
    const uint64_t before = key;
    key = (key & ~(mask << shift)) | ((bits & mask) << shift);
    return key != before;
}

bool RawInputMessage::setDeviceId(uint32_t id)
{
    return setBits(24, 0xFFFFFFFFull, id);
}

RawInputMessage RawInputMessage::withoutDevice() const
{
    RawInputMessage copy(*this);
    copy.setDeviceId(0);
    return copy;
}

bool RawInputMessage::setMidiChannel(int channel)
{
    return setBits(0, 0xF, static_cast<uint64_t>(channel));
}

bool RawInputMessage::setMidiNumber(int number)
{
    return setBits(8, 0xFF, static_cast<uint64_t>(number));
}

bool RawInputMessage::setControllerNumber(int number)
{
    const uint64_t before = key;
    setBits(8, 0xFF, static_cast<uint64_t>(number));
    if (number >= 32)
    {
        setBits(16, 0xFF, 0);
        if (getKind() == MIDIController14Bit)
            key = withKind(key, MIDIController);
    }
    return key != before;
}

bool RawInputMessage::set14Bit(bool on)
{
    const uint64_t before = key;
    if (on)
    {
        // Controllers from 32 up are themselves the LSB halves; 96 + 32 is no controller at all.
        if (getMidiNumber() >= 32)
            return false;
        setBits(16, 0xFF, static_cast<uint64_t>(getMidiNumber() + 32));
        key = withKind(key, MIDIController14Bit);
    }
    else
    {
        setBits(16, 0xFF, 0);
        key = withKind(key, MIDIController);
    }
    return key != before;
}

int RawInputMessage::getKeyCode() const
{
    const uint64_t folded = (key >> 32) & 0xFFFFFF;
    int code = static_cast<int>(folded & 0x7FFFFF);
    if (folded & foldedExtendedKey)
        code |= juceExtendedKey;
    return code;
}

juce::KeyPress RawInputMessage::getKeyPress() const
{
    const int code = getKeyCode();
    const int flags = static_cast<int>(key & 0x0FFFFFFF);
    return juce::KeyPress(code, juce::ModifierKeys(flags), static_cast<juce::juce_wchar>(code));
}

bool RawInputMessage::setDmxUniverse(int universe)
{
    return setBits(9, 0xFF, static_cast<uint64_t>(universe));
}

bool RawInputMessage::setDmxChannel(int channel)
{
    return setBits(0, 0x1FF, static_cast<uint64_t>(channel));
}

bool RawInputMessage::setDmx16Bit(bool on)
{
    if (isDmx16Bit() == on)
        return false;
    setBits(17, 1, on ? 1 : 0);
    numSteps = on ? 65536 : 256;
    return true;
}

uint64_t RawInputMessage::makeDmxKey(int universe, int channel, bool is16Bit)
{
    return (static_cast<uint64_t>(channel) & 0x1FF) | ((static_cast<uint64_t>(universe) & 0xFF) << 9) |
           (uint64_t(is16Bit ? 1 : 0) << 17) | (uint64_t(DMX) << kindShift);
}

uint64_t RawInputMessage::hashOscAddress(const std::string& address)
{
    return cityHash64(address);
}

uint32_t RawInputMessage::deviceIdOf(const std::string& name)
{
    return static_cast<uint32_t>(cityHash64(name));
}

std::string RawInputMessage::getDescription() const
{
    const int channelText = getMidiChannel() + 1;
    switch (getKind())
    {
    case Keyboard: return getKeyPress().getTextDescription().toStdString();
    case DMX: return "L" + std::to_string(getDmxUniverse() + 1) + "/C" + std::to_string(getDmxChannel() + 1);
    case OSC: return {};
    case MIDINote: return std::to_string(channelText) + "/" + noteName(getMidiNumber());
    case MIDIController: return std::to_string(channelText) + "/CC" + std::to_string(getMidiNumber());
    case MIDIController14Bit:
        return std::to_string(channelText) + "/CC" + std::to_string(getMidiNumber()) + "&" +
               std::to_string(getMidiNumber() + 32);
    case MIDIPitchWheel: return std::to_string(channelText) + "/Pitchbend";
    default: return "UNKNOWN_DISPLAY_NAME__UNHANDLED_MESSAGE_TYPE!";
    }
}

void RawInputMessage::registerDeviceName(const std::string& name, uint32_t id)
{
    zk::ScopedLockT<zk::CriticalSection> hold(deviceTableLock());
    deviceTable()[id] = name;
}

std::string RawInputMessage::getDeviceName(uint32_t id)
{
    if (id == 0)
        return {};
    zk::ScopedLockT<zk::CriticalSection> hold(deviceTableLock());
    const auto it = deviceTable().find(id);
    return it == deviceTable().end() ? std::string() : it->second;
}

MidiMessageDescription RawInputMessage::describeMidiMessage(const juce::MidiMessage& message)
{
    const uint8_t* bytes = message.getRawData();
    const int size = bytes ? message.getRawDataSize() : 0;
    MidiMessageDescription d;
    if (size < 1)
        return { "UNKNOWN!", "-", "-" };
    const int s = bytes[0];
    // A byte the message does not have prints as "-".
    auto byteText = [&](int index) { return size > index ? std::to_string(bytes[index]) : std::string("-"); };
    auto noteText = [&]() { return size > 1 ? noteName(bytes[1] & 0x7F) : std::string("-"); };
    d.channel = s < 0xF0 ? std::to_string((s & 0x0F) + 1) : "-";
    switch (s >= 0xF0 ? s : s & 0xF0)
    {
    case 0x80: d.type = "Note Off, " + noteText(); d.data = size > 2 ? "Velocity " + byteText(2) : "-"; break;
    case 0x90: d.type = "Note On, " + noteText(); d.data = size > 2 ? "Velocity " + byteText(2) : "-"; break;
    case 0xA0: d.type = "Poly Aftertouch " + noteText(); d.data = byteText(2); break;
    case 0xB0: d.type = "Controller " + byteText(1); d.data = byteText(2); break;
    case 0xC0: d.type = "Program Change"; d.data = byteText(1); break;
    case 0xD0: d.type = "Channel Aftertouch"; d.data = byteText(1); break;
    case 0xE0:
        d.type = "Pitch Wheel";
        d.data = size > 2 ? std::to_string((bytes[1] & 0x7F) + 128 * (bytes[2] & 0x7F)) : "-";
        break;
    case 0xF0: d.type = "Sysex start"; d.data = size > 1 ? "Manf. ID: " + byteText(1) : "-"; break;
    case 0xF1: d.type = "Quarter Frame (MTC)"; d.data = byteText(1); break;
    case 0xF2:
        d.type = "Song pointer";
        d.data = size > 2 ? std::to_string(bytes[2] * 128 + bytes[1]) : "-";
        break;
    case 0xF3: d.type = "Song select"; d.data = byteText(1); break;
    case 0xF6: d.type = "Tune request"; d.data = "-"; break;
    case 0xF7: d.type = "Sysex end"; d.data = "-"; break;
    case 0xF8: d.type = "Clock"; d.data = "-"; break;
    case 0xFA: d.type = "Start"; d.data = "-"; break;
    case 0xFB: d.type = "Continue"; d.data = "-"; break;
    case 0xFC: d.type = "Stop"; d.data = "-"; break;
    case 0xFE: d.type = "Active sensing"; d.data = "-"; break;
    case 0xFF: d.type = "Reset"; d.data = "-"; break;
    default: d.type = "UNKNOWN!"; d.data = "UNKNOWN!"; break;
    }
    return d;
}

std::shared_ptr<MidiInputMessage> RawInputMessage::pairController14Bit(Midi14BitPairingTable& table,
                                                                       const RawInputMessage& message)
{
    if (message.getKind() != MIDIController || message.getMidiNumber() > 63)
        return {};
    Midi14BitPairingTable::Entry& prev = table.channels[static_cast<size_t>(message.getMidiChannel())];
    std::shared_ptr<MidiInputMessage> combined;
    const int number = message.getMidiNumber();
    const int prevNumber = static_cast<int>((prev.key >> 8) & 0xFF);
    if (prev.held && number >= 32 && prevNumber <= 31 && message.getTimestamp() - prev.timestamp < 5.0 &&
        prevNumber + 32 == number)
    {
        combined = std::make_shared<MidiInputMessage>();
        combined->setCombined(prev.key, prev.value, prev.timestamp, message);
    }
    prev.held = true;
    prev.key = message.key;
    prev.value = message.value;
    prev.timestamp = message.timestamp;
    return combined;
}

zk::XmlNode* RawInputMessage::writeStateDerived(zk::XmlPool& pool, bool)
{
    zk::XmlNode* element = createElement(pool);
    element->append_attribute(zk::createAttribute(pool, "key", static_cast<unsigned long long>(key)));
    element->append_attribute(zk::createAttribute(pool, "value", value));
    if (numSteps != 0)
        element->append_attribute(zk::createAttribute(pool, "numSteps", numSteps));
    if (getKind() == DMX)
        element->append_attribute(zk::createAttribute(pool, "9bit", true));
    return element;
}

void RawInputMessage::readStateDerived(const zk::XmlNode* node)
{
    uint64_t readKey = 0;
    if (readWholeNumber(node, "key", readKey) == AttributeRead::Read)
    {
        if (isControllerKeyConsistent(readKey))
            key = readKey;
        else
            zk::logPrint(zk::WARNING, "Attribute \"key\" of \"RawInputMessage\" pairs controller %d with %d, "
                         "which no 14-bit controller does", static_cast<int>((readKey >> 8) & 0xFF),
                         static_cast<int>((readKey >> 16) & 0xFF));
    }
    if (const zk::XmlAttribute* v = node->first_attribute("value"))
    {
        double parsed = 0.0;
        if (zk::readAttribute(v, &parsed))
            value = parsed;
        else
            zk::logPrint(zk::WARNING, "Unreadable attribute \"value\" of \"RawInputMessage\"");
    }
    readWholeNumber(node, "numSteps", numSteps);
    if (getKind() == DMX)
    {
        bool nineBit = false;
        zk::readAttribute(node->first_attribute("9bit"), &nineBit);
        if (!nineBit)
        {
            // The earlier layout: universe in bits 8-15, an 8-bit channel in bits 0-7.
            const uint64_t universe = (key >> 8) & 0xFF;
            const uint64_t channel = key & 0xFF;
            key = (key & ~uint64_t(0x1FFFF)) | (universe << 9) | channel;
        }
    }
}

} // namespace qn
