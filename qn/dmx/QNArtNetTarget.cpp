#include "qn/dmx/QNArtNetTarget.h"

#include "core/ZKLogger.h"

#include <juce_core/juce_core.h>

#include <istream>
#include <ostream>
#include <vector>

namespace qn {

namespace {

// Lines longer than this are not read whole and end the reading.
constexpr size_t kMaxLine = 255;

// Leading white space skipped, digits up to the first other character, taken to 32 bits; false
// when there is no digit.
bool readNumber(const std::string& line, uint32_t& out)
{
    // The casts to unsigned char are needed because isspace and isdigit are undefined for negative
    // char values.
    size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i])))
        return false;
    uint64_t n = 0;
    // Masking at each step keeps the low 32 bits, so 4294967297 reads as 1. Characters after the
    // digits are ignored: "12ab" is 12.
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        n = (n * 10 + static_cast<uint64_t>(line[i] - '0')) & 0xFFFFFFFFu;
    out = static_cast<uint32_t>(n);
    return true;
}

std::vector<std::string> readLines(std::istream& is)
{
    std::vector<std::string> lines;
    const auto newline = is.widen('\n');
    while (is.good())
    {
        std::string line;
        char c = 0;
        bool cut = false;
        bool any = false;
        while (is.get(c))
        {
            any = true;
            // Tested before the length, so a line of exactly 255 characters followed by a newline
            // is still whole.
            if (c == newline)
                break;
            if (line.size() == kMaxLine)
            {
                cut = true;
                break;
            }
            line.push_back(c);
        }
        // Nothing was left after the last newline, so a closing newline adds no empty line. An
        // empty line in the middle is kept, which lets a node with an empty name still count three
        // lines.
        if (!any)
            break;
        lines.push_back(std::move(line));
        if (cut)
            break;
    }
    return lines;
}

} // namespace

void ArtNetTarget::setNode(uint32_t address, std::string name)
{
    type = TT_NODE;
    ip = address;
    nodeName = std::move(name);
}

// nodeName keeps its old value, which is why equality of TT_IP targets leaves the name out.
void ArtNetTarget::setIp(uint32_t address)
{
    type = TT_IP;
    ip = address;
}

bool ArtNetTarget::operator==(const ArtNetTarget& other) const
{
    if (type != other.type)
        return false;
    if (type == TT_IP)
        return ip == other.ip;
    if (type == TT_NODE)
        return ip == other.ip && nodeName == other.nodeName;
    // The other types ignore the address and name, which may be left over from an earlier setting.
    return true;
}

std::string ArtNetTarget::ipToString(const uint8_t bytes[4])
{
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

uint32_t ArtNetTarget::ipFromString(const juce::String& text)
{
    juce::String rest = text;
    uint32_t result = 0;
    for (int octet = 0; octet < 4; ++octet)
    {
        const bool last = octet == 3;
        const int dot = rest.indexOfChar('.');
        const juce::String part = (last || dot < 0) ? rest : rest.substring(0, dot);
        result |= (static_cast<uint32_t>(part.getIntValue()) & 0xFFu) << (8 * octet);
        // Once the dots run out rest is empty, and the remaining octets read as 0.
        rest = dot < 0 ? juce::String() : rest.substring(dot + 1);
    }
    return result;
}

std::ostream& operator<<(std::ostream& os, const ArtNetTarget& target)
{
    switch (target.getType())
    {
    case ArtNetTarget::TT_BROADCAST:
        return os << "TT_BROADCAST";
    case ArtNetTarget::TT_LOCALHOST:
        return os << "TT_LOCALHOST";
    case ArtNetTarget::TT_NODE:
        return os << "TT_NODE\n" << target.getNodeName() << "\n" << static_cast<unsigned long>(target.getIp());
    case ArtNetTarget::TT_IP:
        return os << "TT_IP\n" << static_cast<unsigned long>(target.getIp());
    default:
        return os << "TT_DISABLED";
    }
}

std::istream& operator>>(std::istream& is, ArtNetTarget& target)
{
    const std::vector<std::string> lines = readLines(is);
    const std::string first = lines.empty() ? std::string() : lines.front();
    uint32_t number = 0;
    if (first == "TT_BROADCAST")
        target.type = ArtNetTarget::TT_BROADCAST;
    else if (first == "TT_LOCALHOST")
        target.type = ArtNetTarget::TT_LOCALHOST;
    else if (first == "TT_NODE")
    {
        // The count must be exact. On failure only the type changes; address and name stay as they
        // were.
        if (lines.size() == 3 && readNumber(lines[2], number))
            target.setNode(number, lines[1]);
        else
        {
            zk::logPrint(zk::WARNING, "Invalid ArtNetTarget node config stored, defaulting to disabled.");
            target.type = ArtNetTarget::TT_DISABLED;
        }
    }
    else if (first == "TT_IP")
    {
        if (lines.size() == 2 && readNumber(lines[1], number))
            target.setIp(number);
        else
        {
            zk::logPrint(zk::WARNING, "Invalid ArtNetTarget ip config stored, defaulting to disabled.");
            target.type = ArtNetTarget::TT_DISABLED;
        }
    }
    else
        target.type = ArtNetTarget::TT_DISABLED;
    // Every line was taken; the reader of an attribute must not see the end as a failure.
    is.clear(is.rdstate() & ~std::ios::failbit);
    return is;
}

} // namespace qn

namespace zk {

// The header declares this instantiation extern, so the code for the parameter's members is
// generated here for everyone who includes it.
template class Parameter<qn::ArtNetTarget>;

} // namespace zk
