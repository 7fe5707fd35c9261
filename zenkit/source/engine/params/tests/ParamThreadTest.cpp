#include "ParamTestSupport.h"

#include "params/parameters/ZKParameter.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
