#include "ParamTestSupport.h"

#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

// Eight threads create and destroy parameters (some with phase sources, some following a shared
// default), toggle always-dirty on a shared parameter and its phase source and change its link
// count, while the main thread sets its value (values of one parameter are set on one thread at
// a time) and consumes the dirty flags. Run under ThreadSanitizer too; the live count ends exact.
TEST(ParamThreadTest, CreateDestroyAndToggleOnEightThreads)
{
    const int before = zk::ParamBase::getTotalParamsInSystem();
    zk::Parameter<double> shared("Shared", 0.0, 0.0, makeStatic);
    shared.getAnimator().toDefaultPhaseSource();
    zk::DirtyFlaggable container;
    container.attachToChild(shared);
    zktest::RecordingListener listener;
    shared.addListener(listener, false);

    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::atomic<bool> go{ false };
    std::atomic<int> done{ 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r)
            {
                std::vector<std::unique_ptr<zk::ParamBase>> made;
                made.push_back(std::make_unique<zk::Param<int>>("i", r));
                auto withSource = std::make_unique<zk::Parameter<double>>("d", 0.0, 0.0, makeStatic);
                withSource->getAnimator().toDefaultPhaseSource();
                withSource->getAnimator().getPhaseSource()->setAlwaysDirty((r & 1) != 0);
                made.push_back(std::move(withSource));
                auto follower = std::make_unique<zk::Param<zk::FrameRate>>("f", zk::FrameRate(1, 1));
                follower->setDefaultNameToUpdateFrom(t % 2 ? "params-thread-a" : "params-thread-b");
                made.push_back(std::move(follower));

                shared.setAlwaysDirty(((r + t) & 1) != 0);
                shared.getAnimator().getPhaseSource()->setAlwaysDirty((r & 2) != 0);
                shared.getAnimator().getPhaseSource()->flagDirty();
                made[0]->setValueDescription("round");
                shared.incrementLinkCount();
                shared.decrementLinkCount();
            }
            done.fetch_add(1);
        });
    }
    go.store(true);
    long consumed = 0;
    for (int i = 0; done.load() < threads; ++i)
    {
        consumed += container.consumeIsDirty() ? 1 : 0;
        shared.setValue(i, zk::ValueChangeInfo(zk::ChangeType_NotifyOnChange, 0.0));
    }
    for (auto& w : workers)
        w.join();

    EXPECT_EQ(zk::ParamBase::getTotalParamsInSystem(), before + 1);
    EXPECT_EQ(shared.getLinkCount(), 0);
    EXPECT_GT(listener.valueCalls(), 0);
    // The settings end where the last writer left them: clearing both clears the container.
    shared.setAlwaysDirty(false);
    shared.getAnimator().getPhaseSource()->setAlwaysDirty(true);
    shared.getAnimator().getPhaseSource()->setAlwaysDirty(false);
    EXPECT_FALSE(container.getEffectivelyAlwaysDirty());
    (void)consumed;
}

// Eight threads each drive parameters of their own through every ranged path at once (animated
// updates, choice stepping, reads of saved state, first uses of the node names) and share the
// named default ranges: nothing of one parameter may be shared with another behind the scenes.
TEST(ParamThreadTest, RangedAndChoiceParametersOnEightThreads)
{
    using Ranges = zk::Defaults<zk::ValueRange<double>>;
    constexpr int threads = 8;
    constexpr int rounds = 100;
    std::atomic<bool> go{ false };
    std::atomic<int> failures{ 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            auto document = zk::XmlUtils::loadXmlFromString(
                "<ParamChoice name=\"Mode\" T=\"INT32\" value=\"1\" storeChoices=\"1\"><Choice name=\"A\" value=\"0\"/>"
                "<Choice name=\"B\" value=\"1\"/><Choice name=\"C\" value=\"2\" enabled=\"0\"/>"
                "<ValueRange name=\"startStopRangeNormalized\" min=\"0.25\" max=\"0.75\"/></ParamChoice>",
                false);
            for (int r = 0; r < rounds; ++r)
            {
                zk::ParamChoice<int> mode("Mode", 0, 0);
                mode.readState(document->first_node(), false);
                mode.getAnimator().setPhaseSource(makeStatic(true));
                mode.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
                mode.getAnimator().getPhaseSource()->reset(0.99);
                mode.update(zk::TimeInfo(static_cast<double>(r)));
                mode.incrementChoice(true, zk::ValueChangeInfo(0.0));
                mode.randomChoice(zk::ValueChangeInfo(0.0));
                zk::Param<bool> flag("Flag", false);
                flag.setValueNormalized(0.25 * (r % 5), zk::ValueChangeInfo(0.0));
                if (mode.getParamNodeName() != "ParamChoice[int]" || flag.getParamNodeName() != "RangedParam[bool]" ||
                    mode.getNumChoices() != 3 || flag.getValue() != (r % 5 >= 2))
                    failures.fetch_add(1);
                const std::string name = "params-thread-range-" + std::to_string(r % 4);
                Ranges::setValue(name, zk::ValueRange<double>(t, r));
                if (!Ranges::find(name))
                    failures.fetch_add(1);
            }
        });
    }
    go.store(true);
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
}

// Two writers and a reader of one parameter at once: every value read is one that was written
// whole (texts longer than any in-place buffer, so a torn copy would show). Run under
// ThreadSanitizer too, which must report nothing.
struct ConcurrentValueCase
{
    const char* name;
    std::function<void(int writer, int i)> write;
    std::function<bool()> readIsWritten;
};

std::vector<ConcurrentValueCase> concurrentValueCases()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all{ std::string(48, 'i') };
        for (int i = 0; i < 8; ++i)
            all.push_back(std::string(40 + 9 * i, static_cast<char>('a' + i)));
        return all;
    }();
    auto text = std::make_shared<zk::Parameter<std::string>>("Text", texts[0], texts[0],
                                                             zk::ParamBase::PhaseSourceFactory());
    auto range = std::make_shared<zk::ParamRange>("Level", 0.5, zk::ValueRange<double>(0.0, 8.0));
    auto number = std::make_shared<zk::Parameter<double>>("Number", 0.5, 0.5, zk::ParamBase::PhaseSourceFactory());
    auto subRange = std::make_shared<zk::ParamRange>("Window", 0.5, zk::ValueRange<double>(0.0, 1.0));
    // 0.5 or a whole number 1..8, within rounding of the mapping.
    auto isWrittenNumber = [](double v) {
        const double whole = std::round(v);
        return std::abs(v - 0.5) < 1e-9 || (whole >= 1.0 && whole <= 8.0 && std::abs(v - whole) < 1e-9);
    };
    return {
        { "Text",
          [text](int writer, int i) {
              text->setValue(texts[1 + writer * 4 + i % 4], zk::ValueChangeInfo(zk::ChangeSource::MIDI, -1.0));
          },
          [text] {
              const std::string v = text->getValue();
              return std::find(texts.begin(), texts.end(), v) != texts.end();
          } },
        { "Range",
          [range](int writer, int i) {
              if (i % 2)
                  range->setValue(1.0 + writer * 4 + i % 4, zk::ValueChangeInfo(zk::ChangeSource::MIDI, -1.0));
              else
                  range->setValueNormalized((1.0 + writer * 4 + i % 4) / 8.0,
                                            zk::ValueChangeInfo(zk::ChangeSource::MIDI, -1.0));
          },
          [range, isWrittenNumber] {
              return isWrittenNumber(range->getValue()) && isWrittenNumber(range->getValueNormalized() * 8.0);
          } },
        { "Number",
          [number](int writer, int i) {
              number->setValue(1.0 + writer * 4 + i % 4, zk::ValueChangeInfo(zk::ChangeSource::MIDI, -1.0));
          },
          [number, isWrittenNumber] { return isWrittenNumber(number->getValue()); } },
        // Sub-ranges come from one input thread while editors read them on another; each written
        // range is a quarter wide, exactly, so a torn read shows as another width.
        { "Sub-range",
          [subRange](int writer, int i) {
              if (writer == 0)
                  subRange->setStartStopRangeNormalized(zk::ValueRange<double>((i % 4) / 8.0, (i % 4) / 8.0 + 0.25),
                                                        zk::ValueChangeInfo(zk::ChangeSource::MIDI, -1.0));
          },
          [subRange] {
              const zk::ValueRange<double> r = subRange->getStartStopRangeNormalized();
              return (r.min == 0.0 && r.max == 1.0) || r.max - r.min == 0.25;
          } },
    };
}

TEST(ParamThreadTest, TwoWritersAndAReaderSeeOnlyWrittenValues)
{
    for (const ConcurrentValueCase& c : concurrentValueCases())
    {
        SCOPED_TRACE(c.name);
        constexpr int writes = 20000;
        std::atomic<int> writing{ 2 };
        std::atomic<long> reads{ 0 }, torn{ 0 };
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w)
            writers.emplace_back([&, w] {
                for (int i = 0; i < writes; ++i)
                    c.write(w, i);
                writing.fetch_sub(1);
            });
        // At least a few reads, however the threads are scheduled.
        while (writing.load() > 0 || reads.load() < 100)
        {
            if (!c.readIsWritten())
                torn.fetch_add(1);
            reads.fetch_add(1);
        }
        for (auto& t : writers)
            t.join();
        EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
        EXPECT_TRUE(c.readIsWritten());
    }
}

// A listener of the collection that counts what reaches it from any thread.
class CountingListener : public zk::ParamListener
{
public:
    void valueChanged(zk::ParamBase&, zk::ChangeInfo) override { values.fetch_add(1); }
    std::atomic<int> values{ 0 };
};

// Eight threads register and remove parameters in the root's collection (through public
// containers of their own, one container they share, and directly), search it by path, by prefix
// and by substring, invalidate and rebuild its path map, move containers in and out of it, link
// parameters, and change values the collection forwards. Every search finds what the searching
// thread knows to be registered; at the end only what was left in is registered.
TEST(ParamThreadTest, CollectionOnEightThreads)
{
    zktest::RootForTest root;
    zk::ParamCollection& collection = *root.root->getParamCollection();
    CountingListener heard;
    collection.addListener(heard, false);
    zk::ParamContainer shared("shared", true);
    shared.setPath("/shared", false);

    constexpr int threads = 8;
    constexpr int rounds = 60;
    std::atomic<bool> go{ false };
    std::atomic<int> failures{ 0 };
    std::atomic<int> changes{ 0 };
    std::vector<std::unique_ptr<zk::ParamContainer>> own;
    for (int t = 0; t < threads; ++t)
    {
        own.push_back(std::make_unique<zk::ParamContainer>("own" + std::to_string(t), true));
        own.back()->setPath("/own" + std::to_string(t), false);
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            zk::ParamContainer& mine = *own[t];
            const std::string prefix = "/own" + std::to_string(t);
            for (int r = 0; r < rounds; ++r)
            {
                const std::string name = "P" + std::to_string(r);
                auto param = mine.addParamDouble(name, 0.0, true);
                auto common = shared.addParamDouble("T" + std::to_string(t) + "R" + std::to_string(r), 0.0, false);
                auto loose = std::make_shared<zk::Param<double>>("loose", 0.0);
                loose->setPath(prefix + "/loose" + std::to_string(r), false);
                collection.addParams({ loose }, r % 2 == 0);

                if (collection.findParamWithPath(prefix + "/p" + std::to_string(r)) != param ||
                    collection.findParamWithPath(prefix + "/loose" + std::to_string(r)) != loose ||
                    !collection.findParam(common.get()) || collection.findParamsWhichPathStartsWith(prefix).empty() ||
                    collection.findParams(prefix, { "/nothing" }, 255, 255).empty() ||
                    collection.findParamUpstream(prefix + "/x", "/p" + std::to_string(r)) != param)
                    failures.fetch_add(1);
                param->setValue(r + 1.0, zk::ValueChangeInfo());
                changes.fetch_add(1);
                (void)collection.findParamsWithPaths({ "/own0/p0", "/shared/t0r0", prefix });
                (void)collection.findParamsWithPath("/own" + std::to_string((t + 1) % threads) + "/p0");
                if (r % 10 == 0)
                    collection.invalidateMap();
                if (r % 20 == 5)
                {
                    // Out and back in: in between, the thread's own parameters are not found.
                    mine.setParamsArePublic(false);
                    if (collection.containsParam(param))
                        failures.fetch_add(1);
                    mine.setParamsArePublic(true);
                    mine.setPath(prefix, true);
                }
                collection.getLinkableParams().add(param, prefix);
                if (collection.getLinkableParams().get(prefix) != param)
                    failures.fetch_add(1);
                collection.getLinkableParams().remove(param, prefix);

                if (r % 3 == 0)
                    mine.removeParam(param, true);
                shared.removeParam(common, false);
                collection.removeParams({ loose });
                if (collection.containsParam(common) || collection.containsParam(loose))
                    failures.fetch_add(1);
            }
        });
    }
    go.store(true);
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    // Each thread keeps the parameters of two rounds in three.
    const size_t kept = threads * (rounds - (rounds + 2) / 3);
    EXPECT_EQ(collection.getNumParams(), kept);
    EXPECT_EQ(shared.getNumParams(), 0u);
    EXPECT_EQ(heard.values.load(), changes.load());
    collection.removeListener(heard);
    own.clear();
    EXPECT_EQ(collection.getNumParams(), 0u);
}

} // namespace
