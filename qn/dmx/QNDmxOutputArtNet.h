#pragma once

#include "qn/dmx/QNArtNetTarget.h"
#include "qn/dmx/QNDmxOutput.h"
#include "params/parameters/ZKParamRange.h"

#include <cstdint>
#include <memory>

namespace qn {

class ArtNet;
class DmxInterfaceArtNet;

// Sends one universe through the node to the chosen target. Choosing a known node moves the
// output onto the port address that node listens on.
class DmxOutputArtNet : public DmxOutput, public zk::ParamListener
{
public:
    DmxOutputArtNet(ArtNet* node, DmxInterfaceArtNet* owner, Clock clock = {});
    ~DmxOutputArtNet() override;

    // 512 bytes.
    void send(const uint8_t* data) override;

    uint8_t getSubnet() const;
    uint8_t getUniverse() const;
    ArtNetTarget getTarget() const;
    void setTarget(const ArtNetTarget& target);
    std::shared_ptr<zk::Param<ArtNetTarget>> getTargetParam() const { return targetIp; }
    std::shared_ptr<zk::ParamRange> getSubnetParam() const { return subnet; }
    std::shared_ptr<zk::ParamRange> getUniverseParam() const { return universe; }

    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;

private:
    ArtNet* node;
    DmxInterfaceArtNet* owner;
    std::shared_ptr<zk::Param<ArtNetTarget>> targetIp;
    std::shared_ptr<zk::ParamRange> subnet;
    std::shared_ptr<zk::ParamRange> universe;
};

} // namespace qn
