/*
 * Checks the Art-Net packet code in both directions: parse must name the reason it drops a bad
 * datagram, and must read back what makeDmx, makePoll and makePollReply build. dmxOf and replyOf
 * supply the packets, and the expected numbers in the tests come from their arguments. A change to
 * either helper therefore has to be carried into those checks.
 */
#include "qn/dmx/QNArtNetPacket.h"

#include "qn/dmx/tests/HostileDatagrams.h"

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
    // Channel i holds i * 7 cut to a byte, so channel 3 is 21 and channel 37 wraps from 259 to 3.
    Bytes data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    return an::makeDmx(9, 3, 5, data.data(), data.size());
}

an::PollReplyPacket replyOf()
{
    an::PollReplyPacket r;
    r.ip = 0x0100007F;
    r.port = an::kDefaultPort;
    r.oem = an::kOemCode;
    r.subSwitch = 2;
    // Both names overrun their fields on purpose, so the read-back test sees where they are cut.
    r.shortName = "A short name that is longer than its field";
    r.longName = std::string(100, 'L');
    r.outputPorts = { { 2, 1 } };
    r.inputPorts = { { 2, 7 }, { 2, 8 } };
    return r;
}

TEST(ArtNetPacketTest, HostileDatagramsAreDroppedWithTheirReason)
{
    for (const auto& row : qntest::hostileDatagrams())
        EXPECT_EQ(an::parse(row.bytes.data(), row.bytes.size()).drop, row.drop) << row.name;
    // A datagram larger than the receive buffer, whatever it holds.
    const Bytes huge(65536, 0);
    // The buffer is all zeros, yet the reason must be the length and not the content.
    EXPECT_EQ(an::parse(huge.data(), huge.size()).drop, an::Drop::Long);
    const Bytes reply = an::makePollReply(replyOf());
    for (const Bytes& good : { dmxOf(512), an::makePoll(), reply })
        EXPECT_EQ(an::parse(good.data(), good.size()).drop, an::Drop::None);
}

TEST(ArtNetPacketTest, WhatIsMadeReadsBack)
{
    const an::Packet dmx = an::parse(dmxOf(512).data(), dmxOf(512).size());
    EXPECT_EQ(dmx.opCode, an::kOpDmx);
    EXPECT_EQ(dmx.dmx.sequence, 9);
    // The 3 and 5 given to makeDmx share one byte: 3 in the high four bits, 5 in the low four.
    EXPECT_EQ(dmx.dmx.subUni, 0x35);
    // Asserted because the next check indexes into the data.
    ASSERT_EQ(dmx.dmx.data.size(), 512u);
    EXPECT_EQ(dmx.dmx.data[3], 21);
    // An odd length goes out padded to an even one.
    const Bytes odd = dmxOf(3);
    EXPECT_EQ(an::parse(odd.data(), odd.size()).dmx.data.size(), 4u);

    const an::Packet reply = an::parse(an::makePollReply(replyOf()).data(), an::kPollReplySize);
    ASSERT_EQ(reply.drop, an::Drop::None);
    // The short name field has 18 bytes and the last is kept for the terminator, which leaves 17
    // characters; likewise 63 of 64 for the long name.
    EXPECT_EQ(reply.pollReply.shortName, std::string("A short name that is longer than its field").substr(0, 17));
    EXPECT_EQ(reply.pollReply.longName, std::string(63, 'L'));
    EXPECT_EQ(reply.pollReply.oem, an::kOemCode);
    EXPECT_EQ(reply.pollReply.ip, 0x0100007Fu);
    using Ports = std::vector<std::pair<uint8_t, uint8_t>>;
    EXPECT_EQ(reply.pollReply.outputPorts, Ports({ { 2, 1 } }));
    EXPECT_EQ(reply.pollReply.inputPorts, Ports({ { 2, 7 }, { 2, 8 } }));

    // Unterminated names are read inside their fields only.
    Bytes open = an::makePollReply(replyOf());
    // The short name fills bytes 26 to 43 and the long name starts right behind it at 44, so a
    // read past the first field would pick up an N.
    std::memset(&open[26], 'S', 18);
    std::memset(&open[44], 'N', 64);
    const an::Packet unterminated = an::parse(open.data(), open.size());
    EXPECT_EQ(unterminated.pollReply.shortName, std::string(18, 'S'));
    EXPECT_EQ(unterminated.pollReply.longName, std::string(64, 'N'));
}

} // namespace
