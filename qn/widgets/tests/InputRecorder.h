#pragma once

// Records the parameter input messages that widgets send, as the input controller of a root
// made for the test is about to apply them, and lets the controller apply them.
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "params/messaging/ZKInputController.h"
#include "params/parameters/ZKParamTrigger.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qntest {

// One message as heard: its kind in words ("begin", "end", "normalised 0", "choice 2", ...), its
// source and group, and what the test's probe read on the applying thread just before and just
// after it was applied.
struct HeardInput
{
    std::string what;
    zk::ChangeSource source;
    zk::MessageGroup group;
    std::string before;
    std::string after;
    // The payload's number (value, phase, user state, reset flag); NaN for kinds without one.
    double value = std::numeric_limits<double>::quiet_NaN();
};

class InputRecorder : public zk::InputControllerListener
{
public:
    InputRecorder()
    {
        root = zk::Zenkit::create(zk::Zenkit::INPUT_CONTROLLER_BIT);
        ready = root != nullptr && root->setup() && root->getInputController() != nullptr;
        if (ready)
            root->getInputController()->addListener(*this, false);
    }

    // On a root someone else owns, such as the widget fixture's; it needs the input controller.
    explicit InputRecorder(zk::Zenkit& existing) : root(&existing), ownsRoot(false)
    {
        ready = root->getInputController() != nullptr;
        if (ready)
            root->getInputController()->addListener(*this, false);
    }

    ~InputRecorder() override
    {
        if (root != nullptr)
        {
            if (auto* controller = root->getInputController())
                controller->removeListener(*this);
            if (ownsRoot)
                root->shutdown();
        }
        if (ownsRoot)
        {
            zk::Zenkit::deleteInstance();
            zk::TaskManager::DeleteInstance();
        }
    }

    bool isReady() const { return ready; }

    // Read around each application, on the applying thread; empty: nothing is read.
    void setProbe(std::function<std::string()> read)
    {
        std::lock_guard<std::mutex> hold(lock);
        probe = std::move(read);
    }

    // Sends a marker after whatever was sent and waits until it is applied: the input thread
    // applies in push order, so everything before it has been. Returns what came before it.
    std::vector<HeardInput> drain()
    {
        zk::sendParamInput<zk::ParamTriggerInput>(marker, zk::ChangeSource::System);
        std::unique_lock<std::mutex> hold(lock);
        const bool arrived = changed.wait_for(hold, std::chrono::seconds(60), [&] { return markerHeard; });
        EXPECT_TRUE(arrived) << "the marker never came";
        markerHeard = false;
        auto result = std::move(heard);
        heard.clear();
        return result;
    }

    void inputMessageWillBeApplied(const zk::ParamInputMessage& message) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (isMarker(message))
            return;
        heard.push_back({ describe(message), message.source, message.group, probe ? probe() : std::string(), {},
                          valueOf(message) });
    }

    void inputMessageApplied(const zk::ParamInputMessage& message) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (isMarker(message))
                markerHeard = true;
            else if (!heard.empty())
                heard.back().after = probe ? probe() : std::string();
        }
        changed.notify_all();
    }

    static std::vector<std::string> kinds(const std::vector<HeardInput>& inputs)
    {
        std::vector<std::string> result;
        for (const auto& i : inputs)
            result.push_back(i.what);
        return result;
    }

private:
    bool isMarker(const zk::ParamInputMessage& message) const
    {
        const auto* trigger = std::get_if<zk::ParamTriggerInput>(&message.payload);
        return trigger != nullptr && trigger->param == marker;
    }

    static std::string describe(const zk::ParamInputMessage& message)
    {
        if (const auto* state = std::get_if<zk::ParamUserStateChange>(&message.payload))
            return state->state == zk::ParamUserState::Editing ? "begin"
                   : state->state == zk::ParamUserState::None  ? "end"
                                                               : "user state " + std::to_string(int(state->state));
        if (const auto* value = std::get_if<zk::ParamNormalizedValueInput>(&message.payload))
            return "normalised " + juce::String(value->value).toStdString();
        if (const auto* choice = std::get_if<zk::ParamChoiceIndexInput>(&message.payload))
            return "choice " + std::to_string(choice->index);
        if (std::holds_alternative<zk::ParamPhaseInput>(message.payload))
            return "phase";
        if (std::holds_alternative<zk::ParamRangeStartInput>(message.payload))
            return "start";
        if (std::holds_alternative<zk::ParamRangeStopInput>(message.payload))
            return "stop";
        if (const auto* expression = std::get_if<zk::ParamExpressionInput>(&message.payload))
            return "expression " + expression->expression;
        if (const auto* altName = std::get_if<zk::ParamAltNameInput>(&message.payload))
            return "alt name " + altName->altName;
        if (const auto* value = std::get_if<zk::ParamValueInput<double>>(&message.payload))
            return "value " + juce::String(value->value).toStdString();
        if (const auto* reset = std::get_if<zk::ParamReset>(&message.payload))
            return std::string("reset ") + (reset->resetAnimation ? "1" : "0");
        return "kind " + std::to_string(message.payload.index());
    }

    static double valueOf(const zk::ParamInputMessage& message)
    {
        if (const auto* state = std::get_if<zk::ParamUserStateChange>(&message.payload))
            return double(int(state->state));
        if (const auto* value = std::get_if<zk::ParamNormalizedValueInput>(&message.payload))
            return value->value;
        if (const auto* phase = std::get_if<zk::ParamPhaseInput>(&message.payload))
            return phase->phase;
        if (const auto* reset = std::get_if<zk::ParamReset>(&message.payload))
            return reset->resetAnimation ? 1.0 : 0.0;
        if (const auto* start = std::get_if<zk::ParamRangeStartInput>(&message.payload))
            return start->value;
        if (const auto* stop = std::get_if<zk::ParamRangeStopInput>(&message.payload))
            return stop->value;
        return std::numeric_limits<double>::quiet_NaN();
    }

    zk::Zenkit* root = nullptr;
    bool ownsRoot = true;
    bool ready = false;
    std::shared_ptr<zk::ParamTrigger> marker = std::make_shared<zk::ParamTrigger>("Marker");
    std::mutex lock;
    std::condition_variable changed;
    std::vector<HeardInput> heard;
    bool markerHeard = false;
    std::function<std::string()> probe;
};

} // namespace qntest
