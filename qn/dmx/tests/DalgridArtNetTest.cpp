/*
 * Follows pixels from an image through a fixture instance into its Dalgrid, and from there through
 * an Art-Net output to a UDP peer on the loopback. The expected 512 channels are worked out
 * separately from the image, the pixel mapping and the gamma, then compared at each stage: in the
 * Dalgrid, in the parsed packet and, if tshark is installed, in its reading of the same datagram.
 */
#include "qn/dmx/tests/DalgridTestSupport.h"
#include "qn/dmx/tests/DmxTestSupport.h"

#include "qn/dmx/QNArtNetPacket.h"
#include "qn/dmx/QNDmxOutputArtNet.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The host that joins what the system leaves open: it asks an instance to write its pixels into
// its Dalgrid and sends the Dalgrid's channels through an Art-Net output, all on 127.0.0.1.
TEST(DalgridArtNetTest, AnInstancesPixelsReachThePeerInItsDalgridsFrame)
{
    qntest::FixtureFolder fixtures;
    const auto bar = fixtures.add("Bar", 4, 2, "rgb");
    qntest::Peer peer;
    qn::ArtNet::Options options = qntest::loopbackOptions(peer.port);
    // Copied now because options is moved from on the next line, and tshark needs the port at the
    // end.
    const uint16_t nodePort = options.port;
    qn::DmxController::setNodeOptions(std::move(options));
    qn::DmxController& controller = qn::DmxController::getInstance();
    controller.setBindAdapter("lo0");
    ASSERT_TRUE(controller.getArtNet().isRunning());

    qn::Dalgrid* grid = qn::DalgridCollection::getInstance().createDalgrid(0);
    ASSERT_NE(grid, nullptr);
    qn::FixtureInstance* instance = grid->addFixtureInstance();
    instance->getFixtureParam()->setValue(fixtures.uuid(bar), zk::ValueChangeInfo());
    instance->getStartChannelParam()->setValue(10, zk::ValueChangeInfo());
    // The parameter counts channels from 1, the getter from 0.
    ASSERT_EQ(instance->getStartChannel(), 9);
    const std::vector<int> chain = instance->getFixture().getPixelMapping();
    ASSERT_EQ(chain.size(), 8u);

    const Bytes image = qntest::countingImage(8);
    instance->updateDmx(image.data(), image.size());
    EXPECT_TRUE(instance->isValid(true));
    const qn::Dalgrid::Channels channels = grid->readChannels();
    Bytes expected(512, 0);
    for (size_t j = 0; j < 8; ++j)
    {
        // Pixel j starts at channel 9 plus three channels for each chain position before its own.
        // The image is BGRA and the fixture "rgb", so the source bytes are read in reverse. Red of
        // pixel 7 is 24 * 7 = 168, and 168 * 168 / 255 gives 110.
        const size_t at = 9 + 3 * static_cast<size_t>(chain[j]);
        expected[at + 0] = static_cast<uint8_t>(qntest::gamma2(image[4 * j + 2]));
        expected[at + 1] = static_cast<uint8_t>(qntest::gamma2(image[4 * j + 1]));
        expected[at + 2] = static_cast<uint8_t>(qntest::gamma2(image[4 * j + 0]));
    }
    ASSERT_EQ(Bytes(channels.begin(), channels.end()), expected);

    auto* output = static_cast<qn::DmxOutputArtNet*>(controller.createOutput(0));
    ASSERT_NE(output, nullptr);
    qn::ArtNetTarget target;
    target.setIp(qn::ArtNetTarget::ipFromString("127.0.0.1"));
    output->setTarget(target);
    output->getUniverseParam()->setValue(3, zk::ValueChangeInfo());
    output->send(channels.data());

    const Bytes got = peer.receive();
    ASSERT_FALSE(got.empty());
    const qn::artnet::Packet packet = qn::artnet::parse(got.data(), got.size());
    ASSERT_EQ(packet.drop, qn::artnet::Drop::None);
    EXPECT_EQ(packet.dmx.subUni, 3);
    EXPECT_EQ(packet.dmx.data, expected);
    // Done before the tshark part, since the skip below leaves the test early and would pass over
    // any cleanup placed after it.
    qn::DmxController::deleteInstance();

    // An outside reader of the same datagram.
    if (!qntest::hasTshark())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
    const auto read = qntest::readWithTshark({ got }, nodePort, peer.port,
                                             { "artnet.output.universe", "artnet.output.length", "udp.payload" });
    ASSERT_TRUE(read.ok) << read.output;
    ASSERT_EQ(read.lines.size(), 1u) << read.output;
    const std::string payload = qntest::hex(got);
    // tshark prints the requested fields separated by tabs: universe, length, then the whole UDP
    // payload in hex.
    EXPECT_EQ(read.lines[0], "3\t512\t" + payload);
    // The payload's last 512 bytes are the channels.
    ASSERT_GE(payload.size(), 1024u);
    // Two hex digits per byte make the 512 channels the last 1024 characters.
    EXPECT_EQ(payload.substr(payload.size() - 1024), qntest::hex(expected));
}

} // namespace
