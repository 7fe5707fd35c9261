// A "midiController" document read into a controller over fake ports, then raw bytes through the
// input callback: up to the first zero byte the document, after it a run of messages, each a
// byte whose low three bits give the length (0 to 7 bytes follow) and whose next bits pick the
// input it arrives on. Nothing may read past a message or crash on a damaged document.
#include "MidiSetController.h"

#include "qn/control/QNMidiController.h"
#include "qn/control/QNMidiDevices.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutManagers.h"
#include "core/ZKLogger.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKDefaults.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class Input : public qn::MidiInputDevice
{
public:
    Input(std::string n, qn::MidiDeviceCallback* c) : name(std::move(n)), callback(c) {}
    std::string getName() const override { return name; }
    void start() override {}
    void stop() override {}
    void deliver(const juce::MidiMessage& m) { callback->handleIncomingMidiMessage(this, m); }

private:
    std::string name;
    qn::MidiDeviceCallback* callback;
};

// Inputs only: closing an output waits out its all-off sequence, which a fuzzer cannot afford.
class Backend : public qn::MidiBackend
{
public:
    std::vector<std::string> getInputNames() override { return names; }
    std::vector<std::string> getOutputNames() override { return {}; }
    std::shared_ptr<qn::MidiInputDevice> openInput(int index, qn::MidiDeviceCallback* callback) override
    {
        if (index < 0 || index >= static_cast<int>(names.size()))
            return nullptr;
        auto input = std::make_shared<Input>(names[index], callback);
        opened.push_back(input);
        return input;
    }
    std::shared_ptr<qn::MidiOutputDevice> openOutput(int) override { return nullptr; }

    const std::vector<std::string> names{ "Keys", "Keys", "Clock" };
    std::vector<std::shared_ptr<Input>> opened;
};


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        zk::Logger::SetPrintHook(nullptr);
        return true;
    }();
    (void)quiet;
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    const std::string document(reinterpret_cast<const char*>(data), split);

    auto backend = std::make_shared<Backend>();
    qn::ShortcutManagerSet set(zkfuzz::setController());
    qn::MidiShortcutManager manager(&set);
    {
        qn::MidiController controller(backend);
        controller.setShortcutManager(&manager);
        zk::XmlUtils::loadXmlFromString(document, controller);
        controller.getClockMode();
        Input stranger("Stranger", &controller);
        size_t i = split + 1;
        double seconds = 0.0;
        while (i < size)
        {
            const size_t length = data[i] & 7;
            const size_t source = data[i] >> 3;
            ++i;
            if (i + length > size)
                break;
            // The message's bytes in a block of their own size, so a read past them is caught.
            std::vector<uint8_t> bytes(data + i, data + i + length);
            static const uint8_t none = 0;
            const juce::MidiMessage message(bytes.empty() ? &none : bytes.data(), static_cast<int>(length), seconds);
            seconds += 0.001;
            i += length;
            if (source < backend->opened.size())
                backend->opened[source]->deliver(message);
            else
                stranger.deliver(message);
        }
        zk::XmlUtils::writeXmlToString(controller, true);
    }
    zk::Defaults<int>::setValue("MidiMiddleC", 4);
    return 0;
}
