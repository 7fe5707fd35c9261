// Replies as a port would bring them to control-surface detection: a run of messages, each a
// length byte (0 to 63 bytes follow, the first byte also picking the kind) and the bytes. Each
// goes to a feedback check and an Akai APC, whose value names are then asked for the message, and
// to the centre's reply handling of a port under detection, whose value names follow.
#include "qn/control/QNAPC.h"
#include "qn/control/QNControlSurface.h"
#include "qn/control/QNMidiController.h"
#include "qn/control/QNMidiDevices.h"
#include "core/ZKLogger.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class NoDevices : public qn::MidiBackend
{
public:
    std::vector<std::string> getInputNames() override { return {}; }
    std::vector<std::string> getOutputNames() override { return {}; }
    std::shared_ptr<qn::MidiInputDevice> openInput(int, qn::MidiDeviceCallback*) override { return nullptr; }
    std::shared_ptr<qn::MidiOutputDevice> openOutput(int) override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The centre's timer needs JUCE's message manager; this thread is its message thread.
    static juce::ScopedJuceInitialiser_GUI* juce = [] {
        zk::Logger::SetPrintHook(nullptr);
        return new juce::ScopedJuceInitialiser_GUI();
    }();
    (void)juce;
    static qn::MidiController* controller = new qn::MidiController(std::make_shared<NoDevices>());
    qn::ControlSurfaceCentre centre(controller);
    size_t i = 0;
    int round = 0;
    while (i < size)
    {
        const size_t length = data[i] & 63;
        ++i;
        if (i + length > size)
            break;
        // Exactly the message's bytes in a block of their own, so a read past them is caught.
        std::vector<uint8_t> bytes(data + i, data + i + length);
        i += length;
        static const uint8_t none = 0;
        const juce::MidiMessage message(bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()));
        const qn::RawInputMessage raw(message);

        qn::FeedbackDetection feedback(controller, "P");
        const int32_t loop = feedback.handleDetectionMessage(message);
        if (loop != qn::ControlSurface::Detecting && loop != qn::ControlSurface::FeedbackDetected)
            std::abort();
        qn::APC apc(controller, "P");
        const int32_t state = apc.handleDetectionMessage(message);
        if (state != qn::ControlSurface::Detected && state != qn::ControlSurface::NotDetected)
            std::abort();
        std::map<int, std::string> names;
        apc.describeValues(raw, names);
        for (const auto& [value, name] : names)
            if (value < 0 || value > 127 || name.empty())
                std::abort();
        for (const auto& [name, value] : apc.getNamedValues())
            if (value < 0.0 || value > 1.0)
                std::abort();

        const std::string port = "P" + std::to_string(round++ % 3);
        centre.startDetection(port);
        centre.handleMessageNow(port, message);
        centre.getValueNames(raw, port);
        centre.getValueNames(raw, "");
        centre.getNamedValues(port);
    }
    return 0;
}
