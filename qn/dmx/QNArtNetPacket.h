#pragma once

// Art-Net datagrams as the public protocol lays them out: the ID "Art-Net\0", a little-endian
// OpCode, and for ArtPoll and ArtDmx a big-endian protocol version (14 here). Port-Address is
// Net:SubNet:Universe; this system always uses Net 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qn {

namespace artnet {

constexpr uint16_t kOpPoll = 0x2000;
constexpr uint16_t kOpPollReply = 0x2100;
constexpr uint16_t kOpDmx = 0x5000;
constexpr uint16_t kOpAddress = 0x6000;
constexpr uint16_t kProtocolVersion = 14;
constexpr uint16_t kDefaultPort = 6454;
constexpr uint16_t kOemCode = 0x00FF;
// Larger than any datagram this node reads: an ArtDmx is at most 530 bytes, an ArtPollReply 239.
constexpr size_t kReceiveBufferSize = 1024;
constexpr size_t kPollSize = 14;
constexpr size_t kDmxHeaderSize = 18;
constexpr size_t kPollReplySize = 239;
constexpr size_t kAddressSize = 107;
// Ports one ArtPollReply describes; a node with more sends one reply per group, its BindIndex
// counting from 1.
constexpr size_t kPortsPerReply = 4;
// ArtPollReply Status2: the node takes 15-bit Port-Addresses.
constexpr uint8_t kStatus2PortAddress15 = 0x08;
constexpr size_t kShortNameSize = 18;
constexpr size_t kLongNameSize = 64;

// Why a datagram was dropped; each has its counter.
enum class Drop : int
{
    None = 0,
    Short,
    Long,
    BadId,
    BadOpCode,
    OldVersion,
    BadLength,
    NetNotZero,
    Count,
};
const char* dropReason(Drop drop);

struct DmxPacket
{
    uint8_t sequence = 0;
    uint8_t physical = 0;
    // The low byte of the Port-Address: subnet in the high four bits, universe in the low four.
    uint8_t subUni = 0;
    uint8_t net = 0;
    std::vector<uint8_t> data;
};

struct PollReplyPacket
{
    // Network byte order, as the datagram holds it.
    uint32_t ip = 0;
    uint16_t port = 0;
    uint16_t oem = 0;
    uint8_t netSwitch = 0;
    uint8_t subSwitch = 0;
    std::string shortName;
    std::string longName;
    // (subnet, universe) of each port that outputs from Art-Net and each that inputs to it. One
    // reply holds one SubSwitch: makePollReply writes every port with subSwitch, makePollReplies
    // splits a node's ports into replies.
    std::vector<std::pair<uint8_t, uint8_t>> outputPorts;
    std::vector<std::pair<uint8_t, uint8_t>> inputPorts;
    // Network byte order; the root device's address for every reply of one node.
    uint32_t bindIp = 0;
    // 1 for the first reply of a node, counting up; 0 from nodes that do not number them.
    uint8_t bindIndex = 0;
    uint8_t status2 = kStatus2PortAddress15;
};

// ArtAddress: a controller names a node and programs its switches. An empty name leaves the
// node's name as it is.
struct AddressPacket
{
    uint8_t netSwitch = 0x7F;
    uint8_t bindIndex = 0;
    std::string shortName;
    std::string longName;
    std::array<uint8_t, 4> swIn{ 0x7F, 0x7F, 0x7F, 0x7F };
    std::array<uint8_t, 4> swOut{ 0x7F, 0x7F, 0x7F, 0x7F };
    uint8_t subSwitch = 0x7F;
    uint8_t command = 0;
};

struct Packet
{
    Drop drop = Drop::None;
    uint16_t opCode = 0;
    DmxPacket dmx;
    PollReplyPacket pollReply;
    AddressPacket address;
};

// Every field is checked before it is read; a datagram longer than the receive buffer is Long.
Packet parse(const uint8_t* bytes, size_t length);

std::vector<uint8_t> makePoll();
// length is at most 512 and made even, as the protocol asks.
std::vector<uint8_t> makeDmx(uint8_t sequence, uint8_t subnet, uint8_t universe, const uint8_t* data, size_t length);
// The same into a buffer that is reused from send to send.
void makeDmxInto(std::vector<uint8_t>& out, uint8_t sequence, uint8_t subnet, uint8_t universe, const uint8_t* data,
                 size_t length);
// One reply: every port with the reply's Net and SubSwitch, at most four of them.
std::vector<uint8_t> makePollReply(const PollReplyPacket& reply);
// A node's replies: its ports grouped by subnet (ascending, outputs before inputs in each), at
// most four a reply, BindIndex 1, 2, ... and BindIp the node's address. A node without ports
// still sends one.
std::vector<std::vector<uint8_t>> makePollReplies(const PollReplyPacket& node);
std::vector<uint8_t> makeAddress(const AddressPacket& address);

} // namespace artnet

} // namespace qn
