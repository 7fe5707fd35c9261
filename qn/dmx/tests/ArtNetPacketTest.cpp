#include "dmx/QNArtNetPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace an = qn::artnet;
using Bytes = std::vector<uint8_t>;

Bytes dmxOf(size_t n)
{
    Bytes data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    return an::makeDmx(9, 3, 5, data.data(), data.size());
}

Bytes edited(Bytes b, const std::function<void(Bytes&)>& edit)
{
    edit(b);
    return b;
}

an::PollReplyPacket replyOf()
{
    an::PollReplyPacket r;
    r.ip = 0x0100007F;
    r.port = an::kDefaultPort;
    r.oem = an::kOemCode;
    r.subSwitch = 2;
    r.shortName = "A short name that is longer than its field";
    r.longName = std::string(100, 'L');
    r.outputPorts = { { 2, 1 } };
    r.inputPorts = { { 2, 7 }, { 2, 8 } };
    return r;
}

TEST(ArtNetPacketTest, HostileDatagramsAreDroppedWithTheirReason)
{
    const Bytes good = dmxOf(512);
    const Bytes reply = an::makePollReply(replyOf());
    const struct
    {
        const char* name;
        Bytes bytes;
        an::Drop drop;
    } rows[] = {
        { "0 bytes", {}, an::Drop::Short },
        { "11 bytes", Bytes(good.begin(), good.begin() + 11), an::Drop::Short },
        { "17 bytes of ArtDmx", Bytes(good.begin(), good.begin() + 17), an::Drop::Short },
        { "64 KiB", edited(good, [](Bytes& b) { b.resize(65536); }), an::Drop::Long },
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
        { "good ArtDmx", good, an::Drop::None },
        { "good ArtPoll", an::makePoll(), an::Drop::None },
        { "good ArtPollReply", reply, an::Drop::None },
    };
    for (const auto& row : rows)
        EXPECT_EQ(an::parse(row.bytes.data(), row.bytes.size()).drop, row.drop) << row.name;
}

TEST(ArtNetPacketTest, WhatIsMadeReadsBack)
{
    const an::Packet dmx = an::parse(dmxOf(512).data(), dmxOf(512).size());
    EXPECT_EQ(dmx.opCode, an::kOpDmx);
    EXPECT_EQ(dmx.dmx.sequence, 9);
    EXPECT_EQ(dmx.dmx.subUni, 0x35);
    ASSERT_EQ(dmx.dmx.data.size(), 512u);
    EXPECT_EQ(dmx.dmx.data[3], 21);
    // An odd length goes out padded to an even one.
    const Bytes odd = dmxOf(3);
    EXPECT_EQ(an::parse(odd.data(), odd.size()).dmx.data.size(), 4u);

    const an::Packet reply = an::parse(an::makePollReply(replyOf()).data(), an::kPollReplySize);
    ASSERT_EQ(reply.drop, an::Drop::None);
    EXPECT_EQ(reply.pollReply.shortName, std::string("A short name that is longer than its field").substr(0, 17));
    EXPECT_EQ(reply.pollReply.longName, std::string(63, 'L'));
    EXPECT_EQ(reply.pollReply.oem, an::kOemCode);
    EXPECT_EQ(reply.pollReply.ip, 0x0100007Fu);
    using Ports = std::vector<std::pair<uint8_t, uint8_t>>;
    EXPECT_EQ(reply.pollReply.outputPorts, Ports({ { 2, 1 } }));
    EXPECT_EQ(reply.pollReply.inputPorts, Ports({ { 2, 7 }, { 2, 8 } }));

    // Unterminated names are read inside their fields only.
    Bytes open = an::makePollReply(replyOf());
    std::memset(&open[26], 'S', 18);
    std::memset(&open[44], 'N', 64);
    const an::Packet unterminated = an::parse(open.data(), open.size());
    EXPECT_EQ(unterminated.pollReply.shortName, std::string(18, 'S'));
    EXPECT_EQ(unterminated.pollReply.longName, std::string(64, 'N'));
}

} // namespace
