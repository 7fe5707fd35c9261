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
constexpr uint16_t kProtocolVersion = 14;
constexpr uint16_t kDefaultPort = 6454;
constexpr uint16_t kOemCode = 0x00FF;
// Larger than any datagram this node reads: an ArtDmx is at most 530 bytes, an ArtPollReply 239.
constexpr size_t kReceiveBufferSize = 1024;
constexpr size_t kPollSize = 14;
constexpr size_t kDmxHeaderSize = 18;
constexpr size_t kPollReplySize = 239;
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
    // (subnet, universe) of each port that outputs from Art-Net and each that inputs to it.
    std::vector<std::pair<uint8_t, uint8_t>> outputPorts;
    std::vector<std::pair<uint8_t, uint8_t>> inputPorts;
};

struct Packet
{
    Drop drop = Drop::None;
    uint16_t opCode = 0;
    DmxPacket dmx;
    PollReplyPacket pollReply;
};

// Every field is checked before it is read; a datagram longer than the receive buffer is Long.
Packet parse(const uint8_t* bytes, size_t length);

std::vector<uint8_t> makePoll();
// length is at most 512 and made even, as the protocol asks.
std::vector<uint8_t> makeDmx(uint8_t sequence, uint8_t subnet, uint8_t universe, const uint8_t* data, size_t length);
// The same into a buffer that is reused from send to send.
void makeDmxInto(std::vector<uint8_t>& out, uint8_t sequence, uint8_t subnet, uint8_t universe, const uint8_t* data,
                 size_t length);
std::vector<uint8_t> makePollReply(const PollReplyPacket& reply);

} // namespace artnet

} // namespace qn
