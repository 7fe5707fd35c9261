#pragma once

#include "params/parameters/ZKParameter.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace juce {
class String;
}

namespace qn {

// Where an Art-Net output sends its universe: nobody, the bound subnet's broadcast, this
// machine, a known node (by name and address) or a typed address. The address keeps the first
// octet in its lowest byte, as it lies in memory in network order.
class ArtNetTarget
{
public:
    enum Type : int32_t
    {
        TT_DISABLED = 0,
        TT_BROADCAST = 1,
        TT_LOCALHOST = 2,
        TT_NODE = 3,
        TT_IP = 4,
    };

    ArtNetTarget() = default;

    void setDisabled() { type = TT_DISABLED; }
    void setBroadcast() { type = TT_BROADCAST; }
    void setLocalhost() { type = TT_LOCALHOST; }
    void setNode(uint32_t address, std::string name);
    void setIp(uint32_t address);

    int getType() const { return type; }
    bool isDisabled() const { return type == TT_DISABLED; }
    bool isBroadcast() const { return type == TT_BROADCAST; }
    bool isLocalhost() const { return type == TT_LOCALHOST; }
    const uint32_t& getIp() const { return ip; }
    const std::string& getNodeName() const { return nodeName; }

    // The types compare; for TT_IP the address too, for TT_NODE address and name.
    bool operator==(const ArtNetTarget& other) const;
    bool operator!=(const ArtNetTarget& other) const { return !(*this == other); }

    static std::string ipToString(const uint8_t bytes[4]);
    // Dotted text; missing octets are 0, so "10" is 10.0.0.0.
    static uint32_t ipFromString(const juce::String& text);

private:
    int32_t type = TT_DISABLED;
    uint32_t ip = 0;
    std::string nodeName;

    friend std::istream& operator>>(std::istream& is, ArtNetTarget& target);
};

// The text form: "TT_NODE\n<name>\n<ip>", "TT_IP\n<ip>", or the type's word.
std::ostream& operator<<(std::ostream& os, const ArtNetTarget& target);
// Reads every line to the end of the stream; a form of the wrong shape is logged and disables.
std::istream& operator>>(std::istream& is, ArtNetTarget& target);

} // namespace qn

namespace zk {

template <>
struct ParamTypeName<qn::ArtNetTarget>
{
    static constexpr const char* text = "N2qn12ArtNetTargetE";
};

extern template class Parameter<qn::ArtNetTarget>;

} // namespace zk
