#pragma once

#include "qn/control/QNRawInputMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qn {

class MidiController;

// A MIDI hardware controller recognised on a port: it can be put into a mode and names the
// values its buttons send and its lights show. Held by shared pointer; one kind per subclass.
class ControlSurface
{
public:
    enum DetectionState : int32_t
    {
        Detecting = 0,
        FeedbackDetected = 1,
        Detected = 2,
        NotDetected = 3,
    };

    ControlSurface(MidiController* controller, std::string portName);
    virtual ~ControlSurface() = default;

    virtual int32_t handleDetectionMessage(const juce::MidiMessage& message);
    virtual std::string getName() const { return name; }
    virtual void setMode(int mode);
    virtual int getMode() const { return 0; }
    virtual void startDetection() {}
    virtual void surfaceDetected() {}
    virtual bool describeValues(const RawInputMessage& message, std::map<int, std::string>& names) const;
    virtual std::map<std::string, double> getNamedValues() const { return {}; }

    const std::string& getPortName() const { return portName; }
    // A surface made by name from the settings bears that name before any device answers.
    void setName(std::string surfaceName) { name = std::move(surfaceName); }
    int32_t getState() const { return state; }
    const juce::StringPairArray& getOptions() const { return options; }

protected:
    // Queues the message for this surface's port; nothing when no port has that name.
    void sendToPort(const juce::MidiMessage& message) const;

    int32_t state = Detecting;
    MidiController* controller;
    std::string name;
    const std::string portName;
    juce::StringPairArray options{ true };
};

class ControlSurfaceFactory
{
public:
    explicit ControlSurfaceFactory(MidiController* c, std::set<std::string> surfaceNames = {})
        : controller(c), names(std::move(surfaceNames))
    {
    }
    virtual ~ControlSurfaceFactory() = default;
    virtual std::unique_ptr<ControlSurface> create(const std::string& portName) const { return nullptr; }
    const std::set<std::string>& getNames() const { return names; }

protected:
    MidiController* controller;
    std::set<std::string> names;
};

// Not a device: finds a port whose output comes back on its input by sending a sysex of a fixed
// text and waiting for it.
class FeedbackDetection : public ControlSurface
{
public:
    FeedbackDetection(MidiController* controller, std::string portName);
    int32_t handleDetectionMessage(const juce::MidiMessage& message) override;
    void startDetection() override;
    static juce::MidiMessage makeCheckMessage();

private:
    const juce::MidiMessage checkMessage;
};

class FeedbackDetectionFactory : public ControlSurfaceFactory
{
public:
    using ControlSurfaceFactory::ControlSurfaceFactory;
    std::unique_ptr<ControlSurface> create(const std::string& portName) const override;
};

// Runs the detection port by port, kind after kind, and keeps the surface found on each port.
// Everything but handleMessage and the lookups under surfacesLock belongs to the message thread.
class ControlSurfaceCentre : private juce::Timer
{
public:
    static constexpr int kTickMs = 100;

    explicit ControlSurfaceCentre(MidiController* controller);
    ~ControlSurfaceCentre() override;

    void startDetection(const std::string& portName);
    // Any thread: the work is handed to the message thread.
    void handleMessage(std::string portName, const juce::MidiMessage& message);
    bool removeSurface(const std::string& portName);
    std::shared_ptr<ControlSurface> findSurface(const std::string& portName) const;
    std::shared_ptr<ControlSurface> findConfiguredSurface(const std::string& surfaceName,
                                                          const std::string& portName) const;
    std::unique_ptr<ControlSurface> createSurface(const std::string& surfaceName, const std::string& portName) const;
    std::shared_ptr<ControlSurface> setSurface(const std::string& surfaceName, const std::string& portName);
    std::map<std::string, double> getNamedValues(const std::string& portName) const;
    std::map<int, std::string> getValueNames(const RawInputMessage& message, const std::string& portName) const;

    size_t getNumDetections() const { return detections.size(); }
    bool isTicking() const { return isTimerRunning(); }
    // The reply work of handleMessage, on the message thread.
    void handleMessageNow(const std::string& portName, const juce::MidiMessage& message);

private:
    struct Detection
    {
        std::shared_ptr<ControlSurface> surface;
        bool fresh = true;
        int32_t kindIndex = 0;
    };

    void timerCallback() override;
    std::vector<std::shared_ptr<ControlSurface>> copySurfaces() const;
    void announce(const std::string& portName) const;

    MidiController* controller;
    std::vector<Detection> detections;
    std::vector<std::shared_ptr<ControlSurface>> surfaces;
    mutable juce::ReadWriteLock surfacesLock;
    std::vector<std::unique_ptr<ControlSurfaceFactory>> factories;
    std::vector<std::shared_ptr<ControlSurface>> configuredSurfaces;
    // Tasks handed to the message thread hold it weakly: one that runs after the centre is gone
    // does nothing.
    std::shared_ptr<int> lifeToken = std::make_shared<int>(0);
};

} // namespace qn
