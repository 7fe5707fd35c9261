#include "dmx/QNDmxInput.h"

#include "animation/ZKTime.h"
#include "control/QNDmxInputMessage.h"
#include "control/QNRawInputMessage.h"
#include "control/QNShortcutManagers.h"
#include "core/threads/ZKScopedLock.h"
#include "dmx/QNArtNet.h"
#include "params/parameters/ZKParamView.h"
#include "params/style/ZKStyleConcepts.h"

#include <algorithm>

namespace qn {

namespace {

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
    dalgrid->setValue(std::min<int>(number, 3), zk::ValueChangeInfo());
    params->setViewForParam(channelOffset, numberView(), false);
    params->setViewForParam(dalgrid, zk::ParamView().with<style::visibility>(style::Visibility(1)), false);
    channelOffset->addListener(*this, false);
}

DmxInput::~DmxInput()
{
    channelOffset->removeListener(*this);
}

uint16_t DmxInput::getChannelOffset() const
{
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

void DmxInput::runPass(const uint8_t* data, size_t length)
{
    dmxData.setData(data, length);
    dmxData.setTimestamp(zk::getTickCount() * 0.001);
    // Copies of both universes: the pass lock keeps every other writer out, and one copy each
    // costs less than two locks a channel.
    const uint16_t valid = dmxData.getSize();
    const DmxData::Values now = dmxData.getData();
    const DmxData::Values before = dmxData.getPreviousData();
    const auto changedAt = [&](uint16_t c) { return now[c] != before[c]; };
    const uint16_t offset = getChannelOffset();
    std::string name;
    for (uint16_t i = offset; i < valid && i < DmxData::kNumChannels; ++i)
    {
        const bool changed = changedAt(i);
        const bool pair = i <= 510 && (changed || changedAt(static_cast<uint16_t>(i + 1)));
        if (!manager || !(changed || pair))
            continue;
        if (name.empty())
            name = getName();
        const auto group = static_cast<uint8_t>(getDalgrid());
        const auto at = static_cast<uint16_t>(i - offset);
        const uint8_t v = now[i];
        if (pair)
        {
            const uint8_t fine = now[static_cast<size_t>(i) + 1];
            const RawInputMessage message(DmxInputMessage(name, group, at, v), DmxInputMessage(name, group, at, fine),
                                          zk::getTickCount());
            if (manager->hasSixteenBitShortcut(message))
                manager->handleInput(message);
        }
        if (changed)
            manager->handleInput(RawInputMessage(DmxInputMessage(name, group, at, v), zk::getTickCount()));
    }
    dmxData.commit();
}

void DmxInput::valueChanged(zk::ParamBase& param, zk::ChangeInfo)
{
    if (&param != channelOffset.get())
        return;
    zk::ScopedLockT<zk::CriticalSection> hold(passLock);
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
    if (node)
        node->dmxSignal.attachDelegate(&received);
}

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
    return "ArtNet #" + std::to_string(getSubnet() * 16 + getUniverse());
}

void DmxInputArtNet::onDmxReceived(uint8_t s, uint8_t u, const std::vector<uint8_t>& data)
{
    if (s == getSubnet() && u == getUniverse())
        processData(data);
}

} // namespace qn
