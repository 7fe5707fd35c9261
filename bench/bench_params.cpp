// setValue on a Param<double> whose value changes every call (NotifyOnChange) with 0, 1 and 8
// synchronous listeners, beside the same store-compare-emit written over a thread-safe
// boost::signals2 signal with the same slots and over a std::vector<std::function> (the floor:
// no lock, no connection bookkeeping). A second table does the same for setValueNormalized on a
// ranged double parameter with a linear mapping, whose peers clamp, store the position, map it
// to the value and emit the same way. All candidates run in this process on the same values;
// each figure is the best of several rounds.

#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKRangedParam.h"

// g++ 12 takes the empty boost::optional in signals2's group key for uninitialised once the
// sanitizers change its inlining; the peer's code is not ours to change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/signals2/signal.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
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

} // namespace

int main()
{
    long checksum = 0;
    runTable<PlainParam, PlainValue>(
        "Param<double>::setValue, value differs each call, NotifyOnChange", 1.0, 2.0,
        [](PlainParam& p, double v, const zk::ValueChangeInfo& info) { p.setValue(v, info); }, checksum);
    std::printf("\n");
    runTable<LinearParam, PlainNormalized>(
        "RangedParam<double>::setValueNormalized (linear), position differs each call, NotifyOnChange", 0.25, 0.75,
        [](LinearParam& p, double n, const zk::ValueChangeInfo& info) { p.setValueNormalized(n, info); }, checksum);
    std::printf("(%ld slot calls)\n", checksum);
    std::printf("zk/signals2 below 1 meets the target. What limits zk: the listener list's read-write lock\n"
                "and the per-step list lock that lets listeners change during a pass.\n");
    return 0;
}
