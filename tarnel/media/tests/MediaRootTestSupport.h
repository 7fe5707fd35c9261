#pragma once

// A library root with graphics on EGL and its video-source manager, and the tests' audio context
// set as the current one: what the item and importer tests load through.

#include "tarnel/media/tests/AudioContextTestSupport.h"

#include "core/tasks/ZKDeferredDeletion.h"
#include "video/tests/SourceTestSupport.h"
#include "ZKVideoSourceManager.h"

namespace mediatest {

class MediaRootTest : public sourcetest::SourceRootTest
{
protected:
    void SetUp() override
    {
        zk::AudioObjectManager::deleteInstance();
        SourceRootTest::SetUp();
        ASSERT_NE(root->getVideoSourceManager(), nullptr);
        root->getVideoSourceManager()->init(false);
        qn::setCurrentAudioContext(&context);
    }
    void TearDown() override
    {
        qn::takeCurrentAudioContext();
        // The audio objects queued for the message thread go before their registry.
        zk::AudioObjectManager::getInstance().deleteObjects();
        EXPECT_EQ(context.registry.getNumObjects(), 0u);
        SourceRootTest::TearDown();
        zk::AudioObjectManager::deleteInstance();
    }

    TestAudioContext context;
};

} // namespace mediatest
