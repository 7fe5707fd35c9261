/*
 * Compares each received universe with the one before and hands the differences to the shortcut
 * manager as 8-bit or 16-bit messages. A frame comes in through onDmxReceived(), which drops other
 * port addresses, and goes through processData() to runPass(); a changed channel offset runs the
 * same pass over the stored frame. Both routes hold passLock for the whole pass, and so does a
 * change of manager. A pass ends by committing its frame, which becomes the baseline of the next
 * one.
 */
#include "qn/dmx/QNDmxInput.h"

#include "animation/ZKTime.h"
#include "qn/control/QNDmxInputMessage.h"
#include "qn/control/QNRawInputMessage.h"
#include "qn/control/QNShortcutManagers.h"
#include "core/threads/ZKScopedLock.h"
#include "qn/dmx/QNArtNet.h"
#include "params/parameters/ZKParamView.h"
#include "params/style/ZKStyleConcepts.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

// 1 in bit k for each byte k of the word that is not zero.
uint64_t differingBytes(uint64_t x)
{
    // Adding 0x7F to the low seven bits of a byte sets its high bit unless they are all zero, and
    // or-ing x covers a byte of 0x80. The sum is at most 0xFE, so no byte carries into its
    // neighbour.
    constexpr uint64_t low = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t high = (((x & low) + low) | x) & ~low;
    // Gathers the eight high bits into the top byte; no two products meet, so nothing carries.
    return ((high >> 7) * 0x0102040810204080ull) >> 56;
}

// out = in >> shift, as one 512-bit number.
void shiftDown(const uint64_t (&in)[8], size_t shift, std::array<uint64_t, 8>& out)
{
    const size_t words = shift / 64;
    const size_t bits = shift % 64;
    for (size_t w = 0; w < 8; ++w)
    {
        // A shift of 70 is one word and 6 bits: out[0] takes in[1] >> 6 and the low bits of in[2]
        // moved up by 58. Words past the end read as zero. A whole-word shift is handled apart
        // because shifting a 64-bit value by 64 is undefined.
        const size_t from = w + words;
        const uint64_t lo = from < 8 ? in[from] : 0;
        const uint64_t hi = from + 1 < 8 ? in[from + 1] : 0;
        out[w] = bits == 0 ? lo : (lo >> bits) | (hi << (64 - bits));
    }
}

zk::ParamView numberView()
{
    return zk::ParamView(style::ControlType(3), style::DisplayUnits(1), style::SubType(0), 0)
        .with<style::value_increment>(1.0);
}

} // namespace

DmxInput::DmxInput(DMXShortcutManager* m, uint16_t number)
    : params(std::make_shared<zk::ParamContainer>("Params", false)), manager(m)
{
    channelOffset = params->addParamRange("Channel Offset", 0.0, zk::ValueRange<double>(0.0, 512.0), false);
    dalgrid = params->addParamChoice("Dalgrid", number, {}, false);
    for (int i = 0; i < 4; ++i)
        dalgrid->addChoice("Dalgrid " + std::to_string(i + 1), i);
    // Four choices exist, 0 to 3, so a higher number ends up on the last one.
    dalgrid->setValue(std::min<int>(number, 3), zk::ValueChangeInfo());
    params->setViewForParam(channelOffset, numberView(), false);
    params->setViewForParam(dalgrid, zk::ParamView().with<style::visibility>(style::Visibility(1)), false);
    // Attached last, when the parameters that a pass reads are in place.
    channelOffset->addListener(*this, false);
}

DmxInput::~DmxInput()
{
    channelOffset->removeListener(*this);
}

uint16_t DmxInput::getChannelOffset() const
{
    // The fraction is dropped, not rounded: 3.9 gives 3.
    return static_cast<uint16_t>(static_cast<int64_t>(channelOffset->getValue()));
}

uint16_t DmxInput::getDalgrid() const
{
    return static_cast<uint16_t>(dalgrid->getValue());
}

void DmxInput::decrementDalgrid()
{
    dalgrid->setValue(dalgrid->getValue() - 1, zk::ValueChangeInfo());
}

void DmxInput::processData(const std::vector<uint8_t>& data)
{
    zk::ScopedLockT<zk::CriticalSection> hold(passLock);
    runPass(data.data(), data.size());
}

void DmxInput::setDMXShortcutManager(DMXShortcutManager* newManager)
{
    zk::ScopedLockT<zk::CriticalSection> hold(passLock);
    manager = newManager;
}

// The caller must hold passLock. Data longer than 512 bytes is refused by setData(), and as the
// last commit left the count at 0, the pass then ends at the offset check without a message.
void DmxInput::runPass(const uint8_t* data, size_t length)
{
    dmxData.setData(data, length);
    dmxData.setTimestamp(zk::getTickCount() * 0.001);
    // Copies of both universes: the pass lock keeps every other writer out, and one copy each
    // costs less than two locks a channel.
    const uint16_t valid = dmxData.getSize();
    const DmxData::Values now = dmxData.getData();
    const DmxData::Values before = dmxData.getPreviousData();
    // The frame is committed even when nobody can take it, so a manager installed later gets the
    // changes from then on and not a backlog.
    if (!manager)
    {
        dmxData.commit();
        return;
    }
    const uint16_t offset = getChannelOffset();
    const uint16_t end = std::min<uint16_t>(valid, DmxData::kNumChannels);
    // An offset of 512 always ends here, as does one at or behind the end of a short frame.
    if (offset >= end)
    {
        dmxData.commit();
        return;
    }
    const auto group = static_cast<uint8_t>(getDalgrid());
    // A message costs far more than the scan: only the channels the manager wants get one.
    DmxChannelNeeds needs;
    manager->getChannelNeeds(group, needs);
    // Bit j: channel offset + j differs from the universe before, eight bytes at a time.
    DmxChannelBits changed;
    {
        uint64_t absolute[8];
        for (size_t w = 0; w < 8; ++w)
        {
            uint64_t word = 0;
            for (size_t k = 0; k < 8; ++k)
            {
                uint64_t x = 0;
                uint64_t y = 0;
                std::memcpy(&x, now.data() + w * 64 + k * 8, 8);
                std::memcpy(&y, before.data() + w * 64 + k * 8, 8);
                // Byte k of the load must be bits 8k to 8k + 7 for the bits to follow channel
                // order, which relies on little-endian loads.
                word |= differingBytes(x ^ y) << (k * 8);
            }
            absolute[w] = word;
        }
        shiftDown(absolute, offset, changed.words);
    }
    const size_t count = static_cast<size_t>(end - offset);
    // Channel j hands over its 16-bit pair when j or j + 1 changed, then itself when it changed.
    DmxChannelBits pairs;
    DmxChannelBits visit;
    for (size_t w = 0; w < 8; ++w)
    {
        const uint64_t c = changed.words[w];
        // The top bit of each word needs the lowest bit of the next: if only channel 64 changed,
        // bit 63 of word 0 and bit 0 of word 1 are set, for the pairs 63/64 and 64/65.
        const uint64_t p = c | (c >> 1) | (w < 7 ? changed.words[w + 1] << 63 : 0);
        pairs.words[w] = p;
        visit.words[w] = needs.every ? p : (c & needs.eightBit.words[w]) | (p & needs.sixteenBit.words[w]);
        // Bits at or past count lie outside the received data. With a count of 100, word 1 keeps
        // its low 36 bits and words 2 to 7 are cleared. The branch for fewer than 64 left also
        // keeps the shift below 64.
        const size_t first = w * 64;
        if (first >= count)
            visit.words[w] = 0;
        else if (count - first < 64)
            visit.words[w] &= (uint64_t(1) << (count - first)) - 1;
    }
    std::string name;
    int32_t lastHanded = -1;
    for (size_t w = 0; w < 8; ++w)
        for (uint64_t bits = visit.words[w]; bits != 0; bits &= bits - 1)
        {
            // The loop clears the lowest set bit each round, so channels go out in ascending order
            // and __builtin_ctzll never sees zero, for which it is undefined.
            const auto at = static_cast<uint16_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
            // Messages carry the number relative to the offset, the data is indexed without it:
            // with offset 10, universe index 13 is sent as channel 3.
            const size_t i = static_cast<size_t>(at) + offset;
            const bool isChanged = changed.test(at);
            // Index 511 has no channel after it, so it can only go out as eight bits.
            const bool sendPair = i <= 510 && pairs.test(at) && (needs.every || needs.sixteenBit.test(at));
            const bool sendEight = isChanged && (needs.every || needs.eightBit.test(at));
            if (!sendPair && !sendEight)
                continue;
            // Built once, and only when a message is due, so that a pass without one makes no
            // string.
            if (name.empty())
                name = getName();
            const uint8_t v = now[i];
            if (sendPair)
            {
                const RawInputMessage message(DmxInputMessage(name, group, at, v),
                                              DmxInputMessage(name, group, at, now[i + 1]), zk::getTickCount());
                // A pair is handed over only if the manager has a 16-bit shortcut for it; the
                // eight-bit message below does not depend on that.
                if (manager->hasSixteenBitShortcut(message))
                {
                    manager->handleInput(message);
                    lastHanded = at;
                }
            }
            if (sendEight)
            {
                manager->handleInput(RawInputMessage(DmxInputMessage(name, group, at, v), zk::getTickCount()));
                lastHanded = at;
            }
        }
    // Finds the highest changed channel by scanning down from the top word. If bit 5 is the
    // highest set in word 1, __builtin_clzll gives 58 and the result is 64 + 63 - 58 = 69. It
    // stays -1 when nothing changed.
    int32_t lastChanged = -1;
    for (size_t w = 8; w-- > 0 && lastChanged < 0;)
    {
        uint64_t c = changed.words[w];
        const size_t first = w * 64;
        if (first >= count)
            continue;
        if (count - first < 64)
            c &= (uint64_t(1) << (count - first)) - 1;
        if (c != 0)
            lastChanged = static_cast<int32_t>(first + 63 - static_cast<size_t>(__builtin_clzll(c)));
    }
    // The learning rule reads the last channel handed over; it would have been the last changed.
    if (lastChanged > lastHanded)
        manager->noteSkippedChannel(static_cast<uint16_t>(lastChanged), zk::getTickCount());
    dmxData.commit();
}

void DmxInput::valueChanged(zk::ParamBase& param, zk::ChangeInfo)
{
    if (&param != channelOffset.get())
        return;
    zk::ScopedLockT<zk::CriticalSection> hold(passLock);
    // Zeroing the previous universe makes each non-zero channel count as changed, so its value is
    // sent again under its new number. Channels at 0 produce no change of their own.
    dmxData.invalidate(0, DmxData::kNumChannels);
    dmxData.setTimestamp(zk::getTickCount() * 0.001);
    const DmxData::Values copy = dmxData.getData();
    runPass(copy.data(), copy.size());
    dmxData.commit();
}

DmxInputArtNet::DmxInputArtNet(ArtNet* n, DMXShortcutManager* m, uint16_t number, uint8_t s, uint8_t u)
    : DmxInput(m, number), node(n), received(this, &DmxInputArtNet::onDmxReceived, zk::TTM_IMMEDIATE)
{
    subnet = params->addParamRange("Subnet", 0.0, zk::ValueRange<double>(0.0, 15.0), false);
    universe = params->addParamRange("Universe", 0.0, zk::ValueRange<double>(0.0, 15.0), false);
    subnet->setValue(s, zk::ValueChangeInfo());
    universe->setValue(u, zk::ValueChangeInfo());
    params->setViewForParam(subnet, numberView(), false);
    params->setViewForParam(universe, numberView(), false);
    // Attached only after subnet and universe have their values, because a frame may arrive at
    // once and onDmxReceived() compares against them. Without a node the input exists but receives
    // nothing.
    if (node)
        node->dmxSignal.attachDelegate(&received);
}

// Detaching has to happen in this destructor and not in the base one: a pass calls getName(),
// which needs this class's subnet and universe.
DmxInputArtNet::~DmxInputArtNet()
{
    // Returns once a call running on the receive thread has ended.
    received.detach();
}

uint8_t DmxInputArtNet::getSubnet() const
{
    return static_cast<uint8_t>(static_cast<int64_t>(subnet->getValue()));
}

uint8_t DmxInputArtNet::getUniverse() const
{
    return static_cast<uint8_t>(static_cast<int64_t>(universe->getValue()));
}

std::string DmxInputArtNet::getName() const
{
    // Subnet 2, universe 5 gives "ArtNet #37".
    return "ArtNet #" + std::to_string(getSubnet() * 16 + getUniverse());
}

void DmxInputArtNet::onDmxReceived(uint8_t s, uint8_t u, const std::vector<uint8_t>& data)
{
    if (s == getSubnet() && u == getUniverse())
        processData(data);
}

} // namespace qn
