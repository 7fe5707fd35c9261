/*
 * Forwards DMX frames to an Art-Net node under a subnet, a universe and a target held as
 * parameters, which send reads afresh for each frame. A new target comes back through
 * valueChanged, which looks it up among the node's known devices and moves subnet and universe to
 * match. Node and owner may be null: without a node nothing goes to the network, yet the base
 * class still gets the frame.
 */
#include "qn/dmx/QNDmxOutputArtNet.h"

#include "qn/dmx/QNArtNet.h"
#include "qn/dmx/QNDmxInterface.h"
#include "params/parameters/ZKParamView.h"
#include "params/style/ZKStyleConcepts.h"

#include <arpa/inet.h>

namespace qn {

DmxOutputArtNet::DmxOutputArtNet(ArtNet* n, DmxInterfaceArtNet* o, Clock clock)
    : DmxOutput(std::move(clock)), node(n), owner(o),
      targetIp(std::make_shared<zk::Param<ArtNetTarget>>("TargetIP", ArtNetTarget())),
      subnet(std::make_shared<zk::ParamRange>("Subnet", 0.0, zk::ValueRange<double>(0.0, 15.0))),
      universe(std::make_shared<zk::ParamRange>("Universe", 0.0, zk::ValueRange<double>(0.0, 15.0)))
{
    params->addParam(targetIp, false);
    params->addParam(subnet, false);
    params->addParam(universe, false);
    const auto view = zk::ParamView(style::ControlType(3))
                          .with<style::value_increment>(1.0)
                          .with<style::num_decimals>(0);
    params->setViewForParam(subnet, view, false);
    params->setViewForParam(universe, view, false);
    targetIp->addListener(*this, false);
}

DmxOutputArtNet::~DmxOutputArtNet()
{
    // The target parameter is handed out as a shared pointer and may outlive this object, so it
    // must not keep a pointer to it as listener.
    targetIp->removeListener(*this);
}

void DmxOutputArtNet::send(const uint8_t* data)
{
    if (node)
        node->sendData(getSubnet(), getUniverse(), data, DmxData::kNumChannels, getTarget());
    DmxOutput::send(data);
}

uint8_t DmxOutputArtNet::getSubnet() const
{
    return static_cast<uint8_t>(static_cast<int64_t>(subnet->getValue()));
}

uint8_t DmxOutputArtNet::getUniverse() const
{
    return static_cast<uint8_t>(static_cast<int64_t>(universe->getValue()));
}

ArtNetTarget DmxOutputArtNet::getTarget() const
{
    return targetIp->getValue();
}

void DmxOutputArtNet::setTarget(const ArtNetTarget& target)
{
    targetIp->setValue(target, zk::ValueChangeInfo());
}

void DmxOutputArtNet::valueChanged(zk::ParamBase& param, zk::ChangeInfo)
{
    if (&param != targetIp.get() || !node)
        return;
    const ArtNetTarget target = getTarget();
    if (target.getType() != ArtNetTarget::TT_NODE)
        return;
    for (const auto& known : node->getKnownDevices())
    {
        // The node keeps addresses in host order, the target in network order.
        if (htonl(known.ip) != target.getIp() || known.name != target.getNodeName())
            continue;
        if (known.outputPorts.empty())
        {
            subnet->setValue(0.0, zk::ValueChangeInfo());
            universe->setValue(0.0, zk::ValueChangeInfo());
            return;
        }
        const auto [s, u] = known.outputPorts.front();
        if (getSubnet() == s && getUniverse() == u)
            return;
        // The address packs the subnet above four universe bits: subnet 2, universe 5 gives 2 * 16
        // + 5 = 37, which 37 >> 4 and 37 & 15 split again. With an owner the result may differ
        // from the device's own port; a negative one leaves the output where it is.
        const int p = owner ? owner->findFreeOutputPortAddress(s, u) : ((s << 4) | u);
        if (p < 0)
            return;
        subnet->setValue(p >> 4, zk::ValueChangeInfo());
        universe->setValue(p & 15, zk::ValueChangeInfo());
        return;
    }
}

} // namespace qn
