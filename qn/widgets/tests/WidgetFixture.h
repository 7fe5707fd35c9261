#pragma once

// The widget tests' root: a core library root with its parameter collection and input
// controller, whose asynchronous deliveries run on the JUCE message thread as in the
// application, so parameter notifications reach widgets there.
#include "qn/app/QNJuceAsyncUpdaterBridge.h"
#include "core/ZKZenkit.h"
#include "core/signals/ZKAsyncUpdatable.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/tests/ParamTestSupport.h"
#include "qn/widgets/QNAsyncUpdatableImpl.h"
#include "qn/widgets/tests/InputRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace qntest {

// Installs the message-thread deliveries before the root exists and takes them away after it.
struct MessageThreadDeliveries
{
    MessageThreadDeliveries()
    {
        zk::AsyncUpdatableImpl::creationFunc = &qn::createAsyncUpdatableImpl;
        bridge = qn::JuceAsyncUpdaterBridge::install();
    }
    ~MessageThreadDeliveries()
    {
        zk::AsyncScheduler::asyncScheduler.store(nullptr);
        bridge.reset();
        flushMessages();
        zk::AsyncUpdatableImpl::creationFunc = &zk::createDummy;
    }
    std::shared_ptr<qn::JuceAsyncUpdaterBridge> bridge;
};

class WidgetFixture : public ::testing::Test
{
protected:
    zk::ParamCollection& collection() { return *root.root->getParamCollection(); }

    MessageThreadDeliveries deliveries;
    zktest::RootForTest root{ zk::Zenkit::INPUT_CONTROLLER_BIT };
    // What widgets send, as the root's input controller applies it.
    InputRecorder inputs{ *root.root };
};

} // namespace qntest
