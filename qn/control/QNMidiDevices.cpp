/*
 * Implements the MIDI backend on top of JUCE, with a direct ALSA probe deciding whether JUCE's
 * device lists are consulted. Callers read the names, then open a device by its index. Each of
 * these calls fetches a fresh list, so an index only fits while the devices stay as they were when
 * the names were read. An opened input must be started before messages flow from JUCE's thread
 * through the adapter to the callback; outputs send on the caller's thread.
 */
#include "qn/control/QNMidiDevices.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <alsa/asoundlib.h>

namespace qn {

namespace {

// JUCE's own input thread calls this adapter, which passes itself on as the source.
class JuceInput : public MidiInputDevice, private juce::MidiInputCallback
{
public:
    // The target is kept as a plain pointer, so it must outlive this adapter. A failed open leaves
    // input null, which the other methods tolerate.
    JuceInput(const juce::MidiDeviceInfo& info, MidiDeviceCallback* target) : callback(target)
    {
        input = juce::MidiInput::openDevice(info.identifier, this);
    }
    ~JuceInput() override
    {
        // Stops JUCE's thread before the adapter it calls goes.
        if (input)
            input->stop();
        input.reset();
    }
    bool isOpen() const { return input != nullptr; }

    std::string getName() const override { return input ? input->getName().toStdString() : std::string(); }
    void start() override
    {
        if (input)
            input->start();
    }
    void stop() override
    {
        if (input)
            input->stop();
    }

private:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Passing this adapter's own address lets the receiver tell sources apart by pointer, as
        // the controller does for its clock input.
        callback->handleIncomingMidiMessage(this, message);
    }

    MidiDeviceCallback* callback;
    std::unique_ptr<juce::MidiInput> input;
};

class JuceOutput : public MidiOutputDevice
{
public:
    // The device must not be null, as the methods use it unchecked; openOutput tests it first.
    explicit JuceOutput(std::unique_ptr<juce::MidiOutput> device) : output(std::move(device)) {}
    std::string getName() const override { return output->getName().toStdString(); }
    void sendMessageNow(const juce::MidiMessage& message) override { output->sendMessageNow(message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

std::vector<std::string> namesOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    std::vector<std::string> names;
    for (const auto& info : devices)
        names.push_back(info.name.toStdString());
    return names;
}

// Asked once: without a sequencer JUCE lists nothing, and its createNewDevice would leave a
// port behind, so nothing here goes near JUCE's devices then.
class JuceBackend : public MidiBackend
{
public:
    // The answer is fixed for this backend's lifetime, so a sequencer that appears later needs a
    // new backend.
    JuceBackend() : available(alsaSequencerOpens(nullptr)) {}

    bool isAvailable() const override { return available; }
    std::vector<std::string> getInputNames() override
    {
        return available ? namesOf(juce::MidiInput::getAvailableDevices()) : std::vector<std::string>();
    }
    std::vector<std::string> getOutputNames() override
    {
        return available ? namesOf(juce::MidiOutput::getAvailableDevices()) : std::vector<std::string>();
    }
    std::shared_ptr<MidiInputDevice> openInput(int index, MidiDeviceCallback* callback) override
    {
        if (!available || !callback)
            return nullptr;
        const auto devices = juce::MidiInput::getAvailableDevices();
        // With two devices, 0 and 1 pass, while -1 and 2 give null.
        if (index < 0 || index >= devices.size())
            return nullptr;
        auto input = std::make_shared<JuceInput>(devices[index], callback);
        // After a failed open the adapter is destroyed on return and the caller gets null.
        return input->isOpen() ? input : nullptr;
    }
    std::shared_ptr<MidiOutputDevice> openOutput(int index) override
    {
        if (!available)
            return nullptr;
        const auto devices = juce::MidiOutput::getAvailableDevices();
        if (index < 0 || index >= devices.size())
            return nullptr;
        auto output = juce::MidiOutput::openDevice(devices[index].identifier);
        return output ? std::make_shared<JuceOutput>(std::move(output)) : nullptr;
    }

private:
    const bool available;
};

} // namespace

std::shared_ptr<MidiBackend> makeJuceMidiBackend()
{
    return std::make_shared<JuceBackend>();
}

bool alsaSequencerOpens(std::string* error)
{
    snd_seq_t* handle = nullptr;
    // Duplex asks for both directions, so success covers inputs and outputs alike.
    const int result = snd_seq_open(&handle, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (result < 0)
    {
        // The text is written only on failure; on success the caller's string keeps its old
        // content.
        if (error)
            *error = "snd_seq_open: " + std::to_string(result) + " " + snd_strerror(result);
        return false;
    }
    // The handle served only as a test, and JUCE opens its own.
    snd_seq_close(handle);
    return true;
}

} // namespace qn
