// A root with its primary context current on the test's thread, for tests that draw capture frames.
#pragma once

#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "core/tasks/ZKTask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace zktest {

class CaptureRootTest : public ::testing::Test
{
protected:
    void SetUp() override { bringUp(0); }

    void bringUp(uint32_t bits)
    {
        root = zk::Zenkit::create(bits);
        ASSERT_TRUE(root->setup());
        ASSERT_TRUE(root->init(nullptr)) << "no OpenGL context from EGL's surfaceless platform";
        selector.emplace(*root->getContextManager()->getPrimaryContext());
        ASSERT_TRUE(selector->isContextUsable());
        renderer().bindDefaultVAO();
    }

    // Derived fixtures drop their devices and streams first, then call this.
    void TearDown() override
    {
        selector.reset();
        if (zk::Zenkit* r = zk::Zenkit::getInstanceWithoutCreating())
        {
            r->release();
            r->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    }

    zk::Renderer& renderer() const { return *root->getContextManager()->getPrimaryContext()->getRenderer(); }

    zk::Zenkit* root = nullptr;
    std::optional<zk::ScopedContextSelector> selector;
};

} // namespace zktest
