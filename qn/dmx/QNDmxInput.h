#pragma once

#include "core/signals/ZKSignal.h"
#include "core/threads/ZKCriticalSection.h"
#include "qn/dmx/QNDmxData.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class ArtNet;
class DMXShortcutManager;

// A DMX input keeps the last universe it received and hands every channel that changed to the
// DMX shortcut manager, numbered from its channel offset and tagged with its Dalgrid number.
class DmxInput : public zk::ParamListener
{
public:
    DmxInput(DMXShortcutManager* manager, uint16_t dalgrid);
    ~DmxInput() override;

    // The text that names the input in the messages it sends.
    virtual std::string getName() const = 0;

    std::shared_ptr<zk::ParamContainer> getParams() const { return params; }
    std::shared_ptr<zk::ParamRange> getChannelOffsetParam() const { return channelOffset; }
    uint16_t getChannelOffset() const;
    uint16_t getDalgrid() const;
    void decrementDalgrid();

    // One pass over the universe; passes of one input never interleave.
    void processData(const std::vector<uint8_t>& data);
    // Once it returns, no pass uses the manager it replaced: that one may be deleted.
    void setDMXShortcutManager(DMXShortcutManager* newManager);

    const DmxData& getDmxData() const { return dmxData; }

    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;

protected:
    std::shared_ptr<zk::ParamContainer> params;

private:
    void runPass(const uint8_t* data, size_t length);

    DMXShortcutManager* manager;
    std::shared_ptr<zk::ParamRange> channelOffset;
    std::shared_ptr<zk::ParamChoice<int>> dalgrid;
    DmxData dmxData;
    // The receive thread and an offset change both run passes.
    zk::CriticalSection passLock{ false, "DmxInput::Pass" };
};

// An input on one Art-Net port address: the node's universes for its subnet and universe.
class DmxInputArtNet : public DmxInput
{
public:
    DmxInputArtNet(ArtNet* node, DMXShortcutManager* manager, uint16_t dalgrid, uint8_t subnet, uint8_t universe);
    ~DmxInputArtNet() override;

    uint8_t getSubnet() const;
    uint8_t getUniverse() const;
    std::shared_ptr<zk::ParamRange> getSubnetParam() const { return subnet; }
    std::shared_ptr<zk::ParamRange> getUniverseParam() const { return universe; }
    // "ArtNet #" and the port address in decimal.
    std::string getName() const override;

    void onDmxReceived(uint8_t subnet, uint8_t universe, const std::vector<uint8_t>& data);

private:
    ArtNet* node;
    std::shared_ptr<zk::ParamRange> subnet;
    std::shared_ptr<zk::ParamRange> universe;
    zk::Delegate<uint8_t, uint8_t, const std::vector<uint8_t>&> received;
};

} // namespace qn
