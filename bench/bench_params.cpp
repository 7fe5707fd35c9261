// setValue on a Param<double> whose value changes every call (NotifyOnChange) with 0, 1 and 8
// synchronous listeners, beside the same store-compare-emit written over a thread-safe
// boost::signals2 signal with the same slots and over a std::vector<std::function> (the floor:
// no lock, no connection bookkeeping). A second table does the same for setValueNormalized on a
// ranged double parameter with a linear mapping, whose peers clamp, store the position, map it
// to the value and emit the same way. All candidates run in this process on the same values;
// each figure is the best of several rounds.
//
// Two more tables: a container of 10,000 parameters of mixed kinds at non-default values written
// to XML text and read back, beside RapidXML's own print and parse of the same document; and
// findParamWithPath among 100,000 registered parameters, beside a std::unordered_map from the
// same path strings to weak pointers of the same parameters, locked like the collection's (both
// return a shared pointer).
//
// The last table: messages per second from 4 producer threads through the input controller's
// pushMessage to input-affinity parameters, beside a mutex-and-condition-variable queue of
// std::function whose one consumer calls the same setter; with the push-to-apply latency of each
// (the controller's input thread polls every 10 ms).

#include "BenchArgs.h"
#include "animation/ZKTime.h"
#include "core/tasks/ZKTask.h"
#include "params/messaging/ZKInputController.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKRangedParam.h"

#include <rapidxml_print.hpp>

// g++ 12 takes the empty boost::optional in signals2's group key for uninitialised once the
// sanitizers change its inlining; the peer's code is not ours to change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/signals2/signal.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <ctime>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What every slot does, whichever mechanism calls it.
struct SlotWork
{
    double sum = 0.0;
    long calls = 0;
    void operator()(zk::ParamBase&, zk::ChangeInfo info)
    {
        sum += info.time;
        ++calls;
    }
};

class CountingListener : public zk::ParamListener
{
public:
    explicit CountingListener(SlotWork& w) : work(w) {}
    void valueChanged(zk::ParamBase& p, zk::ChangeInfo info) override { work(p, info); }

private:
    SlotWork& work;
};

// The same setter as the parameter's, over another way of calling the slots.
template <typename Emit>
struct PlainValue
{
    double value = 0.0;
    Emit emit;
    bool setValue(zk::ParamBase& owner, double v, const zk::ValueChangeInfo& info)
    {
        if (v == value)
            return false;
        value = v;
        emit(owner, zk::ChangeInfo(info));
        return true;
    }
};

// The ranged setter's work (clamp, store the position, map it, compare, emit) over another way
// of calling the slots.
template <typename Emit>
struct PlainNormalized
{
    double normalized = 0.0;
    double value = 0.0;
    Emit emit;
    bool setValue(zk::ParamBase& owner, double n, const zk::ValueChangeInfo& info)
    {
        n = n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n);
        const double oldNormalized = normalized;
        const double oldValue = value;
        normalized = n;
        value = 10.0 * n;
        if (n == oldNormalized && value == oldValue)
            return true;
        emit(owner, zk::ChangeInfo(info));
        return true;
    }
};

// A range-like parameter: the value is ten times its position.
class LinearParam : public zk::RangedParam<double>
{
public:
    LinearParam() : zk::RangedParam<double>("Bench", 0.0, 0.0, {}) {}
    double denormalized(double n) const override { return 10.0 * n; }
    double normalized(double v) const override { return v / 10.0; }
};

struct Signals2Emit
{
    boost::signals2::signal<void(zk::ParamBase&, zk::ChangeInfo)> signal;
    void operator()(zk::ParamBase& p, const zk::ChangeInfo& info) { signal(p, info); }
};

struct VectorEmit
{
    std::vector<std::function<void(zk::ParamBase&, zk::ChangeInfo)>> slots;
    void operator()(zk::ParamBase& p, const zk::ChangeInfo& info)
    {
        for (auto& slot : slots)
            slot(p, info);
    }
};

constexpr int callsPerRound = 1'000'000;
constexpr int rounds = 15;

// Best nanoseconds per call of each candidate; the candidates take turns within every round, so
// a busy moment of the machine falls on all of them alike.
template <typename... F>
std::vector<double> bestNanosecondsPerCall(F&&... candidates)
{
    std::vector<double> best(sizeof...(F), 1e30);
    for (int r = 0; r < rounds; ++r)
    {
        size_t index = 0;
        auto measure = [&](auto& setOnce) {
            const auto start = Clock::now();
            for (int i = 0; i < callsPerRound; ++i)
                setOnce(i);
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / callsPerRound;
            best[index] = std::min(best[index], ns);
            ++index;
        };
        (measure(candidates), ...);
    }
    return best;
}

// One table: our setter beside the same work over signals2 and over the floor, with 0, 1 and 8
// synchronous slots. Each candidate alternates between the two inputs, so every call changes.
template <typename Param, template <typename> class Plain, typename SetOurs>
void runTable(const char* title, double first, double second, SetOurs setOurs, long& checksum)
{
    std::printf("%s; ns per call, best of %d x %d\n", title, rounds, callsPerRound);
    std::printf("%10s %10s %10s %10s %14s %12s\n", "listeners", "zk", "signals2", "floor", "zk/signals2",
                "zk/floor");
    const zk::ValueChangeInfo info(zk::ChangeType_NotifyOnChange, zk::ChangeSource::GUI, 1.0);
    for (int listeners : { 0, 1, 8 })
    {
        SlotWork work;
        Param param;
        std::vector<std::unique_ptr<CountingListener>> attached;
        Plain<Signals2Emit> viaSignals2;
        Plain<VectorEmit> viaVector;
        for (int l = 0; l < listeners; ++l)
        {
            attached.push_back(std::make_unique<CountingListener>(work));
            param.addListener(*attached.back(), false);
            viaSignals2.emit.signal.connect([&work](zk::ParamBase& p, zk::ChangeInfo c) { work(p, c); });
            viaVector.emit.slots.push_back([&work](zk::ParamBase& p, zk::ChangeInfo c) { work(p, c); });
        }
        auto ours = [&](int i) { setOurs(param, (i & 1) ? first : second, info); };
        auto peer = [&](int i) { viaSignals2.setValue(param, (i & 1) ? first : second, info); };
        auto floor = [&](int i) { viaVector.setValue(param, (i & 1) ? first : second, info); };
        const std::vector<double> ns = bestNanosecondsPerCall(ours, peer, floor);
        std::printf("%10d %10.1f %10.1f %10.1f %14.2f %12.2f\n", listeners, ns[0], ns[1], ns[2], ns[0] / ns[1],
                    ns[0] / ns[2]);
        checksum += work.calls;
    }
}

struct PlainParam : zk::Param<double>
{
    PlainParam() : zk::Param<double>("Bench", 0.0) {}
};

// Best milliseconds of each candidate over the rounds; they take turns within every round.
template <typename... F>
std::vector<double> bestMilliseconds(int count, F&&... candidates)
{
    std::vector<double> best(sizeof...(F), 1e30);
    for (int r = 0; r < count; ++r)
    {
        size_t index = 0;
        auto measure = [&](auto& run) {
            const auto start = Clock::now();
            run();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            best[index] = std::min(best[index], ms);
            ++index;
        };
        (measure(candidates), ...);
    }
    return best;
}

// Five kinds in turn: double, int, bool (ranged), text, choice of three; `changed` moves each off its
// default.
void fillMixed(zk::ParamContainer& container, int count, bool changed)
{
    const zk::ValueChangeInfo info;
    for (int i = 0; i < count; ++i)
    {
        const std::string n = std::to_string(i);
        switch (i % 5)
        {
        case 0:
        {
            auto p = container.addParamDouble("Gain " + n, 1.0, false);
            if (changed)
                p->setValue(2.0 + i * 1e-3, info);
            break;
        }
        case 1:
        {
            auto p = container.addParam(std::make_shared<zk::Param<int>>("Steps " + n, 4), false);
            if (changed)
                p->setValue(i, info);
            break;
        }
        case 2:
        {
            auto p = container.addParamBool("Bypass " + n, false, false);
            if (changed)
                p->setValue(true, info);
            break;
        }
        case 3:
        {
            auto p = container.addParamString("Label " + n, "", false);
            if (changed)
                p->setValue("Text " + n, info);
            break;
        }
        default:
        {
            auto p = container.addParamChoice("Mode " + n, 0, { "Add", "Multiply", "Screen" }, false);
            if (changed)
                p->setValue(2, info);
            break;
        }
        }
    }
}

void runContainerTable()
{
    constexpr int count = 10'000;
    constexpr int roundCount = 15;
    zk::ParamContainer source("Bench", false);
    fillMixed(source, count, true);
    zk::ParamContainer target("Bench", false);
    fillMixed(target, count, false);

    std::string zkText;
    auto zkWrite = [&] {
        zk::XmlDocument document;
        zkText = zk::XmlUtils::nodeToString(source.writeState(document, false));
    };
    auto zkRead = [&] {
        const zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(zkText, false);
        target.readState(document->first_node(), false);
    };
    // The peer prints and parses the very document the container wrote.
    zk::XmlDocument written;
    const zk::XmlNode* tree = source.writeState(written, false);
    std::string peerText;
    auto peerPrint = [&] {
        peerText.clear();
        rapidxml::print(std::back_inserter(peerText), *tree, 0);
    };
    size_t parsedChildren = 0;
    auto peerParse = [&] {
        std::vector<char> buffer(peerText.begin(), peerText.end());
        buffer.push_back('\0');
        zk::XmlDocument document;
        document.parse<0>(buffer.data());
        for (const zk::XmlNode* n = document.first_node()->first_node(); n; n = n->next_sibling())
            ++parsedChildren;
    };
    zkWrite();
    peerPrint();
    if (zkText != peerText)
        std::printf("(the written texts differ)\n");
    const std::vector<double> ms = bestMilliseconds(roundCount, zkWrite, zkRead, peerPrint, peerParse);
    // The read must have taken every value.
    const bool read = target.getParam(size_t(count - 1))->getValueAsString() == "2" &&
                      target.getParam(size_t(3))->getValueAsString() == "Text 3";
    std::printf("Container of %d mixed parameters at non-default values, %zu bytes of XML; ms, best of %d%s\n", count,
                zkText.size(), roundCount, read ? "" : " (READ FAILED)");
    std::printf("%12s %10s %10s %10s\n", "", "zk", "rapidxml", "zk/rapidxml");
    std::printf("%12s %10.2f %10.2f %10.2f\n", "write", ms[0], ms[2], ms[0] / ms[2]);
    std::printf("%12s %10.2f %10.2f %10.2f\n", "read", ms[1], ms[3], ms[1] / ms[3]);
    std::printf("%12s %10.2f %10.2f %10.2f\n", "both", ms[0] + ms[1], ms[2] + ms[3], (ms[0] + ms[1]) / (ms[2] + ms[3]));
    std::printf("(%zu elements parsed)\n", parsedChildren / roundCount);
}

void runPathTable()
{
    constexpr int count = 100'000;
    constexpr int lookups = 1'000'000;
    zk::ParamCollection collection;
    std::unordered_map<std::string, std::weak_ptr<zk::ParamBase>> peer;
    std::vector<std::string> paths;
    {
        std::vector<std::shared_ptr<zk::ParamBase>> params;
        params.reserve(count);
        for (int i = 0; i < count; ++i)
        {
            auto p = std::make_shared<zk::Param<double>>("Param " + std::to_string(i % 100), 0.0);
            p->setPath("/layer" + std::to_string(i / 100) + "/effect/param" + std::to_string(i % 100), false);
            paths.push_back(p->getPath());
            peer.emplace(paths.back(), p);
            params.push_back(std::move(p));
        }
        collection.addParams(params, false);
    }
    // The same random order of keys for both.
    std::vector<const std::string*> order;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, count - 1);
    for (int i = 0; i < lookups; ++i)
        order.push_back(&paths[static_cast<size_t>(pick(random))]);
    collection.findParamWithPath(paths.front()); // the one rebuild

    long found = 0;
    auto ours = [&] {
        for (const std::string* path : order)
            found += collection.findParamWithPath(*path) != nullptr;
    };
    auto theirs = [&] {
        for (const std::string* path : order)
        {
            const auto it = peer.find(*path);
            found += it != peer.end() && it->second.lock() != nullptr;
        }
    };
    const std::vector<double> ms = bestMilliseconds(15, ours, theirs);
    std::printf("findParamWithPath among %d parameters, %d lookups in random order; ns per lookup, best of 15\n",
                count, lookups);
    std::printf("%10s %16s %20s\n", "zk", "unordered_map", "zk/unordered_map");
    std::printf("%10.1f %16.1f %20.2f\n", ms[0] * 1e6 / lookups, ms[1] * 1e6 / lookups, ms[0] / ms[1]);
    std::printf("(%ld found)\n", found);
}


// Push-to-apply latencies in ms, summed and the largest, from the applying thread.
struct Latency
{
    double sum = 0.0;
    double worst = 0.0;
    long count = 0;
    void add(double ms)
    {
        sum += ms;
        worst = std::max(worst, ms);
        ++count;
    }
};

class LatencyListener : public zk::InputControllerListener
{
public:
    void inputMessageApplied(const zk::ParamInputMessage& message) override
    {
        latency.add(zk::getTickCount() - message.time);
        applied.fetch_add(1, std::memory_order_release);
    }
    Latency latency;
    std::atomic<long> applied{ 0 };
};

using IntParam = zk::Parameter<int>;

std::vector<std::shared_ptr<IntParam>> makeTargets()
{
    std::vector<std::shared_ptr<IntParam>> targets;
    for (int i = 0; i < 4; ++i)
        targets.push_back(std::make_shared<IntParam>("N", 0, 0, zk::ParamBase::PhaseSourceFactory()));
    return targets;
}

// Seconds for 4 producers to push perMessages each and for all of them to be applied.
double runController(zk::TaskManager& tasks, int perProducer, Latency& latency, long& total)
{
    zk::InputController controller(tasks);
    LatencyListener listener;
    controller.addListener(listener, false);
    auto targets = makeTargets();
    const auto start = Clock::now();
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < perProducer; ++i)
                controller.pushMessage(zk::make_input_message<zk::ParamValueInput<int>>(
                    zk::getTickCount(), zk::ChangeSource::MIDI, targets[t], 1, zk::ParamOperation::Add));
        });
    for (auto& p : producers)
        p.join();
    while (listener.applied.load(std::memory_order_acquire) < 4L * perProducer)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    controller.removeListener(listener);
    for (const auto& p : targets)
        total += p->getValue();
    latency = listener.latency;
    return seconds;
}

// The peer: a locked queue of functions with one consumer that calls the same setter.
double runQueue(int perProducer, Latency& latency, long& total)
{
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    bool finished = false;
    auto targets = makeTargets();
    Latency seen;
    std::thread consumer([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;)
        {
            ready.wait(hold, [&] { return finished || !queue.empty(); });
            if (queue.empty())
                return;
            std::function<void()> job = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            job();
            hold.lock();
        }
    });
    const auto start = Clock::now();
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            IntParam& target = *targets[t];
            for (int i = 0; i < perProducer; ++i)
            {
                const double pushed = zk::getTickCount();
                std::function<void()> job = [&target, &seen, pushed] {
                    target.setValue(target.getValue() + 1, zk::ValueChangeInfo(zk::ChangeSource::MIDI, pushed));
                    seen.add(zk::getTickCount() - pushed);
                };
                {
                    std::lock_guard<std::mutex> hold(lock);
                    queue.push_back(std::move(job));
                }
                ready.notify_one();
            }
        });
    for (auto& p : producers)
        p.join();
    {
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    ready.notify_one();
    consumer.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& p : targets)
        total += p->getValue();
    latency = seen;
    return seconds;
}

// One message at a time, each waited for: the latency a lone control change sees.
Latency isolatedController(zk::TaskManager& tasks, int count)
{
    zk::InputController controller(tasks);
    LatencyListener listener;
    controller.addListener(listener, false);
    auto target = makeTargets()[0];
    std::mt19937 random(7);
    for (long i = 0; i < count; ++i)
    {
        // At a random point of the input thread's 10 ms cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
        controller.pushMessage(zk::make_input_message<zk::ParamValueInput<int>>(
            zk::getTickCount(), zk::ChangeSource::MIDI, target, 1, zk::ParamOperation::Add));
        while (listener.applied.load(std::memory_order_acquire) <= i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    controller.removeListener(listener);
    return listener.latency;
}

Latency isolatedQueue(int count)
{
    std::mutex lock;
    std::condition_variable ready, done;
    std::function<void()> job;
    bool finished = false;
    long applied = 0;
    auto target = makeTargets()[0];
    Latency seen;
    std::thread consumer([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;)
        {
            ready.wait(hold, [&] { return finished || job; });
            if (!job)
                return;
            std::function<void()> run = std::move(job);
            job = nullptr;
            hold.unlock();
            run();
            hold.lock();
            ++applied;
            done.notify_one();
        }
    });
    for (long i = 0; i < count; ++i)
    {
        const double pushed = zk::getTickCount();
        std::unique_lock<std::mutex> hold(lock);
        job = [&, pushed] {
            target->setValue(target->getValue() + 1, zk::ValueChangeInfo(zk::ChangeSource::MIDI, pushed));
            seen.add(zk::getTickCount() - pushed);
        };
        ready.notify_one();
        done.wait(hold, [&] { return applied > i; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    ready.notify_one();
    consumer.join();
    return seen;
}

// CPU seconds of the whole process so far, for the share of cores a side got.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void runMessageTable()
{
    constexpr int perProducer = 50000;
    constexpr int rounds = 5;
    zk::TaskManager& tasks = zk::TaskManager::Instance(4);
    double best[2] = { 1e30, 1e30 };
    double cores[2] = { 0.0, 0.0 }; // CPU seconds over wall seconds of the best round
    Latency latency[2];
    long totals[2] = { 0, 0 };
    for (int r = 0; r < rounds; ++r)
    {
        Latency l;
        long total = 0;
        double cpu = processCpuSeconds();
        const double ours = runController(tasks, perProducer, l, total);
        cpu = processCpuSeconds() - cpu;
        totals[0] = total;
        if (ours < best[0])
            best[0] = ours, latency[0] = l, cores[0] = cpu / ours;
        total = 0;
        cpu = processCpuSeconds();
        const double peer = runQueue(perProducer, l, total);
        cpu = processCpuSeconds() - cpu;
        totals[1] = total;
        if (peer < best[1])
            best[1] = peer, latency[1] = l, cores[1] = cpu / peer;
    }
    const double messages = 4.0 * perProducer;
    std::printf("Messages from 4 producer threads to input-affinity parameters, %d each; best of %d\n", perProducer,
                rounds);
    std::printf("%22s %14s %14s %16s %16s %8s\n", "", "messages/s", "mean latency", "worst latency", "polling bound",
                "cores");
    const char* names[2] = { "zk pushMessage", "mutex+condvar queue" };
    for (int i = 0; i < 2; ++i)
        std::printf("%22s %14.0f %11.3f ms %13.3f ms %13.1f ms %8.2f\n", names[i], messages / best[i],
                    latency[i].sum / std::max(1L, latency[i].count), latency[i].worst, 10.0, cores[i]);
    std::printf("zk/queue throughput: %.2f (applied %ld and %ld of %.0f; none lost when both equal it)\n",
                best[1] / best[0], totals[0], totals[1], messages);
    constexpr int lone = 200;
    const Latency isolated[2] = { isolatedController(tasks, lone), isolatedQueue(lone) };
    std::printf("One message at a time (%d), push to apply:\n", lone);
    for (int i = 0; i < 2; ++i)
        std::printf("%22s %14s %11.3f ms %13.3f ms %13.1f ms\n", names[i], "", isolated[i].sum / std::max(1L, isolated[i].count),
                    isolated[i].worst, 10.0);
    zk::TaskManager::DeleteInstance();
}

} // namespace

// With an argument ("setters", "container", "paths" or "messages") only that table runs.
int main(int argc, char** argv)
{
    std::string only;
    {
        zk::bench::Args args(argc, argv, "[setters|container|paths|messages]");
        if (args.next())
        {
            if (!args.is("setters") && !args.is("container") && !args.is("paths") && !args.is("messages"))
                args.unknown();
            only = args.flag();
        }
        if (args.next())
            args.unknown();
    }
    if (only.empty() || only == "setters")
    {
        long checksum = 0;
        runTable<PlainParam, PlainValue>(
            "Param<double>::setValue, value differs each call, NotifyOnChange", 1.0, 2.0,
            [](PlainParam& p, double v, const zk::ValueChangeInfo& info) { p.setValue(v, info); }, checksum);
        std::printf("\n");
        runTable<LinearParam, PlainNormalized>(
            "RangedParam<double>::setValueNormalized (linear), position differs each call, NotifyOnChange", 0.25, 0.75,
            [](LinearParam& p, double n, const zk::ValueChangeInfo& info) { p.setValueNormalized(n, info); },
            checksum);
        std::printf("(%ld slot calls)\n", checksum);
        std::printf("zk/signals2 below 1 meets the target. What limits zk: the listener list's read-write lock\n"
                    "and the per-step list lock that lets listeners change during a pass.\n\n");
    }
    if (only.empty() || only == "container")
    {
        runContainerTable();
        std::printf("Target: both at most 10x. What limits zk: each parameter is an object of about 4 KB of its\n"
                    "own, cold in a container this size, and reads its values through the text codecs; the peer\n"
                    "only walks the document.\n\n");
    }
    if (only.empty() || only == "paths")
    {
        runPathTable();
        std::printf("Target: at most 1.5x. What limits both: cache misses of random keys among 100,000; zk adds\n"
                    "the map lock (a recursive mutex) and the rebuild check.\n\n");
    }
    if (only.empty() || only == "messages")
    {
        runMessageTable();
        std::printf("Target: at least 0.5x, nothing lost. What limits zk: the producers' shared batch lock (one\n"
                    "task in the task manager's queue per batch, not per message), the message copy into the batch,\n"
                    "two listener calls per message, and for latency the input thread's 10 ms polling; the peer's\n"
                    "consumer wakes at once. The figures move with the machine's load.\n");
    }
    return 0;
}
