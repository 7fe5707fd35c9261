// Art-Net datagrams from anyone on the network, of every OpCode: the parser reads only inside the
// datagram, and what it accepts is made again and reads back the same.
#include "qn/dmx/QNArtNetPacket.h"

#include <cstdint>
#include <cstdlib>

// Parses the input once, then for three opcodes rebuilds a datagram from the parsed fields and
// parses that too; a drop or a mismatch in a compared field aborts, which the fuzzer records as a
// crash. Other accepted opcodes get only the first parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace an = qn::artnet;
    const an::Packet p = an::parse(data, size);
    if (p.drop != an::Drop::None)
        return 0;
    if (p.opCode == an::kOpDmx)
    {
        // makeDmx takes the two nibbles apart: a subUni of 0x23 goes in as 2 and 3 and must come
        // back as 0x23.
        const auto again = an::makeDmx(p.dmx.sequence, p.dmx.subUni >> 4, p.dmx.subUni & 15, p.dmx.data.data(),
                                       p.dmx.data.size());
        const an::Packet back = an::parse(again.data(), again.size());
        if (back.drop != an::Drop::None || back.dmx.data != p.dmx.data || back.dmx.subUni != p.dmx.subUni)
            std::abort();
    }
    else if (p.opCode == an::kOpPollReply)
    {
        const auto again = an::makePollReply(p.pollReply);
        const an::Packet back = an::parse(again.data(), again.size());
        if (back.drop != an::Drop::None || back.pollReply.shortName.size() > 17 || back.pollReply.longName.size() > 63)
            std::abort();
        // A short name of 18 or more characters cannot return whole under the 17 limit, so
        // equality is required only up to 17.
        if (p.pollReply.shortName.size() <= 17 && back.pollReply.shortName != p.pollReply.shortName)
            std::abort();
    }
    else if (p.opCode == an::kOpAddress)
    {
        const auto again = an::makeAddress(p.address);
        const an::Packet back = an::parse(again.data(), again.size());
        // Names are checked for length alone here, while swIn and command must match exactly.
        if (back.drop != an::Drop::None || back.address.shortName.size() > 17 || back.address.longName.size() > 63 ||
            back.address.swIn != p.address.swIn || back.address.command != p.address.command)
            std::abort();
    }
    return 0;
}
