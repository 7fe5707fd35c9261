#pragma once

#include "core/xml/ZKXmlUtils.h"

#include <cstdint>

namespace zk {

// How a shortcut turns an incoming control value into a parameter change: a mode, the type of
// input it listens to and option flags. Two words of one layout (mode bits 0-1, type bits 2-9,
// options bits 10-25, spare bits 26-31): the requested word as the user or a caller set it, the
// only one saved, and the effective word derived from it by fixed per-type rules, which every
// query reads. Options that a type cannot use leave the effective word but stay requested, so
// they come back when the type does. Spare bits stay in the requested word through every change
// but assignment and never reach the effective word.
//
// Mutators return whether the effective word changed in their last derivation. A plain value:
// its owner serialises access.
class InputBehaviour
{
public:
    enum Mode : uint32_t
    {
        Toggle = 0,
        Set = 1,
        Continuous = 2,
    };

    // The kinds of raw control input; 7 to 255 are kept as they are.
    enum Type : uint32_t
    {
        Key = 0,
        Note = 1,
        Controller = 2,
        Controller14Bit = 3,
        PitchBend = 4,
        DMX = 5,
        OSC = 6,
    };

    // Option values, before their shift into the word.
    enum Option : uint32_t
    {
        Momentary = 0x001,
        Invert = 0x002,
        Relative = 0x004,
        VerticalMouse = 0x008,
        SignedEncoder = 0x010,
        DirectionEncoder = 0x020,
        ControllerAsButton = 0x040,
        Increment = 0x080,
        Decrement = 0x100,
        Random = 0x200,
        Multiply = 0x400,
        Wrap = 0x800,
    };

    InputBehaviour() = default;
    explicit InputBehaviour(uint32_t word);
    // The word, then setType and addOptions.
    InputBehaviour(uint32_t word, uint32_t type, uint32_t options);

    // Replaces the whole requested word, spare bits included.
    bool operator=(uint32_t word);
    bool operator==(const InputBehaviour& other) const = default;

    void clear();
    bool normalize();
    // Only the mode's two bits and the type's eight are taken.
    bool setMode(uint32_t mode);
    // DMX and OSC make the requested mode continuous for good.
    bool setType(uint32_t type);
    // Step actions exclude one another, and so do the ways of relative input; the exclusions
    // remove flags requested before, not those given together here.
    bool addOptions(uint32_t options);
    bool removeOptions(uint32_t options);
    bool clearOptions();
    bool setOptions(uint32_t options, bool on);

    uint32_t getMode() const { return effective & 0x3u; }
    uint32_t getType() const { return (effective >> 2) & 0xFFu; }
    uint32_t getOptions() const { return (effective >> 10) & 0xFFFFu; }
    bool hasAnyOption(uint32_t mask) const { return (getOptions() & mask & 0xFFFFu) != 0; }
    bool hasAllOptions(uint32_t mask) const { return (getOptions() & mask) == mask; }
    bool hasOnlyOptions(uint32_t mask) const { return (getOptions() & ~mask & 0xFFFFu) == 0; }
    bool isMidi() const { return getType() >= Note && getType() <= PitchBend; }
    uint32_t getRequested() const { return requested; }
    uint32_t getEffective() const { return effective; }

    // The requested word as the element's "behaviour" attribute, in decimal.
    void writeToXml(XmlPool& pool, XmlNode& element) const;
    // Takes the attribute when it is a whole decimal number of 32 bits; an absent, unreadable or
    // out-of-range one leaves the word. True when it was taken.
    bool readFromXml(const XmlNode& element);

    // The effective word of a requested word.
    static uint32_t effectiveOf(uint32_t requested);

private:
    uint32_t requested = 0;
    uint32_t effective = 0;
};

} // namespace zk
