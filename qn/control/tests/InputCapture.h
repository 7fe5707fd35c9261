#pragma once

// A library root with its input controller for the control tests, and a listener that writes
// down, in order, every message the controller is about to apply, as a short text.

#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "params/messaging/ZKInputController.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParameter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qntest {

// The time stamp events carry in these tests; a message with another time was stamped at its push.
constexpr double kEventTime = 12345.5;

inline std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// "norm +0.25 now g4": the kind, its payload, " now" when it was not stamped with the event's
// time and the group when it is not single.
inline std::string describe(const zk::ParamInputMessage& m)
{
    using namespace zk;
    const auto& p = m.payload;
    static const char* const operations[] = { "", "+", "-", "*", "/" };
    const auto op = [](ParamOperation o) {
        const int i = static_cast<int>(o);
        return i >= 0 && i < 5 ? operations[i] : "?";
    };
    std::string s;
    if (const auto* k = std::get_if<ParamUserStateChange>(&p))
        s = "user " + std::to_string(static_cast<int>(k->state));
    else if (const auto* k = std::get_if<ParamNormalizedValueInput>(&p))
        s = std::string("norm ") + op(k->operation) + number(k->value);
    else if (const auto* k = std::get_if<ParamPhaseInput>(&p))
        s = std::string("phase ") + op(k->operation) + number(k->phase);
    else if (const auto* k = std::get_if<ParamValueInput<int>>(&p))
        s = "int " + std::to_string(k->value);
    else if (const auto* k = std::get_if<ParamValueInput<unsigned char>>(&p))
        s = "byte " + std::to_string(k->value);
    else if (const auto* k = std::get_if<ParamValueInput<unsigned short>>(&p))
        s = "short " + std::to_string(k->value);
    else if (std::get_if<ParamTriggerInput>(&p))
        s = "trigger";
    else if (const auto* k = std::get_if<ParamChoiceIndexInput>(&p))
        s = "choice " + std::to_string(k->index);
    else if (std::get_if<ParamChoiceReturnInput>(&p))
        s = "return";
    else if (std::get_if<ParamChoiceIncrementInput>(&p))
        s = "next";
    else if (std::get_if<ParamChoiceDecrementInput>(&p))
        s = "previous";
    else if (std::get_if<ParamRandomChoiceInput>(&p))
        s = "random";
    else if (std::get_if<ParamStateReleaseInput>(&p))
        s = "release";
    else if (const auto* k = std::get_if<ParamRangeMinInput>(&p))
        s = "min " + number(k->value);
    else if (const auto* k = std::get_if<ParamRangeMaxInput>(&p))
        s = "max " + number(k->value);
    else if (const auto* k = std::get_if<ParamIncrementInput>(&p))
        s = "inc " + std::to_string(k->pressed);
    else if (const auto* k = std::get_if<ParamDecrementInput>(&p))
        s = "dec " + std::to_string(k->pressed);
    else if (const auto* k = std::get_if<ParamMultiplyInput>(&p))
        s = "mul " + std::to_string(k->pressed);
    else if (const auto* k = std::get_if<ParamDivideInput>(&p))
        s = "div " + std::to_string(k->pressed);
    else
        s = "kind " + std::to_string(p.index());
    if (m.time != kEventTime)
        s += " now";
    if (m.group != MessageGroup::Single)
        s += " g" + std::to_string(static_cast<int>(m.group));
    return s;
}

// Messages are applied on one input thread in push order, so a marker pushed after an event
// arrives after everything the event pushed.
class InputCapture : public zk::InputControllerListener
{
public:
    void inputMessageWillBeApplied(const zk::ParamInputMessage& message) override
    {
        const auto* state = std::get_if<zk::ParamUserStateChange>(&message.payload);
        std::lock_guard<std::mutex> hold(lock);
        if (state && state->param == marker)
            ++markersSeen;
        else
            heard.push_back(describe(message));
        changed.notify_all();
    }

    // What was pushed since the last call, once a marker pushed now has come through.
    std::vector<std::string> drain()
    {
        int expected = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            expected = ++markersSent;
        }
        zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::None, marker, zk::ChangeSource::System);
        std::unique_lock<std::mutex> hold(lock);
        // Generous: the input thread runs every 10 ms, but a sanitizer on a busy machine is slow.
        const bool came = changed.wait_for(hold, std::chrono::seconds(60), [&] { return markersSeen >= expected; });
        EXPECT_TRUE(came) << "the input controller applied nothing within a minute";
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }

private:
    std::shared_ptr<zk::Param<int>> marker = std::make_shared<zk::Param<int>>("Marker", 0);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> heard;
    int markersSent = 0;
    int markersSeen = 0;
};

// A root made with its input controller, listened to by a capture.
class InputRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = zk::Zenkit::create(zk::Zenkit::INPUT_CONTROLLER_BIT);
        ASSERT_TRUE(root->setup());
        controller = root->getInputController();
        ASSERT_NE(controller, nullptr);
        controller->addListener(capture, false);
    }
    void TearDown() override
    {
        if (controller)
            controller->removeListener(capture);
        if (root)
            root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    }

    // Registered with the root under the path, so shortcuts find it.
    template <typename P>
    std::shared_ptr<P> publish(std::shared_ptr<P> param, const std::string& path)
    {
        param->setPath(path, false);
        root->getParamCollection()->addParam(param, false);
        return param;
    }

    zk::Zenkit* root = nullptr;
    zk::InputController* controller = nullptr;
    InputCapture capture;
};

} // namespace qntest
