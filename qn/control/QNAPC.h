#pragma once

#include "qn/control/QNControlSurface.h"

#include <cstdint>
#include <map>
#include <string>

namespace qn {

// The Akai APC family: recognised from its identity reply, put into one of its three modes,
// restoring the mode its port had, with the names of its clip-state lights and button values.
class APC : public ControlSurface
{
public:
    static constexpr int kDefaultMode = 3;
    // Identity replies longer than this are not what an APC answers.
    static constexpr int kMaxReplyDataBytes = 48;

    APC(MidiController* controller, std::string portName);

    int32_t handleDetectionMessage(const juce::MidiMessage& message) override;
    void setMode(int mode) override;
    int getMode() const override { return mode; }
    void startDetection() override;
    void surfaceDetected() override;
    bool describeValues(const RawInputMessage& message, std::map<int, std::string>& names) const override;
    std::map<std::string, double> getNamedValues() const override;

    uint8_t getModelId() const { return modelId; }
    bool hasModel() const { return modelKnown; }
    static const char* modelName(uint8_t modelId);

private:
    ControlSurfaceCentre* centre() const;

    int32_t mode = -1;
    uint8_t modelId = 0;
    bool modelKnown = false;
    std::map<std::string, int32_t> namedValues;
};

class APCFactory : public ControlSurfaceFactory
{
public:
    explicit APCFactory(MidiController* controller);
    std::unique_ptr<ControlSurface> create(const std::string& portName) const override;
};

} // namespace qn
