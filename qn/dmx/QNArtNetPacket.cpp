/*
 * Turns received bytes into a Packet and builds outgoing datagrams as byte vectors, with no socket
 * and no shared mutable state. parse picks the layout by OpCode and fills the member for that
 * type, or sets a Drop reason that the caller has to look at first. The make functions start from
 * a zeroed buffer of full size, so a field they do not write goes out as 0. makePollReplies sorts
 * and splits a node's ports and has makePollReply write each group. For poll replies and
 * ArtAddress, reading and writing use the same offset constants.
 */
#include "qn/dmx/QNArtNetPacket.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace artnet {

namespace {

// The closing NUL belongs to the ID, so sizeof kId is 8 and the OpCode starts at byte 8.
constexpr char kId[8] = { 'A', 'r', 't', '-', 'N', 'e', 't', '\0' };

// Poll-reply offsets.
constexpr size_t kIp = 10, kPort = 14, kNetSwitch = 18, kSubSwitch = 19, kOemHi = 20, kShortName = 26,
                 kLongName = 44, kNumPortsHi = 172, kPortTypes = 174, kSwIn = 186, kSwOut = 190, kBindIp = 207,
                 kBindIndex = 211, kStatus2 = 212;
// ArtAddress offsets.
constexpr size_t kAddrNetSwitch = 12, kAddrBindIndex = 13, kAddrShortName = 14, kAddrLongName = 32, kAddrSwIn = 96,
                 kAddrSwOut = 100, kAddrSubSwitch = 104, kAddrCommand = 106;

// The bytes 00 50 give 0x5000, the ArtDmx OpCode.
uint16_t little(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The bytes 02 00 give 512.
uint16_t big(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The text of a fixed field up to its first NUL, never past the field.
std::string fieldText(const uint8_t* field, size_t size)
{
    // memchr returns null when the text fills the field to its last byte; the whole field is then
    // the text.
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, size));
    return std::string(reinterpret_cast<const char*>(field), end ? static_cast<size_t>(end - field) : size);
}

// out must already reach at + size, since nothing here grows it. In the 18-byte short name a text
// of 20 characters keeps its first 17.
void putText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t size)
{
    // Cut to the field, always terminated.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(&out[at], text.data(), n);
    out[at + n] = 0;
}

// size must be at least 10 to hold the ID and the OpCode.
std::vector<uint8_t> header(uint16_t opCode, size_t size)
{
    std::vector<uint8_t> out(size, 0);
    std::memcpy(out.data(), kId, sizeof kId);
    out[8] = static_cast<uint8_t>(opCode & 0xFF);
    out[9] = static_cast<uint8_t>(opCode >> 8);
    return out;
}

} // namespace

const char* dropReason(Drop drop)
{
    switch (drop)
    {
    case Drop::Short: return "too short";
    case Drop::Long: return "too long";
    case Drop::BadId: return "not an Art-Net ID";
    case Drop::BadOpCode: return "unknown OpCode";
    case Drop::OldVersion: return "protocol version below 14";
    case Drop::BadLength: return "bad DMX length";
    case Drop::NetNotZero: return "Net is not 0";
    // None and Count are no reasons; they give an empty string, not null.
    default: return "";
    }
}

Packet parse(const uint8_t* bytes, size_t length)
{
    Packet p;
    // Tested first, so an oversized datagram is Long whatever it holds.
    if (length > kReceiveBufferSize)
    {
        p.drop = Drop::Long;
        return p;
    }
    // Ten bytes cover the ID and the OpCode, which are read for every type.
    if (!bytes || length < 10)
    {
        p.drop = Drop::Short;
        return p;
    }
    if (std::memcmp(bytes, kId, sizeof kId) != 0)
    {
        p.drop = Drop::BadId;
        return p;
    }
    // Set before the tests of each type, so a Packet dropped for its length or version still tells
    // its OpCode.
    p.opCode = little(bytes + 8);
    switch (p.opCode)
    {
    case kOpPoll:
        // Length goes before version, because bytes 10 and 11 may be read only once they are known
        // to exist.
        if (length < kPollSize)
            p.drop = Drop::Short;
        else if (big(bytes + 10) < kProtocolVersion)
            p.drop = Drop::OldVersion;
        return p;
    case kOpDmx: {
        if (length < kDmxHeaderSize)
        {
            p.drop = Drop::Short;
            return p;
        }
        if (big(bytes + 10) < kProtocolVersion)
        {
            p.drop = Drop::OldVersion;
            return p;
        }
        const size_t n = big(bytes + 16);
        // The count must also fit in what arrived: 512 channels need 530 bytes. Bytes after the
        // counted ones are ignored, not refused.
        if (n < 2 || n > 512 || n % 2 != 0 || kDmxHeaderSize + n > length)
        {
            p.drop = Drop::BadLength;
            return p;
        }
        p.dmx.sequence = bytes[12];
        p.dmx.physical = bytes[13];
        p.dmx.subUni = bytes[14];
        p.dmx.net = bytes[15] & 0x7F;
        // The header fields are filled by now but data is still empty, so a dropped packet carries
        // no channel values.
        if (p.dmx.net != 0)
        {
            p.drop = Drop::NetNotZero;
            return p;
        }
        p.dmx.data.assign(bytes + kDmxHeaderSize, bytes + kDmxHeaderSize + n);
        return p;
    }
    case kOpPollReply: {
        // In a poll reply the address starts at byte 10, where the other types have their version,
        // so there is no version test here.
        if (length < kPollReplySize)
        {
            p.drop = Drop::Short;
            return p;
        }
        const size_t ports = big(bytes + kNumPortsHi);
        // Each port table has four entries. A fifth would read SwIn at byte 190, which is already
        // the first SwOut.
        if (ports > 4)
        {
            p.drop = Drop::BadLength;
            return p;
        }
        PollReplyPacket& r = p.pollReply;
        // Copied byte by byte, so the address stays in network order on every host, while the port
        // is converted to a host number.
        std::memcpy(&r.ip, bytes + kIp, 4);
        r.port = little(bytes + kPort);
        r.netSwitch = bytes[kNetSwitch] & 0x7F;
        r.subSwitch = bytes[kSubSwitch] & 0x0F;
        r.oem = big(bytes + kOemHi);
        r.shortName = fieldText(bytes + kShortName, kShortNameSize);
        r.longName = fieldText(bytes + kLongName, kLongNameSize);
        std::memcpy(&r.bindIp, bytes + kBindIp, 4);
        r.bindIndex = bytes[kBindIndex];
        r.status2 = bytes[kStatus2];
        for (size_t i = 0; i < ports; ++i)
        {
            const uint8_t type = bytes[kPortTypes + i];
            // The two bits are tested separately: type 0xC0 puts the port in both lists, type 0 in
            // neither. Each direction takes its universe from its own table.
            if (type & 0x80)
                r.outputPorts.emplace_back(r.subSwitch, bytes[kSwOut + i] & 0x0F);
            if (type & 0x40)
                r.inputPorts.emplace_back(r.subSwitch, bytes[kSwIn + i] & 0x0F);
        }
        return p;
    }
    case kOpAddress: {
        if (length < kAddressSize)
        {
            p.drop = Drop::Short;
            return p;
        }
        if (big(bytes + 10) < kProtocolVersion)
        {
            p.drop = Drop::OldVersion;
            return p;
        }
        AddressPacket& a = p.address;
        // The switches and the command are passed on as raw bytes, not masked as in a poll reply;
        // whoever takes the Packet has to interpret them.
        a.netSwitch = bytes[kAddrNetSwitch];
        a.bindIndex = bytes[kAddrBindIndex];
        a.shortName = fieldText(bytes + kAddrShortName, kShortNameSize);
        a.longName = fieldText(bytes + kAddrLongName, kLongNameSize);
        std::memcpy(a.swIn.data(), bytes + kAddrSwIn, 4);
        std::memcpy(a.swOut.data(), bytes + kAddrSwOut, 4);
        a.subSwitch = bytes[kAddrSubSwitch];
        a.command = bytes[kAddrCommand];
        return p;
    }
    default:
        p.drop = Drop::BadOpCode;
        return p;
    }
}

std::vector<uint8_t> makePoll()
{
    std::vector<uint8_t> out = header(kOpPoll, kPollSize);
    out[10] = 0;
    out[11] = static_cast<uint8_t>(kProtocolVersion);
    return out;
}

std::vector<uint8_t> makeDmx(uint8_t sequence, uint8_t subnet, uint8_t universe, const uint8_t* data, size_t length)
{
    std::vector<uint8_t> out;
    makeDmxInto(out, sequence, subnet, universe, data, length);
    return out;
}

void makeDmxInto(std::vector<uint8_t>& out, uint8_t sequence, uint8_t subnet, uint8_t universe, const uint8_t* data,
                 size_t length)
{
    // Channels past 512 are left out. Three bytes go out as four with a zero at the end, and
    // length 0 as two zeros.
    const size_t n = std::min<size_t>(length, 512);
    // Even, and at least 2.
    const size_t padded = std::max<size_t>(2, n + (n % 2));
    // assign reuses the vector's memory, and its fill clears what an earlier frame left in the pad
    // byte and in the header bytes not written below.
    out.assign(kDmxHeaderSize + padded, 0);
    std::memcpy(out.data(), kId, sizeof kId);
    out[8] = static_cast<uint8_t>(kOpDmx & 0xFF);
    out[9] = static_cast<uint8_t>(kOpDmx >> 8);
    out[11] = static_cast<uint8_t>(kProtocolVersion);
    out[12] = sequence;
    // Subnet 1 and universe 2 give 0x12. Bits above the low four are cut, so universe 16 becomes
    // 0.
    out[14] = static_cast<uint8_t>(((subnet & 0x0F) << 4) | (universe & 0x0F));
    out[15] = 0;
    out[16] = static_cast<uint8_t>(padded >> 8);
    out[17] = static_cast<uint8_t>(padded & 0xFF);
    // With null data the zeros stay and the datagram keeps its full length.
    if (n > 0 && data)
        std::memcpy(&out[kDmxHeaderSize], data, n);
}

std::vector<uint8_t> makePollReply(const PollReplyPacket& r)
{
    std::vector<uint8_t> out = header(kOpPollReply, kPollReplySize);
    std::memcpy(&out[kIp], &r.ip, 4);
    out[kPort] = static_cast<uint8_t>(r.port & 0xFF);
    out[kPort + 1] = static_cast<uint8_t>(r.port >> 8);
    out[kNetSwitch] = r.netSwitch;
    out[kSubSwitch] = r.subSwitch;
    out[kOemHi] = static_cast<uint8_t>(r.oem >> 8);
    out[kOemHi + 1] = static_cast<uint8_t>(r.oem & 0xFF);
    putText(out, kShortName, r.shortName, kShortNameSize);
    putText(out, kLongName, r.longName, kLongNameSize);
    std::memcpy(&out[kBindIp], &r.bindIp, 4);
    out[kBindIndex] = r.bindIndex;
    out[kStatus2] = r.status2;
    // One port per output and input, at most four in all.
    size_t port = 0;
    // The subnet of each pair is not written, so the caller must pass ports that share
    // r.subSwitch. Outputs take the slots first: with three outputs and two inputs the second
    // input is left out.
    for (const auto& [subnet, universe] : r.outputPorts)
        if (port < kPortsPerReply)
        {
            out[kPortTypes + port] = 0x80;
            out[kSwOut + port] = universe & 0x0F;
            ++port;
        }
    for (const auto& [subnet, universe] : r.inputPorts)
        if (port < kPortsPerReply)
        {
            out[kPortTypes + port] = 0x40;
            out[kSwIn + port] = universe & 0x0F;
            ++port;
        }
    // Counts the ports written, not those passed in; the high byte stays 0.
    out[kNumPortsHi + 1] = static_cast<uint8_t>(port);
    return out;
}

std::vector<std::vector<uint8_t>> makePollReplies(const PollReplyPacket& node)
{
    struct Port
    {
        uint8_t subnet, universe;
        bool output;
    };
    std::vector<Port> ports;
    for (const auto& [subnet, universe] : node.outputPorts)
        ports.push_back({ static_cast<uint8_t>(subnet & 0x0F), universe, true });
    for (const auto& [subnet, universe] : node.inputPorts)
        ports.push_back({ static_cast<uint8_t>(subnet & 0x0F), universe, false });
    // Only subnets are compared, so it is the stable sort that keeps outputs ahead of inputs
    // within a subnet.
    std::stable_sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) { return a.subnet < b.subnet; });

    std::vector<std::vector<uint8_t>> replies;
    PollReplyPacket reply = node;
    reply.bindIp = node.ip;
    const auto flush = [&] {
        // Taken before the push, so the first reply gets 1. The cap keeps a 256th reply from
        // wrapping to 0, which means unnumbered.
        reply.bindIndex = static_cast<uint8_t>(std::min<size_t>(replies.size() + 1, 255));
        replies.push_back(makePollReply(reply));
        reply.outputPorts.clear();
        reply.inputPorts.clear();
    };
    reply.outputPorts.clear();
    reply.inputPorts.clear();
    reply.netSwitch = 0;
    // Without ports the node's own SubSwitch is kept for the single reply.
    reply.subSwitch = ports.empty() ? node.subSwitch : ports.front().subnet;
    for (const Port& port : ports)
    {
        const size_t held = reply.outputPorts.size() + reply.inputPorts.size();
        // A reply closes when the subnet changes or four ports are held. Five outputs in subnet 0
        // and one input in subnet 1 give replies of four, one and one ports, numbered 1 to 3.
        if (held > 0 && (port.subnet != reply.subSwitch || held == kPortsPerReply))
            flush();
        // Must follow the flush, which still writes the finished group's SubSwitch.
        reply.subSwitch = port.subnet;
        (port.output ? reply.outputPorts : reply.inputPorts).emplace_back(port.subnet, port.universe);
    }
    // The loop flushes only when another port arrives, so the last group is still waiting here.
    if (replies.empty() || !reply.outputPorts.empty() || !reply.inputPorts.empty())
        flush();
    return replies;
}

std::vector<uint8_t> makeAddress(const AddressPacket& a)
{
    std::vector<uint8_t> out = header(kOpAddress, kAddressSize);
    out[10] = 0;
    out[11] = static_cast<uint8_t>(kProtocolVersion);
    out[kAddrNetSwitch] = a.netSwitch;
    out[kAddrBindIndex] = a.bindIndex;
    // An empty name is written as a NUL at the start of its field, which parse reads back as
    // empty.
    putText(out, kAddrShortName, a.shortName, kShortNameSize);
    putText(out, kAddrLongName, a.longName, kLongNameSize);
    std::memcpy(&out[kAddrSwIn], a.swIn.data(), 4);
    std::memcpy(&out[kAddrSwOut], a.swOut.data(), 4);
    out[kAddrSubSwitch] = a.subSwitch;
    out[kAddrCommand] = a.command;
    return out;
}

} // namespace artnet

} // namespace qn
