/*
 * Builds a table of Art-Net datagrams that a receiver must drop, each paired with the
 * qn::artnet::Drop reason expected for it. Apart from the empty one, the rows start from a packet
 * made by the qn::artnet functions and are then cut short or edited, so that a packet differs from
 * a good one in the point its row is about.
 */
#pragma once

// The datagrams anyone on the network might send an Art-Net node, each with the reason it is
// dropped for. Lengths stay within what one UDP datagram on loopback can carry.

#include "qn/dmx/QNArtNetPacket.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qntest {

struct HostileDatagram
{
    // Says which rule the row breaks, for use in a test's failure message.
    const char* name;
    std::vector<uint8_t> bytes;
    qn::artnet::Drop drop;
};

inline std::vector<HostileDatagram> hostileDatagrams()
{
    namespace an = qn::artnet;
    using Bytes = std::vector<uint8_t>;
    // A DMX packet with n data bytes, all of value 1. The data follows an 18-byte header, so
    // dmxOf(512) is 530 bytes long.
    const auto dmxOf = [](size_t n) {
        Bytes data(n, 1);
        return an::makeDmx(0, 0, 0, data.data(), data.size());
    };
    // Takes the packet by value, so an edit changes a copy and the shared packets stay good for
    // the next row.
    const auto edited = [](Bytes b, const std::function<void(Bytes&)>& edit) {
        edit(b);
        return b;
    };
    const Bytes good = dmxOf(512);
    const Bytes reply = an::makePollReply(an::PollReplyPacket{});
    const Bytes address = an::makeAddress(an::AddressPacket{});
    // Bytes 0 to 7 hold the ID with its NUL, 8 and 9 the OpCode with the low byte first, 11 the
    // low byte of the version, 15 the Net, and 16 and 17 the data length with the high byte first.
    // So 0x02, 0x01 is 513, and the added byte makes that length true. Length 12 over 10 data
    // bytes is even, so it fails for reaching past the end.
    return {
        { "0 bytes", {}, an::Drop::Short },
        { "11 bytes", Bytes(good.begin(), good.begin() + 11), an::Drop::Short },
        { "17 bytes of ArtDmx", Bytes(good.begin(), good.begin() + 17), an::Drop::Short },
        { "beyond the receive buffer", edited(good, [](Bytes& b) { b.resize(65000); }), an::Drop::Long },
        { "ID without its NUL", edited(good, [](Bytes& b) { b[7] = 'X'; }), an::Drop::BadId },
        { "Art-Nat", edited(good, [](Bytes& b) { b[5] = 'a'; }), an::Drop::BadId },
        { "OpCode 0x9999", edited(good, [](Bytes& b) { b[8] = 0x99, b[9] = 0x99; }), an::Drop::BadOpCode },
        { "ArtPoll byte-swapped", edited(an::makePoll(), [](Bytes& b) { std::swap(b[8], b[9]); }), an::Drop::BadOpCode },
        { "version 13", edited(good, [](Bytes& b) { b[11] = 13; }), an::Drop::OldVersion },
        { "ArtPoll version 13", edited(an::makePoll(), [](Bytes& b) { b[11] = 13; }), an::Drop::OldVersion },
        { "DMX length 513", edited(good, [](Bytes& b) { b[16] = 0x02, b[17] = 0x01, b.push_back(0); }), an::Drop::BadLength },
        { "DMX length 0", edited(good, [](Bytes& b) { b[16] = 0, b[17] = 0; }), an::Drop::BadLength },
        { "odd DMX length", edited(dmxOf(10), [](Bytes& b) { b[17] = 9; }), an::Drop::BadLength },
        { "one past the datagram", edited(dmxOf(10), [](Bytes& b) { b[17] = 12; }), an::Drop::BadLength },
        { "Net 1", edited(good, [](Bytes& b) { b[15] = 1; }), an::Drop::NetNotZero },
        { "Net 127", edited(good, [](Bytes& b) { b[15] = 127; }), an::Drop::NetNotZero },
        { "ArtPollReply of 100 bytes", Bytes(reply.begin(), reply.begin() + 100), an::Drop::Short },
        { "ArtPollReply of 200 ports", edited(reply, [](Bytes& b) { b[173] = 200; }), an::Drop::BadLength },
        { "ArtAddress of 100 bytes", Bytes(address.begin(), address.begin() + 100), an::Drop::Short },
        { "ArtAddress version 13", edited(address, [](Bytes& b) { b[11] = 13; }), an::Drop::OldVersion },
    };
}

} // namespace qntest
