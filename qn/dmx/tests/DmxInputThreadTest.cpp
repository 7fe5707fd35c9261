#include "qn/dmx/tests/DmxTestSupport.h"

#include "qn/dmx/QNDmxInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Frames come in on a thread of their own, as from the node's receive thread, while the message
// thread flips the channel offset and adds and removes other inputs. Every flip re-sends the two
// set channels exactly once and the unchanged frames send nothing, so the count shows a pass
// interleaved with another.
TEST(DmxInputThreadTest, FramesWhileTheOffsetChangesAndInputsComeAndGo)
{
    qn::DmxController::setNodeOptions(qntest::loopbackOptions());
    qn::DmxController& controller = qn::DmxController::getInstance();
    auto manager = std::make_unique<qntest::RecordingDmxManager>(controller);
    auto* input = static_cast<qn::DmxInputArtNet*>(controller.createInput(0));
    ASSERT_NE(input, nullptr);
    qn::ArtNet& node = controller.getArtNet();

    std::vector<uint8_t> frame(512, 0);
    frame[5] = 50;
    frame[20] = 200;
    node.dmxSignal(0, 0, frame);
    ASSERT_TRUE(manager->waitFor(2));

    std::atomic<bool> done{ false };
    std::thread receiver([&] {
        while (!done.load())
            node.dmxSignal(0, 0, frame);
    });
    constexpr int kFlips = 200;
    for (int i = 0; i < kFlips; ++i)
    {
        input->getChannelOffsetParam()->setValue(i % 2 == 0 ? 5 : 0, zk::ValueChangeInfo());
        if (i % 20 == 0)
        {
            qn::DmxInput* other = controller.createInput(0);
            ASSERT_NE(other, nullptr);
            controller.removeInput(other);
        }
    }
    done.store(true);
    receiver.join();
    EXPECT_EQ(manager->take().size(), static_cast<size_t>(2 + 2 * kFlips));

    controller.removeInput(input);
    manager.reset();
    qn::DmxController::deleteInstance();
}

} // namespace
