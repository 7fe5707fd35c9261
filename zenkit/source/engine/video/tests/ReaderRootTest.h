// One library root for a whole suite of reader tests, its primary context current in each test,
// and the uploader's recycling after each one.
#pragma once

#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureUploader.h"

#include <gtest/gtest.h>

#include <optional>

namespace zktest {

// Derive from it to draw with the library: root and ready are static and set up once per suite,
// while the context selector belongs to each test.
class ReaderRootTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The task manager is created before the root and deleted after it.
        zk::TaskManager::Instance(4);
        root = zk::Zenkit::create(0);
        // init runs only when setup succeeded; otherwise ready stays false and SetUp fails each
        // test.
        ready = root->setup() && root->init(nullptr);
    }

    static void TearDownTestSuite()
    {
        // Asking without creating keeps teardown from building a new root just to destroy it.
        if (zk::Zenkit* r = zk::Zenkit::getInstanceWithoutCreating())
        {
            r->release();
            r->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        root = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(ready) << "no library root with graphics";
        selector.emplace(root->getContextManager()->getPrimaryContext());
        renderer().bindDefaultVAO();
    }

    void TearDown() override
    {
        // Recycling comes first, while the selector still keeps the context current.
        recycle();
        selector.reset();
    }

    static zk::Renderer& renderer() { return *root->getPrimaryRenderer(); }

    static void recycle()
    {
        for (int i = 0; i < 4; ++i)
            root->getTextureUploader()->update(0.0f);
    }

    static inline zk::Zenkit* root = nullptr;
    static inline bool ready = false;
    std::optional<zk::ScopedContextSelector> selector;
};

} // namespace zktest
