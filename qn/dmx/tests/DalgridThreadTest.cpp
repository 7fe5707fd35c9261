#include "qn/dmx/tests/DalgridTestSupport.h"

#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A worker writes an instance's pixels as fast as it can, each image sized by the area it saw
// just before, while the message thread switches the instance's fixture to other areas and
// renames the Dalgrid. Every image is exactly as large as its bytes, so a read past one is an
// ASan report; TSan sees the rest.
TEST(DalgridThreadTest, WritesGoOnWhileTheFixtureAndTheNameChange)
{
    qntest::FixtureFolder fixtures;
    const std::vector<std::string> uuids = {
        fixtures.uuid(fixtures.add("Wide", 16, 2, "rgb")),
        fixtures.uuid(fixtures.add("Small", 2, 2, "rgbw")),
        fixtures.uuid(fixtures.add("Plain", 0, 0, "", 5)),
        "",
        fixtures.uuid(fixtures.add("Tall", 3, 40, "grb")),
    };
    qn::Dalgrid grid(7);
    qntest::NameEvents names;
    names.listenTo(&grid, false);
    qn::FixtureInstance* instance = grid.addFixtureInstance();
    instance->getStartChannelParam()->setValue(3, zk::ValueChangeInfo());

    std::mutex lock;
    std::condition_variable progressed;
    uint64_t writes = 0;
    std::string last;
    std::atomic<bool> stop{ false };
    std::thread worker([&] {
        while (!stop.load())
        {
            const size_t area = size_t(instance->getPixelWidth()) * instance->getPixelHeight();
            const std::vector<uint8_t> image = qntest::countingImage(area, 3);
            instance->updateDmx(image.empty() ? nullptr : image.data(), image.size());
            instance->updateDmxWithoutPixels();
            // What another thread's reader takes: the name and the channels, without waiting.
            const std::string name = grid.getName();
            const qn::Dalgrid::Channels channels = grid.readChannels();
            std::lock_guard hold(lock);
            last = name + std::to_string(channels[2]);
            ++writes;
            progressed.notify_all();
        }
    });

    constexpr int rounds = 200;
    bool everyRoundOverlapped = true;
    for (int round = 0; round < rounds && everyRoundOverlapped; ++round)
    {
        instance->getFixtureParam()->setValue(uuids[size_t(round) % uuids.size()], zk::ValueChangeInfo());
        grid.setName("Grid " + std::to_string(round));
        // The worker writes at least once in each round, within a generous deadline.
        std::unique_lock hold(lock);
        const uint64_t before = writes;
        everyRoundOverlapped = progressed.wait_for(hold, std::chrono::seconds(30), [&] { return writes > before; });
        EXPECT_TRUE(everyRoundOverlapped) << "round " << round;
    }
    stop.store(true);
    worker.join();
    ASSERT_TRUE(everyRoundOverlapped);
    EXPECT_EQ(last.rfind("Grid ", 0), 0u) << last;

    EXPECT_EQ(grid.getName(), "Grid " + std::to_string(rounds - 1));
    EXPECT_EQ(names.take().size(), size_t(rounds));
    EXPECT_EQ(instance->getFixtureName(), "Tall");
    const size_t area = 3 * 40;
    const std::vector<uint8_t> image = qntest::countingImage(area, 3);
    instance->updateDmx(image.data(), image.size());
    EXPECT_EQ(instance->validate(true), 0);
}

} // namespace
