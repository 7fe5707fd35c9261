// MIDI input: controller messages from a fake input through the MIDI controller's input
// callback, the 14-bit pairing, the MIDI shortcut manager and handle_input into the root's input
// controller, beside as many bare pushMessage calls of the message each one ends in, and as many
// bare pushes of the whole edit bracket (user state on, value, user state off) it really ends in.
// All run on one thread in alternating rounds; the figure is the ratio (target: within 3x) and the
// share of a DIN MIDI message's 0.96 ms (three bytes at 31,250 baud) that one message takes.
#include "qn/control/QNHandleInput.h"
#include "qn/control/QNMidiController.h"
#include "qn/control/QNMidiDevices.h"
#include "qn/control/QNPath.h"
#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutManagers.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "params/messaging/ZKInputController.h"
#include "params/messaging/ZKParamInputMessage.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamRange.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 20000; // per side and round
constexpr int kRounds = 6;
constexpr double kDinMessageMs = 0.96;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

class Input : public qn::MidiInputDevice
{
public:
    explicit Input(qn::MidiDeviceCallback* c) : callback(c) {}
    std::string getName() const override { return "Faders"; }
    void start() override {}
    void stop() override {}
    void deliver(const juce::MidiMessage& m) { callback->handleIncomingMidiMessage(this, m); }

private:
    qn::MidiDeviceCallback* callback;
};

class Backend : public qn::MidiBackend
{
public:
    std::vector<std::string> getInputNames() override { return { "Faders" }; }
    std::vector<std::string> getOutputNames() override { return {}; }
    std::shared_ptr<qn::MidiInputDevice> openInput(int index, qn::MidiDeviceCallback* c) override
    {
        if (index != 0)
            return nullptr;
        input = std::make_shared<Input>(c);
        return input;
    }
    std::shared_ptr<qn::MidiOutputDevice> openOutput(int) override { return nullptr; }
    std::shared_ptr<Input> input;
};

struct Figure
{
    double seconds = 0.0;
    double cpu = 0.0;
    long messages = 0;
};

} // namespace

int main()
{
    zk::Zenkit* root = zk::Zenkit::create(zk::Zenkit::INPUT_CONTROLLER_BIT);
    if (!root->setup())
        return 1;
    zk::InputController* inputs = root->getInputController();
    // Sixteen faders: controller 7 on every channel, each on a parameter of its own.
    std::vector<std::shared_ptr<zk::ParamRange>> params;
    for (int i = 0; i < 16; ++i)
    {
        auto p = std::make_shared<zk::ParamRange>("Fader" + std::to_string(i), 0.0, zk::ValueRange<double>(0.0, 1.0));
        p->setPath("/bench/fader" + std::to_string(i), false);
        root->getParamCollection()->addParam(p, false);
        params.push_back(p);
    }
    auto backend = std::make_shared<Backend>();
    auto controller = std::make_unique<qn::MidiController>(backend);
    auto set = std::make_unique<qn::ShortcutManagerSet>(*controller);
    auto manager = std::make_unique<qn::MidiShortcutManager>(set.get());
    std::vector<std::shared_ptr<qn::Shortcut>> shortcuts;
    for (int i = 0; i < 16; ++i)
    {
        shortcuts.push_back(manager->createShortcut(qn::Path("/bench/fader" + std::to_string(i), 0xFF),
                                                    qn::RawInputMessage(juce::MidiMessage::controllerEvent(i + 1, 7, 0)),
                                                    zk::Subtarget(), ""));
        manager->addShortcut(shortcuts.back());
    }
    controller->setShortcutManager(manager.get());
    controller->refreshPorts(false);
    controller->setInputEnabled("Faders", true);
    if (!backend->input)
        return 1;

    std::vector<juce::MidiMessage> messages;
    std::vector<qn::RawInputMessage> raws;
    for (int i = 0; i < kMessages; ++i)
    {
        messages.push_back(juce::MidiMessage::controllerEvent(i % 16 + 1, 7, i % 128).withTimeStamp(i * 0.001));
        raws.emplace_back(messages.back());
    }

    // Every side starts with the input thread idle: one that starts while the input thread still
    // applies the side before pushes into a batch no one drains and never meets the drain at the
    // batch's lock, and so looks faster than it is. Idle is past the release too: with the last
    // message applied the drain still lets go of the side's messages and hands their chunks back,
    // and the side after it met that instead (a bare push measured 0.1 us rather than 0.04). The
    // empty task queued once nothing is in flight runs after that drain has returned.
    const auto drain = [inputs] {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (inputs->getNumMessagesInFlight() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        zk::InputThread::executeNow([] {});
    };

    Figure ours, bare, bracket, fromManager, fromShortcut, fromHandleInput;
    // The path from a layer down, each timed as the whole path is, with the input thread idle at the
    // start: where the time goes.
    const auto layer = [&](Figure& figure, const auto& body) {
        drain();
        const double c0 = cpuSeconds();
        const auto t0 = Clock::now();
        for (int i = 0; i < kMessages; ++i)
            body(i);
        figure.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        figure.cpu += cpuSeconds() - c0;
        figure.messages += kMessages;
    };
    for (int round = 0; round < kRounds; ++round)
    {
        drain();
        double c0 = cpuSeconds();
        auto t0 = Clock::now();
        for (const auto& m : messages)
            backend->input->deliver(m);
        ours.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        ours.cpu += cpuSeconds() - c0;
        ours.messages += kMessages;
        drain();

        c0 = cpuSeconds();
        t0 = Clock::now();
        for (int i = 0; i < kMessages; ++i)
            inputs->pushMessage(zk::ParamInputMessage(
                i * 1.0, zk::ChangeSource::MIDIController,
                zk::ParamInputVariant(zk::ParamNormalizedValueInput{ params[static_cast<size_t>(i % 16)], (i % 128) / 127.0 }),
                zk::MessageGroup::Single));
        bare.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        bare.cpu += cpuSeconds() - c0;
        bare.messages += kMessages;
        drain();

        // The floor the path cannot go under: a shortcut's input ends in an edit bracket, the
        // user state on, the value and the state off, pushed together.
        c0 = cpuSeconds();
        t0 = Clock::now();
        for (int i = 0; i < kMessages; ++i)
        {
            const auto& p = params[static_cast<size_t>(i % 16)];
            zk::ParamInputMessage three[] = {
                zk::ParamInputMessage(i * 1.0, zk::ChangeSource::MIDIController,
                                      zk::ParamInputVariant(zk::ParamUserStateChange{ p, zk::ParamUserState::Editing }),
                                      zk::MessageGroup::Single),
                zk::ParamInputMessage(i * 1.0, zk::ChangeSource::MIDIController,
                                      zk::ParamInputVariant(zk::ParamNormalizedValueInput{ p, (i % 128) / 127.0 }),
                                      zk::MessageGroup::Single),
                zk::ParamInputMessage(i * 1.0, zk::ChangeSource::MIDIController,
                                      zk::ParamInputVariant(zk::ParamUserStateChange{ p, zk::ParamUserState::None }),
                                      zk::MessageGroup::Single),
            };
            inputs->pushMessages(three, 3);
        }
        bracket.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        bracket.cpu += cpuSeconds() - c0;
        bracket.messages += kMessages;

        layer(fromManager, [&](int i) { manager->handleInput(raws[static_cast<size_t>(i)]); });
        layer(fromShortcut, [&](int i) { shortcuts[static_cast<size_t>(i % 16)]->handleInput(raws[static_cast<size_t>(i)]); });
        layer(fromHandleInput, [&](int i) {
            const qn::Shortcut& s = *shortcuts[static_cast<size_t>(i % 16)];
            qn::handle_input(params[static_cast<size_t>(i % 16)], zk::ChangeSource::MIDIController, s.getSubtarget(),
                             s.getBehaviour(), 1, 128, i * 1.0, (i % 128) / 127.0, s.getRange());
        });
    }
    drain();

    const double oursPer = ours.seconds / static_cast<double>(ours.messages);
    const double barePer = bare.seconds / static_cast<double>(bare.messages);
    std::printf("messages per side: %ld (16 faders, %d rounds)\n", ours.messages, kRounds);
    std::printf("controller path  : %8.3f us a message, %3.0f%% of a core while running\n", oursPer * 1e6,
                100.0 * ours.cpu / ours.seconds);
    std::printf("bare pushMessage : %8.3f us a message, %3.0f%% of a core while running\n", barePer * 1e6,
                100.0 * bare.cpu / bare.seconds);
    const double bracketPer = bracket.seconds / static_cast<double>(bracket.messages);
    std::printf("bare bracket     : %8.3f us a message, %3.0f%% of a core while running (three messages in one push)\n",
                bracketPer * 1e6, 100.0 * bracket.cpu / bracket.seconds);
    const auto per = [](const Figure& f) { return f.seconds / static_cast<double>(f.messages) * 1e6; };
    std::printf("from the manager : %8.3f us a message (pairing, dispatch by key, shaping, handle_input, push)\n",
                per(fromManager));
    std::printf("from the shortcut: %8.3f us a message (shaping, path look-up, handle_input, push)\n", per(fromShortcut));
    std::printf("handle_input     : %8.3f us a message (the bracket built and pushed)\n", per(fromHandleInput));
    std::printf("ratio            : %.2fx the bare push (target: within 3x); %.2fx the bare bracket\n", oursPer / barePer,
                oursPer / bracketPer);
    std::printf("DIN message      : %.3f%% of its 0.96 ms (bare push %.3f%%)\n", 100.0 * oursPer * 1e3 / kDinMessageMs,
                100.0 * barePer * 1e3 / kDinMessageMs);
    std::printf("limit            : the path pushes an edit bracket of three messages for each one (see the bare bracket, "
                "about twice the bare push), and handle_input alone, which builds and pushes it, is about four times the "
                "bare push; the layers above it (the controller's callback, the 14-bit pairing, the dispatch by key, the "
                "shaping and the parameter's path look-up) add as much again. The whole path runs while the input "
                "thread applies the messages before it (the bare sides finish before its next pass): the queue's "
                "storage and the parameters' shared counts go back and forth between the two cores\n");
    controller->setShortcutManager(nullptr);
    manager.reset();
    set.reset();
    controller.reset();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    return 0;
}
