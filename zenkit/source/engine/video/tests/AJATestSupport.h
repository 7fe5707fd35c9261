// Fake AJA cards for the tests: a card of a model under a serial number, and the device the
// enumerator would make from the scanner's entry for it.
#pragma once

#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zktest {

// Each serial gets its own device id, so cards of different models can sit side by side.
inline zk::fake::FakeNTV2Card& addAJACard(zk::fake::FakeNTV2System& system, const zk::fake::NTV2Model& model,
                                          uint64_t serial, std::optional<uint32_t> inputs = {},
                                          std::optional<uint32_t> outputs = {})
{
    const NTV2DeviceID id = NTV2DeviceID(0x10000000 + serial);
    system.addModel(id, zk::fake::makeCapabilities(model));
    zk::fake::NTV2CardConfig config;
    config.deviceID = id;
    config.serialNumber = serial;
    config.identifier = "Kona " + std::to_string(serial);
    config.numVideoInputs = inputs;
    config.numVideoOutputs = outputs;
    config.id = "aja" + std::to_string(serial);
    return system.addCard(config);
}

inline std::shared_ptr<zk::CaptureDeviceAJA> makeAJADevice(uint64_t serial)
{
    CNTV2DeviceScanner scanner;
    for (const auto& info : scanner.GetDeviceInfoList())
        if (info.serialNumber == serial)
            return zk::CaptureDevice::create<zk::CaptureDeviceAJA>("AJA-" + std::to_string(serial), info);
    return nullptr;
}

} // namespace zktest
