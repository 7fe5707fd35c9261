#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace qn {

class MidiInputDevice;

// What an open input calls for every message it receives, on the system's MIDI input thread.
class MidiDeviceCallback
{
public:
    virtual ~MidiDeviceCallback() = default;
    virtual void handleIncomingMidiMessage(MidiInputDevice* source, const juce::MidiMessage& message) = 0;
};

class MidiInputDevice
{
public:
    virtual ~MidiInputDevice() = default;
    virtual std::string getName() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class MidiOutputDevice
{
public:
    virtual ~MidiOutputDevice() = default;
    virtual std::string getName() const = 0;
    virtual void sendMessageNow(const juce::MidiMessage& message) = 0;
};

// The system's MIDI devices as the controller sees them: two name lists in the system's order,
// and opening by position in a list. JUCE's ALSA sequencer by default; tests give their own.
class MidiBackend
{
public:
    virtual ~MidiBackend() = default;
    // False when the system offers no MIDI at all: then nothing is listed and nothing opens.
    virtual bool isAvailable() const { return true; }
    virtual std::vector<std::string> getInputNames() = 0;
    virtual std::vector<std::string> getOutputNames() = 0;
    // Null when the device cannot be opened (or the index is out of the list).
    virtual std::shared_ptr<MidiInputDevice> openInput(int index, MidiDeviceCallback* callback) = 0;
    virtual std::shared_ptr<MidiOutputDevice> openOutput(int index) = 0;
};

std::shared_ptr<MidiBackend> makeJuceMidiBackend();

// Whether the ALSA sequencer opens here; when not, the error's text in `error`.
bool alsaSequencerOpens(std::string* error);

} // namespace qn
