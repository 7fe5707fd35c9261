/*
 * Edits alter the requested word and then call normalize, which rebuilds the effective word
 * through effectiveOf. Nothing is written back from the effective word, so what a type suppresses
 * is not lost. The field masks here, the shifts in effectiveOf and the header's getters must agree
 * on one bit layout.
 */
#include "tarnel/coreext/ZKInputBehaviour.h"

#include <charconv>
#include <string_view>

namespace zk {

namespace {

constexpr uint32_t kModeBits = 0x3u;
constexpr uint32_t kTypeBits = 0xFFu << 2;
constexpr uint32_t kOptionBits = 0xFFFFu << 10;

constexpr uint32_t shifted(uint32_t options)
{
    return (options & 0xFFFFu) << 10;
}

} // namespace

InputBehaviour::InputBehaviour(uint32_t word) : requested(word)
{
    normalize();
}

InputBehaviour::InputBehaviour(uint32_t word, uint32_t type, uint32_t options) : requested(word)
{
    normalize();
    // The type and options are applied through the mutators, so their exclusions also act on flags
    // that came in with the word.
    setType(type);
    addOptions(options);
}

bool InputBehaviour::operator=(uint32_t word)
{
    requested = word;
    return normalize();
}

void InputBehaviour::clear()
{
    requested = 0;
    // Zero needs no normalize: Toggle, Key and no options derive to 0 again.
    effective = 0;
}

uint32_t InputBehaviour::effectiveOf(uint32_t word)
{
    const uint32_t m = word & kModeBits;
    const uint32_t t = (word >> 2) & 0xFFu;
    const uint32_t o = (word >> 10) & 0xFFFFu;
    uint32_t mode = m, options = o;
    switch (t)
    {
    case Key:
    case Note:
        // 0x38e keeps Invert, Relative, VerticalMouse, Increment, Decrement and Random. In the
        // other modes the options survive together if Momentary is among them, and otherwise none
        // does.
        if (m == Continuous)
            options = o & 0x38e;
        else if (!(o & Momentary))
            options = 0;
        break;
    case Controller:
    case Controller14Bit:
    case PitchBend:
        if (o & ControllerAsButton)
        {
            // The 0x38e mask lacks ControllerAsButton, so it is put back; without it the effective
            // word would describe a plain controller.
            if (m == Continuous)
                options = (o & 0x38e) | ControllerAsButton;
            else if (!(o & Momentary))
                options = ControllerAsButton;
        }
        else
        {
            mode = Continuous;
            // Wrap (0x800) passes only beside one of the encoder flags. Requested Wrap and Invert,
            // 0x802, becomes 0x002; with SignedEncoder added, 0x812 stays whole.
            options = o & ((o & (SignedEncoder | DirectionEncoder)) ? 0x872u : 0x072u);
        }
        break;
    case DMX:
        mode = Continuous;
        options = o & Invert;
        break;
    case OSC:
        mode = Continuous;
        // Increment, Decrement and Multiply are what remains for OSC.
        options = o & 0x580;
        break;
    default:
        // Types from 7 up keep their mode and options as requested.
        break;
    }
    return mode | (t << 2) | (options << 10);
}

bool InputBehaviour::normalize()
{
    const uint32_t before = effective;
    effective = effectiveOf(requested);
    return effective != before;
}

bool InputBehaviour::setMode(uint32_t mode)
{
    requested = (requested & ~kModeBits) | (mode & kModeBits);
    return normalize();
}

bool InputBehaviour::setType(uint32_t type)
{
    if (type == DMX || type == OSC)
    {
        // This goes into the requested word, so a later change back to Key finds Continuous and
        // not the earlier mode.
        requested = (requested & ~kModeBits) | Continuous;
        normalize();
    }
    requested = (requested & ~kTypeBits) | ((type & 0xFFu) << 2);
    return normalize();
}

bool InputBehaviour::addOptions(uint32_t f)
{
    auto clearRequested = [this](uint32_t options) {
        requested &= ~shifted(options);
        normalize();
    };
    // The first match decides what is cleared, and the new flags are set only at the end. With
    // Increment requested, adding Decrement clears 0x080 and then sets 0x100.
    if (f & Increment)
        clearRequested(Decrement | Random | Multiply);
    else if (f & Decrement)
        clearRequested(Increment | Random | Multiply);
    else if (f & Multiply)
        clearRequested(Increment | Decrement | Random);
    else if (f & Random)
        clearRequested(Increment | Decrement | Multiply);

    // A second, independent group: adding Relative also drops a requested Increment, Decrement or
    // Random, but leaves Multiply.
    if (f & SignedEncoder)
        clearRequested(Relative | VerticalMouse | DirectionEncoder);
    else if (f & DirectionEncoder)
        clearRequested(Relative | VerticalMouse | SignedEncoder);
    else if (f & (Relative | VerticalMouse))
        clearRequested(SignedEncoder | DirectionEncoder | Increment | Decrement | Random);
    else if (f & (Increment | Decrement | Random))
        clearRequested(Relative | VerticalMouse);

    requested |= shifted(f);
    return normalize();
}

bool InputBehaviour::removeOptions(uint32_t options)
{
    requested &= ~shifted(options);
    return normalize();
}

bool InputBehaviour::clearOptions()
{
    requested &= ~kOptionBits;
    return normalize();
}

bool InputBehaviour::setOptions(uint32_t options, bool on)
{
    return on ? addOptions(options) : removeOptions(options);
}

void InputBehaviour::writeToXml(XmlPool& pool, XmlNode& element) const
{
    // Saving the requested word keeps options that the present type hides.
    element.append_attribute(createAttribute(pool, "behaviour", requested));
}

bool InputBehaviour::readFromXml(const XmlNode& element)
{
    // Shortcut files come from outside: a sign, a fraction, trailing words or more than 32 bits
    // leave the word as it was.
    const XmlAttribute* attribute = element.first_attribute("behaviour");
    if (!attribute)
        return false;
    std::string_view text(attribute->value(), attribute->value_size());
    // from_chars skips no leading white space, so it is trimmed first.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    uint32_t word = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), word, 10);
    // from_chars succeeds on a leading number: "12.5" yields 12 with end at the point, which only
    // the comparison with the text's end catches.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;
    *this = word;
    return true;
}

} // namespace zk
