#pragma once

// MIDI devices for the tests: a system whose devices the test adds, plugs and unplugs, whose
// outputs record what they are sent and when, and whose inputs deliver through the same callback
// JUCE's input thread calls. A looped device hands what its output is sent to its input.

#include "qn/control/tests/InputCapture.h"
#include "qn/control/QNMidiController.h"
#include "qn/control/QNMidiDevices.h"
#include "qn/control/QNMidiPort.h"
#include "core/tests/FakeDeviceSources.h"
#include "core/tests/LogCapture.h"
#include "params/parameters/ZKRangedParam.h"
#include "testing/ZKTestProcess.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qntest {

using Clock = std::chrono::steady_clock;

struct SentMessage
{
    std::vector<uint8_t> bytes;
    Clock::time_point at;
};

inline juce::MidiMessage bytesMessage(std::vector<uint8_t> bytes, double seconds = 0.0)
{
    // JUCE's own constructor reads a length from the status: the raw form keeps what was given.
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()), seconds);
}

class FakeMidiSystem : public qn::MidiBackend
{
public:
    class Input;

    struct Entry
    {
        int id = 0;
        std::string name;
        bool input = false;
        bool output = false;
        bool loop = false;
        bool present = true;
        // An APC's model byte: the device answers the identity request with it.
        int apcModel = -1;
        std::weak_ptr<Input> open;
        std::vector<SentMessage> sent;
    };

    class Input : public qn::MidiInputDevice
    {
    public:
        Input(std::string n, qn::MidiDeviceCallback* cb) : name(std::move(n)), callback(cb) {}
        std::string getName() const override { return name; }
        void start() override { started = true; }
        void stop() override
        {
            // Like JUCE's: once stop returns no callback is running or comes.
            std::lock_guard<std::mutex> hold(deliverLock);
            started = false;
        }
        bool deliver(const juce::MidiMessage& message)
        {
            std::lock_guard<std::mutex> hold(deliverLock);
            if (!started)
                return false;
            callback->handleIncomingMidiMessage(this, message);
            return true;
        }
        bool isStarted() const { return started.load(); }

    private:
        const std::string name;
        qn::MidiDeviceCallback* callback;
        std::atomic<bool> started{ false };
        std::mutex deliverLock;
    };

    class Output : public qn::MidiOutputDevice
    {
    public:
        Output(FakeMidiSystem& s, int entry, std::string n) : system(s), id(entry), name(std::move(n)) {}
        ~Output() override { --system.openOutputs; }
        std::string getName() const override { return name; }
        void sendMessageNow(const juce::MidiMessage& message) override { system.record(id, message); }

    private:
        FakeMidiSystem& system;
        const int id;
        const std::string name;
    };

    // A device with an input side, an output side or both; the n-th of its name by order.
    int add(const std::string& name, bool input, bool output, bool loop = false)
    {
        std::lock_guard<std::mutex> hold(lock);
        Entry e;
        e.id = nextId++;
        e.name = name;
        e.input = input;
        e.output = output;
        e.loop = loop;
        entries.push_back(e);
        return e.id;
    }
    // A device with both sides that answers the identity request as an Akai APC of the model.
    int addApc(const std::string& name, uint8_t model)
    {
        const int id = add(name, true, true);
        std::lock_guard<std::mutex> hold(lock);
        find(id)->apcModel = model;
        return id;
    }
    // Takes the entry out of the lists (its open devices stay as they are, like a pulled cable).
    void unplug(int id)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (Entry* e = find(id))
            e->present = false;
    }
    void plugBack(int id)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (Entry* e = find(id))
            e->present = true;
    }
    // Fires the USB hot-plug notice the root's detector listens to.
    static void announceUsb(bool added)
    {
        if (!zk::FakeHotplug::detector)
            return;
        if (added)
            zk::FakeHotplug::detector->usbDeviceAdded();
        else
            zk::FakeHotplug::detector->usbDeviceRemoved();
    }

    bool deliver(int id, const juce::MidiMessage& message)
    {
        std::shared_ptr<Input> input;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (Entry* e = find(id))
                input = e->open.lock();
        }
        return input && input->deliver(message);
    }
    bool inputOpen(int id)
    {
        std::lock_guard<std::mutex> hold(lock);
        Entry* e = find(id);
        return e && !e->open.expired();
    }
    std::vector<SentMessage> sent(int id)
    {
        std::lock_guard<std::mutex> hold(lock);
        Entry* e = find(id);
        return e ? e->sent : std::vector<SentMessage>();
    }
    std::vector<std::vector<uint8_t>> sentBytes(int id)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& s : sent(id))
            out.push_back(s.bytes);
        return out;
    }
    void clearSent(int id)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (Entry* e = find(id))
            e->sent.clear();
    }
    // Waits (generously) until the device was sent at least that many messages.
    bool waitForSent(int id, size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, deadline, [&] {
            Entry* e = find(id);
            return e && e->sent.size() >= count;
        });
    }
    // Holds every send until release: a pass of the output thread stops inside its first send.
    void holdSends()
    {
        std::lock_guard<std::mutex> hold(lock);
        holding = true;
    }
    void releaseSends()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            holding = false;
        }
        changed.notify_all();
    }
    bool waitUntilHeld(std::chrono::milliseconds deadline = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, deadline, [&] { return heldSenders > 0; });
    }

    int getOpenOutputs() const { return openOutputs.load(); }

    std::vector<std::string> getInputNames() override { return names(true); }
    std::vector<std::string> getOutputNames() override { return names(false); }
    std::shared_ptr<qn::MidiInputDevice> openInput(int index, qn::MidiDeviceCallback* callback) override
    {
        std::lock_guard<std::mutex> hold(lock);
        Entry* e = at(true, index);
        if (!e)
            return nullptr;
        auto input = std::make_shared<Input>(e->name, callback);
        e->open = input;
        return input;
    }
    std::shared_ptr<qn::MidiOutputDevice> openOutput(int index) override
    {
        std::lock_guard<std::mutex> hold(lock);
        Entry* e = at(false, index);
        if (!e)
            return nullptr;
        ++openOutputs;
        return std::make_shared<Output>(*this, e->id, e->name);
    }

private:
    Entry* find(int id)
    {
        for (Entry& e : entries)
            if (e.id == id)
                return &e;
        return nullptr;
    }
    Entry* at(bool input, int index)
    {
        int i = 0;
        for (Entry& e : entries)
            if (e.present && (input ? e.input : e.output) && i++ == index)
                return &e;
        return nullptr;
    }
    std::vector<std::string> names(bool input)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        for (const Entry& e : entries)
            if (e.present && (input ? e.input : e.output))
                out.push_back(e.name);
        return out;
    }
    void record(int id, const juce::MidiMessage& message)
    {
        std::shared_ptr<Input> loopTo;
        std::shared_ptr<Input> answerTo;
        std::vector<uint8_t> answer;
        {
            std::unique_lock<std::mutex> hold(lock);
            if (holding)
            {
                ++heldSenders;
                changed.notify_all();
                changed.wait(hold, [&] { return !holding; });
                --heldSenders;
            }
            Entry* e = find(id);
            if (!e)
                return;
            const uint8_t* data = message.getRawData();
            e->sent.push_back({ std::vector<uint8_t>(data, data + message.getRawDataSize()), Clock::now() });
            if (e->loop)
                loopTo = e->open.lock();
            static const std::vector<uint8_t> identityRequest{ 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 };
            if (e->apcModel >= 0 && e->sent.back().bytes == identityRequest)
            {
                answerTo = e->open.lock();
                answer = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x47, static_cast<uint8_t>(e->apcModel), 0x00, 0x19, 0x00,
                           0x01, 0x00, 0x01, 0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 };
            }
        }
        changed.notify_all();
        if (loopTo)
            loopTo->deliver(message);
        if (answerTo)
            answerTo->deliver(juce::MidiMessage(answer.data(), static_cast<int>(answer.size())));
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Entry> entries;
    int nextId = 1;
    bool holding = false;
    int heldSenders = 0;
    std::atomic<int> openOutputs{ 0 };
};

// A plain ranged parameter whose value is its normalised position.
class Fader : public zk::RangedParam<float>
{
public:
    Fader() : zk::RangedParam<float>("Fader", 0.0f, 0.0f, zk::ParamBase::PhaseSourceFactory()) {}
    float denormalized(double x) const override { return static_cast<float>(x); }
    double normalized(float v) const override { return v; }
};

inline std::shared_ptr<Fader> fader(double normalized)
{
    auto p = std::make_shared<Fader>();
    p->setValueNormalized(normalized, zk::ValueChangeInfo());
    return p;
}

// Lines heard on any thread, taken in order.
class Heard
{
public:
    void note(std::string line)
    {
        std::lock_guard<std::mutex> hold(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};

// Collects the "[MIDI]" lines instead of standard output.
class PortLines : public Heard
{
public:
    PortLines()
    {
        qn::MidiPort::setLineWriter([this](const std::string& line) { note(line); });
    }
    ~PortLines() { qn::MidiPort::setLineWriter(nullptr); }
};

inline bool midoAvailable()
{
    return zk::testing::succeeds({ "/usr/bin/python3", "-c", "import mido" });
}

// What python3-mido (Debian's) reads from the bytes, a message a line.
inline std::string decodeWithMido(const std::vector<std::vector<uint8_t>>& messages)
{
    std::string list;
    for (const auto& bytes : messages)
        for (uint8_t byte : bytes)
            list += std::to_string(byte) + ",";
    const std::string script = "import mido\nfor m in mido.parse_all([" + list + "]):\n    print(m)\n";
    const auto result = zk::testing::run({ "/usr/bin/python3", "-c", script }, zk::testing::Output::CaptureWithErrors);
    EXPECT_TRUE(result.ok()) << result.output;
    return result.output;
}

// A root with its input controller and device detection on the fake hot-plug source, and a
// fake MIDI system; the controller is made by the test.
class MidiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sources = std::make_unique<zk::ScopedFakeDeviceSources>();
        root = zk::Zenkit::create(zk::Zenkit::INPUT_CONTROLLER_BIT | zk::Zenkit::DEVICE_DETECTION_BIT);
        ASSERT_TRUE(root->setup());
        inputController = root->getInputController();
        ASSERT_NE(inputController, nullptr);
        inputController->addListener(capture, false);
        system = std::make_shared<FakeMidiSystem>();
    }
    void TearDown() override
    {
        midi.reset();
        if (inputController)
            inputController->removeListener(capture);
        if (root)
            root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        sources.reset();
    }

    qn::MidiController& makeController()
    {
        midi = std::make_unique<qn::MidiController>(system);
        return *midi;
    }
    std::shared_ptr<qn::MidiPort> port(const std::string& name)
    {
        return qn::MidiPortRegistry::getInstance().findPort(name);
    }
    template <typename P>
    std::shared_ptr<P> publish(std::shared_ptr<P> param, const std::string& path)
    {
        param->setPath(path, false);
        root->getParamCollection()->addParam(param, false);
        return param;
    }

    std::unique_ptr<zk::ScopedFakeDeviceSources> sources;
    zk::Zenkit* root = nullptr;
    zk::InputController* inputController = nullptr;
    InputCapture capture;
    PortLines lines;
    std::shared_ptr<FakeMidiSystem> system;
    std::unique_ptr<qn::MidiController> midi;
};

} // namespace qntest
