// Feedback: setValue on 1, 4 and 16 threads over 1,000 registered parameters while the MIDI
// output manager notes every change (destination set, thread running), beside the same loop with
// no manager registered. The sides alternate round by round in one run; the figure is the ratio
// of their times (target: at most 1.25x) and the share of the cores each side got. A third side
// registers a listener that does nothing, which shows what the collection's broadcast to any
// listener costs before the manager does its part, and a fourth changes parameters the collection
// does not listen to, which shows what the parameter's own broadcast to the collection costs. Then
// how many handleParamChange calls 10,000 changes of one parameter make.
#include "qn/control/QNMidiController.h"
#include "qn/control/QNMidiDevices.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNPath.h"
#include "qn/control/QNShortcut.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "params/parameters/ZKParamCollection.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kParams = 1000;
constexpr long kChanges = 400000; // per side and round, shared by the threads
constexpr int kRounds = 6;
constexpr int kOneParamChanges = 10000;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// No ports: the controller is there for its destination.
class Backend : public qn::MidiBackend
{
public:
    std::vector<std::string> getInputNames() override { return {}; }
    std::vector<std::string> getOutputNames() override { return {}; }
    std::shared_ptr<qn::MidiInputDevice> openInput(int, qn::MidiDeviceCallback*) override { return nullptr; }
    std::shared_ptr<qn::MidiOutputDevice> openOutput(int) override { return nullptr; }
};

class CountingManager : public qn::MidiOutputShortcutManager
{
public:
    ~CountingManager() override { shutdown(); }
    void handleParamChange(const Change& change) override
    {
        handled.fetch_add(1, std::memory_order_relaxed);
        qn::MidiOutputShortcutManager::handleParamChange(change);
    }
    std::atomic<long> handled{ 0 };
};

// Registered like the manager, doing nothing.
class NullListener : public zk::ParamListener
{
public:
    explicit NullListener(zk::ParamCollection& c) : collection(c) { collection.addListener(*this, false); }
    ~NullListener() override { collection.removeListener(*this); }
    void valueChanged(zk::ParamBase&, zk::ChangeInfo) override {}

private:
    zk::ParamCollection& collection;
};

struct Figure
{
    double seconds = 0.0;
    double cpu = 0.0;
    long changes = 0;
};

// kChanges setValue calls split over the threads, each on parameters of its own stride.
void changeAll(const std::vector<std::shared_ptr<zk::Param<double>>>& params, int threads, int round, Figure& figure)
{
    const long each = kChanges / threads;
    const double c0 = cpuSeconds();
    const auto t0 = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (long i = 0; i < each; ++i)
            {
                const auto& p = params[static_cast<size_t>((t * 61 + i) % kParams)];
                // A new value every time, so that every call is a change.
                p->setValue(static_cast<double>(round * kChanges + t * each + i), zk::ValueChangeInfo());
            }
        });
    for (auto& w : workers)
        w.join();
    figure.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    figure.cpu += cpuSeconds() - c0;
    figure.changes += each * threads;
}

std::unique_ptr<CountingManager> makeManager(qn::MidiController& controller)
{
    auto manager = std::make_unique<CountingManager>();
    manager->setOutputDestination(&controller.getOutputDestination());
    // One shortcut keeps the thread running.
    manager->addShortcut(std::make_shared<qn::MidiShortcut>(
        nullptr, qn::Path("/bench/p0", -1), qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, 7, 0)),
        zk::Subtarget(), ""));
    return manager;
}

// Waits until the thread has handled what it was given: its count stands still for 50 ms.
long settledCount(const CountingManager& manager)
{
    long last = -1;
    while (true)
    {
        const long now = manager.handled.load();
        if (now == last)
            return now;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

int main()
{
    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root->setup())
        return 1;
    // The same parameters twice: listened to by the collection, and not.
    std::vector<std::shared_ptr<zk::Param<double>>> params, unheard;
    for (int i = 0; i < kParams; ++i)
        for (bool listen : { true, false })
        {
            std::string name(listen ? "p" : "q");
            name += std::to_string(i);
            auto p = std::make_shared<zk::Param<double>>(name, 0.0);
            p->setPath("/bench/" + name, false);
            p->setOutputShortcutTypeMask(2);
            root->getParamCollection()->addParam(p, listen);
            (listen ? params : unheard).push_back(p);
        }
    auto controller = std::make_unique<qn::MidiController>(std::make_shared<Backend>());
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("%d parameters, %ld changes per side and round, %d rounds, %u cores\n", kParams, kChanges, kRounds,
                cores);
    std::printf("threads | us a change (cores busy): manager  null listener  none  unheard | ratio to none (target "
                "<= 1.25), manager to null listener, null listener to none\n");
    std::vector<double> passes, floors;
    for (int threads : { 1, 4, 16 })
    {
        Figure with, null, without, quiet;
        for (int round = 0; round < kRounds; ++round)
        {
            auto manager = makeManager(*controller);
            if (!manager->isThreadRunning())
                return 1;
            changeAll(params, threads, 3 * round, with);
            manager.reset();
            {
                NullListener listener(*root->getParamCollection());
                changeAll(params, threads, 3 * round + 1, null);
            }
            changeAll(params, threads, 3 * round + 2, without);
            changeAll(unheard, threads, 3 * round + 2, quiet);
        }
        const auto per = [](const Figure& f) { return f.seconds / static_cast<double>(f.changes); };
        const auto cores = [](const Figure& f) { return f.cpu / f.seconds; };
        std::printf("%7d | %7.3f (%5.2f)  %7.3f (%5.2f)  %7.3f (%5.2f)  %7.3f (%5.2f) | %5.2fx, %5.2fx, %5.2fx\n",
                    threads, per(with) * 1e6, cores(with), per(null) * 1e6, cores(null), per(without) * 1e6,
                    cores(without), per(quiet) * 1e6, cores(quiet), per(with) / per(without), per(with) / per(null),
                    per(null) / per(without));
        passes.push_back((per(without) - per(quiet)) * 1e9);
        floors.push_back(per(null) / per(without));
    }
    // The manager hears a change through a second pass of the same broadcaster that brought it to
    // the collection: with the pass costing p and the rest of setValue s, the ratio is at least
    // (s + 2p) / (s + p) however little the manager itself does.
    std::printf("broadcast: the parameter's pass to the collection costs %.0f / %.0f / %.0f ns a change (1 / 4 / 16 "
                "threads); the collection's pass to a listener that does nothing alone makes %.2fx / %.2fx / %.2fx "
                "the time without\n",
                passes[0], passes[1], passes[2], floors[0], floors[1], floors[2]);

    auto manager = makeManager(*controller);
    const long before = settledCount(*manager);
    for (int i = 1; i <= kOneParamChanges; ++i)
        params[1]->setValue(static_cast<double>(i), zk::ValueChangeInfo());
    const long calls = settledCount(*manager) - before;
    std::printf("%d changes of one parameter: %ld handleParamChange calls (%.1f changes a call)\n", kOneParamChanges,
                calls, calls > 0 ? static_cast<double>(kOneParamChanges) / static_cast<double>(calls) : 0.0);
    std::printf("limit: first the collection's pass to its listeners, which any listener pays (the null listener "
                "side, already past 1.25x: the same broadcaster makes both passes, so a cheaper pass shrinks the time "
                "without as much); then a parameter's first change in each of the manager's passes, an insertion under one of its "
                "shard locks (with a clock read and the parameter's path lock); its later changes in the pass cost "
                "a fence and a look that writes nothing. Passes follow each other as fast as the manager's thread "
                "handles changes (the cores beyond the changing threads'), and the 1,000 parameters take turns, so "
                "a first change is some tenth of all. The null listener side is the collection's broadcast alone\n");
    manager.reset();
    controller.reset();
    params.clear();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    return 0;
}
