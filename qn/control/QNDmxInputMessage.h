/*
 * Carries a single DMX reading as a self-contained value: everything is set in the constructor and
 * only read afterwards through getters.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace qn {

// One channel of one DMX input at one moment.
class DmxInputMessage
{
public:
    DmxInputMessage(std::string sourceName, uint8_t universe, uint16_t channel, uint8_t value)
        : sourceName(std::move(sourceName)), universe(universe), channel(channel), value(value)
    {
    }

    const std::string& getSourceName() const { return sourceName; }
    uint8_t getUniverse() const { return universe; }
    uint16_t getChannel() const { return channel; }
    uint8_t getValue() const { return value; }

private:
    std::string sourceName;
    uint8_t universe;
    // Sixteen bits wide because a DMX universe has up to 512 channels, more than a byte can
    // number.
    uint16_t channel;
    uint8_t value;
};

} // namespace qn
